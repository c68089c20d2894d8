# SPDX-License-Identifier: MIT
# Installing the programs: each goes to bin/ with a man page made by help2man from its --help and
# --version at build time.
include(GNUInstallDirs)

# Running the programs at build time would also run the sanitizers or want a fuzzing build's flags.
if(KOVA_SANITIZE OR KOVA_FUZZ)
  set(KOVA_MAN_PAGES OFF)
else()
  find_program(KOVA_HELP2MAN help2man)
  find_program(KOVA_GZIP gzip)
  if(KOVA_HELP2MAN AND KOVA_GZIP)
    set(KOVA_MAN_PAGES ON)
  else()
    kova_part_missing("help2man or gzip not found: no man pages (apt-get install help2man)")
    set(KOVA_MAN_PAGES OFF)
  endif()
endif()

# kova_install_program(TARGET "one-line description for the man page's NAME section" [COMPONENT NAME])
# A file TARGET.h2m beside the target's CMakeLists.txt adds sections to the page (help2man --include).
# The tests read the list of installed programs from the global property KOVA_PROGRAMS (and each
# page's include file from KOVA_MAN_INCLUDE_<target>). COMPONENT
# puts the program and its page in another package than the main one.
function(kova_install_program target summary)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMPONENT" "")
  set(component)
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${component})
  set_property(GLOBAL APPEND PROPERTY KOVA_PROGRAMS ${target})
  if(NOT KOVA_MAN_PAGES)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  set(include ${CMAKE_CURRENT_SOURCE_DIR}/${target}.h2m)
  set(include_option)
  if(EXISTS ${include})
    set(include_option --include=${include})
  else()
    set(include)
  endif()
  # The man page test checks the hand-written sections against the program's options.
  set_property(GLOBAL PROPERTY KOVA_MAN_INCLUDE_${target} ${include})
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KOVA_HELP2MAN} --no-info --section=1 --name=${summary} --version-string=${PROJECT_VERSION}
            ${include_option} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${KOVA_GZIP} -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${component})
endfunction()

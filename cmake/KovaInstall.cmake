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

# kova_install_program(TARGET "one-line description for the man page's NAME section")
# The tests read the list of installed programs from the global property KOVA_PROGRAMS.
function(kova_install_program target summary)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY KOVA_PROGRAMS ${target})
  if(NOT KOVA_MAN_PAGES)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${KOVA_HELP2MAN} --no-info --section=1 --name=${summary} --version-string=${PROJECT_VERSION}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${KOVA_GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

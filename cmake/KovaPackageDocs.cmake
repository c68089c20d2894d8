# SPDX-License-Identifier: MIT
# What every Debian package of the project carries in /usr/share/doc/PACKAGE/: the machine-readable
# copyright file and the changelog, made from CHANGELOG.md at build time and compressed the
# reproducible way (gzip -9n: no name, no time stamp).
#
#   kova_package_documents(PACKAGE [COMPONENT component])
#
# COMPONENT is the CPack component the package is made from, when the project makes several.
# KOVA_MAINTAINER ("Name <address>") signs the changelog entries.
include(GNUInstallDirs)

find_program(KOVA_GZIP gzip REQUIRED)

function(kova_package_documents package)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  if(NOT KOVA_MAINTAINER)
    message(FATAL_ERROR "kova_package_documents: set KOVA_MAINTAINER first")
  endif()
  set(component)
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  set(folder ${PROJECT_BINARY_DIR}/doc/${package})
  set(script ${PROJECT_SOURCE_DIR}/packaging/debian_changelog.sh)
  add_custom_command(
    OUTPUT ${folder}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sh ${script} ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${package} ${KOVA_MAINTAINER} ${folder}/changelog
    COMMAND ${KOVA_GZIP} -9nf ${folder}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${script}
    COMMENT "Debian changelog of ${package}"
    VERBATIM)
  add_custom_target(${package}_changelog ALL DEPENDS ${folder}/changelog.gz)
  install(FILES ${folder}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} ${component})
endfunction()

# The documents each Debian package carries: its copyright file, compressed
# changelog and lintian overrides. The package version and its maintainer are
# read from the changelog's latest entry, their one home.
set(vx_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${vx_changelog} ${PROJECT_SOURCE_DIR}/packaging/debian/common.lintian-overrides.in
             ${PROJECT_SOURCE_DIR}/packaging/debian/libraries.lintian-overrides.in)
file(STRINGS ${vx_changelog} vx_changelog_lines)
list(GET vx_changelog_lines 0 vx_changelog_head)
if(NOT vx_changelog_head MATCHES "^vxdriver \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "${vx_changelog}: the first line is not 'vxdriver (VERSION-RELEASE) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${vx_changelog}: the latest entry is version ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}; add an entry for this version")
endif()
set(VX_DEB_RELEASE ${CMAKE_MATCH_2})
set(VX_DEB_VERSION ${PROJECT_VERSION}-${VX_DEB_RELEASE})
foreach(line IN LISTS vx_changelog_lines)
  if(line MATCHES "^ -- (.+>)  ")
    set(VX_DEB_MAINTAINER "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()
if(NOT VX_DEB_MAINTAINER)
  message(FATAL_ERROR "${vx_changelog}: the latest entry has no ' -- NAME <ADDRESS>  DATE' line")
endif()

set(vx_doc_build_dir ${PROJECT_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${vx_doc_build_dir})
vx_gzip_file(${vx_changelog} ${vx_doc_build_dir}/changelog.Debian.gz)

# The package documents go only into the packages (a component installed by
# name), not into a plain `cmake --install`: the copyright file and the
# changelog, and the lintian overrides with the reason for each.
foreach(component IN LISTS VX_INSTALL_COMPONENTS)
  set(PACKAGE ${VX_DEB_PACKAGE_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${vx_doc_build_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${vx_doc_build_dir}/${PACKAGE}.lintian-overrides)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/common.lintian-overrides.in text)
  if(component STREQUAL "libraries")
    file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/libraries.lintian-overrides.in more)
    string(APPEND text "${more}")
  endif()
  file(CONFIGURE OUTPUT ${overrides} CONTENT "${text}" @ONLY)
  install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PACKAGE}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The install layout and the rules each part of the build installs its own
# files with. Included before the subdirectories; the libraries, the package
# config files and the Debian packages follow once the tools are configured
# (packaging/packages.cmake).
#
# Every installed file belongs to one component, and each component is one
# Debian package:
#   libraries    the shared libraries
#   development  headers, library links, CMake package and pkg-config files
#   driver       the programs, the filter, the PPD, the table file, manual pages
set(VX_INSTALL_COMPONENTS libraries development driver)
set(VX_DEB_PACKAGE_libraries libvxdriver${PROJECT_VERSION_MAJOR})
set(VX_DEB_PACKAGE_development libvxdriver-dev)
set(VX_DEB_PACKAGE_driver printer-driver-vxdriver)
#
# A program of the driver is installed with
#   vx_install_program(<target> DESTINATION <dir relative to the prefix>)
# e.g. vx_install_program(vxhost DESTINATION ${CMAKE_INSTALL_BINDIR}); it then
# finds the libraries relative to itself. A program that reads the driver's
# data finds it from its own place too: vx_install_relative_path(<var> <from
# dir> <to dir>) gives the path between two install directories, for a compile
# definition, and the program joins it to the directory of /proc/self/exe.
# A program in bin/ or sbin/ has a manual page, packaging/man/<name>.<section>.in,
# installed with vx_install_manual_page(<name> <section>) (lintian warns of a
# program without one, and the package test fails on warnings).
include(${PROJECT_SOURCE_DIR}/packaging/install_dirs.cmake)

# Directories made at install time are 0755 whatever the umask: the printing
# system refuses a filter whose directory others may write to.
set(VX_INSTALL_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VX_INSTALL_DIRECTORY_PERMISSIONS})

# The absolute form of an install directory under the configured prefix.
function(vx_install_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# The path from install directory `from` to install directory `to`; relative
# whenever both are, so it holds under any prefix the tree is moved to.
function(vx_install_relative_path out from to)
  vx_install_full_path(full_from "${from}")
  vx_install_full_path(full_to "${to}")
  file(RELATIVE_PATH path "${full_from}" "${full_to}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# vx_install_program(<target> DESTINATION <dir> [COMPONENT <component>])
# Installs a program (component driver unless given) that finds the project's
# libraries relative to itself ($ORIGIN), so an install under any prefix, or
# moved elsewhere, runs without a library path.
function(vx_install_program target)
  cmake_parse_arguments(ARG "" "DESTINATION;COMPONENT" "" ${ARGN})
  if(NOT ARG_DESTINATION)
    message(FATAL_ERROR "vx_install_program(${target}): no DESTINATION")
  endif()
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT driver)
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${CMAKE_INSTALL_LIBDIR}")
  else()
    vx_install_relative_path(to_lib "${ARG_DESTINATION}" "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${ARG_DESTINATION} COMPONENT ${ARG_COMPONENT})
endfunction()

# Compresses a file as Debian wants it: gzip at the highest level, without the
# name and time stamp, so the same sources give the same package.
find_program(VX_GZIP gzip REQUIRED)
function(vx_gzip_file source target)
  execute_process(COMMAND ${VX_GZIP} -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed")
  endif()
endfunction()

# vx_install_manual_page(<name> <section> [COMPONENT <component>])
# Installs packaging/man/<name>.<section>.in (@PROJECT_VERSION@ filled in),
# compressed, into the manual's section (component driver unless given).
function(vx_install_manual_page name section)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT driver)
  endif()
  set(source ${PROJECT_SOURCE_DIR}/packaging/man/${name}.${section}.in)
  set(page ${PROJECT_BINARY_DIR}/packaging/man/${name}.${section})
  configure_file(${source} ${page} @ONLY)
  vx_gzip_file(${page} ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${ARG_COMPONENT})
endfunction()

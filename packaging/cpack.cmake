# The Debian packages: `cpack --config build/CPackConfig.cmake` builds one
# package per install component, under /usr:
#   libvxdriver0             the shared libraries
#   libvxdriver-dev          headers, library links, CMake package and pkg-config files
#   printer-driver-vxdriver  the raster filter and its PPD, the model's table
#                            file, the host tool and its manual page
# Binaries are stripped, the library package carries a shlibs file and the
# ldconfig trigger, and every package its copyright file and changelog.
set(CPACK_PACKAGE_NAME vxdriver)
set(CPACK_PACKAGE_VENDOR "vxdriver developers")
set(CPACK_PACKAGE_CONTACT "${VX_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VX_INSTALL_DIRECTORY_PERMISSIONS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VX_INSTALL_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS VX_INSTALL_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${VX_DEB_PACKAGE_${component}})
endforeach()

# The packages depend on the library package of the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
set(CPACK_COMPONENT_DRIVER_DEPENDS libraries)
# Dependencies on system libraries are read from the binaries. dpkg-shlibdeps
# finds the project's own libraries in the library package's staging tree,
# beside the one of the package it runs for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../libraries${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "raster inkjet printer driver libraries
The model-specific back end of a raster inkjet printer driver, as shared
libraries that a printer driver loads and calls:
 * prtdep, the printer model database: settings, printer commands,
   page formats and the lists of media, papers and print qualities;
 * outmod, the raster output: turns four-plane raster lines into the
   printer's compressed raster command stream;
 * calmod, the calibration: makes calibrated copies of the model's
   halftone table file;
 * vxplatform, the operating-system services the three libraries call.
")
# The loader's cache is refreshed by the trigger when the libraries come and
# go, not by maintainer scripts.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_VX_LIBRARY_PACKAGE ${VX_DEB_PACKAGE_libraries})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_without_ldconfig_calls.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "raster inkjet printer driver libraries - development files
The model-specific back end of a raster inkjet printer driver, as shared
libraries that a printer driver loads and calls: the printer model
database, the raster output and the calibration.
.
This package holds what a program built against the libraries needs: the
C and C++ headers, the library links, a CMake package configuration
(find_package(vxdriver)) and pkg-config files.")

set(CPACK_DEBIAN_DRIVER_PACKAGE_SECTION text)
# The printing system's own filters turn documents into the raster pages
# that the driver's filter reads.
if(TARGET rastertovx)
  set(CPACK_DEBIAN_DRIVER_PACKAGE_DEPENDS "cups-filters")
  set(CPACK_DEBIAN_DRIVER_PACKAGE_RECOMMENDS "cups")
endif()
set(CPACK_DEBIAN_DRIVER_DESCRIPTION
    "raster inkjet printer driver for the printing system
The printer driver for the model: a filter for the printing system that
turns raster pages into the printer's command stream, the PPD a print
queue is made from, and the model's halftone table file, calibrated per
print job.
.
It also holds vxhost, a command-line tool that prints pictures into the
printer's command stream, decodes a stream into a preview, and shows the
model database's answers and calibrations.")

include(CPack)

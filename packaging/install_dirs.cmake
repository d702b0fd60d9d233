# Install directories, relative to the prefix. Included by the install rules
# and by the tests that look for what they install.
#
# On a multiarch system the libraries go to lib/<triplet> under every prefix,
# as the distribution's loader, pkg-config and CMake search there (under /usr
# and /usr/local alike); elsewhere GNUInstallDirs chooses (lib or lib64). A
# packager may still give CMAKE_INSTALL_LIBDIR.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
# Where the printing system looks for filters and PPDs: filters are found in
# lib/cups/filter (never the multiarch directory), PPDs under share/ppd.
set(VX_CUPS_FILTER_DIR "lib/cups/filter" CACHE STRING "Install directory of the raster filter")
set(VX_CUPS_PPD_DIR "${CMAKE_INSTALL_DATADIR}/ppd/vxdriver" CACHE STRING "Install directory of the PPD")
# The driver's private data: the model's halftone table file.
set(VX_TABLE_DIR "${CMAKE_INSTALL_DATADIR}/vxdriver")
set(VX_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vxdriver")

# Install directories, relative to the prefix. Included by the install rules
# and by the tests that look for what they install.
include(GNUInstallDirs)
# Where the printing system looks for filters and PPDs.
set(VX_CUPS_FILTER_DIR "lib/cups/filter" CACHE STRING "Install directory of the raster filter")
set(VX_CUPS_PPD_DIR "${CMAKE_INSTALL_DATADIR}/ppd/vxdriver" CACHE STRING "Install directory of the PPD")
# The model's halftone table file.
set(VX_TABLE_DIR "${CMAKE_INSTALL_DATADIR}/vxdriver")
set(VX_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/vxdriver")

# The Debian package: `cpack -G DEB` in the build directory builds
# vxdriver_<version>_<arch>.deb with the libraries, headers, package config
# files, the host tool, the filter and the PPD under /usr.
set(CPACK_PACKAGE_NAME vxdriver)
set(CPACK_PACKAGE_VENDOR "vxdriver developers")
set(CPACK_PACKAGE_CONTACT "vxdriver developers <vxdriver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "raster inkjet printer driver: model database, raster output, calibration")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read from the binaries when dpkg-shlibdeps is there.
find_program(VX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package's own libraries are found in the staging tree, not the system.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_LIBDIR}")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-filters")
include(CPack)

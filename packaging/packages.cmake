# Installation of the libraries and the Debian packages; included by the
# top-level CMakeLists once every installed target exists.
#
# The Debian package of each install component (see cmake/VxInstall.cmake).
set(VX_DEB_PACKAGE_libraries libvxdriver${PROJECT_VERSION_MAJOR})
set(VX_DEB_PACKAGE_development libvxdriver-dev)
set(VX_DEB_PACKAGE_driver printer-driver-vxdriver)
set(VX_INSTALL_COMPONENTS libraries development driver)

include(${PROJECT_SOURCE_DIR}/packaging/libraries.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/documents.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)

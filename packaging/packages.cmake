# Installation of the libraries and the Debian packages; included by the
# top-level CMakeLists once every installed target exists.
include(${PROJECT_SOURCE_DIR}/packaging/libraries.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/documents.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)

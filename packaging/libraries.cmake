# The libraries with their headers, a CMake package config
# (find_package(vxdriver) gives the imported targets vxdriver::prtdep,
# ::outmod, ::calmod, ::platform and ::headers) and pkg-config files.
include(CMakePackageConfigHelpers)

set(vx_libraries platform prtdep outmod calmod)

# The public headers: from the source tree while building, from the include
# directory once installed.
set_property(TARGET vx_headers PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
             "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vxdriver>")
set_property(TARGET vx_headers PROPERTY EXPORT_NAME headers)

foreach(lib IN LISTS vx_libraries)
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()

install(TARGETS vx_headers ${vx_libraries} EXPORT vxdriverTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxdriver)
set(vx_public_headers calmod.h outmod.h platform.h platform_control.h prtdep.h vx_export.h)
list(TRANSFORM vx_public_headers PREPEND ${PROJECT_SOURCE_DIR}/include/)
install(FILES ${vx_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxdriver COMPONENT development)

install(EXPORT vxdriverTargets NAMESPACE vxdriver:: DESTINATION ${VX_CMAKE_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/vxdriverConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/vxdriverConfig.cmake
                              INSTALL_DESTINATION ${VX_CMAKE_PACKAGE_DIR}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/vxdriverConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/vxdriverConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/vxdriverConfigVersion.cmake
        DESTINATION ${VX_CMAKE_PACKAGE_DIR} COMPONENT development)

# pkg-config: one file per library, relocatable (the prefix is found from the
# file's own place), and vxdriver.pc for all of them.
file(RELATIVE_PATH vx_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" vx_pc_to_prefix "${vx_pc_to_prefix}")
set(VX_PC_PREFIX "\${pcfiledir}/${vx_pc_to_prefix}")
set(VX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(VX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/vxdriver")
set(vx_pc_description_platform "operating-system services for the vxdriver libraries and their hosts")
set(vx_pc_description_prtdep "printer model database")
set(vx_pc_description_outmod "printer raster command stream output")
set(vx_pc_description_calmod "halftone table calibration")
foreach(lib IN LISTS vx_libraries)
  set(VX_PC_NAME vxdriver-${lib})
  set(VX_PC_DESCRIPTION "${vx_pc_description_${lib}}")
  get_target_property(output_name ${lib} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${lib})
  endif()
  set(VX_PC_LIBS "-l${output_name}")
  set(VX_PC_REQUIRES "")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/library.pc.in
                 ${PROJECT_BINARY_DIR}/packaging/vxdriver-${lib}.pc @ONLY)
  list(APPEND vx_pc_files ${PROJECT_BINARY_DIR}/packaging/vxdriver-${lib}.pc)
endforeach()
set(VX_PC_NAME vxdriver)
set(VX_PC_DESCRIPTION "raster inkjet printer driver libraries")
set(VX_PC_LIBS "")
list(TRANSFORM vx_libraries PREPEND "vxdriver-" OUTPUT_VARIABLE vx_pc_requires)
string(JOIN ", " VX_PC_REQUIRES ${vx_pc_requires})
configure_file(${PROJECT_SOURCE_DIR}/packaging/library.pc.in ${PROJECT_BINARY_DIR}/packaging/vxdriver.pc @ONLY)
list(APPEND vx_pc_files ${PROJECT_BINARY_DIR}/packaging/vxdriver.pc)
install(FILES ${vx_pc_files} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)


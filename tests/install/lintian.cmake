# Runs lintian on the Debian packages that debian_package.cmake built in WORK:
# any error or warning fails (the packages' overrides give the reason for each
# tag they silence).
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("lintian is not installed: the packages are not checked")
  return()
endif()
file(GLOB debs ${WORK}/*.deb)
if(NOT debs)
  message(FATAL_ERROR "no packages in ${WORK}")
endif()
execute_process(COMMAND ${LINTIAN} --no-cfg --fail-on error,warning ${debs}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (${rc})")
endif()

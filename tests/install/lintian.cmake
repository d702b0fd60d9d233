# Runs lintian on the Debian packages that debian_package.cmake built in WORK:
# any error fails; warnings are shown.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("lintian is not installed: the packages are not checked")
  return()
endif()
file(GLOB debs ${WORK}/*.deb)
if(NOT debs)
  message(FATAL_ERROR "no packages in ${WORK}")
endif()
execute_process(COMMAND ${LINTIAN} --no-cfg --fail-on error ${debs}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors (${rc})")
endif()

# Configures the project as on a machine without the test, benchmark and
# printing-system development packages (find_package is told they are
# missing): the configure says what it leaves out, installs neither the
# filter nor the PPD that needs it, and the libraries build.
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
file(REMOVE_RECURSE ${WORK})
run_step("configure" COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -G ${GENERATOR}
         -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
         -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
         -DCMAKE_DISABLE_FIND_PACKAGE_Cups=ON)
foreach(expected "GTest not found" "Google Benchmark not found" "libcups not found")
  string(FIND "${STEP_OUTPUT}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure does not say '${expected}'")
  endif()
endforeach()
if(EXISTS ${WORK}/CTestTestfile.cmake)
  message(FATAL_ERROR "tests were configured without GTest")
endif()

file(GLOB_RECURSE scripts ${WORK}/cmake_install.cmake)
foreach(script IN LISTS scripts)
  file(STRINGS ${script} installs REGEX "file\\(INSTALL .*(\\.ppd|rastertovx)")
  if(installs)
    message(FATAL_ERROR "without libcups, ${script} still installs:\n${installs}")
  endif()
endforeach()

run_step("build" COMMAND ${CMAKE_COMMAND} --build ${WORK} -j2 --target platform prtdep outmod calmod)

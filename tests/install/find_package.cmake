# Builds the consumer project against the staged install with find_package
# and runs it. No library path is set: the consumer finds the libraries
# through the imported targets alone.
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
file(REMOVE_RECURSE ${WORK})
string(REPLACE ";" "\\;" defs "${DEFINITIONS}")
run_step("configure" COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DCMAKE_PREFIX_PATH=${STAGE}
         -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCONSUMER_DEFINITIONS=${defs}")
run_step("build" COMMAND ${CMAKE_COMMAND} --build ${WORK})
run_step("run" COMMAND ${WORK}/consumer)
if(NOT STEP_OUTPUT MATCHES "consumer: ok")
  message(FATAL_ERROR "the consumer did not report success")
endif()

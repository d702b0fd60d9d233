# Installs the build the way a user with a group-shared umask does (002) into
# a fresh prefix, checks that no installed directory is writable by others
# than its owner (the printing system refuses a filter in such a directory),
# and moves the tree to STAGE: the tests that follow use it only there, so
# they see whether the install is relocatable.
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
set(prefix ${STAGE}-installed)
file(REMOVE_RECURSE ${STAGE} ${prefix})
run_step("install" COMMAND sh -c "umask 002 && exec \"$0\" --install \"$1\" --prefix \"$2\""
         ${CMAKE_COMMAND} ${BUILD_DIR} ${prefix})
execute_process(COMMAND find ${prefix} -type d -perm /022 OUTPUT_VARIABLE writable RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT writable STREQUAL "")
  message(FATAL_ERROR "directories others may write to after an install with umask 002:\n${writable}")
endif()
file(RENAME ${prefix} ${STAGE})

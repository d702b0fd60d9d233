# Runs the installed filter as the printing system would, with the installed
# PPD and the printing system's cache directory, on a raster made here; the
# installed host tool must read the stream back.
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/cache)
run_step("raster" COMMAND ${MAKE_RASTER} ${WORK}/page.ras)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PPD=${STAGE}/${PPD} CUPS_CACHEDIR=${WORK}/cache
                        ${STAGE}/${FILTER} 1 user title 1 "" ${WORK}/page.ras
                OUTPUT_FILE ${WORK}/page.prn ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err MATCHES "PAGE: 1 1")
  message(FATAL_ERROR "the installed filter failed (${rc}):\n${err}")
endif()
file(READ ${WORK}/page.prn head LIMIT 2 HEX)
if(NOT head STREQUAL "1b40")
  message(FATAL_ERROR "the stream does not begin with a reset: ${head}")
endif()
# The calibrated copy of the installed table file went to the cache directory.
file(GLOB copies ${WORK}/cache/vxdriver/*.tbl)
if(NOT copies)
  message(FATAL_ERROR "no calibrated table file in ${WORK}/cache/vxdriver:\n${err}")
endif()
run_step("decode" COMMAND ${STAGE}/${VXHOST} decode --quiet ${WORK}/page.prn)

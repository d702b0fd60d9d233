# vx_shared_library(NAME EXPORTS <file> SOURCES ...)
#
# Builds a shared library whose dynamic symbol table holds exactly the names
# listed in the EXPORTS file (one name a line, '#' starts a comment; C++ names
# are written as 'namespace::function'). The list drives a linker version
# script, and a test compares the built library's symbol table with it.
function(vx_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  vx_warnings(${name})
  target_link_libraries(${name} PUBLIC vx_headers)

  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  set(c_names "")
  set(cxx_names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "::")
      string(APPEND cxx_names "      ${line}*;\n")
    else()
      string(APPEND c_names "    ${line};\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(global "")
  if(NOT c_names STREQUAL "" OR NOT cxx_names STREQUAL "")
    set(global "  global:\n${c_names}")
    if(NOT cxx_names STREQUAL "")
      string(APPEND global "    extern \"C++\" {\n${cxx_names}    };\n")
    endif()
  endif()
  file(WRITE ${script}.in "{\n${global}  local: *;\n};\n")
  configure_file(${script}.in ${script} COPYONLY)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${script}")
  # clang leaves the sanitizer and coverage runtimes to the executable, so a
  # sanitized shared library has undefined references to them by design.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VX_FUZZ OR VX_SANITIZE OR VX_TSAN)))
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})

  if(VX_BUILD_TESTS)
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}> -DLIST=${list_file}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# vx_test(NAME SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
function(vx_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vx_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

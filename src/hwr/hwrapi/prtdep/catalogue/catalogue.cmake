# The model catalogue: compiled into the image generator, which turns it into
# the constant database image of the library.
set(PRTDEP_CATALOGUE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drv_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mnt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pa.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm.cpp)

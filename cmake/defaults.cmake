# The delay and the change a run takes by default, from the program's own record (src/defaults.h):
# DEFAULTDELAY and DEFAULTCHANGE for configure_file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/defaults.h)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/defaults.h rows REGEX "^#define WADWALKR_(DELAY|CHANGE) ")
foreach(row IN LISTS rows)
  if(row MATCHES "^#define WADWALKR_(DELAY|CHANGE) +([0-9]+)")
    set(DEFAULT${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
if(NOT DEFINED DEFAULTDELAY OR NOT DEFINED DEFAULTCHANGE)
  message(FATAL_ERROR "src/defaults.h gives no WADWALKR_DELAY or WADWALKR_CHANGE")
endif()

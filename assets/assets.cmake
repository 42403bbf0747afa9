# The module the program carries. At build time the tune source is compiled to ZAV.RAD (kept as a
# build product for `zav-tune dump`), checked with `zav-tune check`, and turned into a C++ source
# that defines `embeddedModule`; ZAV_EMBEDDED_MODULE_SOURCE names that generated file for both the
# host build and the DOS build. `-DZAV_TUNE=path` carries another tune, a source or a RAD 1.0 file.
set(ZAV_TUNE "${CMAKE_SOURCE_DIR}/assets/zav.tune" CACHE FILEPATH
    "The tune ZAV.COM carries: a tune source or a RAD 1.0 module")
get_filename_component(ZAV_TUNE_INPUT "${ZAV_TUNE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
if(NOT EXISTS "${ZAV_TUNE_INPUT}")
  message(FATAL_ERROR "ZAV_TUNE: no such file: ${ZAV_TUNE_INPUT}")
endif()

set(ZAV_RAD ${CMAKE_BINARY_DIR}/ZAV.RAD)
set(ZAV_EMBEDDED_MODULE_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_module.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)

# Built under a temporary name and renamed only once checked, so a refused module never counts
# as up to date.
add_custom_command(
  OUTPUT ${ZAV_RAD}
  COMMAND zav-compose ${ZAV_TUNE_INPUT} -o ${ZAV_RAD}.new
  COMMAND zav-tune check ${ZAV_RAD}.new
  COMMAND ${CMAKE_COMMAND} -E rename ${ZAV_RAD}.new ${ZAV_RAD}
  DEPENDS zav-compose zav-tune ${ZAV_TUNE_INPUT}
  COMMENT "Building the carried tune ZAV.RAD from ${ZAV_TUNE_INPUT}"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZAV_EMBEDDED_MODULE_SOURCE}
  COMMAND zav-compose --embed ${ZAV_RAD} -o ${ZAV_EMBEDDED_MODULE_SOURCE}
  DEPENDS zav-compose ${ZAV_RAD}
  COMMENT "Embedding ZAV.RAD"
  VERBATIM)

# Whatever compiles the generated source depends on this target, so that it is made once, before.
add_custom_target(zav_embedded_module DEPENDS ${ZAV_EMBEDDED_MODULE_SOURCE})

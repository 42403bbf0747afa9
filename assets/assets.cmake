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

# The checker comes with the player's tools; until they are there the module goes unchecked.
set(zav_tune_check_command "")
set(zav_tune_check_depends "")
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/zav_tune.cmake)
  set(zav_tune_check_command COMMAND zav-tune check ${ZAV_RAD}.new)
  set(zav_tune_check_depends zav-tune)
endif()

# Built under a temporary name and renamed only once checked, so a refused module never counts
# as up to date.
add_custom_command(
  OUTPUT ${ZAV_RAD}
  COMMAND zav-compose ${ZAV_TUNE_INPUT} -o ${ZAV_RAD}.new
  ${zav_tune_check_command}
  COMMAND ${CMAKE_COMMAND} -E rename ${ZAV_RAD}.new ${ZAV_RAD}
  DEPENDS zav-compose ${ZAV_TUNE_INPUT} ${zav_tune_check_depends}
  COMMENT "Building the carried tune ZAV.RAD from ${ZAV_TUNE_INPUT}"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZAV_EMBEDDED_MODULE_SOURCE}
  COMMAND zav-compose --embed ${ZAV_RAD} -o ${ZAV_EMBEDDED_MODULE_SOURCE}
  DEPENDS zav-compose ${ZAV_RAD}
  COMMENT "Embedding ZAV.RAD"
  VERBATIM)

# For builds in other directories or by hand-written rules: depend on this target to have the
# generated source in place before it is compiled.
add_custom_target(zav_embedded_module DEPENDS ${ZAV_EMBEDDED_MODULE_SOURCE})
# The host library lists the generated source too; making it wait for that target keeps the two
# from running the rules above at the same time in a parallel build.
cmake_language(DEFER CALL add_dependencies zav_host zav_embedded_module)

# The option end to end, in a build tree of its own (it builds the two tools there again).
cmake_language(DEFER CALL add_test NAME CarriedTune.OptionZavTuneChecksWhatItEmbeds
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/scratch/zav_tune_option -DGOOD_MODULE=${ZAV_RAD}
          -P ${CMAKE_SOURCE_DIR}/tests/tunes/embed_option_test.cmake)

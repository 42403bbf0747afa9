# zav-tune: the module checker, lister and register-write log for tune authors, and the player
# benchmark and fuzz test that come with it.
file(GLOB ZAV_PLAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/player/*.cpp)

# The length-aware checker; the build checks the carried tune with it (zav-tune check).
add_library(zav_module_check STATIC ${CMAKE_SOURCE_DIR}/tools/module_check.cpp)
target_include_directories(zav_module_check PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_module_check PRIVATE -Wall -Wextra)

# The player alone on a host machine interface that only records OPL2 writes. It must not need
# the carried module: the carried module is checked by zav-tune before it is built in.
add_library(zav_player_alone STATIC ${ZAV_PLAYER_SOURCES} ${CMAKE_SOURCE_DIR}/tools/player_machine.cpp ${CMAKE_SOURCE_DIR}/machine/exit_chain.cpp)
target_include_directories(zav_player_alone PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_player_alone PRIVATE -Wall -Wextra)

add_executable(zav-tune ${CMAKE_SOURCE_DIR}/tools/zav_tune.cpp)
target_link_libraries(zav-tune PRIVATE zav_module_check zav_player_alone)
target_compile_options(zav-tune PRIVATE -Wall -Wextra)

# The tests use the checker directly; zav_tests is defined after the tools, so link it late.
cmake_language(DEFER CALL target_link_libraries zav_tests PRIVATE zav_module_check)
# The tests also run the command itself.
cmake_language(DEFER CALL add_dependencies zav_tests zav-tune)

# Fuzz test: the checker and the player under AddressSanitizer (and UBSan), whatever the build's
# own flags, on a fixed seed and a fixed number of modules.
add_executable(zav_tune_fuzz
  ${CMAKE_SOURCE_DIR}/tools/zav_tune_fuzz.cpp ${CMAKE_SOURCE_DIR}/tools/module_check.cpp
  ${CMAKE_SOURCE_DIR}/tools/player_machine.cpp ${CMAKE_SOURCE_DIR}/machine/exit_chain.cpp ${ZAV_PLAYER_SOURCES})
target_include_directories(zav_tune_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zav_tune_fuzz PRIVATE -O1 -g -fsanitize=address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(zav_tune_fuzz PRIVATE -fsanitize=address,undefined)
add_test(NAME ZavTune.FuzzCheckAndPlayerUnderAddressSanitizer COMMAND zav_tune_fuzz)
set_tests_properties(ZavTune.FuzzCheckAndPlayerUnderAddressSanitizer PROPERTIES TIMEOUT 300)

# The player's per-tick cost, measured with callgrind by tools/measure_player.sh (not a test).
# Built for size, as ZAV.COM is, so that OplWrite stays one procedure whose cost can be set apart.
add_executable(zav-tune-bench ${CMAKE_SOURCE_DIR}/tools/zav_tune_bench.cpp
  ${CMAKE_SOURCE_DIR}/tools/player_machine.cpp ${CMAKE_SOURCE_DIR}/machine/exit_chain.cpp ${ZAV_PLAYER_SOURCES})
target_include_directories(zav-tune-bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zav-tune-bench PRIVATE -Os -g)

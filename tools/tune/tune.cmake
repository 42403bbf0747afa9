# Tune tooling, which the build itself needs: zav-compose (the tune source compiler and the module
# embedder) and zav-tune (the module checker, lister and register-write log), with the libraries
# the tests and the measurements share.

# The tune source compiler: assets/zav.tune -> ZAV.RAD.
add_library(zav_tune_source STATIC tools/tune/tune_source.cpp)
target_include_directories(zav_tune_source PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_tune_source PRIVATE -Wall -Wextra)

add_executable(zav-compose tools/tune/zav_compose.cpp)
target_link_libraries(zav-compose PRIVATE zav_tune_source)

# The length-aware checker; the build checks the carried tune with it (zav-tune check).
add_library(zav_module_check STATIC tools/tune/module_check.cpp)
target_include_directories(zav_module_check PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_module_check PRIVATE -Wall -Wextra)

# The player alone on a host machine interface that only records OPL2 writes. It must not need
# the carried module: the carried module is checked by zav-tune before it is built in.
set(ZAV_PLAYER_ALONE_SOURCES
  ${ZAV_PLAYER_SOURCES} machine/exit_chain.cpp machine/timer_clock.cpp tools/tune/player_machine.cpp)
add_library(zav_player_alone STATIC ${ZAV_PLAYER_ALONE_SOURCES})
target_include_directories(zav_player_alone PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_player_alone PRIVATE -Wall -Wextra)

add_executable(zav-tune tools/tune/zav_tune.cpp tools/tune/module_dump.cpp)
target_link_libraries(zav-tune PRIVATE zav_module_check zav_player_alone)
target_compile_options(zav-tune PRIVATE -Wall -Wextra)

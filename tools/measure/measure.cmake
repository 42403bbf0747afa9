# The player's per-tick cost, measured with callgrind by tools/measure/measure_player.sh (not a
# test). Built for size, as ZAV.COM is, so that OplWrite stays one procedure whose cost can be set
# apart.
add_executable(zav-tune-bench tools/measure/zav_tune_bench.cpp ${ZAV_PLAYER_ALONE_SOURCES})
target_include_directories(zav-tune-bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zav-tune-bench PRIVATE -Os -g)

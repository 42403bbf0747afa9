# zav-compose: the tune source compiler (assets/zav.tune -> ZAV.RAD) and the module embedder.
add_library(zav_tune_source STATIC ${CMAKE_SOURCE_DIR}/tools/tune_source.cpp)
target_include_directories(zav_tune_source PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_tune_source PRIVATE -Wall -Wextra)

add_executable(zav-compose ${CMAKE_SOURCE_DIR}/tools/zav_compose.cpp)
target_link_libraries(zav-compose PRIVATE zav_tune_source)

# The tests call the compiler directly; zav_tests is defined after the tools, so link it late.
cmake_language(DEFER CALL target_link_libraries zav_tests PRIVATE zav_tune_source)
cmake_language(DEFER CALL add_dependencies zav_tests zav-compose)

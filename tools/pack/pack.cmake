# The packer of ZAV.COM: the library (packer and reference unpacker) that the tests share, and
# zav-pack, which the DOS build runs on the linked image.
add_library(zav_pack STATIC tools/pack/call_transform.cpp tools/pack/packer.cpp tools/pack/unpacker.cpp)
target_include_directories(zav_pack PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_pack PRIVATE -Wall -Wextra)

add_executable(zav-pack tools/pack/zav_pack.cpp)
target_link_libraries(zav-pack PRIVATE zav_pack)
target_compile_options(zav-pack PRIVATE -Wall -Wextra)

# zav-make: a ZAV.COM with another tune, with no compiler. It carries the program as the DOS build
# links it (without a module) and the unpacking stub, both turned into a generated source by
# tools/make/embed_program.py. The build makes its own ZAV.COM with it, from the carried tune.
set(ZAV_PROGRAM_SOURCE ${CMAKE_BINARY_DIR}/generated/zav_program.cpp)
add_custom_command(
  OUTPUT ${ZAV_PROGRAM_SOURCE}
  COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/make/embed_program.py source ${ZAV_DOS_NM}
          ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN.elf ${ZAV_DOS_DIR}/stub
          ${ZAV_PROGRAM_SOURCE}
  DEPENDS zav_program ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN ${ZAV_STUB_LINKS}
          ${CMAKE_SOURCE_DIR}/tools/make/embed_program.py
  COMMENT "Putting the DOS program into zav-make"
  VERBATIM)
add_custom_target(zav_program_source DEPENDS ${ZAV_PROGRAM_SOURCE})

# The making itself, from a tune's bytes to ZAV.COM's; the WebAssembly build compiles the same
# sources (ZAV_MAKE_SOURCES and the generated program).
set(ZAV_MAKE_SOURCES
  tools/make/release.cpp tools/tune/module_check.cpp tools/tune/tune_source.cpp
  tools/pack/call_transform.cpp tools/pack/packer.cpp tools/pack/unpacker.cpp)
add_library(zav_make_core STATIC tools/make/release.cpp ${ZAV_PROGRAM_SOURCE})
target_include_directories(zav_make_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zav_make_core PRIVATE -Wall -Wextra)
target_link_libraries(zav_make_core PUBLIC zav_module_check zav_tune_source zav_pack)
add_dependencies(zav_make_core zav_program_source)

add_executable(zav-make tools/make/zav_make.cpp tools/make/output_folder.cpp)
target_link_libraries(zav-make PRIVATE zav_make_core)
target_compile_options(zav-make PRIVATE -Wall -Wextra)

# ZAV.COM: zav-make with the carried tune, into a folder of its own; copied beside the other
# products only within its budget, so that one past it never counts as up to date.
set(ZAV_COM_BUDGET 5120)
set(made ${ZAV_DOS_DIR}/made)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ZAV.COM ${CMAKE_BINARY_DIR}/ZAV-UNPACKED.COM
  COMMAND zav-make --tune ${ZAV_TUNE_INPUT} --out ${made} --keep-image
          --parts ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN.parts
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${made}/ZAV.COM -DBUDGET=${ZAV_COM_BUDGET}
          -P ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${made}/ZAV-UNPACKED.COM ${made}/ZAV.COM ${CMAKE_BINARY_DIR}
  DEPENDS zav-make ${ZAV_TUNE_INPUT} ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
  COMMENT "Making ZAV.COM with zav-make"
  VERBATIM)
add_custom_target(zav_com ALL DEPENDS ${CMAKE_BINARY_DIR}/ZAV.COM)

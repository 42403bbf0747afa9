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

add_executable(zav-make tools/make/zav_make.cpp tools/make/output_folder.cpp tools/make/text_handover.cpp)
target_link_libraries(zav-make PRIVATE zav_make_core)
target_compile_options(zav-make PRIVATE -Wall -Wextra)
# --text hands a text over by the run command's rule, run with the python3 the build uses.
target_compile_definitions(zav-make PRIVATE ZAV_PYTHON3="${ZAV_PYTHON3}"
                           ZAV_TEXT_HANDOVER="${CMAKE_SOURCE_DIR}/tools/dosbox/text_handover.py")

# ZAV.COM: zav-make with the carried tune, into a folder of its own; copied beside the other
# products only within its budget, so that one past it never counts as up to date.
set(ZAV_COM_BUDGET 5120)  # the most ZAV.COM (the stub and the packed program and tune) may take
set(made ${ZAV_DOS_DIR}/made)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ZAV.COM ${CMAKE_BINARY_DIR}/ZAV-UNPACKED.COM
  COMMAND zav-make --tune ${ZAV_TUNE_INPUT} --out ${made} --keep-image
          --parts ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN.parts
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${made}/ZAV.COM -DBUDGET=${ZAV_COM_BUDGET}
          -DSTRICT=${ZAV_DOS_REFERENCE_BUILD} -DREFERENCE=${ZAV_DOS_REFERENCE_COMPILER}
          -P ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${made}/ZAV-UNPACKED.COM ${made}/ZAV.COM ${CMAKE_BINARY_DIR}
  DEPENDS zav-make ${ZAV_TUNE_INPUT} ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
  COMMENT "Making ZAV.COM with zav-make"
  VERBATIM)
add_custom_target(zav_com ALL DEPENDS ${CMAKE_BINARY_DIR}/ZAV.COM)

# zav-make for the page: the same making compiled to WebAssembly with Debian's emscripten, into
# build/wasm (zav_make.mjs, an ES module factory, and zav_make.wasm). Without em++ it is left out
# and its test skips. emcc's optimizer finds Debian's acorn only through NODE_PATH with a Node
# that is not Debian's own. Built for the page and its workers; Node runs it too when given the
# .wasm's bytes (wasmBinary), as the loader's fetch takes no file path there. The tune compiler
# reports a fault by an exception: WebAssembly's own exception handling catches it.
find_program(ZAV_EMXX NAMES em++)
set(ZAV_WASM_DIR ${CMAKE_BINARY_DIR}/wasm)
if(ZAV_EMXX)
  set(wasm_sources)
  foreach(source ${ZAV_MAKE_SOURCES} tools/make/wasm_make.cpp)
    list(APPEND wasm_sources ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  file(GLOB wasm_headers ${CMAKE_SOURCE_DIR}/tools/make/*.h ${CMAKE_SOURCE_DIR}/tools/tune/*.h
       ${CMAKE_SOURCE_DIR}/tools/pack/*.h ${CMAKE_SOURCE_DIR}/player/module_format.h)
  set(exports _zav_buffer _zav_make _zav_message _zav_module_summary _zav_program _zav_program_size
      _zav_stub_size _zav_stream_size _zav_image_size _zav_module_size _zav_module_packed_size
      _zav_largest_module _zav_unpack_room)
  string(REPLACE ";" "," exports "${exports}")
  add_custom_command(
    OUTPUT ${ZAV_WASM_DIR}/zav_make.mjs ${ZAV_WASM_DIR}/zav_make.wasm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAV_WASM_DIR}
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
            ${ZAV_EMXX} -std=c++17 -O2 -fwasm-exceptions -Wall -Wextra -I${CMAKE_SOURCE_DIR}
            ${wasm_sources} ${ZAV_PROGRAM_SOURCE} -o ${ZAV_WASM_DIR}/zav_make.mjs
            -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createZavMake -sENVIRONMENT=web,worker
            -sALLOW_MEMORY_GROWTH -sEXPORTED_FUNCTIONS=${exports}
            -sEXPORTED_RUNTIME_METHODS=UTF8ToString
    DEPENDS ${wasm_sources} ${wasm_headers} ${ZAV_PROGRAM_SOURCE} zav_program_source
    COMMENT "zav-make for the page: compiling to WebAssembly"
    VERBATIM)
  add_custom_target(zav_make_wasm ALL DEPENDS ${ZAV_WASM_DIR}/zav_make.mjs)
else()
  message(STATUS "zav-make for the page: em++ missing, not built (tools/install-deps.sh installs "
                 "emscripten)")
endif()

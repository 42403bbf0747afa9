# Coverage-guided fuzzing: four libFuzzer targets (clang, with AddressSanitizer and UBSan), each
# with a seed corpus in tests/fuzz/corpus/<name>. The build makes them when clang++ is there;
# the tests run every committed input once (seconds); tests/fuzz/fuzz.py fuzzes for a given time.
# clang compiles them, not the build's own compiler, so they are built here by custom commands,
# all by one target, so that no object is made by two rules at once.
find_program(ZAV_CLANGXX NAMES clang++ clang++-14)

set(ZAV_FUZZ_TARGETS module_player text_reader tune_source module_dump)
set(ZAV_FUZZ_module_player_SOURCES
  tests/fuzz/targets/module_player.cpp tools/tune/module_check.cpp ${ZAV_PLAYER_ALONE_SOURCES})
set(ZAV_FUZZ_text_reader_SOURCES tests/fuzz/targets/text_reader.cpp machine/text_file.cpp)
set(ZAV_FUZZ_tune_source_SOURCES
  tests/fuzz/targets/tune_source.cpp tools/tune/tune_source.cpp tools/tune/module_check.cpp)
set(ZAV_FUZZ_module_dump_SOURCES
  tests/fuzz/targets/module_dump.cpp tools/tune/module_dump.cpp tools/tune/module_check.cpp)

if(ZAV_CLANGXX)
  set(ZAV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  set(ZAV_FUZZ_FLAGS -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer -I${CMAKE_SOURCE_DIR})
  set(made_objects)
  set(binaries)
  foreach(name ${ZAV_FUZZ_TARGETS})
    set(objects)
    foreach(source ${ZAV_FUZZ_${name}_SOURCES})
      set(object ${ZAV_FUZZ_DIR}/obj/${source}.o)
      if(NOT object IN_LIST made_objects)
        get_filename_component(object_dir ${object} DIRECTORY)
        add_custom_command(
          OUTPUT ${object}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
          # -fsanitize=fuzzer-no-link: instrumented, with the engine's main only at the link
          COMMAND ${ZAV_CLANGXX} ${ZAV_FUZZ_FLAGS} -fsanitize=fuzzer-no-link -MD -MF ${object}.d
                  -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
          DEPENDS ${CMAKE_SOURCE_DIR}/${source}
          DEPFILE ${object}.d
          COMMENT "fuzz: compiling ${source}"
          VERBATIM)
        list(APPEND made_objects ${object})
      endif()
      list(APPEND objects ${object})
    endforeach()
    set(binary ${ZAV_FUZZ_DIR}/zav-fuzz-${name})
    add_custom_command(
      OUTPUT ${binary}
      COMMAND ${ZAV_CLANGXX} ${ZAV_FUZZ_FLAGS} ${objects} -o ${binary}
      DEPENDS ${objects}
      COMMENT "fuzz: linking zav-fuzz-${name}"
      VERBATIM)
    list(APPEND binaries ${binary})
  endforeach()
  add_custom_target(zav_fuzzers ALL DEPENDS ${binaries})
endif()

# The regression run: every committed input of each corpus once, under the sanitizers.
foreach(name ${ZAV_FUZZ_TARGETS})
  if(ZAV_CLANGXX)
    add_test(NAME Fuzz.${name}.Corpus
      COMMAND ${ZAV_FUZZ_DIR}/zav-fuzz-${name} -runs=0 ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  else()
    add_test(NAME Fuzz.${name}.Corpus
      COMMAND sh -c "echo 'SKIPPED: clang++ missing (sudo apt-get install -y clang libclang-rt-dev)'; exit 77")
  endif()
  set_tests_properties(Fuzz.${name}.Corpus PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

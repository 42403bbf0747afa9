# The tests, under CTest: the GoogleTest tests of the core on the simulated PC and of the tune
# tooling, the fuzz test and the fuzz targets' corpora (tests/fuzz), the ZAV_TUNE build option end
# to end, and the end-to-end tests of ZAV.COM in DOSBox (tests/e2e/e2e.cmake).
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(zav_tests
  tests/main.cpp tests/sim_helpers.cpp
  tests/carried_tune_test.cpp tests/make_test.cpp tests/module_check_test.cpp tests/pack_test.cpp
  tests/player_test.cpp
  tests/player_timer_test.cpp tests/program_test.cpp tests/text_loading_test.cpp
  tests/tune_source_test.cpp tests/viewer_browse_test.cpp tests/viewer_frame_pace_test.cpp
  tests/viewer_keyboard_test.cpp tests/viewer_render_test.cpp tests/viewer_scroll_test.cpp)
target_link_libraries(zav_tests PRIVATE
  zav_host zav_make_core zav_module_check zav_pack zav_tune_source GTest::gtest)
target_compile_definitions(zav_tests PRIVATE
  ZAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZAV_BINARY_DIR="${CMAKE_BINARY_DIR}")
# The tests run the tools themselves too.
add_dependencies(zav_tests zav-compose zav-tune)
# One process per test: every test starts with the program's variables at zero.
gtest_discover_tests(zav_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Fuzz test: the checker and the player under AddressSanitizer (and UBSan), whatever the build's
# own flags, on a fixed seed and a fixed number of modules.
add_executable(zav_tune_fuzz
  tests/fuzz/zav_tune_fuzz.cpp tools/tune/module_check.cpp ${ZAV_PLAYER_ALONE_SOURCES})
target_include_directories(zav_tune_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zav_tune_fuzz PRIVATE -O1 -g -fsanitize=address,undefined
                       -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_options(zav_tune_fuzz PRIVATE -fsanitize=address,undefined)
add_test(NAME ZavTune.FuzzCheckAndPlayerUnderAddressSanitizer COMMAND zav_tune_fuzz)
set_tests_properties(ZavTune.FuzzCheckAndPlayerUnderAddressSanitizer PROPERTIES TIMEOUT 300)

# The soak: an hour of virtual time under key storms, a minute or two of real time (label soak).
add_executable(zav_soak tests/main.cpp tests/sim_helpers.cpp tests/soak_test.cpp)
target_link_libraries(zav_soak PRIVATE zav_host GTest::gtest)
target_compile_definitions(zav_soak PRIVATE
  ZAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZAV_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME Soak.AnHourOfKeyStorms COMMAND zav_soak)
set_tests_properties(Soak.AnHourOfKeyStorms PROPERTIES LABELS soak TIMEOUT 1800)

# The DOS build's stack check on small call graphs: it fails the build when it should.
add_test(NAME StackCheck.FailsTooDeepRecursiveAndUnnamedIndirectCalls
  COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/stack_check_test.py ${CMAKE_SOURCE_DIR})

# The unpacking stub itself on images of every kind, in a CPU emulator (skips without one).
find_program(ZAV_PYTHON3 NAMES python3)
add_test(NAME PackStub.UnpacksEveryKindOfImageAsTheReferenceDoes
  COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/pack_stub_test.py ${CMAKE_SOURCE_DIR}
          ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER} ${ZAV_DOS_LD} ${ZAV_DOS_OBJCOPY})
set_tests_properties(PackStub.UnpacksEveryKindOfImageAsTheReferenceDoes PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300)

include(tests/fuzz/fuzz.cmake)

# The ZAV_TUNE option end to end, in a build tree of its own (it builds the two tools there again).
add_test(NAME CarriedTune.OptionZavTuneChecksWhatItEmbeds
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/scratch/zav_tune_option -DGOOD_MODULE=${ZAV_RAD}
          -P ${CMAKE_SOURCE_DIR}/tests/tunes/embed_option_test.cmake)

# zav-make from the command line: its refusals, its folder rule, the text beside ZAV.COM, and its
# stub against ld's.
foreach(group Refusals Folder Text Stub)
  add_test(NAME ZavMake.${group}
    COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/make/zav_make_test.py ${CMAKE_BINARY_DIR} ${group})
  set_tests_properties(ZavMake.${group} PROPERTIES ENVIRONMENT
    "ZAV_CXX=${CMAKE_CXX_COMPILER};ZAV_LD=${ZAV_DOS_LD};ZAV_OBJCOPY=${ZAV_DOS_OBJCOPY}")
endforeach()

include(tests/e2e/e2e.cmake)

# The web page in headless Chromium and ZAV.COM on the WebAssembly DOSBox and DOSBox-X (label web).
include(tests/web/web_tests.cmake)

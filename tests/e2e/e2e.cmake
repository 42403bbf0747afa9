# End-to-end tests of the real ZAV.COM in DOSBox (label e2e). They skip, rather than fail, when
# dosbox, Xvfb or xdotool is missing; `ctest -L e2e` runs only these, `ctest -LE e2e` all others.
find_program(ZAV_PYTHON3 NAMES python3)

set(ZAV_E2E_TESTS
  no_text_file normal_run machine_given_back music_capture music_capture_made awkward_text
  interrupt_entries key_taps stop_at_the_bottom not_enough_memory pc_no_fm_chip pc_vga_only
  pc_dos_3_30 run_command_keeps_users_files chip_left_silent)
foreach(name ${ZAV_E2E_TESTS})
  if(ZAV_PYTHON3)
    add_test(NAME e2e.${name}
      COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_test.py ${name} ${CMAKE_BINARY_DIR})
  else()
    add_test(NAME e2e.${name}
      COMMAND sh -c "echo 'SKIPPED: python3 missing (sudo apt-get install -y python3)'; exit 77")
  endif()
  set_tests_properties(e2e.${name} PROPERTIES
    LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 240)
endforeach()

# ZAV.COM built by another GCC (Debian's g++-11): the music capture test on that build, and the
# budget a warning there; it skips when the compiler is missing.
if(ZAV_PYTHON3)
  add_test(NAME e2e.music_capture_other_compiler
    COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/other_compiler_test.py g++-11
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e.music_capture_other_compiler PROPERTIES
    LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

# The run command on a text file that is not there (or not a file): a clear message and exit
# status 2, before any DOSBox starts.
if(ZAV_PYTHON3)
  add_test(NAME RunCommand.RefusesATextThatIsNotAFile
    COMMAND sh -c "for text in /nonexistent/zav.nfo \"$1\"; do \
                     '${ZAV_PYTHON3}' '${CMAKE_SOURCE_DIR}/tools/dosbox/zav_dosbox.py' run --build \"$1\" \"$text\"; \
                     [ $? -eq 2 ] || exit 1; \
                   done 2>&1" sh ${CMAKE_BINARY_DIR})
  set_tests_properties(RunCommand.RefusesATextThatIsNotAFile PROPERTIES
    PASS_REGULAR_EXPRESSION "zav-dosbox: /nonexistent/zav.nfo: no such text file\nzav-dosbox: .*: no such text file"
    FAIL_REGULAR_EXPRESSION "Traceback")
  # Where the run command records: beside the user's files, replacing only its own.
  add_test(NAME RunCommand.RecordingFolder
    COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/recording_folder_test.py)
endif()

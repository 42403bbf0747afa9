# Tests of the web page (label web): the real ZAV.COM on the WebAssembly DOSBox and DOSBox-X under
# Node (a second PC), the page in headless Chromium, and the text handover. They skip (exit 77)
# when node, the npm packages of web/ or Chromium are missing; `ctest -L web` runs only these.
find_program(ZAV_NODE NAMES node)

function(zav_web_test name)
  if(ZAV_NODE)
    add_test(NAME web.${name} COMMAND ${ZAV_NODE} ${ARGN})
  else()
    add_test(NAME web.${name}
      COMMAND sh -c "echo 'SKIPPED: node missing (tools/install-deps.sh installs it)'; exit 77")
  endif()
  set_tests_properties(web.${name} PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

foreach(backend dosbox dosboxX)
  foreach(test browse no_text_file)
    zav_web_test(wasm_pc.${test}.${backend}
      ${CMAKE_SOURCE_DIR}/tests/web/wasm_pc_test.mjs ${test} ${backend} ${CMAKE_BINARY_DIR})
  endforeach()
endforeach()

# The page in headless Chromium, served from the assembled folder.
foreach(test sample chosen_file layout slow_load make_own)
  zav_web_test(browser.${test}
    ${CMAKE_SOURCE_DIR}/tests/web/browser_test.mjs ${test} ${CMAKE_BINARY_DIR})
endforeach()

zav_web_test(text_handover --test ${CMAKE_SOURCE_DIR}/tests/web/text_handover_test.mjs)
zav_web_test(picture --test ${CMAKE_SOURCE_DIR}/tests/web/picture_test.mjs)
zav_web_test(sound_worklet --test ${CMAKE_SOURCE_DIR}/tests/web/sound_worklet_test.mjs)
zav_web_test(stored_zip --test ${CMAKE_SOURCE_DIR}/tests/web/stored_zip_test.mjs)

# zav-make compiled to WebAssembly (skips without emscripten) against build/zav-make.
zav_web_test(zav_maker ${CMAKE_SOURCE_DIR}/tests/web/zav_maker_test.mjs ${CMAKE_BINARY_DIR})

# The run command's text handover (tools/dosbox/text_handover.py) against the same table of cases.
find_program(ZAV_PYTHON3 NAMES python3)
if(ZAV_PYTHON3)
  add_test(NAME RunCommand.TextHandover
    COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/web/text_handover_test.py)
endif()

# The ZAV_TUNE build option, end to end: a module the checker refuses and a source with a fault
# each stop the build with the fault named, and a valid module is carried byte for byte.
# Run by CTest as: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGOOD_MODULE=... -P this file
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/faulty.tune "order 0\npattern 0\n  0 0 H-4\n")

function(embed tune expect_success expect_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DZAV_TUNE=${tune}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(result)
    message(FATAL_ERROR "configuring with ZAV_TUNE=${tune} failed:\n${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target zav_embedded_module
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(said "${output}${errors}")
  if(expect_success AND result)
    message(FATAL_ERROR "ZAV_TUNE=${tune} was refused:\n${said}")
  elseif(NOT expect_success AND NOT result)
    message(FATAL_ERROR "ZAV_TUNE=${tune} was accepted")
  endif()
  string(FIND "${said}" "${expect_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ZAV_TUNE=${tune}: expected \"${expect_text}\" in:\n${said}")
  endif()
endfunction()

embed(${SOURCE_DIR}/tests/tunes/pattern_40.rad FALSE
      "order position 0 names pattern 40; patterns are 0-31")
embed(${WORK_DIR}/faulty.tune FALSE "faulty.tune:3: unknown note 'H-4'")
embed(${GOOD_MODULE} TRUE "RAD 1.0 module of")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOOD_MODULE} ${build}/ZAV.RAD
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the module given is not the module carried")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

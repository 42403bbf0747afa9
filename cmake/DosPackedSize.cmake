# Fails when the packed .COM program is larger than BUDGET (run with cmake -P).
file(SIZE ${PROGRAM} program_size)
get_filename_component(name ${PROGRAM} NAME_WLE)
if(program_size GREATER BUDGET)
  message(FATAL_ERROR "${name}: ${program_size} bytes, over its budget of ${BUDGET}")
endif()
message(STATUS "${name}: ${program_size} bytes of its budget of ${BUDGET}")

# Fails when the packed .COM program is larger than BUDGET (run with cmake -P). Not STRICT
# (another compiler than REFERENCE, the one the budget was set for, or no size tuning): a warning
# that says so.
file(SIZE ${PROGRAM} program_size)
get_filename_component(name ${PROGRAM} NAME_WLE)
if(program_size GREATER BUDGET)
  set(over "${name}: ${program_size} bytes, over its budget of ${BUDGET}")
  if(STRICT)
    message(FATAL_ERROR "${over}")
  endif()
  message(WARNING "${over}. The budget is set for ${REFERENCE} with its size tuning, which this "
                  "build is not: ZAV.COM works, but is larger than it is meant to be.")
endif()
message(STATUS "${name}: ${program_size} bytes of its budget of ${BUDGET}")

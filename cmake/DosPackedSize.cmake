# Prints the size of a packed .COM program, the unpacking stub and the packed image behind it, and
# fails when the program is larger than BUDGET (run with cmake -P). Not STRICT (another compiler
# than REFERENCE, the one the budget was set for, or no size tuning): a warning that says so.
file(SIZE ${PROGRAM} program_size)
file(SIZE ${STREAM} stream_size)
file(SIZE ${IMAGE} image_size)
math(EXPR stub_size "${program_size} - ${stream_size}")
get_filename_component(name ${PROGRAM} NAME_WLE)
set(sizes "unpacking stub ${stub_size}, packed image ${stream_size} (unpacked ${image_size})")
if(program_size GREATER BUDGET)
  set(over "${name}: ${program_size} bytes, over its budget of ${BUDGET}: ${sizes}")
  if(STRICT)
    message(FATAL_ERROR "${over}")
  endif()
  message(WARNING "${over}. The budget is set for ${REFERENCE} with its size tuning, which this "
                  "build is not: ZAV.COM works, but is larger than it is meant to be.")
endif()
message(STATUS "${name}: ${program_size} bytes of its budget of ${BUDGET}: ${sizes}")

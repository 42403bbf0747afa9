# Prints the size of a packed .COM program: the unpacking stub and the packed image behind it
# (run with cmake -P).
file(SIZE ${PROGRAM} program_size)
file(SIZE ${STREAM} stream_size)
file(SIZE ${IMAGE} image_size)
math(EXPR stub_size "${program_size} - ${stream_size}")
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${program_size} bytes: unpacking stub ${stub_size}, "
               "packed image ${stream_size} (unpacked ${image_size})")

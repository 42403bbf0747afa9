# Prints the size of a .COM image and how much of its segment it takes (run with cmake -P).
file(SIZE ${IMAGE} image_size)
file(STRINGS ${MAP} bss_line REGEX "__bss_end = \\.")
string(REGEX MATCH "0x[0-9a-fA-F]+" bss_end_hex "${bss_line}")
math(EXPR bss_end "${bss_end_hex}" OUTPUT_FORMAT DECIMAL)
math(EXPR bss_size "${bss_end} - 256 - ${image_size}")
math(EXPR stack_room "65532 - ${bss_end}")
get_filename_component(name ${IMAGE} NAME)
message(STATUS "${name}: ${image_size} bytes; BSS ${bss_size} bytes; "
               "${stack_room} bytes left for the main stack")

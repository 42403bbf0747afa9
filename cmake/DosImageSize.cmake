# Prints the size of a .COM image, how much of its segment it takes, and what each part of the
# program contributes to the image (run with cmake -P).
cmake_policy(VERSION 3.22)
file(SIZE ${IMAGE} image_size)
foreach(symbol bss_start bss_end)
  file(STRINGS ${MAP} line REGEX "__${symbol} = \\.")
  string(REGEX MATCH "0x[0-9a-fA-F]+" hex "${line}")
  math(EXPR ${symbol} "${hex}" OUTPUT_FORMAT DECIMAL)
endforeach()
math(EXPR bss_size "${bss_end} - ${bss_start}")
math(EXPR room "${bss_start} - 256 - ${image_size}")  # between the image and the BSS
math(EXPR stack_room "65532 - ${bss_end}")
get_filename_component(name ${IMAGE} NAME)
message(STATUS "${name}: ${image_size} bytes; BSS ${bss_size} bytes; ${room} bytes free behind "
               "the image; ${stack_room} bytes for the main stack")

# What each part of the program contributes to the image. The program is optimised as a whole at
# the link, and code of one file ends up inlined into another's, so the link's own map cannot tell
# the parts apart. Code goes by the DWARF line table instead: every instruction to the source file
# it was written in (inlined code too); code before the first line of C++ is the start-up's
# assembly. Constants and data have no such table: the tune is its symbol's size, the rest one
# figure.
function(part_of path out_var)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  if(relative MATCHES "^machine/")
    set(part "start-up+machine")
  elseif(relative MATCHES "embedded_module")
    set(part "tune")
  elseif(relative MATCHES "^\\.\\./")
    set(part "other")
  else()
    string(REGEX REPLACE "/.*" "" part "${relative}")
  endif()
  set(${out_var} "${part}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${READELF} -W -S ${ELF} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" section_lines "${sections}")
foreach(line IN LISTS section_lines)
  if(line MATCHES "\\] \\.text +PROGBITS +([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+)")
    math(EXPR text_start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
    math(EXPR text_end "0x${CMAKE_MATCH_1} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
  endif()
endforeach()
math(EXPR constants "${image_size} - (${text_end} - ${text_start})")  # and the padding

# Rows of the line table: "file line address ...", under headers that name the file's full path.
execute_process(COMMAND ${READELF} --debug-dump=decodedline ${ELF}
                OUTPUT_VARIABLE line_table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" table_lines "${line_table}")
set(rows "")
foreach(line IN LISTS table_lines)
  if(line MATCHES "^(/[^ ]*/([^/ ]+)):$")
    set(path_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+) +[0-9]+ +0x([0-9a-f]+)")
    math(EXPR address "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
    # Sortable by address: the address, zero-padded, then the file.
    string(LENGTH "${address}" digits)
    math(EXPR padding "6 - ${digits}")
    string(REPEAT "0" ${padding} zeros)
    list(APPEND rows "${zeros}${address}|${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT rows)  # stable: of the rows at one address, the last in the table says what is there

# Stretches of the image by part, "first end part" as offsets from the image's start, for the
# packer's report of the same parts (PARTS, when given).
set(stretches "")
set(stretch_start ${text_start})
function(end_stretch part end)
  if(end GREATER stretch_start)
    math(EXPR first "${stretch_start} - 256")
    math(EXPR last "${end} - 256")
    set(stretches "${stretches}${first} ${last} ${part}\n" PARENT_SCOPE)
  endif()
  set(stretch_start ${end} PARENT_SCOPE)
endfunction()

set(parts "start-up+machine")
set(size_start_up_machine 0)
set(previous_address ${text_start})
set(previous_part "start-up+machine")
foreach(row IN LISTS rows ITEMS "${text_end}|")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 address)
  math(EXPR address "${address}" OUTPUT_FORMAT DECIMAL)  # drops the padding zeros
  list(LENGTH fields field_count)
  math(EXPR bytes "${address} - ${previous_address}")
  string(MAKE_C_IDENTIFIER "${previous_part}" key)
  if(NOT DEFINED size_${key})
    set(size_${key} 0)
    list(APPEND parts "${previous_part}")
  endif()
  math(EXPR size_${key} "${size_${key}} + ${bytes}")
  set(previous_address ${address})
  set(part "${previous_part}")
  if(field_count EQUAL 2)
    list(GET fields 1 file)
    if(DEFINED path_${file})
      part_of("${path_${file}}" part)
    else()
      set(part "other")
    endif()
  endif()
  if(NOT part STREQUAL previous_part OR field_count LESS 2)
    end_stretch("${previous_part}" ${address})
  endif()
  set(previous_part "${part}")
endforeach()

math(EXPR image_end "256 + ${image_size}")
list(APPEND parts "other constants and data")
end_stretch("other constants and data" ${image_end})
execute_process(COMMAND ${NM} -S --defined-only ${ELF} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
if(symbols MATCHES "([0-9a-f]+) ([0-9a-f]+) [rRdD] embeddedModule")
  math(EXPR tune "0x${CMAKE_MATCH_2}" OUTPUT_FORMAT DECIMAL)
  math(EXPR constants "${constants} - ${tune}")
  list(APPEND parts "tune")
  set(size_tune ${tune})
  math(EXPR stretch_start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  math(EXPR tune_end "0x${CMAKE_MATCH_1} + ${tune}" OUTPUT_FORMAT DECIMAL)
  end_stretch("tune" ${tune_end})  # later lines win: the tune lies among the constants
endif()
set(size_other_constants_and_data ${constants})
if(PARTS)
  file(WRITE ${PARTS} "${stretches}")
endif()

set(summary "")
foreach(part IN LISTS parts)
  string(MAKE_C_IDENTIFIER "${part}" key)
  string(APPEND summary " ${part} ${size_${key}};")
endforeach()
message(STATUS "${name} parts (bytes of the image; code by the file it was written in):${summary}")

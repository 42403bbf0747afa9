# The DOS build: ZAV.COM (and the test probe PROBE.COM) from the same sources as the host build,
# compiled by the host g++ as 16-bit real-mode code and linked into a flat .COM image.

find_program(ZAV_DOS_LD NAMES ld REQUIRED)
find_program(ZAV_DOS_OBJCOPY NAMES objcopy REQUIRED)
find_program(ZAV_DOS_READELF NAMES readelf REQUIRED)
find_program(ZAV_DOS_NM NAMES nm REQUIRED)
find_program(ZAV_PYTHON3 NAMES python3 REQUIRED)

# -m16 makes 32-bit code with size prefixes, so every byte of it is paid for twice: code
# generation is tuned for size as the packed ZAV.COM measures it.
set(ZAV_DOS_CXX_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic
  -fno-asynchronous-unwind-tables -nostdlib
  # Nothing of a hosted run time exists: no stack guard, no CET landing pads (not 386 opcodes).
  -fno-stack-protector -fcf-protection=none -fno-unwind-tables
  # Nothing here needs a 16-byte aligned stack; 4 keeps frames small.
  -mpreferred-stack-boundary=2
  # One section per function and variable, so that the link leaves out whatever nothing uses.
  -ffunction-sections -fdata-sections
  # The whole program is optimised at the link: the small machine routines (port access, far
  # memory) are inlined into their callers across files.
  -flto -flto-partition=one
  # Arguments in EAX, EDX, ECX instead of 32-bit stack slots, small structures (FarPointer)
  # returned in registers, no frame pointer, data aligned only as the ABI needs. The assembly
  # entries that C++ calls, or that call C++, say their convention (regparm) where they take
  # arguments.
  -mregparm=3 -freg-struct-return -fomit-frame-pointer -malign-data=abi
  # Fragile: these switches only help GCC 12 (-Os), as measured on the packed ZAV.COM (together
  # 270 bytes smaller, each of them some). Another GCC may do better or worse with them; measure
  # again there.
  -fno-tree-forwprop -fno-tree-coalesce-vars -fno-shrink-wrap -fno-caller-saves
  -fno-code-hoisting -fno-if-conversion -fno-if-conversion2 -fno-tree-loop-im -fno-ipa-sra
  -fno-partial-inlining -fno-tree-pre -fno-optimize-sibling-calls -fno-tree-ch
  # Line tables for the size report (they leave the code as it is and stay out of the image).
  -g
  -std=c++17 -Wall -Wextra -I${CMAKE_SOURCE_DIR})
set(ZAV_DOS_ASM_FLAGS -m16 -march=i386 -I${CMAKE_SOURCE_DIR})
# The link compiles the program, so it takes the same flags; through g++, which runs the LTO
# plugin, as a static, position-dependent image without start files or a build id.
set(ZAV_DOS_LINK_FLAGS
  ${ZAV_DOS_CXX_FLAGS} -nostartfiles -static -no-pie -Wl,--build-id=none -Wl,--gc-sections
  -Wl,--no-warn-rwx-segments)

# The most ZAV.COM (the stub and the packed program) may take: a build that grows past it fails.
set(ZAV_COM_BUDGET 5120)

set(ZAV_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/machine/dos/zav.ld)
set(ZAV_UNPACK_STUB ${CMAKE_SOURCE_DIR}/machine/dos/unpack.S)
set(ZAV_UNPACK_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/machine/dos/unpack.ld)
set(ZAV_DOS_DIR ${CMAKE_BINARY_DIR}/dos)

# Compiles each source (a path from the source folder, or a generated file) into ${ZAV_DOS_DIR}/obj
# and puts the objects into `out_var`. PACKED: the assembly is for a program that the unpacking
# stub starts (ZAV_UNPACKED_BY_STUB defined), and gets objects of its own.
function(zav_dos_objects out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PACKED" "" "")
  set(objects)
  foreach(source ${arg_UNPARSED_ARGUMENTS})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${source} NORMALIZE in_source_tree)
    if(in_source_tree)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    else()
      file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${source})
      set(relative "generated/${relative}")
    endif()
    set(object ${ZAV_DOS_DIR}/obj/${relative}.o)
    get_filename_component(object_dir ${object} DIRECTORY)
    if(source MATCHES "\\.S$")
      set(flags ${ZAV_DOS_ASM_FLAGS})
      if(arg_PACKED)
        list(APPEND flags -DZAV_UNPACKED_BY_STUB)
        set(object ${ZAV_DOS_DIR}/obj/${relative}.packed.o)
      endif()
    else()
      set(flags ${ZAV_DOS_CXX_FLAGS})
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# Links objects into a flat .COM image `name` in the build folder, as a target of ALL, and prints
# its size. The linker script refuses an image that does not fit its segment or needs
# constructors. Both images carry the tune, so they wait for its generated source, which its own
# target makes once before any DOS compile looks at it.
#
# PACKED: the image is kept as <stem>-UNPACKED.COM, and `name` is the unpacking stub
# (machine/dos/unpack.S) with the image packed by zav-pack behind it, at most BUDGET bytes.
# STACK_CHECK: the link writes each function's stack use (<name>.ltrans0.ltrans.su in the DOS
# folder) and the call graph, and the build fails when the deepest path on one of the program's
# stacks would take more than half of it (cmake/dos_stack_check.py).
function(zav_dos_program target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PACKED;STACK_CHECK" "BUDGET" "")
  if(arg_PACKED)
    zav_dos_objects(objects PACKED ${arg_UNPARSED_ARGUMENTS})
  else()
    zav_dos_objects(objects ${arg_UNPARSED_ARGUMENTS})
  endif()
  set(elf ${ZAV_DOS_DIR}/${name}.elf)
  set(map ${ZAV_DOS_DIR}/${name}.map)
  set(parts ${ZAV_DOS_DIR}/${name}.parts)  # which part each stretch of the image belongs to
  set(image ${CMAKE_BINARY_DIR}/${name})
  if(arg_PACKED)
    string(REGEX REPLACE "\\.COM$" "" stem ${name})
    set(image ${CMAKE_BINARY_DIR}/${stem}-UNPACKED.COM)
  endif()
  set(stack_flags)
  set(stack_check)
  if(arg_STACK_CHECK)
    set(stack_flags -fstack-usage -fcallgraph-info=su -dumpdir ${ZAV_DOS_DIR}/${name}.)
    set(stack_check COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/dos_stack_check.py
        ${ZAV_DOS_DIR}/${name}.ltrans0.ltrans.ci ${CMAKE_SOURCE_DIR}/machine/dos/start.S
        ${ZAV_DOS_LINKER_SCRIPT})
  endif()
  add_custom_command(
    OUTPUT ${image} ${elf} ${map} ${parts}
    COMMAND ${CMAKE_CXX_COMPILER} ${ZAV_DOS_LINK_FLAGS} ${stack_flags} -T ${ZAV_DOS_LINKER_SCRIPT}
            -Wl,-Map=${map} -o ${elf} ${objects}
    ${stack_check}
    COMMAND ${ZAV_DOS_OBJCOPY} -O binary ${elf} ${image}
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DELF=${elf} -DMAP=${map} -DPARTS=${parts}
            -DREADELF=${ZAV_DOS_READELF} -DNM=${ZAV_DOS_NM} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/DosImageSize.cmake
    DEPENDS ${objects} ${ZAV_DOS_LINKER_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/DosImageSize.cmake
            ${CMAKE_SOURCE_DIR}/cmake/dos_stack_check.py
    COMMENT "DOS: linking ${name}"
    VERBATIM)
  set(program ${image})
  if(arg_PACKED)
    set(program ${CMAKE_BINARY_DIR}/${name})
    set(stream ${ZAV_DOS_DIR}/${stem}.PAK)
    set(constants ${ZAV_DOS_DIR}/pack_constants.inc)  # the format's constants, for the stub
    set(stub ${ZAV_DOS_DIR}/obj/machine/dos/unpack.S.o)
    set(packed_elf ${ZAV_DOS_DIR}/${name}.packed.elf)
    add_custom_command(
      OUTPUT ${program} ${stream} ${constants} ${packed_elf}
      COMMAND zav-pack ${image} ${stream} --parts ${parts}
      COMMAND zav-pack --constants ${constants}
      COMMAND ${CMAKE_CXX_COMPILER} ${ZAV_DOS_ASM_FLAGS} -DZAV_PACKED_STREAM="${stream}"
              -DZAV_PACK_CONSTANTS="${constants}" -c ${ZAV_UNPACK_STUB} -o ${stub}
      COMMAND ${ZAV_DOS_LD} -m elf_i386 -nostdlib --no-warn-rwx-segments
              -T ${ZAV_UNPACK_LINKER_SCRIPT} --just-symbols=${elf}
              -Map=${ZAV_DOS_DIR}/${name}.packed.map -o ${packed_elf} ${stub}
      COMMAND ${ZAV_DOS_OBJCOPY} -O binary ${packed_elf} ${program}.new
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program}.new -DIMAGE=${image} -DSTREAM=${stream}
              -DBUDGET=${arg_BUDGET} -P ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
      # Renamed only once within its budget, so that one past it never counts as up to date.
      COMMAND ${CMAKE_COMMAND} -E rename ${program}.new ${program}
      DEPENDS ${image} ${parts} zav-pack ${ZAV_UNPACK_STUB} ${ZAV_UNPACK_LINKER_SCRIPT}
              ${CMAKE_SOURCE_DIR}/machine/dos/segment_check.inc
              ${CMAKE_SOURCE_DIR}/cmake/DosPackedSize.cmake
      COMMENT "DOS: packing ${name}"
      VERBATIM)
  endif()
  add_custom_target(${target} ALL DEPENDS ${program})
  add_dependencies(${target} zav_embedded_module)
endfunction()

zav_dos_program(zav_com ZAV.COM PACKED STACK_CHECK BUDGET ${ZAV_COM_BUDGET}
  ${ZAV_CORE_SOURCES} ${ZAV_SHARED_MACHINE_SOURCES} ${ZAV_EMBEDDED_MODULE_SOURCE}
  ${ZAV_DOS_MACHINE_SOURCES})

# The probe of the end-to-end tests: the real machine layer under a small program of its own. It
# carries the player and the module too, to time them (PROBE OPLTIME).
zav_dos_program(zav_probe_com PROBE.COM
  tests/e2e/probe/probe.cpp tests/e2e/probe/register_loop.S
  ${ZAV_SHARED_MACHINE_SOURCES} ${ZAV_DOS_MACHINE_SOURCES} ${ZAV_PLAYER_SOURCES}
  ${ZAV_EMBEDDED_MODULE_SOURCE})
# Most of its objects are ZAV.COM's, and each target has its own rule for them: built after
# ZAV.COM, it finds them made, and no object is ever compiled by two rules at once.
add_dependencies(zav_probe_com zav_com)

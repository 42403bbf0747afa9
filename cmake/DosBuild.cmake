# The DOS build: ZAV.COM (and the test probe PROBE.COM) from the same sources as the host build,
# compiled by the host g++ (or the one ZAV_DOS_CXX names) as 16-bit real-mode code and linked into
# a flat .COM image.

set(ZAV_DOS_CXX ${CMAKE_CXX_COMPILER} CACHE STRING "The g++ that compiles ZAV.COM and the probe")
option(ZAV_DOS_SIZE_TUNING "Compile ZAV.COM with the switches tuned for size on the reference compiler" ON)
# The compiler the size tuning below was measured on, and ZAV.COM's budget with it: the reference
# build (the one CI runs) fails when ZAV.COM grows past its budget. Another compiler, or the build
# without the tuned switches, makes code of another size; there the overrun is a warning.
set(ZAV_DOS_REFERENCE_COMPILER "GCC 12")
set(ZAV_DOS_REFERENCE_VERSION 12)
execute_process(COMMAND ${ZAV_DOS_CXX} -dumpfullversion
                OUTPUT_VARIABLE zav_dos_cxx_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE zav_dos_cxx_failed)
if(zav_dos_cxx_failed)
  message(FATAL_ERROR "ZAV_DOS_CXX=${ZAV_DOS_CXX} does not run")
endif()
string(REGEX MATCH "^[0-9]+" zav_dos_cxx_major "${zav_dos_cxx_version}")
if(zav_dos_cxx_major STREQUAL ZAV_DOS_REFERENCE_VERSION AND ZAV_DOS_SIZE_TUNING)
  set(ZAV_DOS_REFERENCE_BUILD ON)
  message(STATUS "ZAV.COM: GCC ${zav_dos_cxx_version}, the compiler its size tuning was measured on; "
                 "over the budget is an error")
else()
  set(ZAV_DOS_REFERENCE_BUILD OFF)
  set(zav_dos_how "")
  if(NOT ZAV_DOS_SIZE_TUNING)
    set(zav_dos_how " without the tuned switches")
  endif()
  message(STATUS "ZAV.COM: GCC ${zav_dos_cxx_version}${zav_dos_how}; the size tuning and the budget "
                 "are for ${ZAV_DOS_REFERENCE_COMPILER}, so over the budget is a warning here")
endif()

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
  # Line tables for the size report (they leave the code as it is and stay out of the image).
  -g
  -std=c++17 -Wall -Wextra -I${CMAKE_SOURCE_DIR})
if(ZAV_DOS_SIZE_TUNING)
  # Fragile: these switches only help the reference compiler (-Os), as measured on the packed
  # ZAV.COM (together 299 bytes smaller). Another GCC may do better or worse with them; measure
  # again there.
  list(APPEND ZAV_DOS_CXX_FLAGS
    -fno-tree-forwprop -fno-tree-coalesce-vars -fno-shrink-wrap -fno-caller-saves
    -fno-code-hoisting -fno-if-conversion -fno-if-conversion2 -fno-tree-loop-im -fno-ipa-sra
    -fno-partial-inlining -fno-tree-pre -fno-optimize-sibling-calls -fno-tree-ch
    -fno-tree-scev-cprop -fno-move-loop-invariants --param=max-jump-thread-duplication-stmts=5)
endif()
set(ZAV_DOS_ASM_FLAGS -m16 -march=i386 -I${CMAKE_SOURCE_DIR})
# The link compiles the program, so it takes the same flags; through g++, which runs the LTO
# plugin, as a static, position-dependent image without start files or a build id. The linker
# script includes its section order from beside it.
set(ZAV_DOS_LINK_FLAGS
  ${ZAV_DOS_CXX_FLAGS} -nostartfiles -static -no-pie -Wl,--build-id=none -Wl,--gc-sections
  -Wl,--no-warn-rwx-segments -Wl,-L,${CMAKE_SOURCE_DIR}/machine/dos)
set(ZAV_DOS_SECTION_ORDER)
foreach(list text rodata bss)
  list(APPEND ZAV_DOS_SECTION_ORDER ${CMAKE_SOURCE_DIR}/machine/dos/section_order/${list}.ld)
endforeach()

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
      COMMAND ${ZAV_DOS_CXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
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
# constructors.
#
# PACKED: the image is the program that zav-make (tools/make) puts together with a module and packs
# behind the unpacking stub: it carries no module of its own, its assembly is built for a start by
# the stub, and it is kept in the DOS folder. Any other image carries the tune's generated source,
# which its own target makes once before any DOS compile looks at it.
# STACK_CHECK: the link writes each function's stack use (<name>.ltrans0.ltrans.su in the DOS
# folder) and the call graph, and the build fails when the deepest path on one of the program's
# stacks would take more than half of it (cmake/dos_stack_check.py). The link's compiler and
# arguments are written to <name>.link in the DOS folder too, one a line, from which
# cmake/dos_section_order.py links the program again to find the order of sections that packs
# smallest.
function(zav_dos_program target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PACKED;STACK_CHECK" "" "")
  set(image ${CMAKE_BINARY_DIR}/${name})
  if(arg_PACKED)
    zav_dos_objects(objects PACKED ${arg_UNPARSED_ARGUMENTS})
    set(image ${ZAV_DOS_DIR}/${name})
  else()
    zav_dos_objects(objects ${arg_UNPARSED_ARGUMENTS})
  endif()
  set(elf ${ZAV_DOS_DIR}/${name}.elf)
  set(map ${ZAV_DOS_DIR}/${name}.map)
  set(parts ${ZAV_DOS_DIR}/${name}.parts)  # which part each stretch of the image belongs to
  set(stack_flags)
  set(stack_check)
  if(arg_STACK_CHECK)
    set(stack_flags -fstack-usage -fcallgraph-info=su -dumpdir ${ZAV_DOS_DIR}/${name}.)
    set(stack_check COMMAND ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/dos_stack_check.py
        ${ZAV_DOS_DIR}/${name}.ltrans0.ltrans.ci ${CMAKE_SOURCE_DIR}/machine/dos/start.S
        ${ZAV_DOS_LINKER_SCRIPT})
    string(REPLACE ";" "\n" link_arguments
           "${ZAV_DOS_CXX};${ZAV_DOS_LINK_FLAGS};-T;${ZAV_DOS_LINKER_SCRIPT};${objects}")
    file(WRITE ${ZAV_DOS_DIR}/${name}.link "${link_arguments}\n")
  endif()
  add_custom_command(
    OUTPUT ${image} ${elf} ${map} ${parts}
    COMMAND ${ZAV_DOS_CXX} ${ZAV_DOS_LINK_FLAGS} ${stack_flags} -T ${ZAV_DOS_LINKER_SCRIPT}
            -Wl,-Map=${map} -o ${elf} ${objects}
    ${stack_check}
    COMMAND ${ZAV_DOS_OBJCOPY} -O binary ${elf} ${image}
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DELF=${elf} -DMAP=${map} -DPARTS=${parts}
            -DREADELF=${ZAV_DOS_READELF} -DNM=${ZAV_DOS_NM} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/DosImageSize.cmake
    DEPENDS ${objects} ${ZAV_DOS_LINKER_SCRIPT} ${ZAV_DOS_SECTION_ORDER}
            ${CMAKE_SOURCE_DIR}/cmake/DosImageSize.cmake
            ${CMAKE_SOURCE_DIR}/cmake/dos_stack_check.py
    COMMENT "DOS: linking ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${image})
  if(NOT arg_PACKED)
    add_dependencies(${target} zav_embedded_module)
  endif()
endfunction()

# The unpacking stub as zav-make puts it before a packed stream, in ZAV_STUB_LINKS: linked three
# times behind the program `target` (ELF `program_elf`), with filler streams written by
# tools/make/embed_program.py: of ZAV_STUB_STREAM bytes (the base), of ZAV_STUB_STREAM_MORE bytes,
# and of the base's length with the image ending ZAV_STUB_IMAGE_MORE bytes further on. The words
# in which they differ are those that zav-make sets for each stream and image.
set(ZAV_STUB_STREAM 2049)       # any two lengths the link takes behind the program
set(ZAV_STUB_STREAM_MORE 8192)
set(ZAV_STUB_IMAGE_MORE 4661)   # any: both bytes of a word that moves with it change
function(zav_dos_stub_links target program_elf)
  set(embed ${ZAV_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/make/embed_program.py)
  set(links)
  # The packed format's constants, for the stub: written by zav-pack from tools/pack/pack_format.h.
  set(constants ${ZAV_DOS_DIR}/pack_constants.inc)
  add_custom_command(
    OUTPUT ${constants}
    COMMAND zav-pack --constants ${constants}
    DEPENDS zav-pack
    COMMENT "DOS: the packed format's constants for the unpacking stub"
    VERBATIM)
  foreach(link base stream image)
    set(dir ${ZAV_DOS_DIR}/stub)
    set(stream_size ${ZAV_STUB_STREAM})
    if(link STREQUAL "stream")
      set(stream_size ${ZAV_STUB_STREAM_MORE})
    endif()
    # ld takes the image's end from the program, or with --defsym (in the options file) a later one.
    set(options_command COMMAND ${CMAKE_COMMAND} -E touch ${dir}/${link}.options)
    if(link STREQUAL "image")
      set(options_command COMMAND ${embed} later-image-end ${ZAV_DOS_NM} ${program_elf}
          ${ZAV_STUB_IMAGE_MORE} ${dir}/${link}.options)
    endif()
    add_custom_command(
      OUTPUT ${dir}/${link}.com ${dir}/${link}.elf
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${embed} filler ${stream_size} ${dir}/${link}.filler
      COMMAND ${ZAV_DOS_CXX} ${ZAV_DOS_ASM_FLAGS} -DZAV_PACKED_STREAM="${dir}/${link}.filler"
              -DZAV_PACK_CONSTANTS="${constants}" -c ${ZAV_UNPACK_STUB} -o ${dir}/${link}.o
      ${options_command}
      COMMAND ${ZAV_DOS_LD} -m elf_i386 -nostdlib --no-warn-rwx-segments
              -T ${ZAV_UNPACK_LINKER_SCRIPT} --just-symbols=${program_elf} @${dir}/${link}.options
              -Map=${dir}/${link}.map -o ${dir}/${link}.elf ${dir}/${link}.o
      COMMAND ${ZAV_DOS_OBJCOPY} -O binary ${dir}/${link}.elf ${dir}/${link}.com
      DEPENDS ${target} ${program_elf} ${ZAV_UNPACK_STUB} ${ZAV_UNPACK_LINKER_SCRIPT} ${constants}
              ${CMAKE_SOURCE_DIR}/machine/dos/segment_check.inc
              ${CMAKE_SOURCE_DIR}/tools/make/embed_program.py
      COMMENT "DOS: linking the unpacking stub (${link})"
      VERBATIM)
    list(APPEND links ${dir}/${link}.com)
  endforeach()
  set(ZAV_STUB_LINKS ${links} PARENT_SCOPE)
endfunction()

# The program of ZAV.COM, without its module: zav-make (tools/make/make.cmake) carries it.
zav_dos_program(zav_program ZAV-PROGRAM.BIN PACKED STACK_CHECK
  ${ZAV_CORE_SOURCES} ${ZAV_SHARED_MACHINE_SOURCES} ${ZAV_DOS_MACHINE_SOURCES})
zav_dos_stub_links(zav_program ${ZAV_DOS_DIR}/ZAV-PROGRAM.BIN.elf)

# The probe of the end-to-end tests: the real machine layer under a small program of its own. It
# carries the player and the module too, to time them (PROBE OPLTIME).
zav_dos_program(zav_probe_com PROBE.COM
  tests/e2e/probe/probe.cpp tests/e2e/probe/register_loop.S
  ${ZAV_SHARED_MACHINE_SOURCES} ${ZAV_DOS_MACHINE_SOURCES} ${ZAV_PLAYER_SOURCES}
  ${ZAV_EMBEDDED_MODULE_SOURCE})
# Most of its objects are ZAV.COM's program's, and each target has its own rule for them: built
# after that program, it finds them made, and no object is ever compiled by two rules at once.
add_dependencies(zav_probe_com zav_program)

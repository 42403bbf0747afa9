/* ZAV.COM: a flat image loaded by DOS at offset 0x100 of one segment (tiny model: code, data,
   BSS and stack share it).

   The segment from the bottom up: the program's image (code, constants, data); its module, put
   right behind the image by zav-make; free room; the BSS (variables, interrupt stacks); the main
   stack. The BSS ends where the main stack's reserve begins, so nothing the program places in
   memory moves with the module's length, and the module may take the room between the image and
   the BSS. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The main stack grows down from the top of the segment; this much of it is kept free of BSS. */
__main_stack_reserve = 4096;
__main_stack_top = 0xFFFC;

SECTIONS
{
    . = 0x100;
    /* The functions, constants and variables in the order in which the image packs smallest
       (section_order/, written by cmake/dos_section_order.py), then whatever they do not name. */
    .text : {
        *(.text.start)
        INCLUDE section_order/text.ld
        *(.text .text.*)
    }
    .rodata : {
        INCLUDE section_order/rodata.ld
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    /* Nothing runs static constructors: the build fails below if one would be needed. */
    .init_array : {
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    __image_end = .;
    /* A program that carries no module among its objects reads the one put behind its image. */
    PROVIDE(embeddedModule = __image_end);
    .bss (0x10000 - __main_stack_reserve - SIZEOF(.bss)) & ~3 (NOLOAD) : {
        __bss_start = .;
        INCLUDE section_order/bss.ld
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__init_array_end == __init_array_start,
       "ZAV.COM: a static constructor would be needed, and nothing runs them")
ASSERT(__image_end <= __bss_start,
       "ZAV.COM: image + BSS + stack do not fit into one 64 KB segment")
ASSERT(__bss_end <= 0x10000 - __main_stack_reserve,
       "ZAV.COM: the BSS reaches into the main stack")

/* ZAV.COM: the unpacking stub (unpack.S) with the packed program. DOS loads the file at 0100h;
   the stub moves the packed stream and the decoder up to __unpack_high - stream size, and the
   decoder unpacks the program to 0100h from there. Linked with the unpacked image's symbols
   (--just-symbols), so that the checks below know where the image ends. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(UnpackStart)

/* Where the decoder runs: its probabilities (a double word for each context) above it, then the
   stack that DOS set at the segment's top. */
__unpack_high = 0xE800;
__stack_room = 0x100;
/* The longest stream there is room for below the decoder, behind the shortest image. zav-make
   (tools/make) reads it, and __packed_at, below which the unpacked image must end, from the
   stub's link. */
__stream_limit = __unpack_high - 0x100 - 6;

SECTIONS
{
    . = 0x100;
    .low : { *(.unpack.low) }
    .packed : { *(.unpack.packed) }
    .high __unpack_high : AT(LOADADDR(.packed) + SIZEOF(.packed)) { *(.unpack.high) }
    .probabilities ADDR(.high) + SIZEOF(.high) (NOLOAD) : { *(.unpack.probabilities) }
    __packed_at = __unpack_high - SIZEOF(.packed);
    __move_size = ADDR(.probabilities) - __packed_at;
    /DISCARD/ : { *(.comment) *(.note .note.*) }
}

ASSERT(ADDR(.probabilities) + SIZEOF(.probabilities) <= 0x10000 - __stack_room,
       "ZAV.COM: the decoder's work area reaches into the stack")
ASSERT(SIZEOF(.packed) <= __stream_limit,
       "ZAV.COM: the packed stream is longer than the segment leaves it")
ASSERT(__image_end >= 0x100 + 6,
       "ZAV.COM: the decoder needs an image of 6 bytes at least (a whole call)")
ASSERT(__image_end <= __packed_at,
       "ZAV.COM: the unpacked program would overwrite the packed one before it is read")

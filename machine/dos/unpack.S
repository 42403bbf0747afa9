// The unpacking stub of ZAV.COM. DOS starts it at 0100h with the packed program behind it; it
// moves the packed program and its own decoder to the top of the segment, unpacks the program to
// 0100h and starts it there with the registers, the flags and the stack as DOS gave them.
// The stream's format: tools/pack/README.md (the reference unpacker there decodes as this does).
//
// Built with -DZAV_PACKED_STREAM="file" (zav-pack's output) and linked by unpack.ld.
        .code16

#include "machine/dos/segment_check.inc"

        // The decoder's contexts (tools/pack/pack_format.h). A number's group starts at a
        // multiple of 32, which is how its decoding loop finds the group's first context.
        .set kLiteralTree, 0
        .set kKindAfterLiteral, 256
        .set kKindAfterMatch, 257
        .set kRepeatOffset, 258
        .set kOffsetNumber, 288
        .set kLengthNumber, 320
        .globl kContextCount
        .set kContextCount, 352
        .set kInitialProbability, 0x8000
        .set kAdaptationShift, 5
        .set kHighestProbability, 0xFFFF

// ---- At 0100h: check, move up, and go there ------------------------------------------------------
        .section .unpack.low, "ax"
        .globl UnpackStart
UnpackStart:
        pushfw
        pushaw                           // what DOS gave the program, given back at the end
        cld
        ENSURE_WHOLE_SEGMENT
        movw $packedStream, %si
        movw $__packed_at, %di
        movw $__move_size, %cx
        rep movsb
        jmp  Unpack

        .section .unpack.packed, "a"
packedStream:
        .incbin ZAV_PACKED_STREAM

// ---- At the top of the segment: the decoder ------------------------------------------------------
// SI the next byte of the stream, DI the next byte of the image, BP the coder's interval size,
// CX its value, BX a context.
        .section .unpack.high, "ax"
Unpack:
        movw $probabilities, %di
        movw $kContextCount, %cx
        movw $kInitialProbability, %ax
        rep stosw                        // leaves CX (the value) at 0
        movw $0x100, %di
        movw $__packed_at, %si
        movw $1, %bp

Literal:
        movw $1, %bx                     // the root of the literal tree
1:      call DecodeBit
        adcw %bx, %bx
        testb %bh, %bh
        jz   1b
        xchgw %ax, %bx
        stosb
        movw $kKindAfterLiteral, %bx
        call DecodeBit
        jnc  Literal
        movw $kRepeatOffset, %bx
        call DecodeBit
        jc   Length

NewOffset:
        movw $kOffsetNumber, %bx
        call DecodeNumber
        decw %dx
        jz   Done                        // offset 0: the end mark
        movw %dx, lastOffset
Length:
        movw $kLengthNumber, %bx
        call DecodeNumber
        pushw %si
        pushw %cx
        movw %dx, %cx
        incw %cx
        movw %di, %si
        subw lastOffset, %si
        rep movsb                        // byte by byte: a match may overlap what it makes
        popw %cx
        popw %si
        movw $kKindAfterMatch, %bx
        call DecodeBit
        jnc  Literal
        jmp  NewOffset

Done:
        popaw
        popfw
        jmp  0x100

// A number of the group whose first context is BX: its bit count in unary, then its bits below
// the leading one. Gives it in DX; keeps every register but AX and BX.
DecodeNumber:
        movw $1, %dx
1:      call DecodeBit
        incw %bx
        incw %bx
        jc   1b
2:      decw %bx
        decw %bx
        testb $31, %bl
        jz   3f
        decw %bx
        call DecodeBit
        adcw %dx, %dx
        incw %bx
        jmp  2b
3:      ret

// One decision in context BX, in the carry flag; keeps every register but AX.
DecodeBit:
        pushw %dx
        pushw %bx
        addw %bx, %bx
        addw $probabilities, %bx         // the context's probability of a one
1:      testw %bp, %bp                   // normalise: the size at 8000h or above
        js   3f
        addw %bp, %bp
        shlb bitBuffer                   // the next bit, or the marker bit of an empty buffer
        jnz  2f
        lodsb
        adcb %al, %al                    // the marker (carry) goes in behind the byte's bits
        movb %al, bitBuffer
2:      adcw %cx, %cx
        jmp  1b
3:      movw %bp, %ax
        mulw (%bx)                       // DX: where the interval splits
        movw (%bx), %ax
        shrw $kAdaptationShift, %ax      // a zero takes this off the probability of a one
        subw %dx, %cx
        jae  4f
        addw %dx, %cx                    // a one: the lower part
        movw %dx, %bp
        subw $kHighestProbability >> kAdaptationShift, %ax  // a one adds 7FFh - (p >> 5)
        subw %ax, (%bx)
        stc
        jmp  5f
4:      subw %dx, %bp                    // a zero: the upper part
        subw %ax, (%bx)                  // no borrow: the carry is clear
5:      popw %bx
        popw %dx
        ret

bitBuffer:                               // the stream's bits not yet taken, then a marker bit
        .byte 0x80
        .balign 2
lastOffset:
        .word 0

        .section .unpack.probabilities, "aw", @nobits
        .balign 2
        .globl probabilities
probabilities:
        .space 2 * kContextCount

        .section .note.GNU-stack, "", @progbits

// The unpacking stub of ZAV.COM. DOS starts it at 0100h with the packed program behind it; it
// moves the packed program and its own decoder to the top of the segment, unpacks the program to
// 0100h and starts it there with the registers, the flags and the stack as DOS gave them.
// The stream's format: tools/pack/README.md (the reference unpacker there decodes as this does).
//
// Built with -DZAV_PACKED_STREAM="file" (zav-pack's output) and linked by unpack.ld.
        .code16

#include "machine/dos/segment_check.inc"

        // The decoder's contexts (tools/pack/pack_format.h). A literal's contexts are its tree
        // node, + 100h or 200h while it agrees with the match byte; all others have 3 as their
        // high byte, which the decoder keeps when it changes only the low byte of a context.
        .set kKindAfterLiteral, 0x300
        .set kKindAfterMatch, 0x308
        .set kRepeatOffset, 0x310
        .globl kFastContexts
        .set kFastContexts, 0x320
        .set kOffsetNumber, 0x320
        .set kLengthNumber, 0x340
        .globl kContextCount
        .set kContextCount, 0x360
        .set kInitialProbability, 0x8000
        .set kAdaptationShift, 5
        .set kHighestProbability, 0xFFFF
        .set kFirstOffset, 1
        .set kCallPrefixAndOpcode, 0xE866  // 66h E8h as a word
        .set kCallLength, 6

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
        rep movsb                        // leaves DI at the probabilities, just above the decoder
        jmp  Unpack

        .section .unpack.packed, "a"
packedStream:
        .incbin ZAV_PACKED_STREAM

// ---- At the top of the segment: the decoder ------------------------------------------------------
// SI the number of the stream's next bit (from -8000h: the bit test takes it signed), DI the
// next byte of the image, BP the coder's interval size, CX its value, BX a context; while a
// literal is decoded, DL the match byte (rotated one bit further for each bit) and DH 1 while
// the literal's bits agree with it, else 0.
        .section .unpack.high, "ax"
Unpack:
        movw $kContextCount, %cx
        movw $kInitialProbability, %ax
        rep stosw                        // leaves CX (the value) at 0
        movw $0x100, %di
        xchgw %ax, %si                   // the first bit's number: -8000h, as the probability
        cwtd                             // DH 0: the first literal has no match byte (AX, where the
                                         // move up ended, is below 8000h)
        movw $1, %bp

LiteralBits:
        movb $1, %bl                     // the root of the literal tree
1:      movb %dh, %bh                    // 0, or while agreeing 1 + the match byte's bit
        rolb $1, %dl
        jnc  2f
        addb %dh, %bh
2:      call DecodeBit
        adcb %bl, %bl                    // the carry: all eight bits are in
        pushfw
        movb %bl, %al
        xorb %dl, %al                    // bit 0: the bit differs from the match byte's
        notb %al
        andb %al, %dh
        popfw
        jnc  1b
        xchgw %ax, %bx
        stosb
        movw $kKindAfterLiteral, %bx
        call DecodeKind
        jnc  Literal
        movb $kRepeatOffset & 0xFF, %bl
        call DecodeBit
        jc   Length

NewOffset:
        movb $kOffsetNumber & 0xFF, %bl  // the high byte is 3 already
        call DecodeNumber                // DX: the offset + 1; the carry clear
        notw %dx
        incw %dx
        incw %dx                         // minus the offset
        jz   Done                        // offset 0: the end mark
        movw %dx, matchBack
Length:                                  // the carry set for a repeat, whose number is the length
        pushfw
        movb $kLengthNumber & 0xFF, %bl  // the high byte is 3 already
        call DecodeNumber
        popfw
        sbbw $0, %dx                     // DX: the length - 1
        movw matchBack, %bx
1:      movb (%bx,%di), %al              // byte by byte: a match may overlap what it makes
        stosb
        decw %dx
        jns  1b
        movw $kKindAfterMatch, %bx
        call DecodeKind
        jc   NewOffset
Literal:
        movw matchBack, %bx
        movb (%bx,%di), %dl              // the match byte
        movb $1, %dh
        jmp  LiteralBits

// The image is in; each call's displacement had its own address added (tools/pack/call_transform.h).
Done:
        leaw -kCallLength(%di), %bx      // the last place where a whole call fits
1:      cmpw $kCallPrefixAndOpcode, (%bx)
        jne  2f
        subw %bx, 2(%bx)
2:      decw %bx
        testb %bh, %bh                   // down to 0100h
        jnz  1b
        popaw
        popfw
        jmp  0x100

// A number of the group whose first context is BX: for each bit below its leading one, a one and
// the bit, then a zero. Gives it in DX; keeps every register but AX and BX.
DecodeNumber:
        movw $1, %dx
1:      call DecodeBit
        jnc  2f
        incw %bx
        call DecodeBit
        adcw %dx, %dx
        incw %bx
        jmp  1b
2:      ret

// The decision whether a literal or a match follows, in context BX + the top three bits of AL,
// the image's last byte.
DecodeKind:
        shrb $5, %al
        orb  %al, %bl

// One decision in context BX, in the carry flag; keeps every register but AX.
DecodeBit:
        pushw %dx
        pushw %bx
        addw %bx, %bx
        addw $probabilities, %bx         // the context's probability of a one
1:      testw %bp, %bp                   // normalise: the size at 8000h or above
        js   2f
        addw %bp, %bp
        btw  %si, __packed_at + 0x1000   // the next bit of the stream (a signed bit number)
        incw %si
        adcw %cx, %cx
        jmp  1b
2:      movw %bp, %ax
        mulw (%bx)                       // DX: where the interval splits
        movw (%bx), %ax
        shrw $kAdaptationShift, %ax      // a zero takes this off the probability of a one
        subw %dx, %cx
        jae  3f
        subw $kHighestProbability >> kAdaptationShift, %ax  // a one adds 7FFh - (p >> 5)
        movw %dx, %bp                    // a one: the lower part
        addw %dx, %cx                    // which carries, as the value was below it
        jmp  4f
3:      subw %dx, %bp                    // a zero: the upper part, no borrow
4:      pushfw                           // the bit
        cmpb $__fast_end_page, %bh       // past the fast contexts' (unpack.ld)
        jae  5f
        addw %ax, %ax                    // a fast context: twice the step
5:      subw %ax, (%bx)
        popfw
        popw %bx
        popw %dx
        ret

matchBack:                               // minus the last offset
        .word -kFirstOffset

        .section .unpack.probabilities, "aw", @nobits
        .globl probabilities
probabilities:
        .space 2 * kContextCount

        .section .note.GNU-stack, "", @progbits

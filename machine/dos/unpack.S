// The unpacking stub of ZAV.COM. DOS starts it at 0100h with the packed program behind it; it
// moves the packed program and its own decoder up the segment, unpacks the program to 0100h and
// starts it there with the 16-bit registers, the flags and the stack as DOS gave them.
// The stream's format: tools/pack/README.md (the reference unpacker there decodes as this does).
//
// Built with -DZAV_PACKED_STREAM="file" (zav-pack's output) and -DZAV_PACK_CONSTANTS="file" (the
// format's constants, written by zav-pack --constants from tools/pack/pack_format.h), linked by
// unpack.ld. The unpacking is most of the program's start, and DOSBox (standing for a 386SX-20 at
// 3000 cycles) spends the same time on every instruction: the inner paths are written for the
// fewest (tools/measure/zav_unpack_count.py counts them, zav_start_time.py measures the start).
        .code16

#include "machine/dos/segment_check.inc"
#include ZAV_PACK_CONSTANTS

        // What the decoder takes for granted of the format: the contexts of a literal that agrees
        // with its match byte from 0 (the match byte's node is the context); the interval of 32
        // bits checked by its top byte; the groups that take the last byte's top four bits (or
        // the offset tree's node) in their low four bits; the repeat decision and the offset tree
        // in the same 100h as the decisions of what follows (the decoder changes only BL there).
        .if kMatchedLiteral != 0 || kNormalisedSize != 1 << 24 || kSizeBits != 32
        .error "the stub's decoder does not fit the format in tools/pack/pack_format.h"
        .endif
        .if (kOffsetBits | kKindAfterLiteral | kKindAfterMatch | kLengthNumber) & 0x0F
        .error "the stub's decoder does not fit the format in tools/pack/pack_format.h"
        .endif
        .if (kOffsetBits ^ kRepeatOffset) & 0xFF00 || (kKindAfterLiteral ^ kRepeatOffset) & 0xFF00 || (kKindAfterMatch ^ kOffsetBits) & 0xFF00
        .error "the stub's decoder does not fit the format in tools/pack/pack_format.h"
        .endif
        .globl kContextCount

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
        pushw %di                        // where the stream will be
        movw $__move_size, %cx
        rep movsb                        // leaves DI at the probabilities, just above the decoder
        jmp  Unpack

        .section .unpack.packed, "a"
packedStream:
        .incbin ZAV_PACKED_STREAM

// ---- Up the segment: the decoder -----------------------------------------------------------------
// ECX the coder's value, `size` its interval; BP the stream's next byte, DI the image's next byte,
// ESI the probabilities (a word for each context), with the decoder's variables just below them;
// EBX a context. DecodeBit keeps EDX, which holds the match byte or a number.
        .set size, -8                    // from SI; the word after it is 0
        .set matchBack, -2
        .section .unpack.high, "ax"
Unpack:
        movzwl %di, %esi
        movw $kContextCount, %cx
        movw $kInitialProbability, %ax
        rep stosw                        // leaves CL at 0: the value's first bytes shift it out
        popw %bp
        movw $kLoadAddress, %di
        movl $kPlainLiteral + 1, %ebx    // the first literal has no match byte
        jmp  PlainBits

// A literal: its bits down the match byte's tree while they agree with it, each decided as whether
// it differs (a literal never equals its match byte), then down its own.
Literal:
        movw matchBack(%si), %bx
        movb (%bx,%di), %dl              // the match byte
        movw $1, %bx                     // its root
MatchedBits:
        shlb %dl                         // its next bit
        adcw %bx, %bx                    // its node one level down: the context
        call DecodeBit
        jnc  MatchedBits                 // the bit is the match byte's
        xorb $1, %bl                     // the literal's node
        testb %bh, %bh
        jnz  Store                       // the eighth bit was the first to differ
        movb $kPlainLiteral >> 8, %bh
PlainBits:
        call DecodeBit
        adcb %bl, %bl                    // the carry: all eight bits are in
        jnc  PlainBits
Store:
        xchgw %ax, %bx
        stosb
        movw $kKindAfterLiteral, %bx
        call DecodeKind
        jnc  Literal
        movb $kRepeatOffset & 0xFF, %bl  // the high byte is the same
        call DecodeBit
        jc   Repeat

// A new offset: how many bits its number (offset + 1) has below the leading one, then those bits
// as a raw field: the interval divided into as many equal parts.
NewOffset:
        movb $(kOffsetBits + (1 << kOffsetBitsLevels)) & 0xFF, %bl  // the high byte is the same
1:      call DecodeBit
        adcb %bl, %bl                    // the carry: the leading one is out, the count in
        jnc  1b
        jz   Done                        // none: the end mark
        call Normalise
        xchgl %eax, %ecx                 // the value, to divide
        movb %bl, %cl
        shrl %cl, size(%si)
        xorl %edx, %edx
        divl size(%si)                   // the raw field; the value is what remains
        movl %edx, %ecx
        btsw %bx, %ax                    // and the leading one (BX's bits 0-3 are the count)
        negw %ax
        incw %ax                         // minus the offset
        movw %ax, matchBack(%si)
        xchgw %ax, %bx
        movb (%bx,%di), %al              // a new offset copies one byte more than its number says
        stosb

// The length, and the copy: byte by byte, as a match may overlap what it makes.
Repeat:
        movw $1, %dx
        movw $kLengthNumber, %bx
1:      call DecodeBit
        jnc  2f
        incw %bx
        call DecodeBit
        adcw %dx, %dx
        incw %bx
        jmp  1b
2:      movw matchBack(%si), %bx
3:      movb (%bx,%di), %al
        stosb
        decw %dx
        jnz  3b
        movw $kKindAfterMatch, %bx
        call DecodeKind
        jc   NewOffset
        jmp  Literal

// The image is in; each call's displacement had its own address added (tools/pack/call_transform.h).
// Every place where a whole call fits, from the last to the first: an E8h found by the string scan
// (far rarer than 66h), then its 66h.
Done:
        subw $kCallLength - 1, %di       // the last call's E8h
        movw %di, %cx
        decb %ch                         // the number of places: from 0100h on
        .if kLoadAddress != 0x100
        .error "the stub's decoder does not fit the format in tools/pack/pack_format.h"
        .endif
        std
        movb $kCallOpcode, %al
1:      jcxz 2f
        repne scasb
        jne  2f
        cmpb $kCallPrefix, (%di)         // the scan stops on the byte before: the call's address
        jne  1b
        subw %di, 2(%di)
        jmp  1b
2:      popaw
        popfw
        jmp  kLoadAddress

// The decision whether a literal or a match follows, in context BX + the top four bits of AL,
// the image's last byte.
DecodeKind:
        aam  $16                         // AH: the top four bits
        orb  %ah, %bl

// One decision in context EBX, in the carry flag; keeps EBX, EDX, SI and DI.
DecodeBit:
        cmpb $0, size + 3(%si)
        jne  1f
        call TakeByte
1:      movzwl (%esi,%ebx,2), %eax
        shrw $kAdaptationShift, %ax
        subw %ax, (%esi,%ebx,2)          // the step towards a zero
        addw (%esi,%ebx,2), %ax          // the probability before it
        imull size + 2(%si), %eax        // the split: the interval's high word times it
        subl %eax, %ecx
        jb   2f
        subl %eax, size(%si)             // a zero: the upper part, no borrow
        ret
2:      addl %eax, %ecx
        movl %eax, size(%si)             // a one: the lower part
        // ... and the step towards a one instead: FFFh more, which borrows (the carry: a one)
        subw $0x10000 - (kHighestProbability >> kAdaptationShift), (%esi,%ebx,2)
        ret

// Widens the interval a byte at a time, taking in the stream's next byte, until its top byte is set.
Normalise:
        cmpb $0, size + 3(%si)
        jne  1f
TakeByte:
        shll $8, size(%si)
        shll $8, %ecx
        movb (%bp), %cl
        incw %bp
        jmp  Normalise
1:      ret

        .long 1                          // size: the coder's interval, [0, 1) before the first byte
        .word 0                          // after it, so that its high word reads as a double word
        .word -kFirstOffset              // matchBack: minus the last offset

        .section .unpack.probabilities, "aw", @nobits
        .globl probabilities
probabilities:
        .space 2 * kContextCount

        .section .note.GNU-stack, "", @progbits

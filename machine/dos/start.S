// Start-up of the .COM program and the entries through which DOS and the hardware call into it.
//
// DOS loads the image at offset 0x100 of one segment and starts it with CS = DS = ES = SS. The
// compiled code (g++ -m16) is 32-bit code with size prefixes: it assumes DS = ES = SS = CS, the
// direction flag clear and the upper half of ESP zero. Every way into the program below makes
// those true before it calls C++, and gives the interrupted code back exactly what it had.
        .code16

        .set kInterruptStackSize, 1024   // hardware interrupt handlers; they never nest
        .set kBreakStackSize, 1024       // the exit chain after a user break

#include "machine/dos/segment_check.inc"

        .section .text.start, "ax"
        .globl _start
_start:
        cld
        ENSURE_WHOLE_SEGMENT

        // Every variable starts at zero. The BSS lies below the stack DOS gave us (SP near
        // 0xFFFE), so clearing it cannot hit the return path of this code.
        movw $__bss_start, %di
        movw $__bss_end, %cx
        subw %di, %cx
        xorb %al, %al
        rep stosb

        cli
        movw %cs, %ax
        movw %ax, %ss
        movl $__main_stack_top, %esp     // upper half zero
        sti
        movw %ax, interruptStack + 4
        movw %ax, breakStack + 4

        // Ctrl-C / Ctrl-Break reported by DOS, and critical errors. DOS puts both vectors back
        // from the PSP when the process ends.
        movw $0x2523, %ax
        movw $UserBreakEntry, %dx
        int  $0x21
        movw $0x2524, %ax
        movw $CriticalErrorEntry, %dx
        int  $0x21

        calll ZavMain                    // never returns
1:      hlt
        jmp  1b

// Interrupt 23h: DOS saw Ctrl-C or Ctrl-Break during one of its services. We may be on the
// stack of the call DOS was serving or on one of DOS's own; the program ends from here through
// its exit chain, on a stack of its own, so that neither is touched.
UserBreakEntry:
        cli
        movw %cs, %ax
        movw %ax, %ds
        movw %ax, %es
        lssl %cs:breakStack, %esp
        cld
        sti                              // the foreground runs with interrupts enabled
        calll ZavUserBreak               // EndProgram(255): never returns
1:      hlt
        jmp  1b

// Interrupt 24h: answer "fail", so that no prompt appears and the failing call reports an error.
CriticalErrorEntry:
        movb $3, %al
        iret

// Hardware interrupt entries, one per slot. Each notes its slot number in the code segment (the
// handlers never nest, so one place serves all) and joins the common part.
        .macro ENTRY slot
        .globl ZavInterruptEntry\slot
ZavInterruptEntry\slot:
        movw $\slot, %cs:entrySlot
        jmp  InterruptCommon
        .endm
        ENTRY 0
        ENTRY 1

InterruptCommon:
        // The interrupted code's stack is left exactly as the interrupt built it: switch first.
        movw %ss, %cs:savedStack + 4
        movl %esp, %cs:savedStack
        lssl %cs:interruptStack, %esp
        pushfl
        pushal
        pushw %ds
        pushw %es
        pushw %fs
        pushw %gs
        cld
        movw %cs, %ax
        movw %ax, %ds
        movw %ax, %es
        movzwl entrySlot, %eax
        calll ZavRunInterruptHandler     // regparm(1): slot in EAX; result segment:offset
        testl %eax, %eax
        jnz  PassOn
        popw %gs
        popw %fs
        popw %es
        popw %ds
        popal
        popfl
        lssl %cs:savedStack, %esp
        iret

PassOn:
        // Continue in the handler the program was given back, as if the hardware had called it:
        // every register, the flags and the return frame as on entry.
        movl %eax, %cs:passOnTarget
        popw %gs
        popw %fs
        popw %es
        popw %ds
        popal
        popfl
        lssl %cs:savedStack, %esp
        ljmpw *%cs:passOnTarget

        .data
        .balign 4
interruptStack:                          // far pointer for lss: offset, then segment
        .long interruptStackArea + kInterruptStackSize
        .word 0
        .balign 4
breakStack:
        .long breakStackArea + kBreakStackSize
        .word 0
        .balign 4
savedStack:                              // the interrupted code's ESP, then SS
        .long 0
        .word 0
        .balign 4
passOnTarget:                            // offset, then segment
        .long 0
entrySlot:
        .word 0

        .bss
        .balign 4
interruptStackArea:
        .space kInterruptStackSize
breakStackArea:
        .space kBreakStackSize

        .section .note.GNU-stack, "", @progbits

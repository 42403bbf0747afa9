// The probe's foreground loop for checking the interrupt entries: it holds a known value in
// every register, runs on a stack in another segment with the upper half of ESP set and the
// direction flag set, and checks all of it again and again until the BIOS tick count reaches
// a given value. Interrupts meanwhile run the program's handlers through the entries.
//
//   uint32_t ProbeRegisterLoop(uint16_t stackSegment, uint16_t endTick)  [regparm(2)]
// gives 0 when everything survived, otherwise the number of the first check that failed.
        .code16
        .text
        .globl ProbeRegisterLoop
ProbeRegisterLoop:
        pushfl
        pushal
        pushw %ds
        pushw %es
        pushw %fs
        pushw %gs
        movw %dx, %cs:endTick
        movw %ds, %cs:ownDs
        movl %esp, %cs:callerStack
        movw %ss, %cs:callerStack + 4

        cli
        movw %ax, %ss
        movw %ax, %cs:loopSs
        movl $0x5A5A03F0, %esp
        sti
        movw $0x0040, %ax
        movw %ax, %gs
        movw $0x1234, %ax
        movw %ax, %fs
        movw $0x2345, %ax
        movw %ax, %es
        movl $0x11223344, %ebx
        movl $0x55667788, %ecx
        movl $0x99AABBCC, %edx
        movl $0xDDEEFF01, %esi
        movl $0x0F1E2D3C, %edi
        movl $0x4B5A6978, %ebp
        movl $0x8796A5B4, %eax
        std

Check:
        movl $1, %cs:result
        cmpl $0x8796A5B4, %eax
        jne  Done
        incl %cs:result
        cmpl $0x11223344, %ebx
        jne  Done
        incl %cs:result
        cmpl $0x55667788, %ecx
        jne  Done
        incl %cs:result
        cmpl $0x99AABBCC, %edx
        jne  Done
        incl %cs:result
        cmpl $0xDDEEFF01, %esi
        jne  Done
        incl %cs:result
        cmpl $0x0F1E2D3C, %edi
        jne  Done
        incl %cs:result
        cmpl $0x4B5A6978, %ebp
        jne  Done
        incl %cs:result                  // 8: ESP's upper half
        movl %esp, %eax
        shrl $16, %eax
        cmpw $0x5A5A, %ax
        jne  Done
        incl %cs:result                  // 9: SS
        movw %ss, %ax
        cmpw %cs:loopSs, %ax
        jne  Done
        incl %cs:result                  // 10: DS
        movw %ds, %ax
        cmpw %cs:ownDs, %ax
        jne  Done
        incl %cs:result                  // 11: ES
        movw %es, %ax
        cmpw $0x2345, %ax
        jne  Done
        incl %cs:result                  // 12: FS
        movw %fs, %ax
        cmpw $0x1234, %ax
        jne  Done
        incl %cs:result                  // 13: GS
        movw %gs, %ax
        cmpw $0x0040, %ax
        jne  Done
        incl %cs:result                  // 14: direction flag
        pushfw
        popw %ax
        testw $0x0400, %ax
        jz   Done
        movl $0, %cs:result
        movw %gs:0x006C, %ax
        cmpw %cs:endTick, %ax
        movl $0x8796A5B4, %eax
        jne  Check

Done:
        cld
        cli
        lssl %cs:callerStack, %esp
        popw %gs
        popw %fs
        popw %es
        popw %ds
        popal
        popfl
        movl %cs:result, %eax
        retl

        .data
        .balign 4
callerStack:
        .long 0
        .word 0
        .balign 4
result:
        .long 0
endTick:
        .word 0
ownDs:
        .word 0
loopSs:
        .word 0

// The probe's way into the user-break entry, as DOS would take it: from inside a service, with
// DS, ES, SS and the upper half of ESP all not the program's. Never returns.
//
//   void ProbeRaiseBreak(uint16_t foreignSegment)  [regparm(1)]
        .text
        .globl ProbeRaiseBreak
ProbeRaiseBreak:
        cli
        movw %ax, %ss
        movl $0x5A5A03F0, %esp
        movw $0x0040, %dx
        movw %dx, %ds
        movw %dx, %es
        sti
        int  $0x23
1:      jmp  1b

// Interrupt 24h with AH = 38h (fail, retry and ignore allowed, a disk error): gives what the
// handler answered in AL, and in the upper bits whether it kept the other registers.
//
//   uint32_t ProbeCriticalError()  (0x03 alone when the answer is "fail" and all was kept)
        .globl ProbeCriticalError
ProbeCriticalError:
        pushl %ebx
        pushl %esi
        pushl %edi
        pushl %ebp
        movl $0x11223344, %ebx
        movl $0x55667788, %ecx
        movl $0x99AABBCC, %edx
        movl $0xDDEEFF01, %esi
        movl $0x0F1E2D3C, %edi
        movl $0x4B5A6978, %ebp
        movw $0x3800, %ax
        int  $0x24
        movzbl %al, %eax
        cmpl $0x11223344, %ebx
        jne  2f
        cmpl $0x55667788, %ecx
        jne  2f
        cmpl $0x99AABBCC, %edx
        jne  2f
        cmpl $0xDDEEFF01, %esi
        jne  2f
        cmpl $0x0F1E2D3C, %edi
        jne  2f
        cmpl $0x4B5A6978, %ebp
        je   3f
2:      orl  $0x100, %eax
3:      popl %ebp
        popl %edi
        popl %esi
        popl %ebx
        retl

// A bare interrupt return, where the probe's timing of the pass-on path ends.
        .globl ProbeInterruptReturn
ProbeInterruptReturn:
        iret

        .section .note.GNU-stack, "", @progbits

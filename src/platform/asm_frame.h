/* The pieces every assembly stub of the runtime is made of, so that each CFI rule is
   written once: a function's symbol and CFI bracket, and the frame-pointer prologues and
   epilogues with the CFI that lets an unwinder (a BREAK raised in the C++ a stub calls)
   pass through the stub with the caller's registers intact. Assembly only.

     ZU_ENTRY name         a global function: .globl, .type, the label, .cfi_startproc
     ZU_HIDDEN_ENTRY name  the same with hidden visibility
     ZU_END name           .cfi_endproc and .size
     ZU_FRAME              push EBP, EBP = ESP; from here the CFA is EBP + 8
     ZU_FRAME_CALLEE       ZU_FRAME, then EBX, ESI and EDI pushed (at EBP - 4, -8, -12)
     ZU_UNFRAME            pop EBP (ESP must point at the saved EBP); the CFA is ESP + 4
     ZU_LEAVE              ESP = EBP, then ZU_UNFRAME
     ZU_UNFRAME_CALLEE     ESP = EBP - 12; EDI, ESI, EBX and EBP popped; the CFA is ESP + 4
     ZU_STACK_NOTE         the empty section that keeps the stack non-executable

   None of them touches the flags. */
#ifndef ZU_PLATFORM_ASM_FRAME_H
#define ZU_PLATFORM_ASM_FRAME_H

.macro ZU_ENTRY name
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
.endm

.macro ZU_HIDDEN_ENTRY name
        .globl  \name
        .hidden \name
        .type   \name, @function
\name:
        .cfi_startproc
.endm

.macro ZU_END name
        .cfi_endproc
        .size   \name, .-\name
.endm

.macro ZU_FRAME
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
.endm

.macro ZU_FRAME_CALLEE
        ZU_FRAME
        pushl   %ebx
        .cfi_offset %ebx, -12
        pushl   %esi
        .cfi_offset %esi, -16
        pushl   %edi
        .cfi_offset %edi, -20
.endm

.macro ZU_UNFRAME
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
.endm

.macro ZU_LEAVE
        movl    %ebp, %esp
        ZU_UNFRAME
.endm

.macro ZU_UNFRAME_CALLEE
        leal    -12(%ebp), %esp
        popl    %edi
        .cfi_restore %edi
        popl    %esi
        .cfi_restore %esi
        popl    %ebx
        .cfi_restore %ebx
        ZU_UNFRAME
.endm

.macro ZU_STACK_NOTE
        .section .note.GNU-stack,"",@progbits
.endm

#endif

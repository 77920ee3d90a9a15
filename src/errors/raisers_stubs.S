/* Processor-level raisers called by compiled code: every register and the flags are kept.
   Each stub saves them, calls its hidden C++ raiser and restores them. */
        .text
.macro RAISER name, target
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushf
        push    %eax
        push    %ecx
        push    %edx
        push    %ebx
        .cfi_offset %ebx, -28
        push    %esi
        .cfi_offset %esi, -32
        push    %edi
        .cfi_offset %edi, -36
        and     $-16, %esp
        call    \target
        lea     -28(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %edx
        pop     %ecx
        pop     %eax
        popf
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm
        RAISER  _RefErr, zu_ref_err
        RAISER  _OverFlowErr, zu_overflow_err
        RAISER  _DivZeroErr, zu_divzero_err
        RAISER  _OverFlowErrConv, zu_overflow_err_conv
        RAISER  MyProtError, zu_prot_err
        .section .note.GNU-stack,"",@progbits

/* Entry points of the arithmetic layer whose results are the flags or the x87 stack, or
   whose arguments come in EBX and EDI. Each calls a hidden C++ helper (typed.cpp,
   convert.cpp) with a plain direct call, or does its few instructions itself.

   The comparisons leave the flags of "cmp result, 0" for a helper result of -1, 0 or 1
   (signed-style: JL, JE, JG), or of "cmp EDX from EAX" for the integer families; they
   preserve EAX, ECX and EDX (pops and LEA do not change the flags). Every stub with a frame
   carries full CFI so that a BREAK unwinds through it. */
        .text

/* A comparison of EAX with EDX through a regparm(2) helper answering -1, 0 or 1. */
.macro REGCOMPARE name, helper
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ecx
        push    %edx
        push    %eax
        and     $-16, %esp
        call    \helper
        cmp     $0, %eax
        lea     -12(%ebp), %esp
        pop     %eax
        pop     %edx
        pop     %ecx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

        REGCOMPARE _TCP, zu_arith_tcp
        REGCOMPARE _FCP, zu_arith_fcp

/* _DCP: two REAL8 by value on the stack (standard call, 16 bytes). */
        .globl  _DCP
        .type   _DCP, @function
_DCP:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ecx
        push    %edx
        push    %eax
        and     $-16, %esp
        pushl   20(%ebp)
        pushl   16(%ebp)
        pushl   12(%ebp)
        pushl   8(%ebp)
        call    zu_arith_dcp
        cmp     $0, %eax
        lea     -12(%ebp), %esp
        pop     %eax
        pop     %edx
        pop     %ecx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret     $16
        .cfi_endproc
        .size   _DCP, .-_DCP

/* _LCP, _DWCP: EAX against EDX; the one CMP gives both the signed and the unsigned flags. */
        .globl  _LCP
        .type   _LCP, @function
_LCP:
        .cfi_startproc
        cmp     %edx, %eax
        ret
        .cfi_endproc
        .size   _LCP, .-_LCP

        .globl  _DWCP
        .type   _DWCP, @function
_DWCP:
        .cfi_startproc
        cmp     %edx, %eax
        ret
        .cfi_endproc
        .size   _DWCP, .-_DWCP

/* _TZR: EAX = FLOAT payload; ZF when the upper 32 bits of the double are 0 (a null FLOAT
   counts as zero). */
        .globl  _TZR
        .type   _TZR, @function
_TZR:
        .cfi_startproc
        test    %eax, %eax
        jz      1f
        cmpl    $0, 4(%eax)
1:      ret
        .cfi_endproc
        .size   _TZR, .-_TZR

/* _FZR: EAX = REAL4; ZF for +0 and -0. */
        .globl  _FZR
        .type   _FZR, @function
_FZR:
        .cfi_startproc
        test    $0x7FFFFFFF, %eax
        ret
        .cfi_endproc
        .size   _FZR, .-_FZR

/* _DZR: one REAL8 on the stack (standard call); ZF when its exponent bits are all 0. */
        .globl  _DZR
        .type   _DZR, @function
_DZR:
        .cfi_startproc
        testl   $0x7FF00000, 8(%esp)
        ret     $8
        .cfi_endproc
        .size   _DZR, .-_DZR

/* _PushI87Real8: one REAL8 on the stack (standard call) onto the x87 stack. */
        .globl  _PushI87Real8
        .type   _PushI87Real8, @function
_PushI87Real8:
        .cfi_startproc
        fldl    4(%esp)
        ret     $8
        .cfi_endproc
        .size   _PushI87Real8, .-_PushI87Real8

/* _PopI87Real8: ST0 popped into EAX:EDX. */
        .globl  _PopI87Real8
        .type   _PopI87Real8, @function
_PopI87Real8:
        .cfi_startproc
        sub     $8, %esp
        .cfi_adjust_cfa_offset 8
        fstpl   (%esp)
        pop     %eax
        .cfi_adjust_cfa_offset -4
        pop     %edx
        .cfi_adjust_cfa_offset -4
        ret
        .cfi_endproc
        .size   _PopI87Real8, .-_PopI87Real8

/* _PCNV: EAX value, EDX type, EBX target -> EAX:EDX. The stub's frame goes to the helper as
   the frame whose return address is the caller's call site. ECX is preserved. */
        .globl  _PCNV
        .type   _PCNV, @function
_PCNV:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ecx
        and     $-16, %esp
        push    %ebp
        push    %ebx
        push    %edx
        push    %eax
        call    zu_arith_pcnv
        lea     -4(%ebp), %esp
        pop     %ecx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   _PCNV, .-_PCNV

/* _P2Buff: EAX value, EDX type, EBX size, EDI buffer -> EAX characters written. ECX and EDX
   are preserved. */
        .globl  _P2Buff
        .type   _P2Buff, @function
_P2Buff:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ecx
        push    %edx
        and     $-16, %esp
        push    %edi
        push    %ebx
        push    %edx
        push    %eax
        call    zu_arith_p2buff
        lea     -8(%ebp), %esp
        pop     %edx
        pop     %ecx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   _P2Buff, .-_P2Buff

        .section .note.GNU-stack,"",@progbits

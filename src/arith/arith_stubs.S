/* Entry points of the arithmetic layer whose results are the flags or the x87 stack, or
   whose arguments come in EBX and EDI. Each calls a hidden C++ helper (typed.cpp,
   convert.cpp) with a plain direct call, or does its few instructions itself.

   The comparisons leave the flags of "cmp result, 0" for a helper result of -1, 0 or 1
   (signed-style: JL, JE, JG), or of "cmp EDX from EAX" for the integer families; they
   preserve EAX, ECX and EDX (pops and LEA do not change the flags). Every stub with a frame
   carries full CFI so that a BREAK unwinds through it. */
#include "platform/asm_frame.h"
        .text

/* A comparison through a helper answering -1, 0 or 1: EAX with EDX through a regparm(2)
   helper (args 0), or two REAL8 by value on the stack through a cdecl one (args 16, which
   the stub removes as a standard-call function). EAX, ECX and EDX are kept. */
.macro COMPARE name, helper, args
        ZU_ENTRY \name
        ZU_FRAME
        push    %ecx
        push    %edx
        push    %eax
        and     $-16, %esp
        .if \args
        pushl   20(%ebp)
        pushl   16(%ebp)
        pushl   12(%ebp)
        pushl   8(%ebp)
        .endif
        call    \helper
        cmp     $0, %eax
        lea     -12(%ebp), %esp
        pop     %eax
        pop     %edx
        pop     %ecx
        ZU_UNFRAME
        .if \args
        ret     $\args
        .else
        ret
        .endif
        ZU_END \name
.endm

        COMPARE _TCP, zu_arith_tcp, 0
        COMPARE _FCP, zu_arith_fcp, 0
        COMPARE _DCP, zu_arith_dcp, 16

/* _LCP, _DWCP: EAX against EDX; the one CMP gives both the signed and the unsigned flags. */
        ZU_ENTRY _LCP
        cmp     %edx, %eax
        ret
        ZU_END _LCP

        ZU_ENTRY _DWCP
        cmp     %edx, %eax
        ret
        ZU_END _DWCP

/* _TZR: EAX = FLOAT payload; ZF when the upper 32 bits of the double are 0 (a null FLOAT
   counts as zero). */
        ZU_ENTRY _TZR
        test    %eax, %eax
        jz      1f
        cmpl    $0, 4(%eax)
1:      ret
        ZU_END _TZR

/* _FZR: EAX = REAL4; ZF for +0 and -0. */
        ZU_ENTRY _FZR
        test    $0x7FFFFFFF, %eax
        ret
        ZU_END _FZR

/* _DZR: one REAL8 on the stack (standard call); ZF when its exponent bits are all 0. */
        ZU_ENTRY _DZR
        testl   $0x7FF00000, 8(%esp)
        ret     $8
        ZU_END _DZR

/* _PushI87Real8: one REAL8 on the stack (standard call) onto the x87 stack. */
        ZU_ENTRY _PushI87Real8
        fldl    4(%esp)
        ret     $8
        ZU_END _PushI87Real8

/* _PopI87Real8: ST0 popped into EAX:EDX. */
        ZU_ENTRY _PopI87Real8
        sub     $8, %esp
        .cfi_adjust_cfa_offset 8
        fstpl   (%esp)
        pop     %eax
        .cfi_adjust_cfa_offset -4
        pop     %edx
        .cfi_adjust_cfa_offset -4
        ret
        ZU_END _PopI87Real8

/* _PCNV: EAX value, EDX type, EBX target -> EAX:EDX. The stub's frame goes to the helper as
   the frame whose return address is the caller's call site. ECX is preserved. */
        ZU_ENTRY _PCNV
        ZU_FRAME
        push    %ecx
        and     $-16, %esp
        push    %ebp
        push    %ebx
        push    %edx
        push    %eax
        call    zu_arith_pcnv
        lea     -4(%ebp), %esp
        pop     %ecx
        ZU_UNFRAME
        ret
        ZU_END _PCNV

/* _P2Buff: EAX value, EDX type, EBX size, EDI buffer -> EAX characters written. ECX and EDX
   are preserved. */
        ZU_ENTRY _P2Buff
        ZU_FRAME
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
        ZU_UNFRAME
        ret
        ZU_END _P2Buff

        ZU_STACK_NOTE

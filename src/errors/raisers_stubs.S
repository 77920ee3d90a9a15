/* Processor-level raisers called by compiled code: every register and the flags are kept.
   Each stub saves them, calls its hidden C++ raiser and restores them. */
#include "platform/asm_frame.h"
        .text
.macro RAISER name, target
        ZU_ENTRY \name
        ZU_FRAME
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
        ZU_UNFRAME
        ret
        ZU_END \name
.endm
        RAISER  _RefErr, zu_ref_err
        RAISER  _OverFlowErr, zu_overflow_err
        RAISER  _DivZeroErr, zu_divzero_err
        RAISER  _OverFlowErrConv, zu_overflow_err_conv
        RAISER  MyProtError, zu_prot_err
        ZU_STACK_NOTE

/* The argument helpers of compiled code: the address of a USUAL in EBX (and a default in ECX
   for _MAK_LONG, _MAK_WORD and _MAK_SHORT), the result in EAX and the carry flag. Each
   calls its hidden C++ half (binconv.cpp) directly with the USUAL's address, the default
   where there is one, and the caller's frame; the half answers EAX in EAX and the carry
   flag in bit 0 of EDX. Every register but EAX is kept (BT sets the carry flag; LEA and POP
   change no flags). ESP is 16-byte aligned at the inner call. Full CFI, so that a BREAK
   raised by the error handler unwinds through them. */
#include "platform/asm_frame.h"
        .text

.macro HELPER name, half, withdefault
        ZU_ENTRY \name
        ZU_FRAME
        pushl   %ecx
        pushl   %edx
        andl    $-16, %esp
        .if \withdefault
        subl    $4, %esp
        pushl   0(%ebp)
        pushl   %ecx
        .else
        subl    $8, %esp
        pushl   0(%ebp)
        .endif
        pushl   %ebx
        call    \half
        leal    -8(%ebp), %esp
        btl     $0, %edx
        popl    %edx
        popl    %ecx
        ZU_UNFRAME
        ret
        ZU_END \name
.endm

        HELPER  _GET_LONG, zu_bin_get_long, 0
        HELPER  _GET_WORD, zu_bin_get_word, 0
        HELPER  _GET_SHORT, zu_bin_get_short, 0
        HELPER  _GET_FLOAT, zu_bin_get_float, 0
        HELPER  _MAK_LONG, zu_bin_mak_long, 1
        HELPER  _MAK_WORD, zu_bin_mak_word, 1
        HELPER  _MAK_SHORT, zu_bin_mak_short, 1
        HELPER  _MAK_FLOAT, zu_bin_mak_float, 0

        ZU_STACK_NOTE

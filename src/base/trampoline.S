/* uint64_t zu_exec_call_counted(fn, count_word, args, n), cdecl.
   Builds [count_word][args[0]]..[args[n-1]] on a 16-byte aligned stack, calls fn, and
   returns its EDX:EAX unchanged. ESP comes back from EBP, whatever the callee popped. */
#include "platform/asm_frame.h"
        .text
        ZU_HIDDEN_ENTRY zu_exec_call_counted
        ZU_FRAME
        pushl   %esi
        .cfi_offset %esi, -12
        pushl   %edi
        .cfi_offset %edi, -16
        movl    20(%ebp), %ecx          /* n */
        movl    16(%ebp), %esi          /* args */
        leal    4(,%ecx,8), %eax        /* bytes of the argument block */
        movl    %esp, %edx
        subl    %eax, %edx
        andl    $-16, %edx
        movl    %edx, %esp
        movl    12(%ebp), %eax
        movl    %eax, (%esp)            /* count word */
        leal    4(%esp), %edi
        shll    $1, %ecx                /* dwords */
        cld
        rep movsl
        call    *8(%ebp)
        leal    -8(%ebp), %esp
        popl    %edi
        .cfi_restore %edi
        popl    %esi
        .cfi_restore %esi
        ZU_UNFRAME
        ret
        ZU_END zu_exec_call_counted

        ZU_STACK_NOTE

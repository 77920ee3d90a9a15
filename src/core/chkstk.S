/* __chkstk: the stack probe of compiled code.
   In: ECX = size of the new frame; [ESP] = return address.
   Out: ESP lowered by ECX (the new frame lies between the new ESP and the caller's ESP
   before the call), every page of it touched from the top down and the frame zero-filled.
   Preserves EAX, EBX, ESI, EDI, EBP; clobbers ECX, EDX and the flags.
   When the new stack pointer would fall below the stack limit the process ends with exit
   code -1. Addresses are compared unsigned: a 32-bit process's stack lies high in the
   address space, where a signed comparison would call every frame an overflow. */
#include "platform/asm_frame.h"
        .text
        ZU_ENTRY __chkstk
        push    %eax
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %eax, 0
        push    %edi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edi, 0
        push    %ecx
        .cfi_adjust_cfa_offset 4
        call    zu_chkstk_limit          /* hidden; limit in EAX */
        pop     %ecx
        .cfi_adjust_cfa_offset -4
        lea     12(%esp), %edx           /* EDX = caller's ESP before the call (S) */
        sub     %ecx, %edx               /* EDX = new ESP (N) */
        jb      .Lfail                   /* frame larger than the address space below */
        cmp     %eax, %edx
        jb      .Lfail
        /* Touch each page from the top down, then the lowest byte. */
        lea     12(%esp), %eax
.Ltouch:
        sub     $4096, %eax
        jb      .Ltouched
        cmp     %edx, %eax
        jbe     .Ltouched
        orl     $0, (%eax)
        jmp     .Ltouch
.Ltouched:
        orl     $0, (%edx)
        /* Zero [N, S-12); the three saved words at S-12..S are cleared below. */
        mov     %edx, %edi
        sub     $12, %ecx
        jbe     .Lfilled
        xor     %eax, %eax
        cld
        rep stosb
.Lfilled:
        mov     8(%esp), %ecx            /* return address */
        mov     (%esp), %edi
        mov     4(%esp), %eax
        movl    $0, (%esp)
        movl    $0, 4(%esp)
        movl    $0, 8(%esp)
        mov     %edx, %esp
        .cfi_def_cfa %esp, 0
        jmp     *%ecx
.Lfail:
        .cfi_def_cfa %esp, 12
        call    zu_chkstk_fail           /* hidden, does not return */
        ZU_END __chkstk
        ZU_STACK_NOTE

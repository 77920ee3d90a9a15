/* Stubs of the sequence machinery.

   zu_resume(esp, ebp, eip, eax, edx, saved): the last step of a BREAK. Loads EBX, ESI and
   EDI from saved[0..2] (unless it is null), the stack and frame pointers recorded by the
   label, and jumps to the recover address with the BREAK value in EAX:EDX. Does not
   return.

   _IERR: the register form of _IError (text EAX, number EDX, mode ECX, source name EBX).

   zu_seq_call(fn, ctx, out): runs fn(ctx) inside a sequence of its own, the way compiled
   code enters BEGIN SEQUENCE. Returns 0 when fn returned; 1 when a BREAK reached the
   sequence, with the BREAK value stored at out (value word, type word). */
#include "platform/asm_frame.h"
        .text

        ZU_HIDDEN_ENTRY zu_resume
        mov     24(%esp), %ecx          /* callee-saved registers, or null */
        test    %ecx, %ecx
        jz      1f
        mov     0(%ecx), %ebx
        mov     4(%ecx), %esi
        mov     8(%ecx), %edi
1:      mov     12(%esp), %ecx          /* eip */
        mov     16(%esp), %eax
        mov     20(%esp), %edx
        mov     8(%esp), %ebp
        mov     4(%esp), %esp
        cld
        jmp     *%ecx
        ZU_END zu_resume

        ZU_ENTRY _IERR
        ZU_FRAME_CALLEE
        and     $-16, %esp
        push    %ebx                    /* source */
        push    %ecx                    /* mode */
        push    %edx                    /* number */
        push    %eax                    /* text */
        call    zu_ierr
        ZU_UNFRAME_CALLEE
        ret
        ZU_END _IERR

        ZU_HIDDEN_ENTRY zu_seq_call
        ZU_FRAME_CALLEE
        and     $-16, %esp
        sub     $12, %esp               /* ESP = S, the label's stack (S-4 is 16-aligned) */
        call    1f
1:      pop     %ecx
        lea     (.Lrecover - 1b)(%ecx), %ecx
        mov     %esp, %eax
        sub     $8, %esp
        push    %eax                    /* stack S */
        push    %ebp                    /* frame */
        push    %ecx                    /* recover address */
        call    zu_label_push_at
        add     $20, %esp               /* ESP = S */
        push    12(%ebp)                /* ctx */
        call    *8(%ebp)
        add     $4, %esp
        call    zu_label_pop_internal
        xor     %eax, %eax
        jmp     .Lout
.Lrecover:
        /* ESP = S and EBP restored by the BREAK; EAX:EDX the value. */
        mov     16(%ebp), %ecx
        mov     %eax, (%ecx)
        mov     %edx, 4(%ecx)
        call    zu_label_pop_internal
        mov     $1, %eax
.Lout:
        ZU_UNFRAME_CALLEE
        ret
        ZU_END zu_seq_call

        ZU_STACK_NOTE

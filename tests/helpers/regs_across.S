/* zutest_regs_across(fn, in, out): loads EAX, EBX, ECX, EDX, ESI, EDI from in[0..5], calls
   fn through its address, and stores the six registers as they come back into out[0..5].
   cdecl; EBP, EBX, ESI and EDI are restored for the caller. */
        .text
        .globl  zutest_regs_across
        .type   zutest_regs_across, @function
zutest_regs_across:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        push    %esi
        .cfi_offset %esi, -16
        push    %edi
        .cfi_offset %edi, -20
        and     $-16, %esp
        mov     12(%ebp), %eax
        mov     4(%eax), %ebx
        mov     8(%eax), %ecx
        mov     12(%eax), %edx
        mov     16(%eax), %esi
        mov     20(%eax), %edi
        mov     0(%eax), %eax
        call    *8(%ebp)
        push    %eax
        mov     16(%ebp), %eax
        popl    0(%eax)
        mov     %ebx, 4(%eax)
        mov     %ecx, 8(%eax)
        mov     %edx, 12(%eax)
        mov     %esi, 16(%eax)
        mov     %edi, 20(%eax)
        lea     -12(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_regs_across, .-zutest_regs_across
        .section .note.GNU-stack,"",@progbits

/* zt_call_loader(fn, n, a, b, out): calls the standard-call register loader fn with n (1 or
   2) arguments a[, b] and stores ECX and EDX as they come back into out[0], out[1]. Also
   stores ESP after the call minus ESP before the arguments were pushed into out[2], which
   is 0 when fn removed exactly its own arguments. cdecl. */
        .text
        .globl  zt_call_loader
        .type   zt_call_loader, @function
zt_call_loader:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        mov     %esp, %ebx
        mov     $0x11111111, %ecx
        mov     $0x22222222, %edx
        cmpl    $2, 12(%ebp)
        jne     1f
        pushl   20(%ebp)
1:      pushl   16(%ebp)
        call    *8(%ebp)
        mov     24(%ebp), %eax
        mov     %ecx, 0(%eax)
        mov     %edx, 4(%eax)
        mov     %esp, %ecx
        sub     %ebx, %ecx
        mov     %ecx, 8(%eax)
        mov     %ebx, %esp
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zt_call_loader, .-zt_call_loader
        .section .note.GNU-stack,"",@progbits

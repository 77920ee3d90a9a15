/* A caller of the register-convention argument helpers, as compiled code calls them.
   uint32_t zt_call_helper(void (*helper)(void), USUAL *u, uint32_t ecx, uint32_t *eax_out)
   Calls the helper with EBX = u, ECX = ecx and known values in EDX, ESI and EDI; stores
   the helper's EAX at *eax_out and answers bit 0 = the carry flag after the call, bit 1 =
   some register besides EAX came back changed. */
        .text
        .globl  zt_call_helper
        .type   zt_call_helper, @function
zt_call_helper:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ebx
        .cfi_offset %ebx, -12
        pushl   %esi
        .cfi_offset %esi, -16
        pushl   %edi
        .cfi_offset %edi, -20
        movl    12(%ebp), %ebx
        movl    16(%ebp), %ecx
        movl    $0x5EED1234, %edx
        movl    $0x51515151, %esi
        movl    $0xD1D1D1D1, %edi
        call    *8(%ebp)
        pushfl
        pushl   %eax
        xorl    %eax, %eax
        cmpl    16(%ebp), %ecx
        jne     1f
        cmpl    12(%ebp), %ebx
        jne     1f
        cmpl    $0x5EED1234, %edx
        jne     1f
        cmpl    $0x51515151, %esi
        jne     1f
        cmpl    $0xD1D1D1D1, %edi
        je      2f
1:      orl     $2, %eax
2:      popl    %ecx
        movl    20(%ebp), %edx
        movl    %ecx, (%edx)
        popl    %ecx
        andl    $1, %ecx
        orl     %ecx, %eax
        leal    -12(%ebp), %esp
        popl    %edi
        .cfi_restore %edi
        popl    %esi
        .cfi_restore %esi
        popl    %ebx
        .cfi_restore %ebx
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zt_call_helper, .-zt_call_helper

        .section .note.GNU-stack,"",@progbits

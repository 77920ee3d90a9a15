/* Test helpers that call the register-convention entry points of dynamic memory the way
   compiled code does, and report the registers they leave.

   uint32_t zt_call_ecx(void *fn, uint32_t ecx, uint32_t out[4])
     ECX = ecx, EDX/ESI/EDI/EBX = known patterns; calls fn; out = ECX, EDX, ESI^EDI^EBX
     check word, CF after the call. Returns EAX.
   uint32_t zt_call_fstp(void *fn, const double *value, uint32_t ecx, uint32_t poison,
                         uint32_t out[4])
     Loads *value on the x87 stack (with poison set: first makes a 1/0 so that the status
     word shows a zero divide), ECX = ecx; calls fn; out = CF, ECX, x87 stack depth
     (0 or 1), EDX. A value left on the stack is popped and the exceptions are cleared. */
        .text
        .globl  zt_call_ecx
        .type   zt_call_ecx, @function
zt_call_ecx:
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
        movl    12(%ebp), %ecx
        movl    $0x5A5A1234, %edx
        movl    $0x11111111, %esi
        movl    $0x22222222, %edi
        movl    $0x44444444, %ebx
        subl    $12, %esp               /* ESP 16-byte aligned at the call */
        call    *8(%ebp)
        leal    -12(%ebp), %esp         /* flags untouched */
        pushfl
        pushl   %ebx
        movl    16(%ebp), %ebx
        movl    %ecx, 0(%ebx)
        movl    %edx, 4(%ebx)
        popl    %ecx
        xorl    %esi, %ecx
        xorl    %edi, %ecx
        movl    %ecx, 8(%ebx)
        popl    %ecx
        andl    $1, %ecx
        movl    %ecx, 12(%ebx)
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
        .size   zt_call_ecx, .-zt_call_ecx

        .globl  zt_call_fstp
        .type   zt_call_fstp, @function
zt_call_fstp:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ebx
        .cfi_offset %ebx, -12
        fnclex
        cmpl    $0, 20(%ebp)
        je      1f
        pushl   $0
        pushl   $0
        fld1
        fdivl   (%esp)                  /* 1/0: zero divide, masked */
        fstp    %st(0)
        addl    $8, %esp
1:      movl    12(%ebp), %eax
        fldl    (%eax)
        movl    16(%ebp), %ecx
        movl    $0x5A5A1234, %edx
        subl    $4, %esp                /* ESP 16-byte aligned at the call */
        call    *8(%ebp)
        leal    -4(%ebp), %esp          /* flags untouched */
        setc    %bl
        movzbl  %bl, %ebx
        pushl   %eax
        movl    24(%ebp), %eax
        movl    %ebx, 0(%eax)
        movl    %ecx, 4(%eax)
        movl    %edx, 12(%eax)
        fnstsw  %ax
        shrl    $11, %eax
        andl    $7, %eax                /* TOP: 0 when the stack is empty */
        movl    24(%ebp), %ecx
        movl    $0, 8(%ecx)
        testl   %eax, %eax
        jz      2f
        movl    $1, 8(%ecx)
        fstp    %st(0)
2:      fnclex
        popl    %eax
        popl    %ebx
        .cfi_restore %ebx
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zt_call_fstp, .-zt_call_fstp

        .section .note.GNU-stack,"",@progbits

/* Callers for the object-model tests.

   zt_compiled_call(fn, count, args, n, removed): pushes n USUALs and the count word as
   compiled code does, calls fn, stores in *removed how many bytes fn removed itself
   (ESP after the call minus ESP before it, return address excluded), and returns fn's
   EDX:EAX. ESP comes back from EBP.

   zt_initialiser_a / zt_initialiser_b: instance initialisers. They are entered with EBP
   at the frame the runtime built (Self at EBP+12) and hand that frame to their C bodies. */
        .text
        .globl  zt_compiled_call
        .type   zt_compiled_call, @function
zt_compiled_call:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %esi
        .cfi_offset %esi, -12
        pushl   %edi
        .cfi_offset %edi, -16
        pushl   %ebx
        .cfi_offset %ebx, -20
        movl    20(%ebp), %ecx          /* n */
        movl    16(%ebp), %esi          /* args */
        leal    4(,%ecx,8), %eax
        movl    %esp, %edx
        subl    %eax, %edx
        andl    $-16, %edx
        movl    %edx, %esp
        movl    12(%ebp), %eax
        movl    %eax, (%esp)
        leal    4(%esp), %edi
        shll    $1, %ecx
        cld
        rep movsl
        movl    %esp, %ebx
        call    *8(%ebp)
        movl    %esp, %ecx
        subl    %ebx, %ecx
        movl    24(%ebp), %esi
        movl    %ecx, (%esi)
        leal    -12(%ebp), %esp
        popl    %ebx
        .cfi_restore %ebx
        popl    %edi
        .cfi_restore %edi
        popl    %esi
        .cfi_restore %esi
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zt_compiled_call, .-zt_compiled_call

.macro INITIALISER name, body
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
        subl    $8, %esp
        .cfi_adjust_cfa_offset 8
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        call    \body
        addl    $12, %esp
        .cfi_adjust_cfa_offset -12
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

        INITIALISER zt_initialiser_a, zt_initialiser_a_body
        INITIALISER zt_initialiser_b, zt_initialiser_b_body

        .section .note.GNU-stack,"",@progbits

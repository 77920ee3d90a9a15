/* InitThis(p) and InitFast(a, b): standard call; they leave p in ECX, and a in ECX and b in
   EDX, for compiled code that goes on to call a native method with the this-call or the
   fast-call convention. Every other register but EAX and the flags is kept. */
        .text
        .globl  InitThis
        .type   InitThis, @function
InitThis:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        mov     8(%ebp), %ecx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret     $4
        .cfi_endproc
        .size   InitThis, .-InitThis

        .globl  InitFast
        .type   InitFast, @function
InitFast:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        mov     8(%ebp), %ecx
        mov     12(%ebp), %edx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret     $8
        .cfi_endproc
        .size   InitFast, .-InitFast
        .section .note.GNU-stack,"",@progbits

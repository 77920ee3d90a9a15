/* zutest_sequence(fn, ctx, out): what compiled code does for
       BEGIN SEQUENCE; fn(ctx); RECOVER USING v; END SEQUENCE
   It pushes a label with its recover address through the exported LabelPush, calls
   fn(ctx), pops the label and returns 0; when a BREAK arrives it stores the value at out
   (value word, type word), pops the label and returns 1. cdecl. */
        .text
        .globl  zutest_sequence
        .type   zutest_sequence, @function
zutest_sequence:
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
        sub     $12, %esp
        call    1f
1:      pop     %ebx
        lea     (.Lrecover - 1b)(%ebx), %ecx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
        push    %ecx
        call    LabelPush@PLT           /* stdcall: removes its argument */
        push    12(%ebp)
        call    *8(%ebp)
        add     $4, %esp
        call    .Lgot
        call    LabelPop@PLT
        xor     %eax, %eax
        jmp     .Lout
.Lrecover:
        mov     16(%ebp), %ecx
        mov     %eax, (%ecx)
        mov     %edx, 4(%ecx)
        call    .Lgot
        call    LabelPop@PLT
        mov     $1, %eax
.Lout:
        lea     -12(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_sequence, .-zutest_sequence

/* Loads EBX with the GOT address (the callee may have changed it). */
        .type   .Lgot, @function
.Lgot:
        .cfi_startproc
        call    2f
2:      pop     %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-2b], %ebx
        ret
        .cfi_endproc
        .section .note.GNU-stack,"",@progbits

/* Compiled code blocks for the evaluation tests and a caller of Eval as compiled code
   calls it. Each block entry is preceded by its 16-bit declared parameter count (or the
   0xCC filler) and jumps to zutest_cb_impl, a counted C function, so the implementation
   sees the count word and the arguments exactly where the evaluator put them. */
        .text

.macro BLOCK name, word
        .p2align 4
        .word   0x9090
        .word   \word
        .globl  \name
        .hidden \name
        .type   \name, @function
\name:
        .cfi_startproc
        jmp     zutest_cb_impl
        .cfi_endproc
        .size   \name, .-\name
.endm

        BLOCK   zutest_cb0, 0
        BLOCK   zutest_cb2, 2
        BLOCK   zutest_cb40, 40
        BLOCK   zutest_cbcc, 0xCCCC

/* uint64_t zutest_eval3(count, const USUAL four[4], int32_t *esp_moved): Eval with the
   block and three arguments under the given count word. *esp_moved is ESP after the call
   minus ESP at the call: 0 for a plain return, 8 when Eval dropped the block and jumped. */
        .globl  zutest_eval3
        .hidden zutest_eval3
        .type   zutest_eval3, @function
zutest_eval3:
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
        call    1f
1:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
        movl    12(%ebp), %esi
        andl    $-16, %esp
        subl    $12, %esp
        pushl   28(%esi)
        pushl   24(%esi)
        pushl   20(%esi)
        pushl   16(%esi)
        pushl   12(%esi)
        pushl   8(%esi)
        pushl   4(%esi)
        pushl   0(%esi)
        pushl   8(%ebp)
        movl    %esp, %edi
        call    Eval@PLT
        movl    %esp, %ecx
        subl    %edi, %ecx
        movl    16(%ebp), %edi
        movl    %ecx, (%edi)
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_eval3, .-zutest_eval3

        .section .note.GNU-stack,"",@progbits

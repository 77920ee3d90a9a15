/* Compiled code blocks for the tests: each entry is preceded by the 16-bit word of its
   declared parameter count and jumps to a C function of the counted convention, so the
   block sees the count word and the arguments exactly where the evaluator put them. */
        .text
.macro BLOCK name, params, target
        .p2align 4
        .word   0x9090
        .word   \params
        .globl  \name
        .type   \name, @function
\name:
        .cfi_startproc
        jmp     \target
        .cfi_endproc
        .size   \name, .-\name
.endm
        BLOCK   zutest_block1, 1, zutest_block1_impl
        BLOCK   zutest_block2, 2, zutest_block2_impl
        .section .note.GNU-stack,"",@progbits

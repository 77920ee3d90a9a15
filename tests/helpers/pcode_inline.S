/* Compiled code that runs inline p-code through _PIE, and a caller of _PIES, for the
   p-code tests. Each inline program follows its call instruction; EAX holds its length.

   zutest_pie_typed (counted: count, a1): typed locals SHORTINT -1 at frame-20 and DWORD
   2^31 at frame-24, one USUAL local at frame-8; the p-code returns the array
   { SHORTINT local, DWORD local, a1 copied through the USUAL local, PCount }.

   zutest_pie_store (counted: count, a1, a2): stores a1 into a LONGINT local (frame-4) and
   a2 into a local of type 20 (frame-12), then returns the LONGINT local.

   zutest_pies (cdecl: str): _PIES on str with this frame as host. */
        .text
        .globl  zutest_pie_typed
        .type   zutest_pie_typed, @function
zutest_pie_typed:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        subl    $40, %esp
        movl    $0, -8(%ebp)
        movl    $0, -4(%ebp)
        movl    $0xFFFF, -20(%ebp)
        movl    $0x80000000, -24(%ebp)
        movl    %ebx, -36(%ebp)
        .cfi_offset %ebx, -44
        call    0f
0:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-0b), %ebx
        movl    $(2f - 1f), %eax
        call    _PIE@PLT
1:      .byte   38
        .long   -20
        .byte   12
        .byte   38
        .long   -24
        .byte   14
        .byte   89, 62, 58, 82
        .byte   37
        .long   4
        .byte   51
2:      movl    -36(%ebp), %ebx
        .cfi_restore %ebx
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_pie_typed, .-zutest_pie_typed

        .globl  zutest_pie_store
        .type   zutest_pie_store, @function
zutest_pie_store:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        subl    $40, %esp
        movl    $0, -4(%ebp)
        movl    $0, -12(%ebp)
        movl    %ebx, -36(%ebp)
        .cfi_offset %ebx, -44
        call    0f
0:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-0b), %ebx
        movl    $(2f - 1f), %eax
        call    _PIE@PLT
1:      .byte   89
        .byte   39
        .long   -4
        .byte   1
        .byte   90
        .byte   39
        .long   -12
        .byte   20
        .byte   38
        .long   -4
        .byte   1
        .byte   51
2:      movl    -36(%ebp), %ebx
        .cfi_restore %ebx
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_pie_store, .-zutest_pie_store

        .globl  zutest_pies
        .type   zutest_pies, @function
zutest_pies:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        subl    $8, %esp
        movl    %ebx, -4(%ebp)
        .cfi_offset %ebx, -12
        call    0f
0:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+(.-0b), %ebx
        movl    8(%ebp), %eax
        call    _PIES@PLT
        movl    -4(%ebp), %ebx
        .cfi_restore %ebx
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_pies, .-zutest_pies

        .section .note.GNU-stack,"",@progbits

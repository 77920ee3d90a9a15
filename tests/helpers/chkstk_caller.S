/* zutest_chkstk(size, out): calls __chkstk with ECX = size as compiled code does, then
   records in out[0] how far ESP moved and in out[1] the number of non-zero bytes found in
   the new frame; restores ESP from EBP. cdecl. */
        .text
        .globl  zutest_chkstk
        .type   zutest_chkstk, @function
zutest_chkstk:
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
        /* Dirty the stack below us so that the zero fill is observable. */
        mov     8(%ebp), %ecx
        lea     -64(%esp), %edi
        sub     %ecx, %edi
        mov     %ecx, %edx
        add     $64, %edx
        mov     $0xA5, %al
        mov     %ecx, %esi
        mov     %edx, %ecx
        cld
        rep stosb
        mov     %esi, %ecx
        call    .Lpc
.Lpc:   pop     %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-.Lpc], %ebx
        mov     %esp, %esi          /* ESP before the call */
        call    __chkstk@PLT
        mov     %esi, %eax
        sub     %esp, %eax          /* distance moved */
        mov     12(%ebp), %ebx
        mov     %eax, (%ebx)
        /* Count non-zero bytes in [ESP, ESI). */
        xor     %edx, %edx
        mov     %esp, %edi
1:      cmp     %esi, %edi
        jae     2f
        cmpb    $0, (%edi)
        je      3f
        inc     %edx
3:      inc     %edi
        jmp     1b
2:      mov     %edx, 4(%ebx)
        lea     -12(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_chkstk, .-zutest_chkstk
        .section .note.GNU-stack,"",@progbits

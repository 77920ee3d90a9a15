/* Callers of the arithmetic entry points as compiled code calls them: registers loaded by
   hand, flags and x87 results read back right after the call. The entry point is passed as
   an address (no PLT, so EBX is free to carry an argument). Each helper is cdecl for its
   C++ caller and keeps EBX, ESI, EDI and EBP for it.

   uint32_t zutest_flags_regs(void (*fn)(void), uint32_t eax, uint32_t edx, uint32_t out[3])
       EAX, EDX loaded, ECX = 0x5A5A5A5A; returns EFLAGS after the call; out = EAX, ECX, EDX
       after it.
   uint32_t zutest_flags_stack(void (*fn)(void), const uint32_t *words, uint32_t n,
                               uint32_t *esp_kept)
       pushes words[n-1] .. words[0] (so words[0] is lowest), calls fn (which removes
       them); returns EFLAGS; *esp_kept = 1 when ESP came back where it was before the pushes.
   uint64_t zutest_pcnv(void (*fn)(void), uint32_t value, uint32_t type, uint32_t target,
                        uint32_t *kept)
       EAX, EDX, EBX loaded, fn called; EAX:EDX returned; *kept = 1 when EBX and ECX survived.
   uint32_t zutest_p2buff(void (*fn)(void), uint32_t value, uint32_t type, uint32_t size,
                          char *buf, uint32_t *kept)
       EAX, EDX, EBX, EDI loaded, fn called; EAX returned; *kept = 1 when EBX, EDI, ECX and
       EDX survived.
   uint64_t zutest_push_pop_real8(void (*push)(void), void (*pop)(void), double d,
                                  uint32_t *depth_ok)
       push called with d on the stack, then pop; EAX:EDX returned; *depth_ok = 1 when the
       x87 stack top after both is where it was before.
   uint32_t zutest_x87_around(uint32_t (*fn)(uint32_t) regparm(1), uint32_t eax,
                              double marker, double *marker_after, uint32_t *depth_ok)
       marker pushed on the x87 stack, fn called with EAX, marker popped into *marker_after;
       *depth_ok = 1 when the stack top after the call was the one with the marker pushed. */
        .text

        .globl  zutest_flags_regs
        .type   zutest_flags_regs, @function
zutest_flags_regs:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        mov     8(%ebp), %ebx
        mov     12(%ebp), %eax
        mov     16(%ebp), %edx
        mov     $0x5A5A5A5A, %ecx
        call    *%ebx
        pushf
        mov     20(%ebp), %ebx
        mov     %eax, 0(%ebx)
        mov     %ecx, 4(%ebx)
        mov     %edx, 8(%ebx)
        pop     %eax
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_flags_regs, .-zutest_flags_regs

        .globl  zutest_flags_stack
        .type   zutest_flags_stack, @function
zutest_flags_stack:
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
        mov     %esp, %edi            /* ESP before the pushes */
        mov     12(%ebp), %esi
        mov     16(%ebp), %ecx
1:      test    %ecx, %ecx
        jz      2f
        dec     %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b
2:      mov     8(%ebp), %ebx
        call    *%ebx
        pushf
        pop     %eax
        xor     %ecx, %ecx
        cmp     %esp, %edi
        sete    %cl
        mov     %edi, %esp
        mov     20(%ebp), %ebx
        mov     %ecx, (%ebx)
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_flags_stack, .-zutest_flags_stack

        .globl  zutest_pcnv
        .type   zutest_pcnv, @function
zutest_pcnv:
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
        mov     8(%ebp), %esi
        mov     12(%ebp), %eax
        mov     16(%ebp), %edx
        mov     20(%ebp), %ebx
        mov     $0x3C3C3C3C, %ecx
        call    *%esi
        push    %eax
        xor     %eax, %eax
        cmp     20(%ebp), %ebx
        jne     3f
        cmp     $0x3C3C3C3C, %ecx
        jne     3f
        inc     %eax
3:      mov     24(%ebp), %ecx
        mov     %eax, (%ecx)
        pop     %eax
        pop     %esi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_pcnv, .-zutest_pcnv

        .globl  zutest_p2buff
        .type   zutest_p2buff, @function
zutest_p2buff:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        push    %edi
        .cfi_offset %edi, -16
        push    %esi
        .cfi_offset %esi, -20
        mov     8(%ebp), %esi
        mov     12(%ebp), %eax
        mov     16(%ebp), %edx
        mov     20(%ebp), %ebx
        mov     24(%ebp), %edi
        mov     $0x3C3C3C3C, %ecx
        call    *%esi
        push    %eax
        xor     %eax, %eax
        cmp     20(%ebp), %ebx
        jne     4f
        cmp     24(%ebp), %edi
        jne     4f
        cmp     $0x3C3C3C3C, %ecx
        jne     4f
        cmp     16(%ebp), %edx
        jne     4f
        inc     %eax
4:      mov     28(%ebp), %ecx
        mov     %eax, (%ecx)
        pop     %eax
        pop     %esi
        pop     %edi
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_p2buff, .-zutest_p2buff

        .globl  zutest_push_pop_real8
        .type   zutest_push_pop_real8, @function
zutest_push_pop_real8:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        sub     $8, %esp
        fnstsw  (%esp)
        pushl   20(%ebp)
        pushl   16(%ebp)
        call    *8(%ebp)
        call    *12(%ebp)
        fnstsw  2(%esp)
        movzwl  (%esp), %ebx
        movzwl  2(%esp), %ecx
        and     $0x3800, %ebx
        and     $0x3800, %ecx
        push    %eax
        xor     %eax, %eax
        cmp     %ebx, %ecx
        sete    %al
        mov     24(%ebp), %ecx
        mov     %eax, (%ecx)
        pop     %eax
        add     $8, %esp
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_push_pop_real8, .-zutest_push_pop_real8

        .globl  zutest_x87_around
        .type   zutest_x87_around, @function
zutest_x87_around:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        push    %ebx
        .cfi_offset %ebx, -12
        sub     $12, %esp
        fldl    16(%ebp)
        fnstsw  (%esp)
        mov     8(%ebp), %ebx
        mov     12(%ebp), %eax
        call    *%ebx
        mov     %eax, 4(%esp)
        fnstsw  2(%esp)
        mov     24(%ebp), %ecx
        fstpl   (%ecx)
        movzwl  (%esp), %ebx
        movzwl  2(%esp), %ecx
        and     $0x3800, %ebx
        and     $0x3800, %ecx
        cmp     %ebx, %ecx
        sete    %bl
        movzbl  %bl, %ebx
        mov     28(%ebp), %ecx
        mov     %ebx, (%ecx)
        mov     4(%esp), %eax
        add     $12, %esp
        pop     %ebx
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zutest_x87_around, .-zutest_x87_around

        .section .note.GNU-stack,"",@progbits

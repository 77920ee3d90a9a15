/* zu_fault_stub: where a processor fault continues once the signal handler has returned.
   The handler pushed the faulting instruction's address, so the stub begins as a function
   called from there: unwinding from it (a BREAK out of the error block) passes through the
   faulting function. It saves every register, aligns the stack and raises the fault as a
   runtime error; it never returns to the faulting instruction. */
        .text
        .globl  zu_fault_stub
        .hidden zu_fault_stub
        .type   zu_fault_stub, @function
zu_fault_stub:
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
        call    zu_raise_fault
        /* zu_raise_fault ends the process when it returns; stop here if it ever did. */
        ud2
        .cfi_endproc
        .size   zu_fault_stub, .-zu_fault_stub
        .section .note.GNU-stack,"",@progbits

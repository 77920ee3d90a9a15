/* Register-convention allocation entry points of compiled code. Each saves what it must,
   calls a hidden C++ function directly (no PLT: EBX is not needed) and keeps every
   register but EAX. ESP is 16-byte aligned at the inner call when the caller's was. */
        .text

/* MyDal: ECX = character count -> EAX = new STRING. */
        .globl  MyDal
        .type   MyDal, @function
MyDal:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ecx
        pushl   %edx
        subl    $12, %esp
        pushl   %ecx
        call    zu_gc_dal_string
        addl    $16, %esp
        popl    %edx
        popl    %ecx
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   MyDal, .-MyDal

/* MyDalPtr: ECX = payload size -> EAX = new zeroed block (the caller sets the kind). */
        .globl  MyDalPtr
        .type   MyDalPtr, @function
MyDalPtr:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ecx
        pushl   %edx
        subl    $12, %esp
        pushl   %ecx
        call    zu_gc_dal_block
        addl    $16, %esp
        popl    %edx
        popl    %ecx
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   MyDalPtr, .-MyDalPtr

/* MyDalFloatFSTP: ST0 = value, ECX = decimals | digits << 16 -> EAX = new FLOAT, value
   popped, CF clear. With invalid operation, zero divide or overflow in the status word:
   value left, CF set, ECX = status word. */
        .globl  MyDalFloatFSTP
        .type   MyDalFloatFSTP, @function
MyDalFloatFSTP:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %edx
        fnstsw  %ax
        testw   $0x0D, %ax
        jnz     1f
        pushl   %ecx
        subl    $16, %esp
        fstpl   (%esp)
        movl    %ecx, 8(%esp)
        call    zu_gc_dal_float
        addl    $16, %esp
        popl    %ecx
        popl    %edx
        .cfi_remember_state
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        clc
        ret
        .cfi_restore_state
1:      movzwl  %ax, %ecx
        popl    %edx
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        stc
        ret
        .cfi_endproc
        .size   MyDalFloatFSTP, .-MyDalFloatFSTP

        .section .note.GNU-stack,"",@progbits

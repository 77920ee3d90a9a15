/* Register-convention allocation entry points of compiled code. Each saves what it must,
   calls a hidden C++ function directly (no PLT: EBX is not needed) and keeps every
   register but EAX. ESP is 16-byte aligned at the inner call when the caller's was. */
#include "platform/asm_frame.h"
        .text

/* MyDal: ECX = character count -> EAX = new STRING. */
        ZU_ENTRY MyDal
        ZU_FRAME
        pushl   %ecx
        pushl   %edx
        subl    $12, %esp
        pushl   %ecx
        call    zu_gc_dal_string
        addl    $16, %esp
        popl    %edx
        popl    %ecx
        ZU_UNFRAME
        ret
        ZU_END MyDal

/* MyDalPtr: ECX = payload size -> EAX = new zeroed block (the caller sets the kind). */
        ZU_ENTRY MyDalPtr
        ZU_FRAME
        pushl   %ecx
        pushl   %edx
        subl    $12, %esp
        pushl   %ecx
        call    zu_gc_dal_block
        addl    $16, %esp
        popl    %edx
        popl    %ecx
        ZU_UNFRAME
        ret
        ZU_END MyDalPtr

/* MyDalFloatFSTP: ST0 = value, ECX = decimals | digits << 16 -> EAX = new FLOAT, value
   popped, CF clear. With invalid operation, zero divide or overflow in the status word:
   value left, CF set, ECX = status word. */
        ZU_ENTRY MyDalFloatFSTP
        ZU_FRAME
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
        ZU_UNFRAME
        clc
        ret
        .cfi_restore_state
1:      movzwl  %ax, %ecx
        popl    %edx
        ZU_UNFRAME
        stc
        ret
        ZU_END MyDalFloatFSTP

        ZU_STACK_NOTE

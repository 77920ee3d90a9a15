/* Register-convention and frame-reading entry points of the calling support.

   The frame readers (PCount, ArgCount, _GetFParam, _GetMParam, _GetSelf, _GetSuperSymbol)
   set up no frame of their own: EBP is still the caller's frame, so its count word is at
   8(%ebp), Self at 12(%ebp). The count word is only read.

   The stubs that call C++ build a frame, keep ESP 16-byte aligned at the call, and carry
   full CFI so that an error raised inside (a BREAK) unwinds through them with the caller's
   registers intact. They reach the hidden zu_exec_* functions with a direct call. */
#include "platform/asm_frame.h"

        .text

/* uint32_t PCount(void): byte 0 of the caller's count word. */
        ZU_ENTRY PCount
        movzbl  8(%ebp), %eax
        ret
        ZU_END PCount

/* uint32_t ArgCount(void): byte 2 of the caller's count word. */
        ZU_ENTRY ArgCount
        movzbl  10(%ebp), %eax
        ret
        ZU_END ArgCount

/* USUAL _GetFParam(n) and _GetMParam(n), stdcall: argument n of the caller's function
   frame, and argument n after Self in the caller's method frame (one dword further up);
   NIL for 0 or n above the count word's low 16 bits. */
.macro FRAME_PARAM name, self
        ZU_ENTRY \name
        movl    4(%esp), %ecx
        movzwl  8(%ebp), %eax
        testl   %ecx, %ecx
        jz      1f
        cmpl    %eax, %ecx
        ja      1f
        movl    (4 + \self)(%ebp,%ecx,8), %eax
        movl    (8 + \self)(%ebp,%ecx,8), %edx
        ret     $4
1:      xorl    %eax, %eax
        xorl    %edx, %edx
        ret     $4
        ZU_END \name
.endm

        FRAME_PARAM _GetFParam, 0
        FRAME_PARAM _GetMParam, 4

/* uint32_t _GetSelf(void): the Self dword of the caller's method frame. */
        ZU_ENTRY _GetSelf
        movl    12(%ebp), %eax
        ret
        ZU_END _GetSelf

/* uint32_t _GetSuperSymbol(void): Self from the caller's method frame, the rest in C++
   (regparm(1), returns straight to our caller). */
        ZU_ENTRY _GetSuperSymbol
        movl    12(%ebp), %eax
        jmp     zu_exec_super_symbol
        ZU_END _GetSuperSymbol

/* The stores: EAX(:EDX) the value, EDI the target USUAL. Each loads its kind and goes to
   the common body, which calls zu_exec_store(eax, edx, kind, edi, caller frame) and
   returns its EDX:EAX. ECX and the callee-saved registers are preserved. */
        .type   zu_exec_store_common, @function
zu_exec_store_common:
        /* Entered by jmp with the kind in ECX and the caller's ECX on the stack above the
           return address: [esp] = saved ECX, [esp+4] = return address. */
        .cfi_startproc
        .cfi_adjust_cfa_offset 4
        .cfi_offset %ecx, -8
        ZU_FRAME
        andl    $-16, %esp
        subl    $12, %esp
        pushl   (%ebp)                  /* caller's frame */
        pushl   %edi                    /* target */
        pushl   %ecx                    /* kind */
        pushl   %edx
        pushl   %eax
        call    zu_exec_store
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 8
        popl    %ecx
        .cfi_restore %ecx
        .cfi_def_cfa %esp, 4
        ret
        ZU_END zu_exec_store_common

.macro STORE name, kind
        ZU_ENTRY \name
        pushl   %ecx
        .cfi_adjust_cfa_offset 4
        .cfi_offset %ecx, -8
        movl    $\kind, %ecx
        jmp     zu_exec_store_common
        ZU_END \name
.endm

/* The kinds follow enum store_kind in callconv.cpp. */
        STORE   _PASS, 0
        STORE   _SAP, 1
        STORE   _SBP, 2
        STORE   _SCP, 3
        STORE   _SDAP, 4
        STORE   _SDWP, 5
        STORE   _SFP, 6
        STORE   _SIP, 7
        STORE   _SLOP, 8
        STORE   _SLP, 9
        STORE   _SOP, 10
        STORE   _SPOP, 11
        STORE   _SPP, 12
        STORE   _SR8P, 13
        STORE   _SSP, 14
        STORE   _SSYP, 15
        STORE   _STP, 16
        STORE   _SWP, 17

/* _GAS: EAX function symbol, EDX module symbol; called right after the function's
   prologue, so the function's frame is our caller's EBP. Preserves every register. */
        ZU_ENTRY _GAS
        ZU_FRAME
        pushl   %eax
        .cfi_offset %eax, -12
        pushl   %ecx
        .cfi_offset %ecx, -16
        pushl   %edx
        .cfi_offset %edx, -20
        movl    (%ebp), %ecx            /* the function's frame */
        andl    $-16, %esp
        pushl   %ecx                    /* frame */
        pushl   8(%ecx)                 /* its count word */
        pushl   %edx                    /* module */
        pushl   %eax                    /* function */
        call    zu_exec_push_activation
        leal    -12(%ebp), %esp
        popl    %edx
        .cfi_restore %edx
        popl    %ecx
        .cfi_restore %ecx
        popl    %eax
        .cfi_restore %eax
        ZU_UNFRAME
        ret
        ZU_END _GAS

/* _PAS: pops the innermost activation; EAX:EDX (the function's result) and every other
   register come back unchanged. */
        ZU_ENTRY _PAS
        ZU_FRAME
        pushl   %ecx
        .cfi_offset %ecx, -12
        pushl   %edx
        .cfi_offset %edx, -16
        pushl   %eax
        .cfi_offset %eax, -20
        andl    $-16, %esp
        call    zu_exec_pop_activation
        leal    -12(%ebp), %esp
        popl    %eax
        .cfi_restore %eax
        popl    %edx
        .cfi_restore %edx
        popl    %ecx
        .cfi_restore %ecx
        ZU_UNFRAME
        ret
        ZU_END _PAS

/* _Call: [esp] return address, [esp+4] function address. Removes the address and jumps
   to it, so that it returns straight to our caller; a null address returns at once.
   Preserves every register (the flags excepted). */
        ZU_ENTRY _Call
        pushl   %eax                    /* [eax][ret][fn] */
        .cfi_adjust_cfa_offset 4
        movl    8(%esp), %eax           /* fn */
        xchgl   %eax, 4(%esp)           /* [eax][fn][fn], eax = ret */
        movl    %eax, 8(%esp)           /* [eax][fn][ret] */
        popl    %eax                    /* [fn][ret] */
        .cfi_adjust_cfa_offset -4
        cmpl    $0, (%esp)
        je      1f
        ret                             /* "returns" into fn with [ret] on top */
1:      leal    4(%esp), %esp
        ret
        ZU_END _Call

/* _Exec (counted): [esp] ret, [esp+4] count, [esp+8] PTR value, [esp+12] its type, then
   the arguments. A non-null PTR is removed with both counts lowered by one, and the
   address is entered with the remaining arguments; it returns straight to our caller.
   Anything else: the type error, from a frame of our own. */
        ZU_ENTRY _Exec
        movzwl  4(%esp), %ecx
        testl   %ecx, %ecx
        jz      2f
        cmpb    $18, 12(%esp)           /* PTR */
        jne     2f
        movl    8(%esp), %eax
        testl   %eax, %eax
        jz      2f
        movl    4(%esp), %edx
        decl    %edx                    /* passed - 1 */
        testl   $0xFFFF0000, %edx
        jz      1f
        subl    $0x10000, %edx          /* declared - 1 */
1:      movl    %edx, 12(%esp)
        movl    (%esp), %edx
        movl    %edx, 8(%esp)
        addl    $8, %esp
        jmp     *%eax
2:        ZU_FRAME
        andl    $-16, %esp
        subl    $12, %esp
        pushl   %ebp
        call    zu_exec_exec_error
        ZU_LEAVE
        ret
        ZU_END _Exec

/* _AddESP: [esp] ret, [esp+4] n. Returns with ESP raised by 8 + n: the argument and n
   bytes of the caller's stack above it are gone. Preserves every register but the flags.
   The return address and the two saved registers are moved up by n, highest first, so
   the overlapping moves never overwrite a word still to be read. */
        ZU_ENTRY _AddESP
        pushl   %eax
        .cfi_adjust_cfa_offset 4
        pushl   %ecx
        .cfi_adjust_cfa_offset 4
        movl    12(%esp), %ecx          /* n */
        movl    8(%esp), %eax           /* return address */
        movl    %eax, 12(%esp,%ecx)
        movl    4(%esp), %eax           /* saved EAX */
        movl    %eax, 8(%esp,%ecx)
        movl    (%esp), %eax            /* saved ECX */
        movl    %eax, 4(%esp,%ecx)
        leal    4(%esp,%ecx), %esp
        popl    %ecx
        popl    %eax
        ret
        ZU_END _AddESP

/* Compiled code pushes inline; these only return. */
        ZU_ENTRY _PushUsual
        ret
        ZU_END _PushUsual

        ZU_ENTRY _PushDWord
        ret
        ZU_END _PushDWord

/* uint32_t _Stack87Pos(void), stdcall: registers in use, from the tag word of the x87
   environment. Storing the environment masks the exceptions, so it is loaded back at once;
   the register stack itself is never touched. */
        ZU_ENTRY _Stack87Pos
        ZU_FRAME
        subl    $28, %esp
        fnstenv (%esp)
        fldenv  (%esp)
        movzwl  8(%esp), %edx           /* tag word: 2 bits per register, 11 = empty */
        movl    %edx, %ecx
        shrl    $1, %ecx
        andl    %ecx, %edx
        andl    $0x5555, %edx           /* one bit per empty register */
        movl    $8, %eax
1:      testl   %edx, %edx
        jz      2f
        leal    -1(%edx), %ecx
        andl    %ecx, %edx
        decl    %eax
        jmp     1b
2:        ZU_LEAVE
        ret
        ZU_END _Stack87Pos

        ZU_STACK_NOTE

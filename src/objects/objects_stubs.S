/* Entries of the message send and of instance creation, and the call of an instance
   initialiser.

   Send, _SendSelf (counted: [esp+4] count word, then receiver, selector, arguments),
   SendClass (receiver, selector, class, arguments) and CreateInstance (class, arguments)
   build a frame of their own and let their C++ body look the method up. When the method
   can take the sender's arguments where they are, the body writes the method's count word
   and Self into the two dwords just below the first argument; the entry moves its return
   address below them and jumps, so the method returns straight to the sender, which gets
   its stack back with the count word and the receiver (Send), also the selector
   (SendClass), or the count word alone (CreateInstance) removed. Otherwise the body made
   the call itself and the entry returns its result, removing the same bytes.

   With F fixed USUALs before the arguments (Send 2, SendClass 3, CreateInstance 1), the
   return address goes to EBP + 8F and the entry removes 8F - 4 bytes. */
#include "platform/asm_frame.h"
        .text

/* The common case of Send and _SendSelf without a frame: an OBJECT receiver with a class,
   a SYMBOL selector found in the method table (selector modulo 127, then the chain) at a
   level within reach, and at least as many arguments as the method declares. Anything else
   goes to the body. The last-lookup variables are written as the body writes them. */
.macro FAST_SEND maxlevel
        cmpw    $2, 4(%esp)             /* receiver and selector passed */
        jb      .Lslow\@
        cmpb    $6, 12(%esp)            /* OBJECT */
        jne     .Lslow\@
        cmpb    $10, 20(%esp)           /* SYMBOL */
        jne     .Lslow\@
        movl    8(%esp), %eax
        testl   %eax, %eax
        jz      .Lslow\@
        movl    4(%eax), %eax           /* class descriptor */
        testl   %eax, %eax
        jz      .Lslow\@
        cmpl    $0, 60(%eax)            /* method table */
        je      .Lslow\@
        movl    16(%esp), %ecx          /* selector */
        movl    $33818641, %eax         /* selector modulo 127 */
        mull    %ecx
        movl    %ecx, %eax
        subl    %edx, %eax
        shrl    %eax
        addl    %edx, %eax
        shrl    $6, %eax
        movl    %eax, %edx
        sall    $7, %edx
        subl    %eax, %edx
        movl    %ecx, %eax
        subl    %edx, %eax
        movl    8(%esp), %edx
        movl    4(%edx), %edx
        movl    60(%edx), %edx
        movl    (%edx,%eax,4), %eax     /* chain head */
1:      testl   %eax, %eax
        jz      .Lslow\@
        cmpl    %ecx, 4(%eax)
        je      2f
        movl    (%eax), %eax
        jmp     1b
2:      cmpl    $\maxlevel, 12(%eax)   /* level */
        ja      .Lslow\@
        movzwl  4(%esp), %edx
        subl    $2, %edx                /* passed */
        cmpl    8(%eax), %edx           /* declared */
        jb      .Lslow\@
        movl    8(%eax), %ecx
        shll    $16, %ecx
        orl     %ecx, %edx
        movl    %edx, 4(%esp)           /* the method's count word, parked */
        call    zu_objects_pc_edx
        addl    $_GLOBAL_OFFSET_TABLE_, %edx
        movl    16(%esp), %ecx
        movl    %ecx, zu_objects_last@GOTOFF(%edx)
        movl    %eax, zu_objects_last@GOTOFF+8(%edx)
        movl    8(%esp), %ecx           /* Self */
        movl    %ecx, 20(%esp)
        movl    4(%esp), %ecx
        movl    %ecx, 16(%esp)
        movl    (%esp), %ecx
        movl    %ecx, 12(%esp)
        addl    $12, %esp
        jmp     *16(%eax)
.Lslow\@:
.endm

.macro SEND_ENTRY name, body, kind, fixed, fast=-1
        ZU_ENTRY \name
.if \fast >= 0
        FAST_SEND \fast
.endif
        ZU_FRAME
        subl    $8, %esp                /* the result when the body made the call */
        andl    $-16, %esp
        movl    %ebp, %eax              /* frame */
        leal    -8(%ebp), %edx          /* result area */
        movl    $\kind, %ecx
        call    \body
        testl   %eax, %eax
        jz      1f
        .cfi_remember_state
        movl    4(%ebp), %ecx           /* return address below the method's count word */
        movl    %ecx, (8*\fixed)(%ebp)
        movl    (%ebp), %ecx            /* the sender's frame */
        leal    (8*\fixed)(%ebp), %esp
        movl    %ecx, %ebp
        .cfi_def_cfa %esp, 4
        .cfi_restore %ebp
        jmp     *%eax
1:
        .cfi_restore_state
        movl    -8(%ebp), %eax
        movl    -4(%ebp), %edx
        ZU_LEAVE
        ret     $(8*\fixed - 4)
        ZU_END \name
.endm

        .type   zu_objects_pc_edx, @function
zu_objects_pc_edx:
        .cfi_startproc
        movl    (%esp), %edx
        ret
        ZU_END zu_objects_pc_edx

        SEND_ENTRY Send, zu_objects_send_enter, 0, 2, 0
        SEND_ENTRY _SendSelf, zu_objects_send_enter, 1, 2, 2
        SEND_ENTRY SendClass, zu_objects_send_enter, 2, 3
        SEND_ENTRY CreateInstance, zu_objects_create_enter, 0, 1

/* void zu_objects_call_initialiser(fn, frame), cdecl: calls fn with EBP = frame and
   keeps EBX, ESI and EDI whatever fn does with them. The frame address is the
   initialiser's only view of its instance (Self at frame+12). */
        ZU_HIDDEN_ENTRY zu_objects_call_initialiser
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl   %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        pushl   %edi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edi, 0
        subl    $12, %esp               /* 16-byte aligned at the call */
        .cfi_adjust_cfa_offset 12
        movl    32(%esp), %eax          /* fn */
        movl    36(%esp), %ebp          /* frame */
        call    *%eax
        addl    $12, %esp
        .cfi_adjust_cfa_offset -12
        popl    %edi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edi
        popl    %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        popl    %ebp
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebp
        ret
        ZU_END zu_objects_call_initialiser

        ZU_STACK_NOTE

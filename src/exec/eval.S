/* Eval (counted): [esp] return address, [esp+4] count word, [esp+8] the block USUAL, then
   the block's arguments.

   Fast path, a compiled block given at least as many arguments as it declares (d): the
   block USUAL is dropped, the count word becomes (d, d) and the block is entered by a
   jump, so it returns straight to our caller; arguments beyond d stay unread. Our caller
   gets its stack back 8 bytes higher than it left it, and restores it from its frame.

   Every other case (too few arguments, an object, an error) is zu_exec_eval_slow, called
   from a frame of our own with full CFI, which returns with the stack as it was. */
#include "platform/asm_frame.h"
        .text
        ZU_ENTRY Eval
        movzwl  4(%esp), %ecx           /* passed, the block included */
        testl   %ecx, %ecx
        jz      .Lslow
        cmpb    $9, 12(%esp)            /* CODEBLOCK */
        jne     .Lslow
        movl    8(%esp), %eax           /* entry */
        testl   %eax, %eax
        jz      .Lslow
        xorl    %edx, %edx
        cmpb    $0xCC, -2(%eax)         /* filler: no parameters declared */
        je      1f
        movzwl  -2(%eax), %edx
1:      decl    %ecx
        cmpl    %edx, %ecx
        jb      .Lslow
        movl    %edx, %ecx
        shll    $16, %ecx
        orl     %edx, %ecx              /* count word (d, d) */
        movl    (%esp), %edx
        movl    %edx, 8(%esp)           /* return address over the block's value word */
        movl    %ecx, 12(%esp)          /* count word over its type word */
        addl    $8, %esp
        jmp     *%eax
.Lslow:
        ZU_FRAME
        andl    $-16, %esp
        subl    $12, %esp
        pushl   %ebp
        call    zu_exec_eval_slow
        ZU_LEAVE
        ret
        ZU_END Eval

        ZU_STACK_NOTE

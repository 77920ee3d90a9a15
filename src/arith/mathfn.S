/* AbsReal8: the absolute value of a REAL8 passed by value (standard call, 8 bytes of
   arguments), answered in EDX:EAX. Written on the integer registers so that a NaN never
   passes through the x87 unit, which would quieten a signalling one: a value below 0 loses
   its sign; zeros (-0.0 included), NaNs and positive values come back unchanged. */
#include "platform/asm_frame.h"
        .text
        ZU_ENTRY AbsReal8
        movl    4(%esp), %eax           /* low word */
        movl    8(%esp), %edx           /* high word: sign, exponent, high fraction */
        testl   %edx, %edx
        jns     9f                      /* sign clear */
        movl    %edx, %ecx
        andl    $0x7FFFFFFF, %ecx
        cmpl    $0x7FF00000, %ecx
        ja      9f                      /* a NaN */
        jb      1f
        testl   %eax, %eax
        jnz     9f                      /* a NaN with a fraction only in the low word */
        jmp     2f                      /* -infinity */
1:      orl     %eax, %ecx
        jz      9f                      /* -0.0 is not below 0 */
2:      andl    $0x7FFFFFFF, %edx
9:      ret     $8
        ZU_END AbsReal8

        ZU_STACK_NOTE

/* InitThis(p) and InitFast(a, b): standard call; they leave p in ECX, and a in ECX and b in
   EDX, for compiled code that goes on to call a native method with the this-call or the
   fast-call convention. Every other register but EAX and the flags is kept. */
#include "platform/asm_frame.h"
        .text
        ZU_ENTRY InitThis
        ZU_FRAME
        mov     8(%ebp), %ecx
        ZU_UNFRAME
        ret     $4
        ZU_END InitThis

        ZU_ENTRY InitFast
        ZU_FRAME
        mov     8(%ebp), %ecx
        mov     12(%ebp), %edx
        ZU_UNFRAME
        ret     $8
        ZU_END InitFast
        ZU_STACK_NOTE

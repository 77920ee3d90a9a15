/* zu_fault_stub: where a processor fault continues once the signal handler has returned.
   The handler pushed the faulting instruction's address, so the stub begins as a function
   called from there: unwinding from it (a BREAK out of the error block) passes through the
   faulting function. It saves every register, aligns the stack and raises the fault as a
   runtime error; it never returns to the faulting instruction. */
#include "platform/asm_frame.h"
        .text
        ZU_HIDDEN_ENTRY zu_fault_stub
        ZU_FRAME_CALLEE
        and     $-16, %esp
        call    zu_raise_fault
        /* zu_raise_fault ends the process when it returns; stop here if it ever did. */
        ud2
        ZU_END zu_fault_stub
        ZU_STACK_NOTE

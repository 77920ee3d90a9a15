/* SysGetAtomNameLen: standard call, one argument (the atom).
   Out: EAX = address of the name (or 0), ECX = its length; EDX holds the length too.
   Preserves EBX, ESI, EDI, EBP. The work is done by the hidden zu_atom_name_with_length,
   which returns the name in EAX and the length in EDX. */
#include "platform/asm_frame.h"
        .text
        ZU_ENTRY SysGetAtomNameLen
        ZU_FRAME
        sub     $8, %esp                 /* ESP 16-byte aligned at the call */
        mov     8(%ebp), %eax
        mov     %eax, (%esp)
        call    zu_atom_name_with_length
        mov     %edx, %ecx
        ZU_LEAVE
        ret     $4
        ZU_END SysGetAtomNameLen

        ZU_STACK_NOTE

/* SysGetAtomNameLen: standard call, one argument (the atom).
   Out: EAX = address of the name (or 0), ECX = its length; EDX holds the length too.
   Preserves EBX, ESI, EDI, EBP. The work is done by the hidden zu_atom_name_with_length,
   which returns the name in EAX and the length in EDX. */
        .text
        .globl  SysGetAtomNameLen
        .type   SysGetAtomNameLen, @function
SysGetAtomNameLen:
        .cfi_startproc
        push    %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        mov     %esp, %ebp
        .cfi_def_cfa_register %ebp
        sub     $8, %esp                 /* ESP 16-byte aligned at the call */
        mov     8(%ebp), %eax
        mov     %eax, (%esp)
        call    zu_atom_name_with_length
        mov     %edx, %ecx
        mov     %ebp, %esp
        pop     %ebp
        .cfi_def_cfa %esp, 4
        ret     $4
        .cfi_endproc
        .size   SysGetAtomNameLen, . - SysGetAtomNameLen

        .section .note.GNU-stack, "", @progbits

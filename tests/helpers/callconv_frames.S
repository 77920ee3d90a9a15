/* Callers and callees written as compiled code is: counted calls with hand-built frames, a
   compiled function and a method that declare themselves with _GAS/_PAS, and small
   drivers for the register-convention entry points. Results go to zutest_probe (layout in
   test_callconv.cpp). All of them restore ESP from EBP, whatever the callee popped. */

/* EBX = GOT, for @PLT calls into the runtime. */
.macro LOAD_GOT
        call    1f
1:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_+[.-1b], %ebx
.endm

.macro PROLOGUE
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ebx
        .cfi_offset %ebx, -12
        pushl   %esi
        .cfi_offset %esi, -16
        pushl   %edi
        .cfi_offset %edi, -20
.endm

.macro EPILOGUE
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
.endm

.macro FUNC name
        .globl  \name
        .hidden \name
        .type   \name, @function
\name:
.endm

        .text

/* uint64_t zutest_call3(fn, count, const USUAL three[3]): a counted call with three
   arguments and the given count word. */
FUNC zutest_call3
        PROLOGUE
        movl    16(%ebp), %esi
        andl    $-16, %esp
        subl    $4, %esp
        pushl   20(%esi)
        pushl   16(%esi)
        pushl   12(%esi)
        pushl   8(%esi)
        pushl   4(%esi)
        pushl   0(%esi)
        pushl   12(%ebp)
        call    *8(%ebp)
        EPILOGUE
        .size   zutest_call3, .-zutest_call3

/* uint64_t zutest_call_method(fn, count, self, const USUAL two[2]): the method frame by
   hand: count word, Self dword, two arguments. */
FUNC zutest_call_method
        PROLOGUE
        movl    20(%ebp), %esi
        andl    $-16, %esp
        subl    $8, %esp
        pushl   12(%esi)
        pushl   8(%esi)
        pushl   4(%esi)
        pushl   0(%esi)
        pushl   16(%ebp)
        pushl   12(%ebp)
        call    *8(%ebp)
        EPILOGUE
        .size   zutest_call_method, .-zutest_call_method

/* A compiled function that declares itself (symbols from zutest_fn_sym, zutest_mod_sym)
   and records what it sees of its own frame. Returns LONGINT 42 through _PAS. */
FUNC zutest_fn5
        PROLOGUE
        LOAD_GOT
        movl    zutest_fn_sym@GOTOFF(%ebx), %eax
        movl    zutest_mod_sym@GOTOFF(%ebx), %edx
        call    _GAS@PLT
        leal    zutest_probe@GOTOFF(%ebx), %esi
        call    PCount@PLT
        movl    %eax, 0(%esi)
        call    ArgCount@PLT
        movl    %eax, 4(%esi)
        pushl   $4
        call    _GetFParam@PLT
        movl    %eax, 8(%esi)
        movl    %edx, 12(%esi)
        pushl   $1
        call    _GetFParam@PLT
        movl    %eax, 16(%esi)
        movl    %edx, 20(%esi)
        pushl   $3
        call    _GetFParam@PLT
        movl    %eax, 24(%esi)
        movl    %edx, 28(%esi)
        pushl   $1                      /* ProcName(0): LONGINT 0, count word 1 */
        pushl   $0
        pushl   $1
        call    ProcName@PLT
        addl    $12, %esp
        movl    %eax, 32(%esi)
        movl    %edx, 36(%esi)
        pushl   $1                      /* ProcLine(1) */
        pushl   $1
        pushl   $1
        call    ProcLine@PLT
        addl    $12, %esp
        movl    %eax, 44(%esi)
        movl    %edx, 48(%esi)
        movl    $42, %eax
        movl    $1, %edx
        call    _PAS@PLT
        EPILOGUE
        .size   zutest_fn5, .-zutest_fn5

/* A method: as zutest_fn5, reading the method frame (Self, arguments after it). */
FUNC zutest_method
        PROLOGUE
        LOAD_GOT
        movl    zutest_fn_sym@GOTOFF(%ebx), %eax
        movl    zutest_mod_sym@GOTOFF(%ebx), %edx
        call    _GAS@PLT
        leal    zutest_probe@GOTOFF(%ebx), %esi
        call    PCount@PLT
        movl    %eax, 0(%esi)
        call    ArgCount@PLT
        movl    %eax, 4(%esi)
        pushl   $3
        call    _GetMParam@PLT
        movl    %eax, 8(%esi)
        movl    %edx, 12(%esi)
        pushl   $1
        call    _GetMParam@PLT
        movl    %eax, 16(%esi)
        movl    %edx, 20(%esi)
        pushl   $2
        call    _GetMParam@PLT
        movl    %eax, 24(%esi)
        movl    %edx, 28(%esi)
        pushl   $1
        pushl   $0
        pushl   $1
        call    ProcName@PLT
        addl    $12, %esp
        movl    %eax, 32(%esi)
        movl    %edx, 36(%esi)
        call    _GetSelf@PLT
        movl    %eax, 40(%esi)
        call    _GetSuperSymbol@PLT
        movl    %eax, 52(%esi)
        xorl    %eax, %eax
        xorl    %edx, %edx
        call    _PAS@PLT
        EPILOGUE
        .size   zutest_method, .-zutest_method

/* void zutest_with_activation(sym, module, void (*body)(void *), void *ctx): runs body
   inside an activation of its own. */
FUNC zutest_with_activation
        PROLOGUE
        LOAD_GOT
        movl    8(%ebp), %eax
        movl    12(%ebp), %edx
        call    _GAS@PLT
        andl    $-16, %esp
        subl    $12, %esp
        pushl   20(%ebp)
        call    *16(%ebp)
        call    _PAS@PLT
        EPILOGUE
        .size   zutest_with_activation, .-zutest_with_activation

/* void zutest_gas_regs(uint32_t out[12]): every register after _GAS (out[0..5]: EAX, EBX,
   ECX, EDX, ESI, EDI) and after _PAS (out[6..11]), each entered with known values. */
FUNC zutest_gas_regs
        PROLOGUE
        LOAD_GOT
        pushl   _GAS@GOT(%ebx)
        pushl   _PAS@GOT(%ebx)
        movl    $0x00001234, %eax
        movl    $0x11111111, %ebx
        movl    $0x22222222, %ecx
        movl    $0x00005678, %edx
        movl    $0x33333333, %esi
        movl    $0x44444444, %edi
        call    *4(%esp)
        pushl   %edi
        pushl   %esi
        pushl   %edx
        pushl   %ecx
        pushl   %ebx
        pushl   %eax
        movl    8(%ebp), %edi
        movl    %esp, %esi
        movl    $6, %ecx
        cld
        rep movsl
        addl    $24, %esp
        movl    $0xAAAA0001, %eax
        movl    $0x11111111, %ebx
        movl    $0x22222222, %ecx
        movl    $0xBBBB0002, %edx
        movl    $0x33333333, %esi
        movl    $0x44444444, %edi
        call    *(%esp)
        pushl   %edi
        pushl   %esi
        pushl   %edx
        pushl   %ecx
        pushl   %ebx
        pushl   %eax
        movl    8(%ebp), %edi
        addl    $24, %edi
        movl    %esp, %esi
        movl    $6, %ecx
        cld
        rep movsl
        EPILOGUE
        .size   zutest_gas_regs, .-zutest_gas_regs

/* uint64_t zutest_store(entry, eax, edx, target, uint32_t kept[4]): calls a store entry
   with EAX, EDX and EDI = target, ECX/EBX/ESI set to known values; kept receives ECX, EBX,
   ESI and EDI after the call. */
FUNC zutest_store
        PROLOGUE
        movl    $0x22222222, %ecx
        movl    $0x11111111, %ebx
        movl    $0x33333333, %esi
        movl    20(%ebp), %edi
        movl    12(%ebp), %eax
        movl    16(%ebp), %edx
        call    *8(%ebp)
        pushl   %eax
        movl    24(%ebp), %eax
        movl    %ecx, 0(%eax)
        movl    %ebx, 4(%eax)
        movl    %esi, 8(%eax)
        movl    %edi, 12(%eax)
        popl    %eax
        EPILOGUE
        .size   zutest_store, .-zutest_store

/* uint32_t zutest_stack87(k): _Stack87Pos with k values loaded on the x87 stack. */
FUNC zutest_stack87
        PROLOGUE
        LOAD_GOT
        movl    8(%ebp), %ecx
1:      testl   %ecx, %ecx
        jz      2f
        fld1
        decl    %ecx
        jmp     1b
2:      call    _Stack87Pos@PLT
        movl    8(%ebp), %ecx
3:      testl   %ecx, %ecx
        jz      4f
        fstp    %st(0)
        decl    %ecx
        jmp     3b
4:
        EPILOGUE
        .size   zutest_stack87, .-zutest_stack87

/* void zutest_addesp(n, uint32_t out[4]): n bytes below an argument n, then _AddESP.
   out[0] how far ESP ended from where it was before the n bytes (0 expected), out[1..3]
   EAX, ECX, EDX after the call (entered with 0x5A5A5A5A, n, 0x12345678). */
FUNC zutest_addesp
        PROLOGUE
        LOAD_GOT
        movl    %esp, %esi
        movl    8(%ebp), %ecx
        subl    %ecx, %esp
        pushl   %ecx
        movl    $0x5A5A5A5A, %eax
        movl    $0x12345678, %edx
        call    _AddESP@PLT
        movl    %esi, %edi
        subl    %esp, %edi
        movl    12(%ebp), %esi
        movl    %edi, 0(%esi)
        movl    %eax, 4(%esi)
        movl    %ecx, 8(%esi)
        movl    %edx, 12(%esi)
        EPILOGUE
        .size   zutest_addesp, .-zutest_addesp

/* uint32_t zutest_call_via(fn, int32_t *esp_moved): pushes fn, calls _Call, returns EAX
   as fn left it; *esp_moved is ESP after the call minus ESP before the push (0: _Call
   removed its argument). EAX enters as 0xC0DE. */
FUNC zutest_call_via
        PROLOGUE
        LOAD_GOT
        movl    %esp, %esi
        pushl   8(%ebp)
        movl    $0xC0DE, %eax
        call    _Call@PLT
        movl    %esp, %edi
        subl    %esi, %edi
        movl    12(%ebp), %ecx
        movl    %edi, (%ecx)
        EPILOGUE
        .size   zutest_call_via, .-zutest_call_via

/* uint64_t zutest_exec(count, first value, first type, const USUAL *arg): _Exec with two
   arguments, the first given as value and type, the second from arg. */
FUNC zutest_exec
        PROLOGUE
        LOAD_GOT
        movl    20(%ebp), %esi
        andl    $-16, %esp
        subl    $12, %esp
        pushl   4(%esi)
        pushl   0(%esi)
        pushl   16(%ebp)
        pushl   12(%ebp)
        pushl   8(%ebp)
        call    _Exec@PLT
        EPILOGUE
        .size   zutest_exec, .-zutest_exec

        .bss
        .p2align 4
        .globl  zutest_probe
        .hidden zutest_probe
zutest_probe:
        .zero   64
        .globl  zutest_fn_sym
        .hidden zutest_fn_sym
zutest_fn_sym:
        .zero   4
        .globl  zutest_mod_sym
        .hidden zutest_mod_sym
zutest_mod_sym:
        .zero   4

        .section .note.GNU-stack,"",@progbits

// The one way the runtime calls a function of the counted convention with a computed
// argument list: count word, then n USUALs by value, cdecl. The trampoline keeps ESP
// 16-byte aligned at the call and restores it from EBP afterwards, so a callee that pops
// part of its arguments does no harm; it carries full unwind information.
#pragma once

#include <zuleno/usual.h>

extern "C" __attribute__((visibility("hidden"))) uint64_t
zu_exec_call_counted(const void *fn, uint32_t count_word, const USUAL *args, uint32_t n);

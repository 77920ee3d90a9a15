// A message send with two arguments against a C++ virtual call through a table of function
// pointers (the floor). Every side calls a method that adds its two LONGINT arguments;
// each figure is the best of several timed rounds, in nanoseconds per call, with its ratio
// to the floor.
//
//   Send    the entry as compiled code calls it: arguments and count word pushed, the
//           method entered by a jump over the sender's frame
//   CSend   the C form: the same send through a fresh copy of the arguments
//   floor   obj->vtable[k](obj, a, b) with the table read through a volatile pointer
#include <zuleno/atoms.h>
#include <zuleno/objects.h>
#include <zuleno/runtime.h>

#include <chrono>
#include <cstdio>

extern "C" ZU_RESULT bench_compiled_send2(const void *fn, uint32_t obj, uint32_t sel, USUAL a,
                                          USUAL b);
// Pushes the four USUALs and the count word 4 as compiled code does, calls fn, and takes
// its stack back from its own frame (Send removes part of what was pushed).
asm(R"(
        .text
        .globl  bench_compiled_send2
        .type   bench_compiled_send2, @function
bench_compiled_send2:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        andl    $-16, %esp
        subl    $12, %esp
        pushl   32(%ebp)
        pushl   28(%ebp)
        pushl   24(%ebp)
        pushl   20(%ebp)
        pushl   $10
        pushl   16(%ebp)
        pushl   $6
        pushl   12(%ebp)
        pushl   $4
        call    *8(%ebp)
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   bench_compiled_send2, .-bench_compiled_send2
)");

namespace {

extern "C" ZU_RESULT ZU_CDECL add_method(uint32_t, uint32_t, USUAL a, USUAL b) {
  return ZuResult(a.value + b.value, ZU_T_LONGINT);
}

// The floor: an object whose first word points at a table of function pointers.
struct vobject;
using vmethod = ZU_RESULT (*)(vobject *self, USUAL a, USUAL b);
struct vobject {
  const vmethod *vtable;
};
__attribute__((noinline)) ZU_RESULT v_add(vobject *, USUAL a, USUAL b) {
  return ZuResult(a.value + b.value, ZU_T_LONGINT);
}
__attribute__((noinline)) ZU_RESULT v_other(vobject *, USUAL, USUAL) { return 0; }
const vmethod table[4] = {v_other, v_add, v_other, v_other};

template <class F>
double best_ns_per_call(uint32_t calls, F &&round) {
  double best = 1e30;
  for (int r = 0; r < 7; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    round();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    if (ns < best) best = ns;
  }
  return best;
}

}  // namespace

int main() {
  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } no_functions = {{0}, {0, 0}};
  if (RTInit(nullptr, 4, 0, &no_functions, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0)
    return 1;
  AtomInit();
  if (CreateAtomTable(1 << 20, 1 << 16) != 0) return 1;
  const uint32_t cls = SysAddAtom("POINT"), sel = SysAddAtom("ADD2");
  // A few more methods so that the table is not trivially small.
  static const char *const others[] = {"MOVE", "SHOW", "HIDE", "RESIZE", "NAME", "PARENT"};
  if (DeclareClass(cls, 0, 8, 0, nullptr, 0, 0) != 0) return 1;
  for (const char *n : others)
    DeclareMethod(cls, SysAddAtom(n), 0, reinterpret_cast<void *>(&add_method), 2);
  DeclareMethod(cls, sel, 0, reinterpret_cast<void *>(&add_method), 2);
  const USUAL made = ZuUsualOf(CCreateInstance(1, USUAL{cls, ZU_T_SYMBOL}));
  if (made.type != ZU_T_OBJECT) return 1;
  // The instance stays put: nothing below allocates.
  const uint32_t obj = made.value;

  constexpr uint32_t kCalls = 5000000;
  volatile uint32_t sink = 0;
  const USUAL a{1, ZU_T_LONGINT}, b{2, ZU_T_LONGINT};

  const double send = best_ns_per_call(kCalls, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCalls; ++i)
      s += static_cast<uint32_t>(bench_compiled_send2(reinterpret_cast<const void *>(&Send), obj, sel, a, b));
    sink = s;
  });
  const double csend = best_ns_per_call(kCalls, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCalls; ++i)
      s += static_cast<uint32_t>(CSend(4, USUAL{obj, ZU_T_OBJECT}, USUAL{sel, ZU_T_SYMBOL}, a, b));
    sink = s;
  });
  vobject vo{table};
  vobject *volatile vp = &vo;
  volatile uint32_t slot = 1;
  const double floor = best_ns_per_call(kCalls, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCalls; ++i) {
      vobject *o = vp;
      s += static_cast<uint32_t>(o->vtable[slot](o, a, b));
    }
    sink = s;
  });
  if (sink != 3u * kCalls) std::printf("(check: unexpected sum)\n");

  std::printf("message send with two arguments, best of 7 rounds of %u calls\n", kCalls);
  std::printf("  %-38s %7.2f ns  x%.2f\n", "Send (compiled-code call)", send, send / floor);
  std::printf("  %-38s %7.2f ns  x%.2f\n", "CSend", csend, csend / floor);
  std::printf("  %-38s %7.2f ns  x1.00 (floor)\n", "C++ call through a pointer table", floor);
  AtomExit();
  RTExit();
  return 0;
}

// Bodies of the object-model test methods and initialisers. A method gets the count word,
// Self and the arguments as cdecl parameters. When a send reuses the sender's frame the
// method is entered 8 bytes off the 16-byte alignment the C compiler assumes, so every
// method realigns its stack (force_align_arg_pointer) and reads its arguments as
// parameters, never through its frame pointer.
#include "helpers/objects_methods.h"

#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>

#include <cstdarg>
#include <cstring>

namespace zutest {
// METHOD_FRAME appends here before a method does its own work, so nested sends appear outermost
// first: WHO on a B leaves WHO_B, then WHO_A.
std::vector<call> calls;
int axits;
// NIL lets INIT answer Self; a value of any other type is answered in place of Self.
USUAL init_answer{0, ZU_T_NIL};
// Filled by the fixture's declare_classes; INIT, ASSIGN X and B's WHO send with these symbols, so
// they must be set before those methods run.
uint32_t sym_v1, sym_v4, sym_v2, sym_who, sym_a;
bool collect_in_initialiser;
std::vector<std::string> initialiser_order;
// Plain numbers, not roots: a collection leaves them as they were, so before and after can be
// compared to see whether the instance moved.
uint32_t self_before_collect, self_after_collect, self_at_exit;
uint32_t collections_after_collect, collections_at_exit;
}  // namespace zutest

namespace {

// The arguments as they were on entry. A later collection does not update these copies, so a
// method that allocates must not rely on an address held here afterwards.
struct frame_view {
  uint32_t count;
  uint32_t self;
  std::vector<USUAL> args;  // as many as the larger of passed and declared
  uint32_t passed() const { return ZU_COUNT_ARGS(count); }
  uint32_t declared() const { return ZU_COUNT_PARAMS(count); }
  // With 1 argument passed and 3 declared this is 3, so omitted parameters are read as well; with
  // 4 passed and 2 declared it is 4.
  uint32_t present() const { return passed() > declared() ? passed() : declared(); }
};

frame_view view(uint32_t count, uint32_t self, va_list ap) {
  frame_view f{count, self, {}};
  for (uint32_t i = 0; i < f.present(); ++i) f.args.push_back(va_arg(ap, USUAL));
  return f;
}

// Logs a copy and hands the view back, so that METHOD_FRAME can record the call and initialise f
// in one expression.
frame_view record(const char *name, frame_view f) {
  zutest::calls.push_back(zutest::call{name, f.count, f.self, f.args});
  return f;
}

ZU_RESULT longint(int32_t v) { return ZuResult(static_cast<uint32_t>(v), ZU_T_LONGINT); }

}  // namespace

#define ZT_METHOD __attribute__((force_align_arg_pointer))
// Expands only inside a variadic function whose last named parameter is self and which also has
// count in scope; it leaves f behind for the body.
#define METHOD_FRAME(name)             \
  va_list ap_;                         \
  va_start(ap_, self);                 \
  [[maybe_unused]] const frame_view f = record(name, view(count, self, ap_)); \
  va_end(ap_)

extern "C" {

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_hello(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("HELLO");
  return longint(1);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_sum(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("SUM");
  int32_t s = 0;
  // Arguments of other types are skipped, so 1, 2 and a NIL add up to 3.
  for (uint32_t i = 0; i < f.present(); ++i)
    if (f.args[i].type == ZU_T_LONGINT) s += static_cast<int32_t>(f.args[i].value);
  return longint(s);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_prot(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("PROT");
  return longint(11);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_priv(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("PRIV");
  return longint(22);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_who_a(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("WHO_A");
  return longint(100);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_who_b(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("WHO_B");
  USUAL super = ZuUsualOf(CSendClass(3, USUAL{f.self, ZU_T_OBJECT}, USUAL{zutest::sym_who, ZU_T_SYMBOL},
                                     USUAL{zutest::sym_a, ZU_T_SYMBOL}));
  // 300 when A's WHO answered its 100; a plain 200 shows that the super send gave no LONGINT.
  return longint(200 + static_cast<int32_t>(super.type == ZU_T_LONGINT ? super.value : 0));
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_self_send(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("SELF_SEND");
  int32_t removed = 0;
  USUAL args[2] = {USUAL{f.self, ZU_T_OBJECT}, f.present() ? f.args[0] : USUAL{0, ZU_T_NIL}};
  return zt_compiled_call(reinterpret_cast<const void *>(&_SendSelf), 2, args, 2, &removed);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_init(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("INIT");
  // Copies first: the stores below may allocate, and the frame is not a rooted area here.
  USUAL a1 = f.present() > 0 ? f.args[0] : USUAL{0, ZU_T_NIL};
  USUAL a2 = f.present() > 1 ? f.args[1] : USUAL{0, ZU_T_NIL};
  IVarPutSelf(f.self, zutest::sym_v1, a1);
  IVarPutSelf(f.self, zutest::sym_v4, a2);
  // Tested after both stores, so V1 and V4 are set even when the answer is replaced.
  if (zutest::init_answer.type != ZU_T_NIL) return ZuResult(zutest::init_answer.value, zutest::init_answer.type);
  return ZuResult(f.self, ZU_T_OBJECT);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_nomethod(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("NOMETHOD");
  return ZuResult(NoMethod(), ZU_T_SYMBOL);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_axit(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("AXIT");
  ++zutest::axits;
  return ZuResult(0, ZU_T_NIL);
}

// Registered for X, PX and HX alike, so all three are logged as ACCESS_X and answer 55.
ZT_METHOD ZU_RESULT ZU_CDECL zt_m_access_x(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("ACCESS_X");
  return longint(55);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_assign_x(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("ASSIGN_X");
  USUAL v = f.present() ? f.args[0] : USUAL{0, ZU_T_NIL};
  // The value lands in V2, while ACCESS X stays at 55: look at V2 to see what was assigned.
  return IVarPutSelf(f.self, zutest::sym_v2, v);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_access_args(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("ACCESS_ARGS");
  int32_t nils = 0;
  for (uint32_t i = 0; i < f.present(); ++i) nils += f.args[i].type == ZU_T_NIL;
  // Units count the NILs, tens the arguments passed: one LONGINT passed, with the second parameter
  // arriving as NIL, gives 1 + 10 = 11.
  return longint(nils + 10 * static_cast<int32_t>(f.passed()));
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_noivarget(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("NOIVARGET");
  return f.present() ? ZuResult(f.args[0].value, f.args[0].type) : ZuResult(0, ZU_T_NIL);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_noivarput(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("NOIVARPUT");
  return f.present() > 1 ? ZuResult(f.args[1].value, f.args[1].type) : ZuResult(0, ZU_T_NIL);
}

ZT_METHOD ZU_RESULT ZU_CDECL zt_m_collect(uint32_t count, uint32_t self, ...) {
  METHOD_FRAME("COLLECT");
  CollectForced();
  // f.self may be out of date after the collection, so the answer is a constant.
  return longint(1);
}

// Initialiser bodies: frame is the initialiser's EBP.
void zt_initialiser_a_body(uint32_t *frame) {
  zutest::initialiser_order.push_back("A");
  if (zutest::collect_in_initialiser) {
    // frame[0] is the saved EBP and frame[1] the return address; Self is at frame[3], the slot
    // read afresh after each step that may move the instance.
    zutest::self_before_collect = frame[3];
    CollectForced();
    zutest::self_after_collect = frame[3];
    zutest::collections_after_collect = CollectCount();
  }
  uint32_t s = Mem2String("init-a", 6);
  // The allocation may have moved the instance: read Self again from its slot.
  USUAL u{s, ZU_T_STRING};
  // Written straight into the instance, with no allocation between creating the string and storing
  // it, so s is still valid.
  memcpy(reinterpret_cast<uint8_t *>(frame[3]) + zutest::kOffV3, &u, sizeof u);
  if (zutest::collect_in_initialiser) {
    // Sampled again because Mem2String may itself have collected; the count tells whether it did.
    zutest::self_at_exit = frame[3];
    zutest::collections_at_exit = CollectCount();
  }
}

void zt_initialiser_b_body(uint32_t *frame) {
  zutest::initialiser_order.push_back("B");
  // A LONGINT needs no allocation, so Self cannot move before the store.
  USUAL u{7, ZU_T_LONGINT};
  memcpy(reinterpret_cast<uint8_t *>(frame[3]) + zutest::kOffBV, &u, sizeof u);
}

}  // extern "C"

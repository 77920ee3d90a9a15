// What RTExit keeps alive for the code it runs: the axits of the remaining objects are
// language code, so when they run the class system, the macro compiler, the p-code
// machine, the PRIVATE and PUBLIC variables and dynamic memory must still be up; the
// library exit procedures run after them, and RTExit answers the last one's result.
#include "helpers/runtime.h"

#include <string>
#include <vector>

using namespace zutest;

namespace {

std::vector<std::string> events;
const TestString var_name("SHUTDOWN_VAR");

uint32_t atom(const char *name) { return SysAddAtom(name); }

// An AXIT method: reads a memory variable directly and through a macro, and sends a
// message to its own object.
extern "C" __attribute__((force_align_arg_pointer)) ZU_RESULT ZU_CDECL
shutdown_axit(uint32_t, uint32_t self, ...) {
  static const TestString text("SHUTDOWN_VAR + '!'");
  const USUAL direct = ZuUsualOf(MemVarGet(var_name.value()));
  events.push_back("axit var " + (direct.type == ZU_T_STRING ? Str(direct.value) : "?"));
  const uint32_t code = MCompile(text.value());
  const USUAL macro = code ? ZuUsualOf(MExec(code)) : Nil();
  events.push_back("axit macro " + (macro.type == ZU_T_STRING ? Str(macro.value) : "?"));
  const USUAL name = ZuUsualOf(CSend(2, USUAL{self, ZU_T_OBJECT}, USUAL{atom("NAME"), ZU_T_SYMBOL}));
  events.push_back("axit send " + (name.type == ZU_T_STRING ? Str(name.value) : "?"));
  return ZuResult(0, ZU_T_NIL);
}

extern "C" __attribute__((force_align_arg_pointer)) ZU_RESULT ZU_CDECL
shutdown_name(uint32_t, uint32_t, ...) {
  return ZuResult(Psz2String("kept"), ZU_T_STRING);
}

int32_t ZU_STDCALL shutdown_library_exit() {
  events.push_back("library exit");
  return 7;
}

USUAL kept[1];

}  // namespace

TEST(Shutdown, AxitsRunWithTheLanguageUpAndBeforeTheLibraryExits) {
  ASSERT_EQ(0, RTInit(nullptr, 1, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0,
                      0));
  events.clear();
  const uint32_t cls = atom("SHUTDOWNCLASS");
  ASSERT_EQ(0, DeclareClass(cls, 0, 16, 0, nullptr, 0, 0));
  ASSERT_EQ(0, DeclareMethod(cls, atom("AXIT"), ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                             reinterpret_cast<void *>(&shutdown_axit), 0));
  ASSERT_EQ(0, DeclareMethod(cls, atom("NAME"), ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                             reinterpret_cast<void *>(&shutdown_name), 0));
  static const TestString value("down");
  MemVarPut(var_name.value(), value.usual());
  RegisterKid(kept, 1, 1);
  kept[0] = ZuUsualOf(CCreateInstance(1, USUAL{cls, ZU_T_SYMBOL}));
  ASSERT_EQ(ZU_T_OBJECT, kept[0].type);
  RegisterAxit(kept[0].value);
  ASSERT_TRUE(_RegisterWEP(shutdown_library_exit, reinterpret_cast<void *>(0x30)));

  EXPECT_EQ(7, RTExit());
  EXPECT_EQ((std::vector<std::string>{"axit var down", "axit macro down!", "axit send kept",
                                      "library exit"}),
            events);
}

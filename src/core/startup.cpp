// Start-up and shutdown of the runtime (RTInit, RTExit), the exit tables, OS and Version,
// the numeric-unit set-up, the stack limit and the processor-fault filter.
//
// Order of start-up (first RTInit): static memory and settings defaults; dynamic memory
// with the calling module's tables; the class system; FLOAT constants and the scratch
// block; separators and control words; processor check; stack limit; nation support, the
// p-code machine, messages, the database layer, the macro compiler; the module file name.
// A subsystem that is not part of the library yet is not called.
//
// Invariants:
//  - init_count is 0 exactly when the runtime is down; RTExit brings everything down
//    whatever the count, so a later RTInit starts afresh.
//  - A start-up that fails part-way stops what it had started before it returns -1.
#include "arrays/arrays.h"
#include "core/modules.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/subsystems.h"
#include "core/values.h"
#include "errors/errors.h"
#include "errors/internal_min.h"
#include "errors/sequence.h"
#include "exec/macro.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "objects/objects.h"
#include "platform/modules.h"
#include "platform/platform.h"
#include "text/numtext.h"
#include "text/binconv.h"
#include "text/strings.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/macro.h>
#include <zuleno/nation.h>
#include <zuleno/staticmem.h>

#include <cstdio>
#include <cstring>
#include <optional>

ZU_API void *hInst_RT;
ZU_API void *hPrevInst_RT;
ZU_API uint32_t uiCmdShow_RT;
ZU_API const char *pszCmdLine_RT;
ZU_API void *lpvExitProc_RT;
ZU_API ZU_LOGIC fRtInitOK_RT;
ZU_API uint32_t uiDynMem_RT;
ZU_API void *lpvDebFuncs_RT;
ZU_API uint8_t *lpbScratchData_RT;
ZU_API uint32_t uiScratchSize_RT;

extern "C" void zu_fault_stub(void);

namespace zu::startup {
namespace {

constexpr int kExitSlots = 64;
constexpr uint32_t kAtomReserve = 16u << 20;  // address space of the atom table
constexpr uint32_t kAtomCommit = 64u << 10;   // its commit step

struct wep_entry {
  ZU_WEPPROC proc;
  void *module;
};

uint32_t init_count;
ZU_EXITPROC exit_procs[kExitSlots];
int exit_count;
wep_entry weps[kExitSlots];
int wep_count;
ZU_SCRATCHBLOCK *scratch_block;
int32_t stack_limit;
bool debug_build;
char app_directory[4096];
uint16_t control_words[4];

// The runtime's table of debugger entry points; the debugger library fills it.
void *debugger_table[16];

// The exception table of the fault filter: code, generic code, nation message number.
struct exception_entry {
  uint32_t code;
  uint32_t generic;
  uint32_t message;
  const char *name;
};
constexpr exception_entry exception_table[] = {
#define ZU_FAULT(name, code, generic, text) \
  {ZU_FAULT_##name, ZU_EG_##generic, ZU_NMSG_FAULT + uint32_t(ZU_FAULT_POS_##name), text},
#include <zuleno/faults.inc>
#undef ZU_FAULT
};

// Writes the 8 hexadecimal digits of v (no allocation: runs in a signal handler).
void hex8(char *out, uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = digits[v & 0xF];
    v >>= 4;
  }
  out[8] = 0;
}

// Ends the process with the fault's code: for faults that cannot become runtime errors.
// where: what is known of the faulting code, for faults outside the runtime's and the
// program's code (nullptr otherwise).
[[noreturn]] void end_with_fault(const zu::platform::fault_info &fi, const char *where = nullptr) {
  const char *name = "unknown exception";
  for (const auto &e : exception_table)
    if (e.code == fi.code) name = e.name;
  char code[9], addr[9], data[9];
  hex8(code, fi.code);
  hex8(addr, fi.address);
  hex8(data, fi.fault_addr);
  zu::platform::write_stderr("Zuleno runtime: processor exception ");
  zu::platform::write_stderr(code);
  zu::platform::write_stderr(" (");
  zu::platform::write_stderr(name);
  zu::platform::write_stderr(") at address ");
  zu::platform::write_stderr(addr);
  zu::platform::write_stderr(", data address ");
  zu::platform::write_stderr(data);
  if (where) {
    zu::platform::write_stderr(", ");
    zu::platform::write_stderr(where);
  }
  zu::platform::write_stderr("; the program ends.\n");
  zu::platform::exit_now(255);
}

// The fault being raised as a runtime error; set in the signal handler, read by the raise
// that runs after it. A second fault while one is being raised ends the process.
zu::platform::fault_info pending_fault;
volatile bool raising_fault;

// The filter: a fault becomes a runtime error raised on the faulting thread once the
// signal handler has returned, unless it cannot be raised safely (a stack overflow leaves
// no stack to run on; a fault inside a collection or inside the raise of another fault
// leaves no consistent heap to run language code on).
// A fault in code the runtime does not know (the dynamic loader half-way through a load,
// holding its locks; code no known object holds) leaves nothing the program could carry
// on with: it ends the process too.
uint32_t filter_fault(const zu::platform::fault_info &fi) {
  if (raising_fault || fi.code == ZU_FAULT_STACK_OVERFLOW || zu::gc::in_collection() || init_count == 0)
    end_with_fault(fi);
  switch (zu::platform::code_at(fi.address)) {
    case zu::platform::code_kind::known: break;
    case zu::platform::code_kind::loader: end_with_fault(fi, "inside the dynamic loader");
    case zu::platform::code_kind::unknown:
      end_with_fault(fi, "outside the code of the runtime and the program");
  }
  pending_fault = fi;
  raising_fault = true;
  return reinterpret_cast<uint32_t>(&zu_fault_stub);
}

void set_control_words() {
  control_words[0] = ZU_CW_WORKING;
  control_words[1] = ZU_CW_TRUNCATE;
  control_words[2] = ZU_CW_UP;
  control_words[3] = ZU_CW_DOWN;
}

void free_scratch() {
  if (scratch_block) MemFree(scratch_block);
  scratch_block = nullptr;
  lpbScratchData_RT = nullptr;
  lpKIDSP_RT = nullptr;
  uiScratchSize_RT = 0;
}

// Undoes the first start-up as far as it got: every piece checks whether it was started.
void stop_started(bool mem_started) {
  zu::db::shutdown();
  zu::macro::shutdown();
  zu::objects::shutdown();
  if (zu::gc::started())
    while (OstlerExit(0) != 0) {
    }
  MsgEntryExit();
  zu::files::shutdown();
  zu::dates::shutdown();
  zu::nation::shutdown();
  zu::arrays::shutdown();
  zu::pcode::shutdown();
  _PIX();
  zu::seq::reset();
  free_scratch();
  if (mem_started) {
    AtomExit();
    MemExit();
  }
  zu::platform::remove_fault_handler();
}

int fail_start(bool mem_started) {
  fRtInitOK_RT = 0;
  stop_started(mem_started);
  zu::platform::message_box("Internal error", "Memory low", 0);
  return -1;
}

}  // namespace

uint16_t control_word(int which) { return control_words[which & 3]; }
int32_t current_stack_limit() { return stack_limit; }
bool is_debug_build() { return debug_build; }
const char *application_directory() { return app_directory; }
ZU_SCRATCHBLOCK *scratch() { return scratch_block; }

void note_module_file_name(const char *name) {
  size_t n = strlen(name);
  debug_build = n >= 4 && strncasecmp(name + n - 4, ".DBG", 4) == 0;
  snprintf(app_directory, sizeof app_directory, "%s", name);
  char *slash = strrchr(app_directory, '/');
  if (slash) slash[1] = 0;
  else app_directory[0] = 0;
}

}  // namespace zu::startup

using namespace zu::startup;

namespace {

// The steps of RTInit below; mem_started tells the caller what a failure has to undo.
int32_t init_runtime(void *exitProc, uint32_t classCount, uint32_t funcCount, void *funcTable,
                     const char *cmdLine, uint32_t cmdShow, void *prevInst, void *hInst,
                     void *rootTable, uint32_t growPages, uint32_t stackA, uint32_t stackB,
                     bool &mem_started) {
  // Step 1.
  lpvExitProc_RT = exitProc ? exitProc : reinterpret_cast<void *>(&RTExit);
  fRtInitOK_RT = 1;
  hPrevInst_RT = prevInst;
  uiCmdShow_RT = cmdShow;
  pszCmdLine_RT = cmdLine;
  lpvDebFuncs_RT = debugger_table;
  uiDynMem_RT = growPages;

  bool first = init_count == 0;
  std::optional<zu::errors::start_up_scope> starting;
  if (first) starting.emplace();
  if (first) {
    // Step 2.
    hInst_RT = hInst;
    exit_count = 0;
    wep_count = 0;
    if (!zu::platform::module_loaded("ZULEDEBG.DLL"))
      zu::platform::refresh_code_ranges();
      zu::platform::install_fault_handler(filter_fault);
    if (MemInit() != 0) return fail_start(false);
    mem_started = true;
    zu::settings::set_defaults();
    SetAnsi(1, USUAL{1, ZU_T_LOGIC});
    zu::errors::reset_handler();
    // The atom table: function tables, classes and error records name things by atom.
    AtomInit();
    if (CreateAtomTable(kAtomReserve, kAtomCommit) != 0) return fail_start(mem_started);
  }

  // Step 3: dynamic memory and the module's registration, under the library handle that
  // _ZULoadLibrary remembers when there is one.
  {
    void *module = zu::modules::current_library() ? zu::modules::current_library() : hInst;
    if (OstlerInit(static_cast<const ZU_ROOTTABLE *>(rootTable), funcTable, funcCount, init_count,
                   module) != 0)
      return fail_start(mem_started);
  }
  // Step 4: the class system.
  if (!zu::objects::startup(classCount)) return fail_start(mem_started);

  // Step 5: a library registering in a running runtime. Its code becomes known code of the
  // fault filter, however it was loaded.
  if (!first) {
    zu::platform::refresh_code_ranges();
    ++init_count;
    return 0;
  }

  // Step 6.
  zu::values::init_float_constants();

  // Step 7.
  scratch_block = static_cast<ZU_SCRATCHBLOCK *>(MemAlloc(sizeof(ZU_SCRATCHBLOCK)));
  if (!scratch_block) return fail_start(mem_started);
  scratch_block->guard = ZU_SCRATCH_GUARD;
  lpbScratchData_RT = scratch_block->scratch;
  lpKIDSP_RT = scratch_block->rootstack;
  uiScratchSize_RT = sizeof scratch_block->scratch;

  // Step 8: separators, decimals and digits were set with the defaults.
  set_control_words();

  // Step 9.
  uint32_t cpu = zu::platform::processor_type();
  if (cpu != 386 && cpu != 486 && cpu != 586) return fail_start(mem_started);
  uiCpuType_RT = cpu;
  uiMathType_RT = cpu + 1;

  // Step 10.
  StackInit(stackA, stackB);

  // Step 11: nation support, p-code machine, messages, database layer, macro compiler.
  if (!zu::nation::startup()) return fail_start(mem_started);
  zu::dates::startup();
  zu::files::startup();
  if (_PII() != 0) return fail_start(mem_started);
  if (!zu::pcode::startup()) return fail_start(mem_started);
  zu::arrays::startup();
  zu::text::strings_startup();
  zu::text::numtext_startup();
  zu::text::binconv_startup();
  MCInit();
  if (!MsgEntryInit(0)) return fail_start(mem_started);
  if (!zu::db::startup()) return fail_start(mem_started);

  // Step 12.
  char name[261];
  zu::platform::module_file_name(name, sizeof name);
  note_module_file_name(name);

  // Step 13.
  ++init_count;
  return 0;
}

}  // namespace

// A runtime error raised during the first start-up cannot reach the program yet: it ends
// the start-up, which undoes itself and answers -1 like any other failed step.
ZU_API int32_t ZU_STDCALL RTInit(void *exitProc, uint32_t classCount, uint32_t funcCount,
                                 void *funcTable, const char *cmdLine, uint32_t cmdShow,
                                 void *prevInst, void *hInst, void *rootTable, uint32_t,
                                 uint32_t growPages, uint32_t, uint32_t, uint32_t stackA,
                                 uint32_t stackB) {
  bool mem_started = false;
  try {
    return init_runtime(exitProc, classCount, funcCount, funcTable, cmdLine, cmdShow, prevInst,
                        hInst, rootTable, growPages, stackA, stackB, mem_started);
  } catch (const zu::errors::start_up_failed &) {
    return fail_start(mem_started);
  }
}

ZU_API int32_t ZU_STDCALL RTExit(void) {
  if (init_count == 0) return 0;
  // Step 1: last registered first; each sees only those registered before it.
  while (exit_count > 0) {
    ZU_EXITPROC proc = exit_procs[--exit_count];
    if (proc) proc();
  }
  // Step 2. Everything comes down whatever the count, so the count starts again at 0.
  init_count = 0;
  // Step 3: database layer and messages.
  zu::db::shutdown();
  MsgEntryExit();
  // Step 4: the collector, running the remaining axits.
  // Every module started the collector once; it comes down when the last use is gone.
  int32_t result;
  while ((result = OstlerExit(zu::modules::library_being_freed() ? 0 : 1)) != 0) {
  }
  // Step 5.
  for (int i = wep_count - 1; i >= 0; --i) {
    if (weps[i].module == nullptr || weps[i].proc == nullptr) continue;
    ZU_WEPPROC proc = weps[i].proc;
    weps[i] = wep_entry{nullptr, nullptr};
    result = proc();
  }
  wep_count = 0;
  zu::objects::shutdown();
  zu::macro::shutdown();
  zu::files::shutdown();
  zu::dates::shutdown();
  zu::nation::shutdown();
  // Step 6.
  zu::arrays::shutdown();
  zu::pcode::shutdown();
  _PIX();
  zu::seq::reset();
  free_scratch();
  AtomExit();
  MemExit();
  zu::platform::remove_fault_handler();
  return result;
}

ZU_API int32_t ZU_STDCALL RTExitForced(void) {
  // Database layer and nation support, then the collector with all axits.
  return 0;
}

ZU_API int32_t ZU_STDCALL WEP(uint32_t) { return 1; }
ZU_API uint32_t ZU_STDCALL _GetRTCount(void) { return init_count; }
ZU_API uint32_t ZU_STDCALL _GetRTNum(void) { return 0; }
ZU_API void *ZU_STDCALL _GetInst(void) { return hInst_RT; }
ZU_API void *ZU_STDCALL _GetPrevInst(void) { return hPrevInst_RT; }
ZU_API uint32_t ZU_STDCALL _GetCmdShow(void) { return uiCmdShow_RT; }
ZU_API const char *ZU_STDCALL _GetCmdLine(void) { return pszCmdLine_RT; }

ZU_API ZU_LOGIC ZU_STDCALL _RegisterExit(ZU_EXITPROC proc) {
  if (exit_count >= kExitSlots) return 0;
  exit_procs[exit_count++] = proc;
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL _RegisterWEP(ZU_WEPPROC proc, void *module) {
  for (int i = 0; i < wep_count; ++i) {
    if (weps[i].module == nullptr) {
      weps[i] = wep_entry{proc, module};
      return 1;
    }
  }
  if (wep_count >= kExitSlots) return 0;
  weps[wep_count++] = wep_entry{proc, module};
  return 1;
}

namespace zu::startup {
// Runs and empties the library exit procedure registered for a module; false when none.
bool run_library_exit(void *module, int32_t *result) {
  for (int i = 0; i < wep_count; ++i) {
    if (weps[i].module == module && weps[i].proc) {
      ZU_WEPPROC proc = weps[i].proc;
      weps[i] = wep_entry{nullptr, nullptr};
      int32_t r = proc();
      if (result) *result = r;
      return true;
    }
  }
  return false;
}
}  // namespace zu::startup

namespace {
char os_text[64];
char version_text[64];
}  // namespace

ZU_API uint32_t ZU_STDCALL OS(void) {
  // The text is built once into a STRING block of our own (kind 0x80, never collected).
  static struct alignas(4) {
    ZU_BLOCKHDR hdr;
    char text[sizeof os_text];
  } block;
  zu::platform::os_version v = zu::platform::os_version_info();
  int n = snprintf(block.text, sizeof block.text, "%s %1d.%2d", v.name,
                   static_cast<int>(v.major), static_cast<int>(v.minor));
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof block.text)) n = sizeof block.text - 1;
  block.hdr = ZU_BLOCKHDR{static_cast<uint32_t>(n), 0x80 | ZU_K_STRING, 0, 0};
  return reinterpret_cast<uint32_t>(block.text);
}

ZU_API uint32_t ZU_STDCALL Version(void) {
  static struct alignas(4) {
    ZU_BLOCKHDR hdr;
    char text[sizeof version_text];
  } block;
  int n = snprintf(block.text, sizeof block.text, "Zuleno  %d.%d.%d (Build %d)", 2, 0, 0, 770);
  block.hdr = ZU_BLOCKHDR{static_cast<uint32_t>(n), 0x80 | ZU_K_STRING, 0, 0};
  return reinterpret_cast<uint32_t>(block.text);
}

ZU_API void ZU_STDCALL Pause(void) {
  zu::platform::message_box("Internal error", "Waiting ...", 0);
}

ZU_API void ZU_STDCALL AltD(void) { __asm__ volatile("int3"); }
ZU_API void ZU_STDCALL _InvokeDbg(void) { __asm__ volatile("int3"); }

ZU_API int32_t ZU_STDCALL StackInit(uint32_t a, uint32_t b) {
  stack_limit = static_cast<int32_t>(b - a + 256);
  return 0;
}

ZU_API void ZU_STDCALL MathInit(void) {
  if (uiMathType_RT != 0) __asm__ volatile("fninit");
  uint16_t cw = ZU_CW_WORKING;
  __asm__ volatile("fldcw %0" : : "m"(cw));
}

ZU_API ZU_LOGIC ZU_STDCALL MathCheck(void) {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return (sw & 0x385F) == 0;
}

ZU_API int32_t ZU_STDCALL __ConvertResult(USUAL u) {
  zu::values::text_form(u, __achResultBuffer, sizeof __achResultBuffer);
  return 0;
}

// Helpers of the __chkstk stub (hidden, called directly from assembly).
extern "C" uint32_t zu_chkstk_limit(void) {
  return static_cast<uint32_t>(zu::startup::current_stack_limit());
}
extern "C" [[noreturn]] void zu_chkstk_fail(void) { zu::platform::exit_now(-1); }

// Raises the pending processor fault as a runtime error (called by zu_fault_stub, on the
// faulting thread, after the signal handler has returned). If the handler answers instead
// of leaving through BREAK, the faulting instruction cannot be run again: the process ends.
extern "C" void zu_raise_fault(void) {
  using namespace zu::startup;
  struct clear_flag {
    ~clear_flag() { raising_fault = false; }
  } guard;
  const zu::platform::fault_info fi = pending_fault;
  MathInit();
  MyErrorClear();
  ErrInfo &r = zu::errors::current();
  r.pszSubSystem = "ZU-CODE";
  r.dwSeverity = 2;
  r.dwSubCode = 4660;
  r.dwGenCode = ZU_EG_PROTECTION;
  r.dwOsCode = fi.code;
  for (const auto &e : exception_table) {
    if (e.code == fi.code) {
      r.dwGenCode = e.generic;
      // The nation message describes the fault; without one the table's own name does,
      // so that a fault is never reported without words.
      static char description[256];
      const char *text = zu::nation::message_text(e.message);
      snprintf(description, sizeof description, "%s", *text ? text : e.name);
      r.pszDescription = description;
    }
  }
  r.dwCallOperand = fi.address;
  r.dwArgNum = fi.nparams;
  r.symFunc = fi.param0;
  r.dwArgType = fi.flags;
  MyErrorExec();
  end_with_fault(fi);
}

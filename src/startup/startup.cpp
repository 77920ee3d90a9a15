// Start-up and shutdown of the runtime (RTInit, RTExit), OS and Version, the numeric-unit
// set-up and the processor-fault filter. The state they set (control words, stack limit,
// scratch block, application directory) and the exit tables are core's (runstate.cpp).
//
// Start-up and shutdown walk one table of steps (kSteps below): the first RTInit starts
// them forward, RTExit stops them backward, and a first start-up that fails part-way stops
// backward from the step that failed (that step included: each stop is safe after its own
// start failed half-way). A library's RTInit in a running runtime starts only the steps
// marked for every call (its module's registration and classes) and, should one fail,
// stops nothing of the running runtime.
//
// Invariants:
//  - init_count is 0 exactly when the runtime is down; RTExit brings everything down
//    whatever the count, so a later RTInit starts afresh.
//  - A start-up that fails part-way stops what it had started before it returns -1.
//  - Each step's stop runs after the stops of every step started after it; the one stop
//    out of that order has a row of its own (the collector's last stop, see kSteps).
#include "arrays/arrays.h"
#include "memory/modules.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/subsystems.h"
#include "base/values.h"
#include "errors/errors.h"
#include "errors/internal_min.h"
#include "errors/sequence.h"
#include "exec/callconv.h"
#include "exec/macro.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "memory/internal_exit.h"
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

constexpr uint32_t kAtomReserve = 16u << 20;  // address space of the atom table
constexpr uint32_t kAtomCommit = 64u << 10;   // its commit step

uint32_t init_count;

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

void free_scratch() {
  if (scratch()) MemFree(scratch());
  set_scratch(nullptr);
  lpbScratchData_RT = nullptr;
  lpKIDSP_RT = nullptr;
  uiScratchSize_RT = 0;
}

// What RTExit answers: the result of the last library exit procedure run, or of the
// collector's shutdown when none ran.
int32_t exit_result;

}  // namespace
}  // namespace zu::startup

using namespace zu::startup;

namespace {

// The arguments of RTInit that its steps use.
struct start_args {
  uint32_t class_count;
  uint32_t function_count;
  void *function_table;
  void *instance;
  void *root_table;
  uint32_t stack_a, stack_b;
};

// Why a stop runs: the undo of a failed first start-up, or RTExit.
enum class stop_reason { undo, exit };

// --- the steps ---------------------------------------------------------------------------

bool start_fault_filter(const start_args &) {
  if (!zu::platform::module_loaded("ZULEDEBG.DLL")) zu::platform::refresh_code_ranges();
  zu::platform::install_fault_handler(filter_fault);
  return true;
}
void stop_fault_filter(stop_reason) { zu::platform::remove_fault_handler(); }

bool start_static_memory(const start_args &) { return MemInit() == 0; }
void stop_static_memory(stop_reason) { MemExit(); }

bool start_settings(const start_args &) {
  zu::settings::set_defaults();
  SetAnsi(1, USUAL{1, ZU_T_LOGIC});
  zu::errors::reset_handler();
  // The collector's internal errors end through the error layer; handed over before dynamic
  // memory starts.
  zu::mem::set_internal_error(zu::errors::internal_error);
  return true;
}

// The atom table: function tables, classes and error records name things by atom.
bool start_atoms(const start_args &) {
  AtomInit();
  return CreateAtomTable(kAtomReserve, kAtomCommit) == 0;
}
void stop_atoms(stop_reason) { AtomExit(); }

// Dynamic memory and the module's registration, under the library handle that
// _ZULoadLibrary remembers when there is one.
bool start_dynamic_memory(const start_args &a) {
  void *module = zu::modules::current_library() ? zu::modules::current_library() : a.instance;
  return OstlerInit(static_cast<const ZU_ROOTTABLE *>(a.root_table), a.function_table,
                    a.function_count, init_count, module) == 0;
}
// Every module started the collector once; it comes down when the last use is gone. At
// exit the remaining objects receive their axits first, unless a library is being freed.
void stop_collector(stop_reason why) {
  if (!zu::gc::started()) return;
  const ZU_LOGIC axits = why == stop_reason::exit && !zu::modules::library_being_freed();
  while ((exit_result = OstlerExit(axits)) != 0) {
  }
}

bool start_classes(const start_args &a) { return zu::objects::startup(a.class_count); }
void stop_classes(stop_reason) { zu::objects::shutdown(); }

bool start_float_constants(const start_args &) {
  zu::values::init_float_constants();
  return true;
}

bool start_scratch(const start_args &) {
  auto *scratch_block = static_cast<ZU_SCRATCHBLOCK *>(MemAlloc(sizeof(ZU_SCRATCHBLOCK)));
  if (!scratch_block) return false;
  set_scratch(scratch_block);
  scratch_block->guard = ZU_SCRATCH_GUARD;
  lpbScratchData_RT = scratch_block->scratch;
  lpKIDSP_RT = scratch_block->rootstack;
  uiScratchSize_RT = sizeof scratch_block->scratch;
  return true;
}
void stop_scratch(stop_reason) { free_scratch(); }

// Separators, decimals and digits were set with the defaults.
bool start_control_words(const start_args &) {
  set_control_words();
  return true;
}

bool start_processor(const start_args &) {
  uint32_t cpu = zu::platform::processor_type();
  if (cpu != 386 && cpu != 486 && cpu != 586) return false;
  uiCpuType_RT = cpu;
  uiMathType_RT = cpu + 1;
  return true;
}

bool start_stack_limit(const start_args &a) {
  StackInit(a.stack_a, a.stack_b);
  return true;
}

bool start_nation(const start_args &) { return zu::nation::startup(); }
void stop_nation(stop_reason) { zu::nation::shutdown(); }

bool start_dates(const start_args &) {
  zu::dates::startup();
  return true;
}
void stop_dates(stop_reason) { zu::dates::shutdown(); }

bool start_files(const start_args &) {
  zu::files::startup();
  return true;
}
void stop_files(stop_reason) { zu::files::shutdown(); }

// The activation stack and the variable stacks; the labels of sequences go with them.
bool start_activations(const start_args &) {
  zu::seq::set_stack_ops({zu::exec::depth, zu::exec::record_at, zu::exec::pop_to,
                          zu::exec::eval_position, zu::exec::eval_reset});
  return _PII() == 0;
}
void stop_activations(stop_reason) {
  _PIX();
  zu::seq::reset();
}

bool start_pcode(const start_args &) { return zu::pcode::startup(); }
void stop_pcode(stop_reason) { zu::pcode::shutdown(); }

bool start_arrays(const start_args &) {
  zu::arrays::startup();
  return true;
}
void stop_arrays(stop_reason) { zu::arrays::shutdown(); }

bool start_text(const start_args &) {
  zu::text::strings_startup();
  zu::text::textform_startup();
  zu::text::numtext_startup();
  zu::text::binconv_startup();
  return true;
}

bool start_macro(const start_args &) {
  MCInit();
  return true;
}
// Also ends the PRIVATE and PUBLIC variables.
void stop_macro(stop_reason) { zu::macro::shutdown(); }

// The collector's last stop, then the library exit procedures, last registered first.
void stop_collector_and_libraries(stop_reason why) {
  stop_collector(why);
  run_library_exits(&exit_result);
}

bool start_messages(const start_args &) { return MsgEntryInit(0) != 0; }
void stop_messages(stop_reason) { MsgEntryExit(); }

// The database layer with its error record of 100 bytes.
bool start_database(const start_args &) { return zu::db::startup(); }
void stop_database(stop_reason) { zu::db::shutdown(); }

bool start_module_file_name(const start_args &) {
  char name[261];
  zu::platform::module_file_name(name, sizeof name);
  note_module_file_name(name);
  return true;
}

// One step: start brings it up (false when the start-up must fail); stop, where there is
// one, brings it down and is also safe after its own start failed half-way or never ran.
struct step {
  const char *name;
  bool (*start)(const start_args &);
  void (*stop)(stop_reason);
  bool every_call;  // also started by a library's RTInit in a running runtime
};

// The steps in the order of start-up; shutdown is the same list backward. Two rows stand
// where the order of the other steps cannot put them:
//  - "last collection": the collector starts early (everything allocates), but its last
//    stop runs the axits of the remaining objects, which are language code: it must run
//    while classes, the p-code machine, PRIVATE and PUBLIC variables and nation support
//    are still up, after the database layer and the messages have closed. This row has no
//    start; its stop also runs the library exit procedures. The "dynamic memory" row keeps
//    the same stop, which does nothing once the collector is down and stops it when a
//    failed start-up never reached the later row.
//  - "macro compiler" starts before the messages and the database layer, so that its stop
//    (which ends the PRIVATE and PUBLIC variables) comes after the last collection.
constexpr step kSteps[] = {
    {"fault filter", start_fault_filter, stop_fault_filter, false},
    {"static memory", start_static_memory, stop_static_memory, false},
    {"settings", start_settings, nullptr, false},
    {"atom table", start_atoms, stop_atoms, false},
    {"dynamic memory", start_dynamic_memory, stop_collector, true},
    {"classes", start_classes, stop_classes, true},
    {"FLOAT constants", start_float_constants, nullptr, false},
    {"scratch block", start_scratch, stop_scratch, false},
    {"control words", start_control_words, nullptr, false},
    {"processor", start_processor, nullptr, false},
    {"stack limit", start_stack_limit, nullptr, false},
    {"nation support", start_nation, stop_nation, false},
    {"dates", start_dates, stop_dates, false},
    {"files", start_files, stop_files, false},
    {"activation stacks", start_activations, stop_activations, false},
    {"p-code machine", start_pcode, stop_pcode, false},
    {"arrays", start_arrays, stop_arrays, false},
    {"text", start_text, nullptr, false},
    {"macro compiler", start_macro, stop_macro, false},
    {"last collection", nullptr, stop_collector_and_libraries, false},
    {"messages", start_messages, stop_messages, false},
    {"database layer", start_database, stop_database, false},
    {"module file name", start_module_file_name, nullptr, false},
};
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

// Stops the steps from `last` down to the first, backward.
void stop_from(int last, stop_reason why) {
  for (int i = last; i >= 0; --i)
    if (kSteps[i].stop) kSteps[i].stop(why);
}

// A failed start-up: the first one stops what it started, from the failing step down.
int fail_start(bool first, int failed) {
  fRtInitOK_RT = 0;
  if (first) stop_from(failed, stop_reason::undo);
  zu::platform::message_box("Internal error", "Memory low", 0);
  return -1;
}

// The steps of RTInit; `reached` tells the caller how far the walk got, for an undo.
int32_t init_runtime(void *exitProc, const char *cmdLine, uint32_t cmdShow, void *prevInst,
                     uint32_t growPages, const start_args &args, int &reached) {
  lpvExitProc_RT = exitProc ? exitProc : reinterpret_cast<void *>(&RTExit);
  fRtInitOK_RT = 1;
  hPrevInst_RT = prevInst;
  uiCmdShow_RT = cmdShow;
  pszCmdLine_RT = cmdLine;
  lpvDebFuncs_RT = debugger_table;
  uiDynMem_RT = growPages;

  const bool first = init_count == 0;
  std::optional<zu::errors::start_up_scope> starting;
  if (first) {
    starting.emplace();
    hInst_RT = args.instance;
    clear_exit_tables();
  }
  for (int i = 0; i < kStepCount; ++i) {
    if (!first && !kSteps[i].every_call) continue;
    reached = i;
    if (kSteps[i].start && !kSteps[i].start(args)) return fail_start(first, i);
  }
  // A library registering in a running runtime: its code becomes known code of the fault
  // filter, however it was loaded.
  if (!first) zu::platform::refresh_code_ranges();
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
  const start_args args{classCount, funcCount, funcTable, hInst, rootTable, stackA, stackB};
  const bool first = init_count == 0;
  int reached = -1;
  try {
    return init_runtime(exitProc, cmdLine, cmdShow, prevInst, growPages, args, reached);
  } catch (const zu::errors::start_up_failed &) {
    return fail_start(first, reached);
  }
}

ZU_API int32_t ZU_STDCALL RTExit(void) {
  if (init_count == 0) return 0;
  // The exit procedures, last registered first; each sees only those registered before it.
  run_exit_procedures();
  // Everything comes down whatever the count, so the count starts again at 0.
  init_count = 0;
  exit_result = 0;
  stop_from(kStepCount - 1, stop_reason::exit);
  return exit_result;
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
  ErrInfo &r = zu::errors::start_error(ZU_EG_PROTECTION, 0, nullptr);
  r.pszSubSystem = "ZU-CODE";
  r.dwSeverity = 2;
  r.dwSubCode = 4660;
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

// The state that start-up sets and every layer reads (core/startup.h): the control words,
// the stack limit with the helpers of the __chkstk stub, the scratch block, the debug-build
// flag and application directory, and the two exit tables (_RegisterExit, _RegisterWEP).
// RTInit and RTExit (src/startup/) fill and run them; the module registry runs a freed
// library's exit procedure.
//
// Invariants:
//  1. exit_count and wep_count lie in [0, kExitSlots]; entries below them are the
//     registered ones, a library entry with a null module is free for reuse.
//  2. A library exit procedure is emptied before it runs, so it runs at most once.
#include "core/startup.h"
#include "platform/platform.h"

#include <zuleno/runtime.h>

#include <cstdio>
#include <cstring>

namespace zu::startup {
namespace {

constexpr int kExitSlots = 64;

struct wep_entry {
  ZU_WEPPROC proc;
  void *module;
};

ZU_EXITPROC exit_procs[kExitSlots];
int exit_count;
wep_entry weps[kExitSlots];
int wep_count;
ZU_SCRATCHBLOCK *scratch_block;
int32_t stack_limit;
bool debug_build;
char app_directory[4096];
uint16_t control_words[4];

}  // namespace

uint16_t control_word(int which) { return control_words[which & 3]; }
void set_control_words() {
  control_words[0] = ZU_CW_WORKING;
  control_words[1] = ZU_CW_TRUNCATE;
  control_words[2] = ZU_CW_UP;
  control_words[3] = ZU_CW_DOWN;
}
int32_t current_stack_limit() { return stack_limit; }
bool is_debug_build() { return debug_build; }
const char *application_directory() { return app_directory; }
ZU_SCRATCHBLOCK *scratch() { return scratch_block; }
void set_scratch(ZU_SCRATCHBLOCK *block) { scratch_block = block; }

void note_module_file_name(const char *name) {
  size_t n = strlen(name);
  debug_build = n >= 4 && strncasecmp(name + n - 4, ".DBG", 4) == 0;
  snprintf(app_directory, sizeof app_directory, "%s", name);
  char *slash = strrchr(app_directory, '/');
  if (slash) slash[1] = 0;
  else app_directory[0] = 0;
}

void clear_exit_tables() {
  exit_count = 0;
  wep_count = 0;
}

void run_exit_procedures() {
  while (exit_count > 0) {
    ZU_EXITPROC proc = exit_procs[--exit_count];
    if (proc) proc();
  }
}

void run_library_exits(int32_t *result) {
  for (int i = wep_count - 1; i >= 0; --i) {
    if (weps[i].module == nullptr || weps[i].proc == nullptr) continue;
    ZU_WEPPROC proc = weps[i].proc;
    weps[i] = wep_entry{nullptr, nullptr};
    *result = proc();
  }
  wep_count = 0;
}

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

using namespace zu::startup;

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

ZU_API int32_t ZU_STDCALL StackInit(uint32_t a, uint32_t b) {
  stack_limit = static_cast<int32_t>(b - a + 256);
  return 0;
}

// Helpers of the __chkstk stub (hidden, called directly from assembly).
extern "C" uint32_t zu_chkstk_limit(void) { return static_cast<uint32_t>(stack_limit); }
extern "C" [[noreturn]] void zu_chkstk_fail(void) { zu::platform::exit_now(-1); }

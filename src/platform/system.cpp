// Processor and system information, address space, the process-wide critical section,
// module paths, the message box and the processor-fault handler.
//
// The fault handler runs on an alternate signal stack and calls only the registered
// fault function, which must not return: returning would run the faulting instruction
// again forever.
#include "platform/platform.h"
#include "platform/window.h"

#include <zuleno/faults.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#include <cpuid.h>

namespace zu::platform {

uint32_t page_size() {
  static const uint32_t size = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uint32_t processor_type() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 486;  // no CPUID: a 486 at best
  unsigned family = (eax >> 8) & 0xF;
  if (family == 0xF) family += (eax >> 20) & 0xFF;
  if (family >= 5) return 586;
  return family == 4 ? 486 : 386;
}

os_version os_version_info() {
  os_version v{"Linux", 0, 0};
  struct utsname u;
  if (uname(&u) == 0) {
    unsigned major = 0, minor = 0;
    if (sscanf(u.release, "%u.%u", &major, &minor) >= 1) {
      v.major = major;
      v.minor = minor;
    }
  }
  return v;
}

// --- address space ---------------------------------------------------------------------

void *reserve(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commit(void *addr, size_t bytes) {
  return mprotect(addr, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool decommit(void *addr, size_t bytes) {
  // A fresh anonymous mapping over the range gives the pages back and leaves the range
  // reserved and inaccessible.
  void *p = mmap(addr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                 -1, 0);
  return p != MAP_FAILED;
}

bool protect(void *addr, size_t bytes, bool readable, bool writable) {
  int prot = (readable ? PROT_READ : 0) | (writable ? PROT_WRITE : 0);
  return mprotect(addr, bytes, prot) == 0;
}

bool release(void *addr, size_t bytes) { return munmap(addr, bytes) == 0; }

// --- critical section ------------------------------------------------------------------

namespace {
pthread_mutex_t the_cs = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}
void cs_enter() { pthread_mutex_lock(&the_cs); }
void cs_leave() { pthread_mutex_unlock(&the_cs); }

// --- modules and paths -----------------------------------------------------------------

size_t module_file_name(char *buf, size_t size) {
  if (size == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n < 0) n = 0;
  buf[n] = 0;
  return static_cast<size_t>(n);
}

const char *runtime_directory() {
  static char dir[4096];
  if (dir[0] == 0) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&runtime_directory), &info) && info.dli_fname) {
      snprintf(dir, sizeof dir, "%s", info.dli_fname);
      char *slash = strrchr(dir, '/');
      if (slash) slash[1] = 0;
      else snprintf(dir, sizeof dir, "./");
    } else {
      snprintf(dir, sizeof dir, "./");
    }
  }
  return dir;
}

bool module_loaded(const char *name) {
  void *h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

// --- message box -----------------------------------------------------------------------

namespace {
// A box under a display, a prompt on a terminal, else a line on standard error.
int stderr_message_box(const char *title, const char *text, int defbutton) {
  return win::standard_box(title, text, defbutton);
}
message_box_fn current_box = stderr_message_box;
}  // namespace

int message_box(const char *title, const char *text, int defbutton) {
  return current_box(title, text, defbutton);
}

message_box_fn set_message_box(message_box_fn fn) {
  message_box_fn old = current_box;
  current_box = fn ? fn : stderr_message_box;
  return old;
}

// --- process ---------------------------------------------------------------------------

void write_stderr(const char *text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void exit_now(int code) { _exit(code); }

// --- processor faults ------------------------------------------------------------------

namespace {
fault_fn the_fault_fn = nullptr;
bool handlers_installed = false;
struct sigaction saved[4];
struct sigaction saved_trap;
const int fault_signals[4] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
alignas(16) char alt_stack[64 * 1024];

uint32_t code_of(int sig, const siginfo_t *si, const ucontext_t *uc) {
  switch (sig) {
    case SIGSEGV: {
      // A fault close below the stack pointer is a stack overflow.
      uint32_t esp = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_ESP]);
      uint32_t addr = reinterpret_cast<uint32_t>(si->si_addr);
      if (addr < esp + 4096 && esp - addr < 256 * 1024) return ZU_FAULT_STACK_OVERFLOW;
      return ZU_FAULT_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return si->si_code == BUS_ADRALN ? ZU_FAULT_DATATYPE_MISALIGNMENT : ZU_FAULT_IN_PAGE_ERROR;
    case SIGFPE:
      switch (si->si_code) {
        case FPE_INTDIV: return ZU_FAULT_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return ZU_FAULT_INT_OVERFLOW;
        case FPE_FLTDIV: return ZU_FAULT_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return ZU_FAULT_FLT_OVERFLOW;
        case FPE_FLTUND: return ZU_FAULT_FLT_UNDERFLOW;
        case FPE_FLTRES: return ZU_FAULT_FLT_INEXACT;
        case FPE_FLTINV: return ZU_FAULT_FLT_INVALID;
        case FPE_FLTSUB: return ZU_FAULT_ARRAY_BOUNDS;
        default: return ZU_FAULT_FLT_INVALID;
      }
    case SIGILL:
      return (si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG) ? ZU_FAULT_PRIV_INSTRUCTION
                                                                      : ZU_FAULT_ILLEGAL_INSTRUCTION;
  }
  return ZU_FAULT_NONCONTINUABLE;
}

// A breakpoint has already been stepped over when the signal arrives (the instruction
// pointer stands after the 0xCC byte): execution simply continues.
void on_breakpoint(int, siginfo_t *, void *) {}

void on_fault(int sig, siginfo_t *si, void *ctx) {
  const ucontext_t *uc = static_cast<const ucontext_t *>(ctx);
  fault_info fi{};
  fi.code = code_of(sig, si, uc);
  fi.flags = 0;
  fi.address = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
  fi.fault_addr = reinterpret_cast<uint32_t>(si->si_addr);
  if (sig == SIGSEGV) {
    fi.nparams = 2;
    // Bit 1 of the page-fault error code tells a write from a read.
    fi.param0 = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
  }
  uint32_t target = the_fault_fn ? the_fault_fn(fi) : 0;
  if (target == 0) {
    write_stderr("Zuleno runtime: unhandled processor fault\n");
    _exit(255);
  }
  // Continue at the target as if the faulting instruction had called it.
  ucontext_t *w = static_cast<ucontext_t *>(ctx);
  uint32_t esp = static_cast<uint32_t>(w->uc_mcontext.gregs[REG_ESP]) - 4;
  *reinterpret_cast<uint32_t *>(esp) = static_cast<uint32_t>(w->uc_mcontext.gregs[REG_EIP]);
  w->uc_mcontext.gregs[REG_ESP] = static_cast<greg_t>(esp);
  w->uc_mcontext.gregs[REG_EIP] = static_cast<greg_t>(target);
}
}  // namespace

void install_fault_handler(fault_fn fn) {
  the_fault_fn = fn;
  if (handlers_installed) return;
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(fault_signals[i], &sa, &saved[i]);
  struct sigaction tr{};
  tr.sa_sigaction = on_breakpoint;
  tr.sa_flags = SA_SIGINFO;
  sigemptyset(&tr.sa_mask);
  sigaction(SIGTRAP, &tr, &saved_trap);
  handlers_installed = true;
}

void remove_fault_handler() {
  if (!handlers_installed) return;
  for (int i = 0; i < 4; ++i) sigaction(fault_signals[i], &saved[i], nullptr);
  sigaction(SIGTRAP, &saved_trap, nullptr);
  handlers_installed = false;
  the_fault_fn = nullptr;
}

}  // namespace zu::platform

// POSIX threads for the runtime: held-back start, the suspend/resume handshake of the
// collector, the registry slot in thread-local storage and the end-of-thread notice.
//
// The handshake: the collector takes the next stop generation and sends SIG_SUSPEND to
// each thread; the handler notes the generation, posts the acknowledgement semaphore and
// waits in sigsuspend until that generation is resumed (SIG_RESUME wakes it). The
// collector waits for one acknowledgement per thread with a time-out; after a time-out
// nothing is resumed (a late answer could come after the resume and stop it for good).
//
// Invariants:
//  - The handler only touches atomics, errno and the semaphore (async-signal-safe).
//  - A thread's record (its handle) lives until the thread ends. The end notice runs on
//    the ending thread while it can still take signals, whether its start routine returns
//    or it calls pthread_exit; the record is freed right after it.
#include "platform/threads.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace zu::platform {

struct thread {
  pthread_t pt;
  uint32_t tid;
  thread_start_fn fn;
  void *arg;
  sem_t go;                       // posted by thread_start
  sem_t *ready;                   // posted once tid is known (creator's stack)
  std::atomic<bool> started{false};
  bool adopted;                   // a thread not made by thread_create
};

namespace {

std::atomic<thread_end_fn> end_hook{nullptr};
pthread_once_t once = PTHREAD_ONCE_INIT;

__attribute__((tls_model("initial-exec"))) thread_local thread *self_record;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t self_slot;

// A stop takes the next generation; the handler waits until that generation is resumed.
std::atomic<uint32_t> stop_generation{0}, resumed_generation{0};
sem_t ack_sem;
int sig_suspend, sig_resume;

// Runs the end notice when the start routine returns and also when pthread_exit unwinds
// through thread_main. It must run before the thread library marks the thread as exiting:
// from then on signals are blocked and pthread_kill no longer reaches it, so a thread
// still registered at that point would never acknowledge a stop.
struct end_notice {
  thread *t;
  ~end_notice() {
    thread_end_fn fn = end_hook.load();
    if (fn) fn();
    // The registry no longer names the thread: its record goes with it.
    self_record = nullptr;
    sem_destroy(&t->go);
    delete t;
  }
};

void suspend_handler(int) {
  int saved = errno;
  uint32_t gen = stop_generation.load(std::memory_order_acquire);
  sigset_t wait_mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &wait_mask);
  sigdelset(&wait_mask, sig_resume);
  sem_post(&ack_sem);
  while (static_cast<int32_t>(resumed_generation.load(std::memory_order_acquire) - gen) < 0)
    sigsuspend(&wait_mask);
  errno = saved;
}

void resume_handler(int) {}

void init_once() {
  sem_init(&ack_sem, 0, 0);
  sig_suspend = SIGRTMIN + 3;
  sig_resume = SIGRTMIN + 4;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = suspend_handler;
  sa.sa_flags = SA_RESTART;
  sigfillset(&sa.sa_mask);  // nothing interrupts the handler except the resume signal
  sigaction(sig_suspend, &sa, nullptr);
  sa.sa_handler = resume_handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig_resume, &sa, nullptr);
}

void ensure_init() { pthread_once(&once, init_once); }

void *thread_main(void *p) {
  thread *t = static_cast<thread *>(p);
  self_record = t;
  self_slot = 0;
  t->tid = current_thread_id();
  end_notice notice{t};
  sem_post(t->ready);  // the creator's semaphore: not touched after this
  while (sem_wait(&t->go) != 0 && errno == EINTR) {
  }
  uint32_t code = t->fn(t->arg);
  return reinterpret_cast<void *>(code);
}

bool wait_ack(const timespec &deadline) {
  for (;;) {
    if (sem_timedwait(&ack_sem, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

timespec deadline_after(int64_t ms) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t ns = static_cast<int64_t>(now.tv_nsec) + (ms % 1000) * 1000000LL;
  timespec d;
  d.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000 + ns / 1000000000LL);
  d.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return d;
}

constexpr int64_t kAckTimeoutMs = 20000;

}  // namespace

thread *thread_create(size_t stack_size, thread_start_fn fn, void *arg, uint32_t *tid) {
  ensure_init();
  thread *t = new (std::nothrow) thread;
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  t->adopted = false;
  t->tid = 0;
  sem_init(&t->go, 0, 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size) {
    if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN))
      stack_size = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stack_size);
  }
  // The identifier is known only once the thread runs; it publishes it before waiting.
  sem_t ready;
  sem_init(&ready, 0, 0);
  t->ready = &ready;
  int rc = pthread_create(&t->pt, &attr, thread_main, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    sem_destroy(&ready);
    sem_destroy(&t->go);
    delete t;
    return nullptr;
  }
  while (sem_wait(&ready) != 0 && errno == EINTR) {
  }
  sem_destroy(&ready);
  t->ready = nullptr;
  if (tid) *tid = t->tid;
  return t;
}

void thread_start(thread *t) {
  if (!t || t->started.exchange(true)) return;
  sem_post(&t->go);
}

bool thread_started(const thread *t) { return t && t->started.load(); }

thread *thread_self() { return self_record && !self_record->adopted ? self_record : nullptr; }

uint32_t thread_id(const thread *t) { return t ? t->tid : 0; }

uint32_t current_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

thread *current_thread_handle() {
  ensure_init();
  if (self_record) return self_record;
  thread *t = new thread;
  t->pt = pthread_self();
  t->tid = current_thread_id();
  t->fn = nullptr;
  t->arg = nullptr;
  t->adopted = true;
  t->ready = nullptr;
  t->started = true;
  self_record = t;
  return t;
}

[[noreturn]] void thread_exit(uint32_t code) {
  pthread_exit(reinterpret_cast<void *>(code));
}

void set_thread_end_hook(thread_end_fn fn) {
  ensure_init();
  end_hook.store(fn);
  // The adopted main thread is never noticed: it ends with the process.
}

bool stop_threads(thread *const *list, int n) {
  ensure_init();
  stop_generation.fetch_add(1, std::memory_order_acq_rel);
  int sent = 0;
  for (int i = 0; i < n; ++i) {
    if (pthread_kill(list[i]->pt, sig_suspend) == 0) ++sent;
  }
  timespec deadline = deadline_after(kAckTimeoutMs);
  for (int i = 0; i < sent; ++i)
    if (!wait_ack(deadline)) return false;
  return sent == n;
}

// No acknowledgement: a thread that has not left its handler yet when the next stop
// comes keeps the next suspend signal pending (the handler blocks it) and answers it as
// soon as it returns.
void resume_threads(thread *const *list, int n) {
  resumed_generation.store(stop_generation.load(std::memory_order_acquire), std::memory_order_release);
  for (int i = 0; i < n; ++i) pthread_kill(list[i]->pt, sig_resume);
}

uint32_t tls_slot() { return self_slot; }
void tls_set_slot(uint32_t v) { self_slot = v; }

uint32_t atomic_inc(volatile uint32_t *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
uint32_t atomic_dec(volatile uint32_t *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }

memory_status memory_info() {
  memory_status m{};
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    m.total_phys = si.totalram * unit;
    m.avail_phys = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
    m.total_swap = si.totalswap * unit;
    m.avail_swap = si.freeswap * unit;
    if (m.total_phys)
      m.load = static_cast<uint32_t>((m.total_phys - m.avail_phys) * 100 / m.total_phys);
  }
  return m;
}

uint32_t stack_space_below(const void *addr) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void *base = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  uintptr_t lo = reinterpret_cast<uintptr_t>(base), a = reinterpret_cast<uintptr_t>(addr);
  return a > lo && a <= lo + size ? static_cast<uint32_t>(a - lo) : 0;
}

}  // namespace zu::platform

// The SIGINT handler of the interrupt key (see interrupt.h).
#include "platform/interrupt.h"

#include <csignal>
#include <cstring>

namespace zu::platform {

volatile int interrupt_pending;

namespace {
bool installed;
struct sigaction previous;

void on_interrupt(int) { interrupt_pending = 1; }
}  // namespace

bool interrupt_handling(bool on) {
  if (on == installed) return true;
  if (on) {
    // A process started with the key ignored (a background job, nohup) keeps ignoring it.
    struct sigaction now;
    if (sigaction(SIGINT, nullptr, &now) != 0) return false;
    if (now.sa_handler == SIG_IGN) return true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART (invariant 2)
    if (sigaction(SIGINT, &sa, &previous) != 0) return false;
  } else {
    if (sigaction(SIGINT, &previous, nullptr) != 0) return false;
  }
  installed = on;
  return true;
}

bool take_interrupt_request() {
  const bool was = interrupt_pending != 0;
  interrupt_pending = 0;
  return was;
}

}  // namespace zu::platform

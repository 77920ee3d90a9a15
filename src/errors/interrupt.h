// Stopping running code at the interrupt key's request.
//
// check_interrupt is the safe point: the p-code machine calls it when it starts a run and
// on every backward jump, the array walks and the sort once per element or comparison
// round, the file reads after a read returns. When a request is pending and a recovery
// label exists, the code is left with a BREAK to the innermost label whose value is the
// LONGINT ZU_BREAK_INTERRUPT; the request stays pending until the host takes it
// (_InterruptTaken), so that a sequence of the program that catches the BREAK is left
// again at its next safe point and the stop reaches the host's own label. Without a label
// nothing happens.
#pragma once

#include "platform/interrupt.h"

namespace zu::errors {

[[gnu::noinline, gnu::cold]] void take_interrupt();

// One load and one branch while nothing is pending.
inline void check_interrupt() {
  if (__builtin_expect(zu::platform::interrupt_pending != 0, 0)) take_interrupt();
}

}  // namespace zu::errors

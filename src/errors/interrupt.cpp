// The interrupt key: the BREAK at a safe point and the host's entry points (interrupt.h).
#include "errors/interrupt.h"

#include "errors/sequence.h"

#include <zuleno/sequence.h>

namespace zu::errors {

void take_interrupt() {
  if (!zu::seq::label_depth()) return;
  const uint32_t here = reinterpret_cast<uint32_t>(__builtin_frame_address(0));
  zu::seq::label_jump(USUAL{ZU_BREAK_INTERRUPT, ZU_T_LONGINT}, here);
}

}  // namespace zu::errors

ZU_API uint32_t ZU_STDCALL _InterruptHandling(uint32_t on) {
  return zu::platform::interrupt_handling(on != 0) ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL _InterruptTaken(void) {
  return zu::platform::take_interrupt_request() ? 1 : 0;
}

// The current-frame cell: the frame of the compiled caller of the entry point that is
// running. Entry points that can raise an error store it first; the error path, the
// activation push and the protection of arrays by the caller's frame read it. There is one
// cell for the process: language code runs on one thread at a time.
#pragma once

namespace zu::base {

void *current_frame();
void set_current_frame(void *frame);

}  // namespace zu::base

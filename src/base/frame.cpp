// The current-frame cell (see frame.h).
#include "base/frame.h"

namespace zu::base {
namespace {
void *frame_cell;
}  // namespace

void *current_frame() { return frame_cell; }
void set_current_frame(void *frame) { frame_cell = frame; }

}  // namespace zu::base

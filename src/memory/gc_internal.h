// What the collector (ostler.cpp) and the root tables (roots.cpp) share: the root walk,
// the axit table and the notification lists. Not for other subsystems.
#pragma once

#include "memory/dynmem.h"

namespace zu::gc {

// Visits the slots of the instance block obj: the areas its class's root descriptor gives
// under layout (on_usual for USUAL areas, on_pointer for pointer areas; an area that does
// not fit the block is skipped), or, without a descriptor, every 8-byte slot after the two
// header words as a USUAL.
template <typename Usual, typename Pointer>
void for_each_instance_slot(uint32_t obj, instance_layout layout, Usual on_usual,
                            Pointer on_pointer) {
  const uint32_t len = header(obj)->length;
  const uint32_t desc = reinterpret_cast<const uint32_t *>(obj)[1];
  instance_roots r;
  if (layout && desc && layout(desc, &r)) {
    for (uint32_t i = 0; i < r.count; ++i) {
      const uint32_t off = r.areas[i].area, n = r.areas[i].count & ZU_ROOT_COUNT_MASK;
      const bool usuals = r.areas[i].count & ZU_ROOT_USUAL;
      const uint32_t width = usuals ? 8 : 4;
      if (off > len || n > (len - off) / width) continue;
      for (uint32_t k = 0; k < n; ++k) {
        if (usuals) on_usual(reinterpret_cast<USUAL *>(obj + off + k * 8));
        else on_pointer(reinterpret_cast<uint32_t *>(obj + off + k * 4));
      }
    }
    return;
  }
  for (uint32_t off = 8; off + 8 <= len; off += 8) on_usual(reinterpret_cast<USUAL *>(obj + off));
}

}  // namespace zu::gc

namespace zu::roots {

// Which descriptors a walk visits. A real collection walks the strong areas first and the
// weak ones after all of them; diagnostic walks leave weak areas out.
enum class walk_mode { strong, weak, diagnostic };

struct walk_ops {
  void (*usual)(USUAL *slot, void *ctx);
  void (*pointer)(uint32_t *slot, void *ctx);
  void *ctx;
  // Set by the walk: 1 while registered areas are walked, else 0 (for the dump).
  int in_registered;
  // Leaves out the last step, the live old-space arrays and objects (the dump records only
  // what roots refer to).
  bool skip_old_space = false;
};

// Steps 2 to 5 of the root walk, in their order, then every live old-space array and
// object (they hold their dynamic values as long as they live). The current phase symbol
// is kept for error reports.
void walk(walk_ops &ops, walk_mode mode);
uint32_t phase_sym();
const char *phase_name();

// The axit table. Entries are object payloads; bit 0 tags an object found unreachable by
// the collection now running (its axit is due).
uint32_t axit_count();
uint32_t *axit_entries();
void set_axit_count(uint32_t n);
// Runs the axits of every tagged entry, last to first, and drops those entries.
void run_axit_phase();

void notify_start();
void notify_end();

// Frees the tables at the final stop of dynamic memory.
void reset();

}  // namespace zu::roots

namespace zu::gc {
// The collector's state seen by the roots and diagnostics.
uint32_t committed_steps();
uint32_t used_bytes();
uint32_t reserve_bytes();
void collect_request();
void set_axit_phase_flag(bool on);
// True when p lies inside the active semispace's reservation (strictly above its base).
bool in_active_reservation(uint32_t p);
}  // namespace zu::gc

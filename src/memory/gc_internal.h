// What the collector (ostler.cpp) and the root tables (roots.cpp) share: the root walk,
// the axit table and the notification lists. Not for other subsystems.
#pragma once

#include "memory/dynmem.h"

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

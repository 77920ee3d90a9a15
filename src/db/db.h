// Internal interface of the database layer: the work-area tables and the selection state,
// the base operation table, calls through an area's slots, error posting, the settings
// tables and the field-access registration, shared by the files of src/db/.
//
// Order of calls: ZUDBInit (from start-up) empties the tables; areas are built by
// create_area (drivers.cpp) and pass through New, Open or Create, use, Close and Release;
// free_area gives back their memory; ZUDBExit closes every area and releases the drivers.
//
// Invariants (check() asserts them in debug builds):
//  1. Slot 0 of `open` is the area of slot `current` (or null) and slot 0 of `aliases` its
//     alias; every non-null open[n] (n from 1 to 1023) has uiArea == n.
//  2. Every live area record has its USUAL slots (result and compiled block, the scope's
//     FOR, WHILE and RECORD values, the filter block) registered with the collector for as
//     long as the record exists; every relation record its block likewise. So a collection
//     between two operations finds them, whatever their dynamic type.
//  3. The registered field list (fields.cpp) is the field-symbol list of open[0], or none
//     when open[0] is null; the field positions on symbols are those of that list.
//  4. The temporary-select stack depth never exceeds kTempDepth.
#pragma once

#include "errors/errors.h"

#include <zuleno/rdd.h>

#include <cstdint>

namespace zu::db {

constexpr uint32_t kMaxArea = 1023;       // last usable area number
constexpr uint32_t kNoArea = 1024;        // "no such area"
constexpr uint32_t kTempDepth = 1024;     // temporary-select stack entries
constexpr uint32_t kBaseAreaSize = ZU_RDD_AREA_SIZE;

// --- work-area tables (select.cpp) ------------------------------------------------------
extern ZU_AREA *open[kNoArea];    // alpaOpen: slot 0 the current area
extern uint32_t aliases[kNoArea]; // alias symbols: slot 0 the current alias
extern uint32_t current;          // current area number, 0 to 1023
extern bool started;

void reset_tables();
// Makes n (1 to 1023) current with its area and alias and registers its field symbols.
void make_current(uint32_t n);
// The first empty slot from 1, kNoArea when there is none.
uint32_t first_free();
// The area number of an alias symbol: an open area that carries it, else A to J as 1 to
// 10, else kNoArea.
uint32_t resolve_alias(uint32_t sym);
void check();

// --- base operations (dbarea.cpp) --------------------------------------------------------
// The base table: slot k holds dbaNAME of slot k; word 91 (the exit entry) is 0.
extern const ZU_RDDFUNC base_table[ZU_RDD_TABLE_WORDS];
extern const char *const op_names[ZU_RDD_OPERATIONS];

// Calls of an area's own slots, one function per operation: call::GoTop(area).
namespace call {
#define ZU_RDD_OP(slot, name, params, args) \
  inline int32_t name params { return ZU_RDD_SELF(area, name) args; }
#include <zuleno/rddops.inc>
#undef ZU_RDD_OP
}  // namespace call

// Registers (and unregisters) the USUAL slots of an area record with the collector.
void root_area(ZU_AREA *a);
void unroot_area(ZU_AREA *a);

// --- errors ----------------------------------------------------------------------------
// Records are built and posted by the errors subsystem's helpers (record, post).
using zu::errors::post;
using zu::errors::record;
// The driver name of an area into a static buffer ("???DRIVER" when its SysName fails).
const char *driver_name(ZU_AREA *a);
// A symbol by name (the functions named in error records that are not predefined).
uint32_t sym_of(const char *name);

// --- areas and drivers (drivers.cpp) -----------------------------------------------------
// Closes and releases the current area and frees its memory; true when both went well.
bool close_current();
// The USUAL of a database setting (101 to 299), or nullptr.
USUAL *setting(uint32_t code);
// The registry-backed switches go through this store: the runtime's settings store unless
// another is set (nullptr sets it back); get answers false when the value is absent.
struct settings_store {
  bool (*get)(const char *name, uint32_t *value);
  bool (*put)(const char *name, uint32_t value);
};
void set_settings_store(const settings_store *store);
const settings_store *store();

// --- field access (fields.cpp) ------------------------------------------------------------
// Registers the field symbols of the current area (none when the slot is empty).
void register_current();
// The p-code instructions and the dynamic-variable hooks of field access.
void fields_startup();
void fields_shutdown();
// The database instructions of the p-code machine (db_pcode.cpp).
void commands_startup();

// Start-up and shutdown through RTInit / RTExit.
bool startup();
void shutdown();

}  // namespace zu::db

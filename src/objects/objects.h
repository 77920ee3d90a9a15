// Internal interface of the object model: the class table and its lookups for the send
// and instance-variable code, start-up and shutdown, the removal of a module's classes,
// and the sends other subsystems make (operators on objects, axits, EVAL of an object).
//
// Invariants:
//  - Every descriptor reachable from the class table is a class_record allocated in the
//    class system's static memory group; its method table has 127 buckets, its ivar table
//    ivarBuckets buckets, and every entry in them is allocated in the same group.
//  - A descriptor's method and ivar tables hold the inherited entries as copies; lookups
//    never walk the superclass chain.
//  - The system object is a registered root for as long as the class system is up.
#pragma once

#include <zuleno/atoms.h>
#include <zuleno/objects.h>

#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::objects {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// Generic codes of the object model's own errors.
enum : uint32_t { kErrNoMethod = 13, kErrNoIVar = 16, kErrNullObject = 19, kErrWrongClass = 28 };

// --- start-up and shutdown -------------------------------------------------------------
// RTInit step 4: the first call opens the memory group, sizes the class table from the
// announced number of classes, registers the system object as a root and installs the
// hooks of the collector and the calling support; a later call adds its number to the
// class count. False when memory is refused.
bool startup(uint32_t class_count);
// RTExit, after the collector's shutdown (its axits still send) and before static memory
// stops: forgets every class and removes the hooks.
void shutdown();
bool started();

// Removes every class declared by the module (its descriptor's module word equals base or
// handle), with the subclasses other modules derived from them. Called by the module
// registry after the module's axits have run.
void remove_module_classes(uint32_t base, uint32_t handle);

// --- lookups ----------------------------------------------------------------------------
ClassDesc *find_class(uint32_t sym);
// The class of an instance when its descriptor is one of the table's; nullptr otherwise.
ClassDesc *class_of(uint32_t obj);
MethodEntry *find_method(const ClassDesc *cls, uint32_t sym);
IVarEntry *find_ivar(const ClassDesc *cls, uint32_t sym);
bool inherits(const ClassDesc *cls, uint32_t sym);
// The system object's slot (NIL when unset).
USUAL &system_object();

// The last-lookup state.
struct last_lookup {
  uint32_t symbol;     // __LastMethod
  uint32_t missing;    // NoMethod
  const void *entry;   // __LastMethodPtr
};
// The assembly fast path of Send stores into it by this name.
extern last_lookup last __asm__("zu_objects_last");

// --- sends from the runtime ------------------------------------------------------------
// Sends selector to receiver with n arguments (reach of Send: level 0 only).
ZU_RESULT send(USUAL receiver, uint32_t selector, const USUAL *args, uint32_t n);
// Calls a method entry with a method frame: Self, then n arguments, NIL-padded up to the
// declared count; count word (declared << 16) | passed.
ZU_RESULT call_method(const void *entry, uint32_t declared, uint32_t self, const USUAL *args,
                      uint32_t passed);

// Arrays as receivers: the whole counted call (count word, receiver, selector, arguments)
// goes to ASend. Until the array subsystem installs it, an ARRAY receiver is treated like
// any other value that is not an object.
using asend_hook = ZU_RESULT (*)(uint32_t count_word, const USUAL *args, uint32_t n);
asend_hook set_asend_hook(asend_hook fn);
asend_hook current_asend_hook();

// --- errors -----------------------------------------------------------------------------
// Raises a numbered error of the object model with substitution allowed; the description
// must outlive the handler (an atom's name, a constant or the description buffer).
ZU_RESULT raise(uint32_t gen_code, uint32_t func_sym, const char *operation,
                const char *description);
// The wrong-class error of CheckInstanceOf (code 28).
ZU_RESULT raise_wrong_class(uint32_t required_sym, uint32_t obj);
// An argument error for a counted call whose count word does not cover its fixed
// arguments.
ZU_RESULT raise_short_count(uint32_t func_sym, const char *operation, uint32_t needed);
const char *symbol_text(uint32_t sym);

// --- instance variables (ivars.cpp) -------------------------------------------------------
enum class ivar_mode { outside, self, super };
ZU_RESULT ivar_get(uint32_t obj, uint32_t sym, ivar_mode mode, uint32_t class_sym,
                   const USUAL *extra, uint32_t n_extra);
ZU_RESULT ivar_put(uint32_t obj, uint32_t sym, USUAL value, ivar_mode mode, uint32_t class_sym,
                   const USUAL *extra, uint32_t n_extra);

}  // namespace zu::objects

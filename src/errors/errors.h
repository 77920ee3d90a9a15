// Internal view of the error subsystem: the current error record, the handler state and
// the helpers raisers share.
#pragma once

#include <zuleno/errors.h>
#include "symbols/atom_numbers.h"

namespace zu::errors {

// The process-wide current error record.
ErrInfo &current();

// Handler state back to its start-up form (error block NIL, no generator, counters 0).
void reset_handler();

// Converts a handler's answer to a type (the generic converter of the arithmetic layer,
// installed when that layer starts). Without one, the answer is returned unchanged.
using converter = ZU_RESULT (*)(USUAL value, uint32_t target);
converter set_converter(converter fn);
ZU_RESULT convert(USUAL value, uint32_t target);

// The counters that ErrorCount and ErrorLevel set: a LONGINT or FLOAT from 0 to 65535
// becomes the new value of *cell; a number outside that range raises the numeric overflow
// error naming sym (frame: the setter's own) and leaves the cell. Returns false, with the
// cell unchanged, when the value is not a number.
bool set_counter(USUAL value, uint32_t *cell, uint32_t sym, void *frame);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::errors

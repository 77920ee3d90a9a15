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

// --- building a record, for the subsystems that post or raise their own errors -------------
// A record naming its subsystem (null: none), general code, subcode and severity; every
// other field zero. The caller adds what is particular to the error.
ErrInfo record(const char *subsystem, uint32_t gen, uint32_t sub, uint32_t severity);
// Posts the record (PutError) and answers -1, the failure answer of the posting operations.
int32_t post(const ErrInfo &e);
// Posts the record and raises it at once (PutError, then _eError); answers the handler's
// answer code.
int32_t post_and_raise(const ErrInfo &e);
// The current record cleared (MyErrorClear: subsystem "BASE") with the general code, the
// function's symbol (0: none) and the operation (null: none), for a raiser that adds its
// particular fields there and then calls MyErrorExec.
ErrInfo &start_error(uint32_t gen, uint32_t sym, const char *operation);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::errors

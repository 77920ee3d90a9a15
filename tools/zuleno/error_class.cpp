// error_class.cpp: the class of the error objects that the host's generator hands to error
// blocks.
//
// The host declares the class ERROR once at start-up, with one exported USUAL variable for
// each field of the error record that a program reads (e:genCode, e:description, e:args,
// ...). For every error the generator first holds the argument list (hold_error_args), then
// builds an instance from its copy of the record (new_error_object). A block of the
// program's own reads the fields with the ordinary instance-variable access; the host's
// own block does not need them and reports from its copy.
//
// Invariants:
//  1. Every dynamic value made here sits in a rooted slot (held) from its allocation until
//     it is stored in the instance; the instance's address is read from its slot again
//     after every call that can allocate, never kept in a local across one.
//  2. The variables are stored USUALs, so the collector traces all of them through the
//     class's own root list: a value stored in an instance lives as long as the instance.
//  3. The last error object stays in its slot until the next error, so that it survives
//     the short way from the generator into the error block.
#include <zuleno/zuleno.h>

#include "host.h"

#include <cstring>
#include <utility>

namespace zuhost {

namespace {

// The fields, in the order of their slots in an instance.
enum field : uint32_t {
  f_gencode,
  f_subcode,
  f_oscode,
  f_severity,
  f_subsystem,
  f_description,
  f_operation,
  f_filename,
  f_funcname,
  f_args,
  f_canretry,
  f_candefault,
  f_cansubstitute,
  f_tries,
  f_count
};

const char *const kFieldNames[f_count] = {
    "GENCODE",   "SUBCODE",  "OSCODE",   "SEVERITY", "SUBSYSTEM",  "DESCRIPTION",   "OPERATION",
    "FILENAME",  "FUNCNAME", "ARGS",     "CANRETRY", "CANDEFAULT", "CANSUBSTITUTE", "TRIES",
};

// Two header words (dispatch value, descriptor), then one USUAL per field.
constexpr uint32_t kHeader = 8;
constexpr uint32_t kInstanceSize = kHeader + f_count * sizeof(USUAL);
// Readable and writable from outside the class: a block may also change a field before it
// hands the object on.
constexpr uint32_t kExported = 4;

uint32_t class_sym = 0;
uint32_t field_sym[f_count];

// held[0]: the error object being built (then the last one built); held[1]: the array of
// the arguments until it is stored. Registered as a root once the runtime is up.
USUAL held[2];

template <size_t... I>
int32_t declare(const ZU_IVARDECL (&d)[f_count], std::index_sequence<I...>) {
  return DeclareClass(class_sym, 0, kInstanceSize, 0, nullptr, 0, f_count, d[I]...);
}

// Stores v into the field of the object in held[0]; v must already be rooted or not
// dynamic, since nothing may allocate between its making and this store.
void put(field f, USUAL v) { IVarPut(held[0].value, field_sym[f], v); }

void put_long(field f, uint32_t v) { put(f, USUAL{v, ZU_T_LONGINT}); }
void put_logic(field f, bool v) { put(f, USUAL{v ? 1u : 0u, ZU_T_LOGIC}); }
void put_text(field f, const std::string &s) {
  const uint32_t str = Mem2String(s.data(), static_cast<uint32_t>(s.size()));
  // The allocation may have moved the instance: put reads its address from held[0].
  put(f, USUAL{str, ZU_T_STRING});
}

}  // namespace

bool declare_error_class() {
  class_sym = SysAddAtom("ERROR");
  if (!class_sym || IsClass(class_sym)) return false;  // someone else's class of that name
  ZU_IVARDECL decl[f_count];
  for (uint32_t i = 0; i < f_count; ++i) {
    field_sym[i] = SysAddAtom(kFieldNames[i]);
    if (!field_sym[i]) return false;
    decl[i] = ZU_IVARDECL{field_sym[i], kHeader + i * static_cast<uint32_t>(sizeof(USUAL)),
                          ZU_T_USUAL, 1, kExported};
  }
  if (declare(decl, std::make_index_sequence<f_count>{}) != 0) return false;
  held[0] = held[1] = USUAL{0, ZU_T_NIL};
  RegisterKid(held, 2, 1);
  return true;
}

void hold_error_args(const void *args) {
  held[0] = held[1] = USUAL{0, ZU_T_NIL};
  if (!args || !class_sym) return;
  // A count word (low 16 bits: the number of arguments), the USUALs after it. ArrayInit
  // roots its source while it allocates, so the values are copied as they are after a move.
  uint32_t n = ZU_COUNT_ARGS(*static_cast<const uint32_t *>(args));
  if (n > ZU_ARRAY_MAX_PAGE) n = ZU_ARRAY_MAX_PAGE;
  const USUAL *v = reinterpret_cast<const USUAL *>(static_cast<const uint8_t *>(args) + 4);
  const uint32_t a = ArrayInit(n, v);
  if (a) held[1] = USUAL{a, ZU_T_ARRAY};
}

uint32_t new_error_object(const error_fields &e) {
  if (!class_sym) return 0;
  held[0] = ZuUsualOf(CCreateInstance(1, USUAL{class_sym, ZU_T_SYMBOL}));
  if (held[0].type != ZU_T_OBJECT || !held[0].value) {
    held[0] = held[1] = USUAL{0, ZU_T_NIL};
    return 0;
  }
  put_long(f_gencode, e.gen);
  put_long(f_subcode, e.sub);
  put_long(f_oscode, e.os);
  put_long(f_severity, e.severity);
  put_long(f_tries, e.tries);
  put_logic(f_canretry, e.can_retry);
  put_logic(f_candefault, e.can_default);
  put_logic(f_cansubstitute, e.can_substitute);
  put(f_args, held[1]);
  held[1] = USUAL{0, ZU_T_NIL};
  put_text(f_subsystem, e.subsystem.empty() ? std::string("BASE") : e.subsystem);
  put_text(f_description, e.description);
  put_text(f_operation, e.operation);
  put_text(f_filename, e.file);
  put_text(f_funcname, e.function);
  return held[0].value;
}

}  // namespace zuhost

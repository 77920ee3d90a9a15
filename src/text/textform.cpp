// The text form of a value: the one table that turns any USUAL into readable text, used by
// the error records, __ConvertResult, the debugging output and the exported AsString,
// AsPsz, _QOutPtr family built at the end of this file.
//
// Arrays, objects, code blocks and pointers show identity (length, size, address), never
// contents. Numbers go through the number helpers below and dates through date_text, so
// that the number and date formatters replace them in one place each.
//
// Invariants:
//  1. Every write into a caller's buffer or the 512-byte scratch area is bounded by its
//     size; a text that does not fit is cut, never written past the end.
//  2. No address taken from a value is read before the probe says its bytes are readable:
//     a bad address gives the "*** err ptr" text, not a fault.
//  3. Plain mode (no ASSTRING send) is a process-wide flag switched on only for the
//     duration of _AsString/_AsPsz and restored on every way out, exceptions included.
//  4. A view returned by view_of may point into dynamic memory (a STRING, an ASSTRING
//     answer); it is used before the next allocation, or copied by an allocator that
//     accepts a source in dynamic memory.
#include "base/values.h"
#include "core/settings.h"
#include "dates/dates.h"
#include "exec/callconv.h"
#include "memory/dynmem.h"
#include "objects/objects.h"
#include "platform/platform.h"
#include "text/numtext.h"
#include "text/strings.h"
#include "symbols/atom_numbers.h"

#include <zuleno/atoms.h>
#include <zuleno/runtime.h>
#include <zuleno/textform.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zu::text {
namespace {

using namespace zu::values;

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
constexpr uint32_t kPszMax = 65534;
// Room for the widest number field (the digits setting may ask for hundreds of
// characters) and for an object's form, which carries its class name.
constexpr uint32_t kFormMax = 512;

bool plain_mode = false;

struct plain_scope {
  bool saved;
  plain_scope() : saved(plain_mode) { plain_mode = true; }
  ~plain_scope() { plain_mode = saved; }
  plain_scope(const plain_scope &) = delete;
  plain_scope &operator=(const plain_scope &) = delete;
};

bool readable(uint32_t addr, uint32_t n) {
  return addr != 0 && zu::platform::readable(reinterpret_cast<const void *>(addr), n);
}

uint32_t put(char *out, uint32_t size, int n) {
  if (n < 0) n = 0;
  if (static_cast<uint32_t>(n) >= size) n = static_cast<int>(size - 1);
  return static_cast<uint32_t>(n);
}

uint32_t bad_pointer(uint32_t addr, char *out, uint32_t size) {
  return put(out, size, snprintf(out, size, "*** err ptr: 0x%08X *** ", addr));
}

// --- number and date texts: the places the number and date formatters come in ----------

// A floating value in a field of `width` characters with `decimals` decimals: the
// fixed-point formatter under all floating output (separator and scientific settings).
uint32_t float_text(double d, int width, int decimals, char *out, uint32_t size) {
  return zu::text::format_float(d, width, decimals, out, size);
}

// A date (Julian day number) as DToC shows it in the current date format.
uint32_t date_text(uint32_t julian, char *out, uint32_t size) {
  return zu::dates::date_text(julian, out, size);
}

// An integer in the digits width, as the integer formatter writes it for any width.
uint32_t long_text(int32_t n, char *out, uint32_t size) {
  return zu::text::format_integer(n, zu::settings::numeric().digits, out, size);
}

// An integer in the digits width followed by the separator and decimals-setting zeros.
uint32_t long_text_decimals(int32_t n, char *out, uint32_t size) {
  uint32_t len = long_text(n, out, size);
  const zu::settings::numeric_text &s = zu::settings::numeric();
  if (s.decimals <= 0) return len;
  if (len + 1 < size) out[len++] = s.decimal_sep;
  for (int32_t i = 0; i < s.decimals && len + 1 < size; ++i) out[len++] = '0';
  out[len] = 0;
  return len;
}

// The display width of a FLOAT as the formatter chooses it: the value's own width, else
// the digits setting (30 when it is "as needed") plus the decimals and their separator.
int float_width(int own_width, int decimals) {
  if (own_width != 0 && !zu::settings::numeric().digit_fixed) return own_width;
  int digits = zu::settings::numeric().digits;
  int w = digits < 0 ? 30 : digits;
  return decimals ? w + decimals + 1 : w;
}

uint32_t float_block_text(uint32_t payload, char *out, uint32_t size) {
  if (!readable(payload - 8, 16)) return bad_pointer(payload, out, size);
  const ZU_FLOATHDR *h = reinterpret_cast<const ZU_FLOATHDR *>(payload - 8);
  double d;
  memcpy(&d, reinterpret_cast<const void *>(payload), sizeof d);
  const zu::settings::numeric_text &s = zu::settings::numeric();
  int decimals = s.fixed ? s.decimals : h->decimals;
  return float_text(d, float_width(h->digits, decimals), decimals, out, size);
}

// A typed floating value formatted with the settings' digits and decimals.
uint32_t typed_float_text(double d, char *out, uint32_t size) {
  const zu::settings::numeric_text &s = zu::settings::numeric();
  int digits = s.digits < 0 ? 30 : s.digits;
  return float_text(d, digits + s.decimals + 1, s.decimals, out, size);
}

// --- the table ----------------------------------------------------------------------------

struct text_view {
  const char *text;
  uint32_t length;
  bool terminated = true;  // a zero follows the text where it lies
};

text_view view_of(USUAL u, char *buf, uint32_t size, int depth);

uint32_t object_text(uint32_t obj, char *buf, uint32_t size, int depth, text_view *answer) {
  if (!obj) return put(buf, size, snprintf(buf, size, "{(0x0000)0x00000000} CLASS "));
  if (!readable(obj, 8)) return bad_pointer(obj, buf, size);
  const ClassDesc *cls = zu::objects::class_of(obj);
  if (cls && !plain_mode && depth < 8 && zu::objects::find_method(cls, kSymAsString)) {
    USUAL r = ZuUsualOf(zu::objects::send(USUAL{obj, ZU_T_OBJECT}, kSymAsString, nullptr, 0));
    if ((r.type & 0x7F) != ZU_T_OBJECT) {
      *answer = view_of(r, buf, size, depth + 1);
      return answer->length;
    }
  }
  uint32_t inst = cls ? cls->instanceSize : header(obj)->length;
  const char *name = cls ? SysGetAtomName(cls->symClass) : nullptr;
  return put(buf, size,
             snprintf(buf, size, "{(0x%04X)0x%08X} CLASS %s", inst & 0xFFFF, obj, name ? name : ""));
}

// The text of u: either its own characters (STRING, PSZ, an ASSTRING answer) or a fixed
// form written into buf. Only a PSZ without a zero in reach gives an unterminated view.
text_view view_of(USUAL u, char *buf, uint32_t size, int depth) {
  buf[0] = 0;
  if (u.type & ZU_T_REF) {
    if (!readable(u.value, 8)) return {buf, bad_pointer(u.value, buf, size)};
    u = zu::exec::deref(u);
  }
  uint32_t n = 0;
  switch (u.type) {
    case ZU_T_NIL: n = put(buf, size, snprintf(buf, size, "NIL")); break;
    case ZU_T_LONGINT: n = long_text(static_cast<int32_t>(u.value), buf, size); break;
    case ZU_T_DATE: n = date_text(u.value, buf, size); break;
    case ZU_T_FLOAT:
    case ZU_T_FIXED: n = u.value ? float_block_text(u.value, buf, size) : 0; break;
    case ZU_T_LOGIC: n = put(buf, size, snprintf(buf, size, "%s", u.value ? ".T." : ".F.")); break;
    case ZU_T_STRING:
      if (!u.value) break;
      if (!readable(u.value - 8, 9)) return {buf, bad_pointer(u.value, buf, size)};
      return {reinterpret_cast<const char *>(u.value), string_length(u.value)};
    case ZU_T_PSZ: {
      if (!u.value) break;
      if (!readable(u.value, 4)) return {buf, bad_pointer(u.value, buf, size)};
      // The text may end near an unreadable page: probe each page as the scan enters it.
      const char *s = reinterpret_cast<const char *>(u.value);
      uint32_t len = 0;
      bool terminated = false;
      while (len < kPszMax) {
        uint32_t a = u.value + len;
        if ((a & 0xFFF) == 0 && !readable(a, 1)) break;
        if (!s[len]) {
          terminated = true;
          break;
        }
        ++len;
      }
      // Not terminated within reach: the readable part, which callers copy.
      return {s, len, terminated};
    }
    case ZU_T_SYMBOL: {
      const char *name = SysGetAtomName(u.value);
      if (name) return {name, static_cast<uint32_t>(strlen(name))};
      break;
    }
    case ZU_T_ARRAY:
      if (u.value && !readable(u.value, 4)) return {buf, bad_pointer(u.value, buf, size)};
      n = put(buf, size, snprintf(buf, size, "{[%010u]0x%08X}", array_count(u.value), u.value));
      break;
    case ZU_T_OBJECT: {
      text_view answer{nullptr, 0};
      n = object_text(u.value, buf, size, depth, &answer);
      if (answer.text) return answer;
      break;
    }
    case ZU_T_CODEBLOCK: {
      if (u.value && !readable(u.value - 2, 2)) return {buf, bad_pointer(u.value, buf, size)};
      unsigned params = u.value ? reinterpret_cast<const uint8_t *>(u.value)[-2] : 0;
      n = put(buf, size, snprintf(buf, size, "{|%03u|0x%08X}", params, u.value));
      break;
    }
    case ZU_T_BYTE: n = long_text_decimals(static_cast<int32_t>(u.value & 0xFF), buf, size); break;
    case ZU_T_SHORTINT:
      n = long_text(static_cast<int16_t>(u.value & 0xFFFF), buf, size);
      break;
    case ZU_T_WORD: n = long_text_decimals(static_cast<int32_t>(u.value & 0xFFFF), buf, size); break;
    case ZU_T_DWORD:
      if (u.value < 0x80000000u) {
        n = long_text(static_cast<int32_t>(u.value), buf, size);
      } else {
        // As FLOAT with no decimals: the digits width alone.
        int digits = zu::settings::numeric().digits;
        n = float_text(static_cast<double>(u.value), digits < 0 ? 30 : digits, 0, buf, size);
      }
      break;
    case ZU_T_REAL4: {
      float f;
      memcpy(&f, &u.value, sizeof f);
      n = typed_float_text(f, buf, size);
      break;
    }
    case ZU_T_REAL8:
      // Eight bytes do not fit the value word: it holds the address of the double.
      if (!readable(u.value, 8)) return {buf, bad_pointer(u.value, buf, size)};
      {
        double d;
        memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
        n = typed_float_text(d, buf, size);
      }
      break;
    case ZU_T_PTR: n = put(buf, size, snprintf(buf, size, "0x%08X", u.value)); break;
    default:
      n = put(buf, size, snprintf(buf, size, "*** err type: 0x%08X *** ", u.type));
      break;
  }
  return {buf, n};
}

// Puts the root stack back as it was on every way out, a BREAK included.
struct root_top_scope {
  ZU_KIDSTACKENTRY *saved = zu::gc::root_top();
  root_top_scope() = default;
  ~root_top_scope() { zu::gc::set_root_top(saved); }
  root_top_scope(const root_top_scope &) = delete;
  root_top_scope &operator=(const root_top_scope &) = delete;
};

// The output buffer of _QOutPtr.
struct {
  char *start;
  uint32_t size;
  char *end;
} qout;

}  // namespace

// The formatter behind zu::values::text_form: the layers below text (arithmetic, errors,
// the collector's diagnostics) reach it through the base layer (textform_startup).
uint32_t text_form(USUAL u, char *out, uint32_t size) {
  if (size == 0) return 0;
  char local[kFormMax];
  text_view v = view_of(u, local, sizeof local, 0);
  uint32_t len = v.length < size - 1 ? v.length : size - 1;
  if (len) memmove(out, v.text, len);
  out[len] = 0;
  return len;
}

namespace {

uint32_t as_string(USUAL u) {
  if (u.type & ZU_T_REF && readable(u.value, 8)) u = zu::exec::deref(u);
  if (u.type == ZU_T_STRING && (!u.value || readable(u.value - 8, 9))) return u.value;
  char local[kFormMax];
  text_view v = view_of(u, local, sizeof local, 0);
  return zu::gc::alloc_string_copy(v.text, v.length);
}

const char *as_psz(USUAL u) {
  char *scratch = reinterpret_cast<char *>(lpbScratchData_RT);
  const uint32_t room = uiScratchSize_RT;
  char local[kFormMax];
  text_view v = view_of(u, local, sizeof local, 0);
  // Texts that are the value's own characters are zero-terminated where they lie.
  if (v.text != local && v.terminated) return v.text;
  if (!scratch || room == 0) return "";
  uint32_t len = v.length < room - 1 ? v.length : room - 1;
  if (len) memmove(scratch, v.text, len);
  scratch[len] = 0;
  return scratch;
}

}  // namespace

void textform_startup() { zu::values::set_text_former(&text_form); }

}  // namespace zu::text

using namespace zu::text;

ZU_API uint32_t ZU_STDCALL AsString(USUAL u) { return as_string(u); }

ZU_API uint32_t ZU_STDCALL _AsString(USUAL u) {
  plain_scope plain;
  return as_string(u);
}

ZU_API const char *ZU_STDCALL AsPsz(USUAL u) { return as_psz(u); }

ZU_API const char *ZU_STDCALL _AsPsz(USUAL u) {
  plain_scope plain;
  return as_psz(u);
}

ZU_API char *ZU_STDCALL _SetQOutPtr(char *buffer, uint32_t size) {
  qout.start = buffer;
  qout.size = buffer ? size : 0;
  qout.end = buffer ? buffer + qout.size : nullptr;
  return qout.end;
}

ZU_API ZU_RESULT ZU_CDECL _QOutPtr(uint32_t count, ...) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  // An ASSTRING method may allocate and move every value still waiting to be written: all
  // of them are copied off the argument list before the first send and rooted there, in
  // guards of at most kGuardMax slots.
  std::vector<USUAL> args(n);
  va_list ap;
  va_start(ap, count);
  for (USUAL &a : args) a = va_arg(ap, USUAL);
  va_end(ap);
  const root_top_scope restore;
  for (uint32_t i = 0; i < n; i += zu::gc::kGuardMax) {
    const uint32_t k = n - i < zu::gc::kGuardMax ? n - i : zu::gc::kGuardMax;
    zu::gc::push_root(reinterpret_cast<uint32_t>(&args[i]) - 4, zu::gc::guard_descriptor(k, true));
  }
  uint32_t used = 0;
  bool fits = true;
  for (uint32_t i = 0; i < n; ++i) {
    char local[kFormMax];
    text_view v = view_of(args[i], local, sizeof local, 0);
    const uint32_t need = v.length + (i ? 1 : 0);
    if (!qout.start || need > qout.size - used) {
      fits = false;
      break;
    }
    if (i) qout.start[used++] = ' ';
    if (v.length) memmove(qout.start + used, v.text, v.length);
    used += v.length;
  }
  return ZuResult(fits ? used : static_cast<uint32_t>(-1), ZU_T_LONGINT);
}

ZU_API ZU_RESULT ZU_STDCALL UsualVal(USUAL u) {
  if (u.type & ZU_T_REF) u = zu::exec::deref(u);
  return ZuResult(u.value, u.type);
}

ZU_API uint32_t ZU_STDCALL AsPadr(uint32_t, uint32_t, uint32_t) { return 0; }

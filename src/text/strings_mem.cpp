// The memory-buffer functions native code uses beside the string library (raw addresses and
// byte counts, no type checks), and LoadResString, which reads a module's numbered texts.
//
// Invariants:
//  - A buffer function touches exactly the bytes its count names, never more.
//  - LoadResString copies at most ZU_TEXT_MAX - 1 bytes of a text into its work buffer,
//    which it takes from static memory and always gives back.
#include "text/strings.h"

#include "arith/arith.h"
#include "base/values.h"
#include "memory/dynmem.h"
#include "platform/modules.h"
#include "platform/platform.h"

#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cstring>

// --- memory buffers -----------------------------------------------------------------------
ZU_API void *ZU_STDCALL MemSet(void *buffer, uint32_t byte, uint32_t n) {
  if (n) std::memset(buffer, static_cast<int>(byte & 0xFF), n);
  return buffer;
}
ZU_API void *ZU_STDCALL MemClear(void *buffer, uint32_t n) {
  if (n) std::memset(buffer, 0, n);
  return buffer;
}
// Overlapping areas are copied as MemMove copies them: the result is then defined.
ZU_API void *ZU_STDCALL MemCopy(void *target, const void *source, uint32_t n) {
  if (n) std::memmove(target, source, n);
  return target;
}
ZU_API void *ZU_STDCALL MemMove(void *target, const void *source, uint32_t n) {
  if (n) std::memmove(target, source, n);
  return target;
}
ZU_API void *ZU_STDCALL MemCopyString(void *target, uint32_t str, uint32_t n) {
  if (!target || !str) return target;
  const uint32_t len = zu::values::string_length(str);
  const uint32_t m = n < len ? n : len;
  if (m) std::memcpy(target, reinterpret_cast<const void *>(str), m);
  return target;
}
ZU_API int32_t ZU_STDCALL MemComp(const void *a, const void *b, uint32_t n) {
  if (!n) return 0;
  const int c = std::memcmp(a, b, n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
ZU_API void *ZU_STDCALL MemUpper(void *buffer, uint32_t n) {
  uint8_t *p = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<uint8_t>(p[i] - 32);
  return buffer;
}
ZU_API void *ZU_STDCALL MemChr(const void *buffer, uint32_t byte, uint32_t n) {
  if (!n) return nullptr;
  return const_cast<void *>(std::memchr(buffer, static_cast<int>(byte & 0xFF), n));
}

namespace {
template <typename T>
void *find_element(const void *buffer, uint32_t value, uint32_t count) {
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  const T v = static_cast<T>(value);
  for (uint32_t i = 0; i < count; ++i) {
    T e;
    std::memcpy(&e, p + i * sizeof(T), sizeof(T));  // elements need not be aligned
    if (e == v) return const_cast<uint8_t *>(p + i * sizeof(T));
  }
  return nullptr;
}
}  // namespace

ZU_API void *ZU_STDCALL MemWord(const void *buffer, uint32_t value, uint32_t count) {
  return find_element<uint16_t>(buffer, value, count);
}
ZU_API void *ZU_STDCALL MemShort(const void *buffer, uint32_t value, uint32_t count) {
  return find_element<uint16_t>(buffer, value, count);
}
ZU_API void *ZU_STDCALL MemDWord(const void *buffer, uint32_t value, uint32_t count) {
  return find_element<uint32_t>(buffer, value, count);
}
ZU_API void *ZU_STDCALL MemInt(const void *buffer, uint32_t value, uint32_t count) {
  return find_element<uint32_t>(buffer, value, count);
}
ZU_API void *ZU_STDCALL MemLong(const void *buffer, uint32_t value, uint32_t count) {
  return find_element<uint32_t>(buffer, value, count);
}
ZU_API void *ZU_STDCALL MemCCopy(void *target, const void *source, uint32_t byte, uint32_t n) {
  uint8_t *t = static_cast<uint8_t *>(target);
  const uint8_t *s = static_cast<const uint8_t *>(source);
  const uint8_t b = static_cast<uint8_t>(byte);
  for (uint32_t i = 0; i < n; ++i) {
    t[i] = s[i];
    if (s[i] == b) return t + i + 1;
  }
  return nullptr;
}
ZU_API uint32_t ZU_STDCALL MemAtSpecial(const void *buffer, uint32_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] == 13) return i + 1;
  return 0;
}

// --- numbered texts -----------------------------------------------------------------------
namespace {

// The text of number id in a module's table, or nullptr.
const char *find_text(void *module, uint32_t id) {
  if (!module) return nullptr;
  const auto *table =
      static_cast<const ZU_TEXTENTRY *>(zu::platform::library_symbol(module, ZU_TEXT_TABLE_NAME));
  if (!table) return nullptr;
  uint32_t n = 0;
  while (table[n].text) ++n;
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table[mid].number < id) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && table[lo].number == id ? table[lo].text : nullptr;
}

// Holds a loader reference to a library that was already loaded, for one lookup.
struct loaded_library {
  void *handle = nullptr;
  explicit loaded_library(const char *name) {
    if (name && *name && zu::platform::module_loaded(name))
      handle = zu::platform::library_load(name);
  }
  ~loaded_library() {
    if (handle) zu::platform::library_free(handle);
  }
  loaded_library(const loaded_library &) = delete;
  loaded_library &operator=(const loaded_library &) = delete;
};

// Static work buffer of the text read; always freed.
struct work_buffer {
  char *p;
  explicit work_buffer(uint32_t n) : p(static_cast<char *>(MemAlloc(n))) {}
  ~work_buffer() {
    if (p) MemFree(p);
  }
  work_buffer(const work_buffer &) = delete;
  work_buffer &operator=(const work_buffer &) = delete;
};

}  // namespace

ZU_API ZU_RESULT ZU_CDECL LoadResString(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  USUAL a[3];
  va_list ap;
  va_start(ap, count);
  const uint32_t n = zu::text::read_args(count, ap, a, 3);
  va_end(ap);
  zu::gc::root_guard keep(a, 3);
  const ZU_RESULT fallback_none = ZuResult(0, ZU_T_STRING);
  if (n < 2) return a[0].type == ZU_T_STRING ? ZuResult(a[0].value, ZU_T_STRING) : fallback_none;
  const uint32_t id =
      a[1].type == ZU_T_NIL ? 0u : static_cast<uint32_t>(zu::arith::p2l(a[1], own));
  // The conversion may have run the handler: the default is read after it.
  const ZU_RESULT fallback =
      a[0].type == ZU_T_STRING ? ZuResult(a[0].value, ZU_T_STRING) : fallback_none;
  if (id == 0) return fallback;

  char name[261];
  void *module = nullptr;
  if (n < 3) {
    module = hInst_RT;
  } else if (a[2].type == ZU_T_PTR) {
    module = reinterpret_cast<void *>(a[2].value);
  } else if (a[2].type == ZU_T_STRING) {
    const uint32_t len = zu::values::string_length(a[2].value);
    if (len == 0 || len >= sizeof name) return fallback;
    std::memcpy(name, reinterpret_cast<const char *>(a[2].value), len);
    name[len] = 0;
  } else {
    return fallback;
  }
  loaded_library lib(a[2].type == ZU_T_STRING && n >= 3 ? name : nullptr);
  if (lib.handle) module = lib.handle;
  const char *text = find_text(module, id);
  if (!text) return fallback;
  work_buffer buf(ZU_TEXT_MAX);
  if (!buf.p) return fallback;
  // An empty text counts as not loaded, as with the system's string loader.
  const uint32_t len = static_cast<uint32_t>(strnlen(text, ZU_TEXT_MAX - 1));
  if (len == 0) return fallback;
  std::memcpy(buf.p, text, len);
  buf.p[len] = 0;
  return ZuResult(zu::gc::alloc_string_copy(buf.p, len), ZU_T_STRING);
}

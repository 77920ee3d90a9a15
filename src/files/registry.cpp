// The registry functions of the language: SetRTRegString, SetRTRegInt, QueryRTRegString,
// QueryRTRegInt, QueryRTRegArray and DeleteRTRegKey, over the platform's settings store,
// which keeps the write rule (user first, the machine's first value kept) and the limits of
// key paths and value names.
//
// Invariants:
//  1. No function raises a runtime error; every failure is in the result.
//  2. QueryRTRegArray keeps its array rooted while it makes the element strings.
#include "memory/dynmem.h"
#include "platform/settings_store.h"

#include <zuleno/arrays.h>
#include <zuleno/registry.h>

#include <cstdio>
#include <vector>

namespace {

namespace st = zu::platform::settings;

uint32_t string_bytes(uint32_t s) { return s ? zu::gc::header(s)->length : 0; }

bool is_string_type(uint32_t t) { return t == st::kTypeString || t == st::kTypeExpandString; }

// "name=" and the value as text.
std::string element_text(const st::value &v) {
  std::string text = v.name + "=";
  if (is_string_type(v.type)) {
    text += v.data;
  } else if (v.type == st::kTypeDword && v.data.size() == 4) {
    char digits[16];
    snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(v.dword()));
    text += digits;
  }
  return text;
}

}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL SetRTRegString(const char *subkey, const char *name, uint32_t value) {
  const uint32_t n = string_bytes(value);
  return st::write(subkey, name, st::kTypeString, n ? reinterpret_cast<const void *>(value) : "",
                   n)
             ? 1
             : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL SetRTRegInt(const char *subkey, const char *name, uint32_t value) {
  return st::write(subkey, name, st::kTypeDword, &value, 4) ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL QueryRTRegString(const char *subkey, const char *name) {
  st::value v;
  if (!st::read(subkey, name, &v) || !is_string_type(v.type)) return 0;
  return zu::gc::alloc_string_copy(v.data.data(), static_cast<uint32_t>(v.data.size()));
}

ZU_API uint32_t ZU_STDCALL QueryRTRegInt(const char *subkey, const char *name) {
  st::value v;
  return st::read(subkey, name, &v) && v.type == st::kTypeDword ? v.dword() : 0;
}

ZU_API uint32_t ZU_STDCALL QueryRTRegArray(const char *subkey) {
  std::vector<st::value> values;
  if (!st::read_key(subkey, &values)) return 0;
  uint32_t array = ArrayCreate(static_cast<uint32_t>(values.size()));
  if (!array) return 0;
  zu::gc::root_guard keep(&array);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string text = element_text(values[i]);
    const uint32_t s = zu::gc::alloc_string_copy(text.data(), static_cast<uint32_t>(text.size()));
    ArrayPut(array, static_cast<uint32_t>(i + 1), USUAL{s, ZU_T_STRING});
  }
  return array;
}

ZU_API ZU_LOGIC ZU_STDCALL DeleteRTRegKey(const char *subkey) {
  return st::delete_key(subkey) ? 1 : 0;
}

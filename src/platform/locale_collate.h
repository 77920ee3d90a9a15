// Collation of Windows-1252 texts by the system's locale services: the one locale of the
// built-in nation functions is en_US in the Windows-1252 character set (the set-up
// generates it), compared with strcoll_l, so the bytes need no conversion.
//
// Invariants:
//  - Every locale number names that one locale: the runtime keeps locale numbers only to
//    hand them back to the comparison.
//  - When the locale cannot be had, comparisons fall back to unsigned byte order (after
//    upper-casing when case is ignored), so the order is always a total order that a sort
//    can rely on; available() says which of the two is in force.
//  - Texts may hold zero bytes: they are compared piece by piece between the zero bytes,
//    and a zero byte sorts before any other character.
#pragma once

#include <cstdint>

namespace zu::platform {

// The number of the system's default locale (0x0409, English as spoken in the USA).
uint32_t default_locale_id();
// True when comparisons use the locale; false when they use byte order.
bool locale_collation_available();
// 1, 2 or 3 for less, equal, greater. flags bit 0: ignore case. A negative length means up
// to the first zero byte.
int32_t locale_compare(uint32_t locale, uint32_t flags, const char *a, int32_t la, const char *b,
                       int32_t lb);
// The sort key of a text of n bytes under the same collation: unsigned byte order of two keys
// (a shorter key that is a prefix of a longer one sorting first) is the order locale_compare
// gives their texts, equal keys for equal texts. Writes the key into out when it fits in cap
// bytes and answers its length either way (0xFFFFFFFF when no memory for a working copy).
uint32_t locale_sort_key(uint32_t flags, const char *a, uint32_t n, uint8_t *out, uint32_t cap);

}  // namespace zu::platform

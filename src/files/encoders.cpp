// The Base64 and UU encoders between files and strings: EncodeBase64, DecodeBase64,
// GetChunkBase64, UUDecodeLine. They read and write through FRead3 and FWrite3 in blocks
// (never a system call per byte) and give the results a byte-by-byte transfer would: the
// number of bytes the writes managed, or the output file's position.
//
// Invariants:
//  1. The encoder's input block holds whole output lines (a multiple of 54 bytes), so a
//     block boundary is always a line boundary and only the last block has a short line.
//  2. The decoders never read past their text: DecodeBase64 stops at the STRING's length,
//     UUDecodeLine at the line's terminating zero, both before the count says so if need be.
//  3. A write that writes less than asked ends the transfer (the rest could only fail the
//     same way); the result counts what was written.
#include "memory/dynmem.h"

#include <zuleno/binconv.h>
#include <zuleno/files.h>

#include <cstring>
#include <memory>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kLineChars = 72;
constexpr uint32_t kLineBytes = kLineChars / 4 * 3;        // 54 input bytes a line
constexpr uint32_t kBlockLines = 1214;                      // about 64 KB of input a block
constexpr uint32_t kInBlock = kLineBytes * kBlockLines;
constexpr uint32_t kOutBlock = (kLineChars + 2) * kBlockLines;

// Four characters of three bytes.
inline char *encode_group(const uint8_t *p, char *o) {
  const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  o[0] = kAlphabet[v >> 18];
  o[1] = kAlphabet[(v >> 12) & 63];
  o[2] = kAlphabet[(v >> 6) & 63];
  o[3] = kAlphabet[v & 63];
  return o + 4;
}

// A final group of one or two bytes (padding 2 or 1), or of three (padding 0).
char *encode_tail(const uint8_t *p, uint32_t n, char *o) {
  uint8_t b[3] = {p[0], n > 1 ? p[1] : uint8_t(0), n > 2 ? p[2] : uint8_t(0)};
  encode_group(b, o);
  if (n < 3) o[3] = '=';
  if (n < 2) o[2] = '=';
  return o + 4;
}

// Encodes n input bytes starting at a line boundary; a last short line is ended too.
uint32_t encode_block(const uint8_t *in, uint32_t n, char *out) {
  char *o = out;
  while (n >= kLineBytes) {
    for (uint32_t g = 0; g < kLineBytes; g += 3) o = encode_group(in + g, o);
    *o++ = '\r';
    *o++ = '\n';
    in += kLineBytes;
    n -= kLineBytes;
  }
  if (n) {
    while (n >= 3) {
      o = encode_group(in, o);
      in += 3;
      n -= 3;
    }
    if (n) o = encode_tail(in, n, o);
    *o++ = '\r';
    *o++ = '\n';
  }
  return static_cast<uint32_t>(o - out);
}

// Writes n bytes; false when the file took fewer (invariant 3). *total counts them.
bool put(uint32_t h, const void *p, uint32_t n, uint32_t *total) {
  if (n == 0) return true;
  const uint32_t w = FWrite3(h, p, n);
  *total += w;
  return w == n;
}

// Values of the Base64 characters; -1 outside the alphabet, -2 for "=".
struct decode_table {
  int8_t v[256];
  constexpr decode_table() : v{} {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    v[static_cast<uint8_t>('=')] = -2;
  }
};
constexpr decode_table kDecode{};

}  // namespace

ZU_API uint32_t ZU_STDCALL EncodeBase64(uint32_t in, uint32_t out) {
  const std::unique_ptr<uint8_t[]> src(new uint8_t[kInBlock]);
  const std::unique_ptr<char[]> dst(new char[kOutBlock]);
  uint32_t total = 0, fill = 0;
  for (;;) {
    const uint32_t got = FRead3(in, src.get() + fill, kInBlock - fill);
    fill += got;
    if (got != 0 && fill < kInBlock) continue;
    if (!put(out, dst.get(), encode_block(src.get(), fill, dst.get()), &total)) return total;
    if (got == 0) return total;
    fill = 0;
  }
}

ZU_API uint32_t ZU_STDCALL DecodeBase64(uint32_t text, uint32_t out) {
  // The text is read back from a rooted slot after every write (the writes do not allocate,
  // but the slot costs nothing and keeps the rule).
  zu::gc::root_guard keep(&text);
  const uint32_t len = text ? zu::gc::header(text)->length : 0;
  constexpr uint32_t kBuf = 48 * 1024;
  const std::unique_ptr<uint8_t[]> block(new uint8_t[kBuf + 3]);
  uint8_t *const buf = block.get();
  uint32_t n = 0, total = 0, k = 0, group = 0;
  bool ended = false;
  for (uint32_t i = 0; i < len && !ended; ++i) {
    const int v = kDecode.v[reinterpret_cast<const uint8_t *>(text)[i]];
    if (v == -1) continue;
    if (v == -2) {
      ended = true;
      break;
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++k == 4) {
      buf[n++] = static_cast<uint8_t>(group >> 16);
      buf[n++] = static_cast<uint8_t>(group >> 8);
      buf[n++] = static_cast<uint8_t>(group);
      k = group = 0;
      if (n >= kBuf) {
        if (!put(out, buf, n, &total)) return FSeek3(out, 0, 1);
        n = 0;
      }
    }
  }
  // A group cut short by "=" or by the end of the text: two characters give one byte,
  // three give two.
  if (k == 2) {
    buf[n++] = static_cast<uint8_t>(group >> 4);
  } else if (k == 3) {
    buf[n++] = static_cast<uint8_t>(group >> 10);
    buf[n++] = static_cast<uint8_t>(group >> 2);
  }
  put(out, buf, n, &total);
  return FSeek3(out, 0, 1);
}

ZU_API uint32_t ZU_STDCALL GetChunkBase64(uint8_t b0, uint8_t b1, uint8_t b2, uint32_t padding) {
  const uint8_t b[3] = {b0, b1, b2};
  char chars[4];
  if (padding == 0) encode_group(b, chars);
  else encode_tail(b, padding == 1 ? 2 : 1, chars);
  return zu::gc::alloc_string_copy(chars, 4);
}

ZU_API uint32_t ZU_STDCALL UUDecodeLine(const char *line, uint32_t out) {
  if (!line) return 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(line);
  uint32_t count = (p[0] - 32u) & 63u;
  if (count == 0 || p[0] == 0) return 0;
  ++p;
  uint8_t bytes[63];
  uint32_t n = 0;
  while (n < count) {
    // The characters of the next group that the line holds.
    uint32_t c[4] = {0, 0, 0, 0};
    uint32_t have = 0;
    while (have < 4 && p[have] != 0) {
      c[have] = (p[have] - 32u) & 63u;
      ++have;
    }
    if (have < 2) break;
    bytes[n++] = static_cast<uint8_t>(c[0] * 4 + c[1] / 16);
    if (n < count && have >= 3) bytes[n++] = static_cast<uint8_t>((c[1] & 15) * 16 + c[2] / 4);
    if (n < count && have >= 4) bytes[n++] = static_cast<uint8_t>((c[2] & 3) * 64 + c[3]);
    if (have < 4) break;
    p += 4;
  }
  uint32_t total = 0;
  put(out, bytes, n, &total);
  return total;
}

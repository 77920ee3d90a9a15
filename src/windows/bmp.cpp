// The bitmap file reader (see bmp.h for the forms it accepts and the checks it makes).
#include "windows/bmp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zu::bmp {

namespace {

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

enum : uint32_t { kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3 };

// One component of a bit-field pixel: its mask's position and width, and the value scaled
// to 8 bits by repeating its bits (so that the largest value becomes 255).
struct channel {
  uint32_t mask = 0, shift = 0, width = 0;
  bool set(uint32_t m) {
    mask = m;
    if (!m) return true;
    while (!((m >> shift) & 1)) ++shift;
    uint32_t v = m >> shift;
    while (v & 1) {
      ++width;
      v >>= 1;
    }
    return v == 0;  // contiguous bits only
  }
  uint32_t get(uint32_t px) const {
    if (!width) return 0;
    uint32_t v = (px & mask) >> shift;
    if (width >= 8) return v >> (width - 8);
    uint32_t out = 0;
    int have = 0;
    while (have < 8) {
      out = (out << width) | v;
      have += static_cast<int>(width);
    }
    return out >> (have - 8);
  }
};

struct reader {
  const uint8_t *data;
  size_t size;
  picture *pic;
  int32_t w, h;
  bool top_down;

  uint32_t colour(uint32_t index) const {
    if (index < pic->colours) return pic->palette[index];
    return pic->colours ? pic->palette[0] : 0;
  }
  // Pixel (x, row of the file): the file's rows go bottom-up unless top_down.
  uint32_t &at(int32_t x, int32_t file_row) {
    const int32_t y = top_down ? file_row : h - 1 - file_row;
    return pic->pixels[static_cast<size_t>(y) * w + x];
  }
};

status read_plain(reader &r, size_t off, uint32_t bits, uint64_t stride, const channel *ch) {
  for (int32_t row = 0; row < r.h; ++row) {
    const uint8_t *line = r.data + off + stride * static_cast<uint64_t>(row);
    for (int32_t x = 0; x < r.w; ++x) {
      uint32_t v;
      switch (bits) {
        case 1: v = r.colour((line[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: v = r.colour((line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15); break;
        case 8: v = r.colour(line[x]); break;
        case 16: {
          const uint32_t px = u16(line + 2 * x);
          v = (ch[0].get(px) << 16) | (ch[1].get(px) << 8) | ch[2].get(px);
          break;
        }
        case 24: v = line[3 * x] | (line[3 * x + 1] << 8) | (line[3 * x + 2] << 16); break;
        default: {
          const uint32_t px = u32(line + 4 * x);
          v = (ch[0].get(px) << 16) | (ch[1].get(px) << 8) | ch[2].get(px);
          break;
        }
      }
      r.at(x, row) = v;
    }
  }
  return status::ok;
}

// RLE8 and RLE4: runs and absolute stretches that must stay inside their row, deltas that
// must stay inside the picture; the data may end without its end-of-picture mark.
status read_rle(reader &r, size_t off, size_t len, bool four) {
  const uint8_t *p = r.data + off, *end = p + len;
  int32_t x = 0, row = 0;
  while (p + 2 <= end) {
    const uint8_t n = p[0], c = p[1];
    p += 2;
    if (n) {
      if (row >= r.h || x + n > r.w) return status::format;
      for (int i = 0; i < n; ++i)
        r.at(x++, row) = r.colour(four ? ((i & 1) ? c & 15 : c >> 4) : c);
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++row;
    } else if (c == 1) {  // end of picture
      return status::ok;
    } else if (c == 2) {  // delta
      if (p + 2 > end) return status::format;
      x += p[0];
      row += p[1];
      p += 2;
      if (x > r.w || row > r.h || (row == r.h && x > 0)) return status::format;
    } else {  // c pixels as they are, padded to a 16-bit boundary
      const size_t bytes = four ? (c + 1u) / 2 : c;
      const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
      if (static_cast<size_t>(end - p) < bytes || row >= r.h || x + c > r.w) return status::format;
      for (int i = 0; i < c; ++i)
        r.at(x++, row) = r.colour(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
      p += std::min(padded, static_cast<size_t>(end - p));
    }
  }
  return status::ok;
}

}  // namespace

status decode(const uint8_t *d, size_t size, picture *out) {
  *out = picture{};
  if (size < 14 + 4) return status::truncated;
  if (u16(d) != 0x4D42) return status::format;
  const uint32_t bit_offset = u32(d + 10);
  const uint32_t info = u32(d + 14);
  const bool core = info == 12;
  if (!core && info != 40 && info != 52 && info != 56 && info != 108 && info != 124)
    return status::format;
  if (size < 14 + static_cast<size_t>(info)) return status::truncated;
  const uint8_t *ih = d + 14;
  int32_t width, height;
  uint32_t planes, bits, compression = kRGB, image_size = 0, used = 0;
  if (core) {
    width = u16(ih + 4);
    height = u16(ih + 6);  // unsigned in the core header: always bottom-up
    planes = u16(ih + 8);
    bits = u16(ih + 10);
  } else {
    width = static_cast<int32_t>(u32(ih + 4));
    height = static_cast<int32_t>(u32(ih + 8));
    planes = u16(ih + 12);
    bits = u16(ih + 14);
    compression = u32(ih + 16);
    image_size = u32(ih + 20);
    used = u32(ih + 32);
  }
  if (planes != 1) return status::format;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return status::format;
  const bool top_down = height < 0;
  // INT32_MIN has no positive counterpart: the side limit refuses it below.
  const int64_t h64 = top_down ? -static_cast<int64_t>(height) : height;
  if (width <= 0 || width > kMaxSide || h64 == 0 || h64 > kMaxSide) return status::format;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(h64) > kMaxPixels) return status::format;
  const int32_t h = static_cast<int32_t>(h64);
  switch (compression) {
    case kRGB: break;
    case kRLE8: if (bits != 8 || top_down) return status::format; break;
    case kRLE4: if (bits != 4 || top_down) return status::format; break;
    case kBitFields: if (bits != 16 && bits != 32) return status::format; break;
    default: return status::format;
  }
  // Bit fields follow a 40-byte header; the larger headers hold them.
  size_t table = 14 + static_cast<size_t>(info);
  channel ch[3];
  if (compression == kBitFields) {
    const uint8_t *m;
    if (info == 40) {
      if (size < table + 12) return status::format;
      m = d + table;
      table += 12;
    } else {
      m = ih + 40;
    }
    for (int i = 0; i < 3; ++i) {
      const uint32_t mask = u32(m + 4 * i);
      if (bits == 16 && mask > 0xFFFF) return status::format;
      if (!ch[i].set(mask)) return status::format;
    }
  } else if (bits == 16) {
    ch[0].set(0x7C00), ch[1].set(0x03E0), ch[2].set(0x001F);
  } else if (bits == 32) {
    ch[0].set(0xFF0000), ch[1].set(0x00FF00), ch[2].set(0x0000FF);
  }
  // Colour table: 2^bits entries (or colours-used) for up to 8 bits, none required above.
  uint32_t colours = used;
  if (bits <= 8) {
    if (colours == 0) colours = 1u << bits;
    if (colours > (1u << bits)) return status::format;
  } else if (colours > 256) {
    return status::format;
  }
  const size_t entry = core ? 3 : 4;
  const uint64_t table_end = table + static_cast<uint64_t>(colours) * entry;
  if (table_end > size) return status::format;
  if (bits > 8) colours = 0;  // a table beside true colours only suggests a palette
  out->colours = colours;
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t *e = d + table + i * entry;
    out->palette[i] = (e[2] << 16) | (e[1] << 8) | e[0];
  }
  // The bits: at the offset the file header gives, else right after the colour table.
  const uint64_t off = bit_offset ? bit_offset : table_end;
  if (off < 14 + static_cast<uint64_t>(info) || off >= size) return status::format;
  const uint64_t rest = size - off;
  if (image_size && image_size > rest) return status::format;
  const uint64_t stride = ((static_cast<uint64_t>(bits) * width + 31) / 32) * 4;
  if ((compression == kRGB || compression == kBitFields) && stride * h > rest)
    return status::format;

  out->width = width;
  out->height = h;
  out->bits = static_cast<uint16_t>(bits);
  try {
    out->pixels.assign(static_cast<size_t>(width) * h, out->colours ? out->palette[0] : 0);
  } catch (const std::bad_alloc &) {
    *out = picture{};
    return status::memory;
  }
  reader r{d, size, out, width, h, top_down};
  status s;
  if (compression == kRLE8 || compression == kRLE4)
    s = read_rle(r, static_cast<size_t>(off), static_cast<size_t>(image_size ? image_size : rest),
                 compression == kRLE4);
  else
    s = read_plain(r, static_cast<size_t>(off), bits, stride, ch);
  if (s != status::ok) *out = picture{};
  return s;
}

}  // namespace zu::bmp

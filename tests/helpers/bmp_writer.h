// Writes BMP files of every form the reader takes, with a known picture: the pixel the file
// holds at (x, y) (top row 0) is expected(x, y) as 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zutest {

struct bmp_form {
  const char *name;
  int bits;
  int width, height;
  bool top_down;
  int compression;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
  int info_size;    // 12, 40, 108 or 124
  uint32_t used;    // colours-used field (0: all)
};

struct bmp_file {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> expected;  // width * height, top row first
};

namespace bmpw {
inline void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void set32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// The colour of palette entry i.
inline uint32_t colour(uint32_t i) { return ((i * 97 + 13) & 0xFF) << 16 | ((i * 57 + 200) & 0xFF) << 8 | ((i * 31 + 7) & 0xFF); }
}  // namespace bmpw

inline bmp_file make_bmp(const bmp_form &f) {
  using namespace bmpw;
  bmp_file out;
  const int w = f.width, h = f.height;
  const uint32_t ncol = f.bits <= 8 ? (f.used ? f.used : 1u << f.bits) : 0;
  // Palette index or true colour of each pixel, top row first.
  std::vector<uint32_t> idx(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      if (ncol) v = f.compression ? ((x / 3) + y) % ncol : (x * 3 + y * 5) % ncol;
      else if (f.bits == 16) v = ((x * 7 + y) & 31) << 10 | ((x + y * 3) & 31) << 5 | ((x * y) & 31);
      else v = ((x * 37 + y * 11) & 0xFF) << 16 | ((x * 5 + y * 53) & 0xFF) << 8 | ((x ^ y) * 29 & 0xFF);
      idx[static_cast<size_t>(y) * w + x] = v;
    }
  auto expand5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
  auto expand6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = idx[static_cast<size_t>(y) * w + x], c;
      if (ncol) c = colour(v);
      else if (f.bits == 16 && f.compression == 3) {
        // 5-6-5: the pattern's red and blue, green widened to 6 bits.
        const uint32_t r = v >> 10, g = ((v >> 5) & 31) * 2 + (x & 1), b = v & 31;
        idx[static_cast<size_t>(y) * w + x] = r << 11 | g << 5 | b;
        c = expand5(r) << 16 | expand6(g) << 8 | expand5(b);
      } else if (f.bits == 16) c = expand5(v >> 10) << 16 | expand5((v >> 5) & 31) << 8 | expand5(v & 31);
      else c = v;
      out.expected.push_back(c);
    }
  // Pixel bits in file order (bottom row first unless top-down).
  std::vector<uint8_t> bits;
  for (int r = 0; r < h; ++r) {
    const int y = f.top_down ? r : h - 1 - r;
    const uint32_t *row = &idx[static_cast<size_t>(y) * w];
    if (f.compression == 1 || f.compression == 2) {
      // Runs of one index; the first row also has an absolute stretch.
      int x = 0;
      if (r == 0 && w >= 6) {
        const int n = 5;
        bits.push_back(0);
        bits.push_back(n);
        if (f.compression == 1) {
          for (int i = 0; i < n; ++i) bits.push_back(row[i]);
          bits.push_back(0);  // to a 16-bit boundary
        } else {
          for (int i = 0; i < n; i += 2) bits.push_back(row[i] << 4 | (i + 1 < n ? row[i + 1] : 0));
          bits.push_back(0);  // 3 bytes: pad to 4
        }
        x = n;
      }
      while (x < w) {
        int n = 1;
        while (x + n < w && row[x + n] == row[x] && n < 255) ++n;
        bits.push_back(n);
        bits.push_back(f.compression == 1 ? row[x] : (row[x] << 4 | row[x]));
        x += n;
      }
      bits.push_back(0);
      bits.push_back(r + 1 == h ? 1 : 0);
      continue;
    }
    std::vector<uint8_t> line(((f.bits * w + 31) / 32) * 4, 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = row[x];
      switch (f.bits) {
        case 1: line[x / 8] |= v << (7 - x % 8); break;
        case 4: line[x / 2] |= v << (x % 2 ? 0 : 4); break;
        case 8: line[x] = v; break;
        case 16: line[2 * x] = v & 0xFF; line[2 * x + 1] = v >> 8; break;
        case 24: line[3 * x] = v & 0xFF; line[3 * x + 1] = (v >> 8) & 0xFF; line[3 * x + 2] = v >> 16; break;
        case 32: line[4 * x] = v & 0xFF; line[4 * x + 1] = (v >> 8) & 0xFF; line[4 * x + 2] = v >> 16; break;
      }
    }
    bits.insert(bits.end(), line.begin(), line.end());
  }
  std::vector<uint8_t> &b = out.bytes;
  put16(b, 0x4D42);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);  // bit offset, set below
  put32(b, f.info_size);
  if (f.info_size == 12) {
    put16(b, w);
    put16(b, h);
    put16(b, 1);
    put16(b, f.bits);
  } else {
    put32(b, w);
    put32(b, f.top_down ? static_cast<uint32_t>(-h) : static_cast<uint32_t>(h));
    put16(b, 1);
    put16(b, f.bits);
    put32(b, f.compression);
    put32(b, static_cast<uint32_t>(bits.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, f.used);
    put32(b, 0);
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    if (f.info_size > 40) {
      for (int i = 0; i < 3; ++i) put32(b, f.compression == 3 ? masks[i] : 0);
      put32(b, 0);  // alpha mask
      while (b.size() < 14u + f.info_size) b.push_back(0);
    } else if (f.compression == 3) {
      for (int i = 0; i < 3; ++i) put32(b, masks[i]);
    }
  }
  for (uint32_t i = 0; i < ncol; ++i) {
    const uint32_t c = colour(i);
    b.push_back(c & 0xFF);
    b.push_back((c >> 8) & 0xFF);
    b.push_back(c >> 16);
    if (f.info_size != 12) b.push_back(0);
  }
  set32(b, 10, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), bits.begin(), bits.end());
  set32(b, 2, static_cast<uint32_t>(b.size()));
  return out;
}

// Every form, small and with odd widths so that row padding matters.
inline std::vector<bmp_form> all_bmp_forms() {
  return {
      {"bits1", 1, 13, 7, false, 0, 40, 0},      {"bits4", 4, 11, 6, false, 0, 40, 0},
      {"bits8", 8, 9, 5, false, 0, 40, 0},       {"bits8used", 8, 9, 5, false, 0, 40, 20},
      {"bits16", 16, 7, 4, false, 0, 40, 0},     {"bits16565", 16, 7, 4, false, 3, 40, 0},
      {"bits24", 24, 5, 3, false, 0, 40, 0},     {"bits32", 32, 6, 4, false, 0, 40, 0},
      {"topdown24", 24, 5, 4, true, 0, 40, 0},   {"topdown8", 8, 10, 3, true, 0, 40, 0},
      {"rle8", 8, 20, 6, false, 1, 40, 0},       {"rle4", 4, 21, 5, false, 2, 40, 0},
      {"core8", 8, 9, 4, false, 0, 12, 0},       {"core24", 24, 7, 3, false, 0, 12, 0},
      {"v4bits4", 4, 12, 5, false, 0, 108, 0},   {"v5bits16565", 16, 9, 4, false, 3, 124, 0},
      {"v5bits32", 32, 6, 5, true, 0, 124, 0},
  };
}

}  // namespace zutest

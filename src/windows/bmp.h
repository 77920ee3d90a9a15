// The bitmap file reader: a whole BMP file held in memory becomes a picture of 0x00RRGGBB
// pixels, top row first.
//
// The file is outside input. Every field is checked against the file's size before anything
// is allocated for it: header sizes (12-byte core, 40, 52, 56, 108 and 124 bytes), the
// colour table (at most 256 colours, inside the file), the bit offset and the image size
// (inside the file), width and height (positive width, non-zero height, each side at most
// kMaxSide, the row stride and the whole image computed in 64 bits). Forms read: 1, 4, 8,
// 16, 24 and 32 bits per pixel uncompressed, bottom-up and top-down; RLE8 and RLE4
// (bottom-up only); bit fields for 16 and 32 bits. Everything else is a format error.
//
// Invariants of a decoded picture: pixels.size() == width * height; width, height in
// [1, kMaxSide]; a palette index beyond the colour table reads as colour 0 of the table
// (black when the table is empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zu::bmp {

constexpr int32_t kMaxSide = 16384;
constexpr uint32_t kMaxPixels = 64u << 20;  // 256 MiB of decoded pixels at most
// The largest file the loader reads whole.
constexpr uint32_t kMaxFile = 256u << 20;

struct picture {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;       // bits per pixel of the file
  uint32_t colours = 0;    // entries of the colour table (0 for none)
  uint32_t palette[256]{}; // the colour table as 0x00RRGGBB
  std::vector<uint32_t> pixels;
};

// Outcomes; the loader turns them into general error codes.
enum class status { ok, truncated, format, memory };

// truncated: the file ends inside its file header or information header (a short read);
// format: any other inconsistency; memory: the pixels cannot be allocated.
status decode(const uint8_t *data, size_t size, picture *out);

}  // namespace zu::bmp

// The pixel model of the quick 16-bit RGB converters ("R565", "R555"), written from their integer
// colour arithmetic: the 16-bit value of a pixel, biased or not, and the pixel bytes that the row
// schedule model (quick/quick_member_model.h) places.
#ifndef ZELNAR_TESTS_QUICK_RGB16_MODEL_H
#define ZELNAR_TESTS_QUICK_RGB16_MODEL_H

#include <stdint.h>
#include <string.h>

#include "quick/quick_member_model.h"
#include "quick/quick_rgb16.h"
#include "quick/rgb16/rgb16_tables.h"

namespace zelnar {
namespace test {

enum Rgb16Format { RGB16_R555, RGB16_R565 };

inline Rgb16Format rgb16_format_of(const QuickMemberRecord &c) {
  return strcmp(c.format, "r565") == 0 ? RGB16_R565 : RGB16_R555;
}

// The 8-bit levels of one pixel: wrapping 16-bit lane sums of the three entries (and the format's
// bias on a biased pixel), an arithmetic shift by 6 and saturation to 0..255.
struct Rgb16Levels {
  int b, g, r;
};

inline Rgb16Levels model_levels(Rgb16Format format, int y, int cb, int cr, bool biased) {
  const int32_t bias[3] = {127, format == RGB16_R565 ? 63 : 127, 127};
  int32_t value[3];
  for (int lane = 0; lane < 3; ++lane) {
    const int32_t sum = Y_TO_RGB16_TABLE.entry[y][lane] + CB_TO_RGB16_TABLE.entry[cb][lane] +
                        CR_TO_RGB16_TABLE.entry[cr][lane] + (biased ? bias[lane] : 0);
    const int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum));
    int32_t v = wrapped >> 6;  // arithmetic: toward minus infinity
    value[lane] = v < 0 ? 0 : v > 255 ? 255 : v;
  }
  return {value[0], value[1], value[2]};
}

// One pixel: its levels in the format's packing.
inline uint16_t model_pixel(Rgb16Format format, int y, int cb, int cr, bool biased) {
  const Rgb16Levels c = model_levels(format, y, cb, cr, biased);
  if (format == RGB16_R565) return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
  return static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

// Whether output pixel x carries the bias: the odd columns of a pair's first row (and of every
// half_422 row), the even columns of its second row.
inline bool biased_pixel(const Pixel &p, int32_t x) { return p.second_row ? (x & 1) == 0 : (x & 1) != 0; }

// The two little-endian bytes of output pixel x (a PixelPacker of the schedule model).
inline int pack_rgb16(const QuickMemberRecord &c, const Pixel &p, int32_t x, uint8_t *out) {
  const uint16_t pixel = model_pixel(rgb16_format_of(c), static_cast<uint8_t>(p.y), static_cast<uint8_t>(p.cb),
                                     static_cast<uint8_t>(p.cr), biased_pixel(p, x));
  out[0] = static_cast<uint8_t>(pixel & 0xFF);
  out[1] = static_cast<uint8_t>(pixel >> 8);
  return 2;
}

}  // namespace test
}  // namespace zelnar

#endif

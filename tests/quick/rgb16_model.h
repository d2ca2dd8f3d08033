// A scalar model of the quick 16-bit RGB converters, written from their integer colour arithmetic
// and their row schedules, pixel by pixel: which source samples make each output pixel, which pixel
// of each pair takes the bias, and the 16-bit value of a pixel.
#ifndef ZELNAR_TESTS_QUICK_RGB16_MODEL_H
#define ZELNAR_TESTS_QUICK_RGB16_MODEL_H

#include <stdint.h>

#include <vector>

#include "quick/rgb16/rgb16_converters.h"
#include "quick/rgb16/rgb16_tables.h"

namespace zelnar {
namespace test {

// One pixel: wrapping 16-bit lane sums of the three entries (and the bias on a biased pixel), an
// arithmetic shift by 6, saturation to 0..255 and the format's packing.
inline uint16_t model_pixel(Rgb16Format format, uint8_t y, uint8_t cb, uint8_t cr, bool biased) {
  const int32_t bias[3] = {127, format == RGB16_R565 ? 63 : 127, 127};
  int32_t value[3];
  for (int lane = 0; lane < 3; ++lane) {
    const int32_t sum = Y_TO_RGB16_TABLE.entry[y][lane] + CB_TO_RGB16_TABLE.entry[cb][lane] +
                        CR_TO_RGB16_TABLE.entry[cr][lane] + (biased ? bias[lane] : 0);
    const int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum));
    int32_t v = wrapped >> 6;  // arithmetic: toward minus infinity
    value[lane] = v < 0 ? 0 : v > 255 ? 255 : v;
  }
  const int32_t blue = value[0], green = value[1], red = value[2];
  if (format == RGB16_R565) return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
  return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

// Reads sample (row, col) of a source plane.
struct ModelPlane {
  const uint8_t *row0;
  int32_t pitch;
  uint8_t at(int32_t row, int32_t col) const { return row0[static_cast<ptrdiff_t>(row) * pitch + col]; }
};

struct ModelSource {
  ModelPlane y, cb, cr;
};

inline uint8_t model_mean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Where one output row comes from.
struct ModelRow {
  int32_t out_row;
  bool bias_right;  // the bias on the right (odd) pixel of every pair, else on the left (even) one
  // Half-size rows: the luma and chroma rows, averaged horizontally. Full-size rows: the two luma
  // rows and the two chroma rows whose vertical means the row takes (the same row twice for none).
  int32_t luma_a, luma_b, chroma_a, chroma_b;
};

// The rows that a member's schedule writes, in any order.
inline std::vector<ModelRow> model_rows(Rgb16Mode mode, int32_t height, uint32_t value) {
  std::vector<ModelRow> rows;
  switch (mode) {
    case RGB16_HALF:
      for (int32_t j = 0; j < (height >> 1); ++j) {
        rows.push_back({2 * j, true, 4 * j, 4 * j, 2 * j, 2 * j});
        rows.push_back({2 * j + 1, false, 4 * j + 2, 4 * j + 2, 2 * j, 2 * j});
      }
      break;
    case RGB16_HALF_FIELDS: {
      const int32_t f_even = (value & 0x20) ? 1 : 0;
      const int32_t f_odd = (value & 0x10) ? 0 : 1;
      for (int32_t j = 0; j < (height >> 2); ++j) {
        rows.push_back({4 * j, true, 8 * j + f_even, 8 * j + f_even, 4 * j + f_even, 4 * j + f_even});
        rows.push_back({4 * j + 1, true, 8 * j + f_odd, 8 * j + f_odd, 4 * j + f_odd, 4 * j + f_odd});
        rows.push_back({4 * j + 2, false, 8 * j + 4 + f_even, 8 * j + 4 + f_even, 4 * j + f_even, 4 * j + f_even});
        rows.push_back({4 * j + 3, false, 8 * j + 4 + f_odd, 8 * j + 4 + f_odd, 4 * j + f_odd, 4 * j + f_odd});
      }
      break;
    }
    case RGB16_FULL_INTERP: {
      const int32_t steps = height >> 2;
      for (int32_t k = 0; k < steps; ++k) {
        const bool last = k == steps - 1;
        const int32_t l4 = last ? 4 * k + 2 : 4 * k + 4;
        const int32_t c2 = last ? 2 * k : 2 * k + 2;
        rows.push_back({4 * k, true, 4 * k, 4 * k, 2 * k, 2 * k});
        rows.push_back({4 * k + 1, false, 4 * k, 4 * k + 2, 2 * k, 2 * k});
        rows.push_back({4 * k + 2, true, 4 * k + 2, 4 * k + 2, 2 * k, c2});
        rows.push_back({4 * k + 3, false, 4 * k + 2, l4, 2 * k, c2});
      }
      break;
    }
    case RGB16_HALF_422:
      for (int32_t i = 0; i < height; ++i) rows.push_back({i, true, 2 * i, 2 * i, 2 * i, 2 * i});
      break;
  }
  return rows;
}

// The 2 * width bytes of one output row.
inline std::vector<uint8_t> model_row_bytes(Rgb16Format format, Rgb16Mode mode, const ModelSource &s,
                                            const ModelRow &r, int32_t width) {
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(width > 0 ? width : 0));
  for (int32_t x = 0; x < width; ++x) {
    const int32_t k = x >> 1;
    uint8_t y, cb, cr;
    if (mode == RGB16_FULL_INTERP) {
      y = model_mean(s.y.at(r.luma_a, x), s.y.at(r.luma_b, x));
      cb = model_mean(s.cb.at(r.chroma_a, k), s.cb.at(r.chroma_b, k));
      cr = model_mean(s.cr.at(r.chroma_a, k), s.cr.at(r.chroma_b, k));
    } else {
      y = model_mean(s.y.at(r.luma_a, 2 * x), s.y.at(r.luma_a, 2 * x + 1));
      // The lone last pixel of an odd width takes the last chroma sample of the line alone.
      const int32_t second = 2 * k + 1 < width ? 2 * k + 1 : 2 * k;
      cb = model_mean(s.cb.at(r.chroma_a, 2 * k), s.cb.at(r.chroma_a, second));
      cr = model_mean(s.cr.at(r.chroma_a, 2 * k), s.cr.at(r.chroma_a, second));
    }
    const bool biased = r.bias_right ? (x & 1) != 0 : (x & 1) == 0;
    const uint16_t pixel = model_pixel(format, y, cb, cr, biased);
    bytes[2 * x] = static_cast<uint8_t>(pixel & 0xFF);
    bytes[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
  }
  return bytes;
}

// The rows and columns of each source plane that a member may read.
struct ModelExtent {
  int32_t luma_rows, luma_width, chroma_rows, chroma_width;
};

inline ModelExtent model_extent(Rgb16Mode mode, int32_t width, int32_t height) {
  ModelExtent e = {0, 0, 0, 0};
  if (width < 0) width = 0;
  switch (mode) {
    case RGB16_HALF:
      if ((height >> 1) > 0) e = {4 * (height >> 1) - 1, 2 * width, 2 * (height >> 1) - 1, width};
      break;
    case RGB16_HALF_FIELDS:  // the highest rows of the bottom field
      if ((height >> 2) > 0) e = {8 * (height >> 2) - 2, 2 * width, 4 * (height >> 2) - 2, width};
      break;
    case RGB16_FULL_INTERP:
      if ((height >> 2) > 0) e = {4 * (height >> 2) - 1, width, 2 * (height >> 2) - 1, (width + 1) >> 1};
      break;
    case RGB16_HALF_422:
      if (height > 0) e = {2 * height - 1, 2 * width, 2 * height - 1, width};
      break;
  }
  return e;
}

}  // namespace test
}  // namespace zelnar

#endif

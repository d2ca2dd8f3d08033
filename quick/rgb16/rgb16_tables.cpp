// The colour tables, made at compile time from their rule: each non-zero lane is
//   offset + rounding(coefficient * (s - centre) + bias)
// with the rounding toward zero (blue and red) or down (green). No value before rounding lies
// within 0.003 of an integer, so double precision gives the same entries as any other.
#include "quick/rgb16/rgb16_tables.h"

namespace zelnar {

namespace {

constexpr int32_t toward_zero(double x) { return static_cast<int32_t>(x); }
constexpr int32_t down(double x) {
  const int32_t t = static_cast<int32_t>(x);
  return x < t ? t - 1 : t;
}

constexpr Rgb16ColourTable make_y_table() {
  Rgb16ColourTable t{};
  for (int s = 0; s < 256; ++s) {
    const double d = s - 16;
    t.entry[s][RGB16_BLUE] = static_cast<int16_t>(31 + toward_zero(74.521 * d + -0.07));
    t.entry[s][RGB16_GREEN] = static_cast<int16_t>(31 + down(74.5208 * d + -0.07));
    t.entry[s][RGB16_RED] = static_cast<int16_t>(31 + toward_zero(74.5208 * d + -0.07));
    t.entry[s][RGB16_FOURTH] = 0;
  }
  return t;
}

constexpr Rgb16ColourTable make_cb_table() {
  Rgb16ColourTable t{};
  for (int s = 0; s < 256; ++s) {
    const double d = s - 128;
    t.entry[s][RGB16_BLUE] = static_cast<int16_t>(1 + toward_zero(129.1117 * d));
    t.entry[s][RGB16_GREEN] = static_cast<int16_t>(down(-25.0724 * d));
    t.entry[s][RGB16_RED] = 0;
    t.entry[s][RGB16_FOURTH] = 0;
  }
  return t;
}

constexpr Rgb16ColourTable make_cr_table() {
  Rgb16ColourTable t{};
  for (int s = 0; s < 256; ++s) {
    const double d = s - 128;
    t.entry[s][RGB16_BLUE] = 0;
    t.entry[s][RGB16_GREEN] = static_cast<int16_t>(down(-52.0299 * d));
    t.entry[s][RGB16_RED] = static_cast<int16_t>(1 + toward_zero(102.1517 * d));
    t.entry[s][RGB16_FOURTH] = 0;
  }
  return t;
}

}  // namespace

const Rgb16ColourTable Y_TO_RGB16_TABLE = make_y_table();
const Rgb16ColourTable CB_TO_RGB16_TABLE = make_cb_table();
const Rgb16ColourTable CR_TO_RGB16_TABLE = make_cr_table();

}  // namespace zelnar

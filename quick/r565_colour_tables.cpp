// The R565 colour tables, made by the compiler from their defining formulas in double precision.
#include "quick/r565_colour_tables.h"

namespace zelnar {

namespace {

// The cast rounds towards zero, so a negative fraction comes out one too high and is stepped down:
// luma 0 gives -1161.40, which casts to -1161 and returns as -1162.
constexpr int32_t floor_to_int(double v) {
  const int32_t t = static_cast<int32_t>(v);  // towards zero
  return static_cast<double>(t) > v ? t - 1 : t;
}
constexpr int32_t trunc_to_int(double v) { return static_cast<int32_t>(v); }

constexpr Rgb16Table make_y_table() {
  Rgb16Table t{};
  for (int y = 0; y < 256; ++y) {
    const int32_t green = floor_to_int(74.5208 * (y - 16) + 30.93);
    // Up to luma 16, red sits one unit above green: luma 16 gives 30.93, so green is 30 and red
    // 31, while luma 17 gives 105 for both.
    const int32_t red = y <= 16 ? green + 1 : green;
    // At these five lumas the expression falls just short of an integer (91 gives 5619.99), and
    // blue alone takes the next one up.
    const bool blue_up = y == 91 || y == 139 || y == 187 || y == 210 || y == 235;
    t.row[y][RGB16_BLUE] = static_cast<int16_t>(blue_up ? red + 1 : red);
    t.row[y][RGB16_GREEN] = static_cast<int16_t>(green);
    t.row[y][RGB16_RED] = static_cast<int16_t>(red);
    t.row[y][RGB16_ZERO] = 0;
  }
  return t;
}

constexpr Rgb16Table make_cb_table() {
  Rgb16Table t{};
  for (int c = 0; c < 256; ++c) {
    // Truncation, unlike the floor used for green, rounds negative values up: Cb 0 gives -16525.27
    // and stores -16525, not -16526.
    t.row[c][RGB16_BLUE] = static_cast<int16_t>(trunc_to_int(129.1115 * (c - 128) + 1));
    t.row[c][RGB16_GREEN] = static_cast<int16_t>(floor_to_int(-25.0724 * (c - 128)));
    t.row[c][RGB16_RED] = 0;
    t.row[c][RGB16_ZERO] = 0;
  }
  return t;
}

constexpr Rgb16Table make_cr_table() {
  Rgb16Table t{};
  for (int c = 0; c < 256; ++c) {
    t.row[c][RGB16_BLUE] = 0;
    // The floor matters above 128, where green is negative: Cr 255 gives -6607.80 and stores
    // -6608.
    t.row[c][RGB16_GREEN] = static_cast<int16_t>(floor_to_int(-52.0299 * (c - 128)));
    t.row[c][RGB16_RED] = static_cast<int16_t>(trunc_to_int(102.1516 * (c - 128) + 1));
    t.row[c][RGB16_ZERO] = 0;
  }
  return t;
}

}  // namespace

alignas(8) constexpr Rgb16Table Y_TO_RGB16_TABLE = make_y_table();
alignas(8) constexpr Rgb16Table CB_TO_RGB16_TABLE = make_cb_table();
alignas(8) constexpr Rgb16Table CR_TO_RGB16_TABLE = make_cr_table();

// Initialised by position, so the rows must keep the struct's order; pack_pair shifts the masked
// red, green and blue right by 8, 5 and 3, which fits only these byte positions.
alignas(8) constexpr Rgb16Constants RGB16_CONSTANT_BLOCK = {
    {RGB16_ODD_PIXEL_BIAS[0], RGB16_ODD_PIXEL_BIAS[1], RGB16_ODD_PIXEL_BIAS[2], RGB16_ODD_PIXEL_BIAS[3]},
    {0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00},
    {0x00, 0xFC, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x00},
    {0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00},
};

// The rows the formulas must give (a change of compiler or of its floating point shows here).
static_assert(Y_TO_RGB16_TABLE.row[0][RGB16_BLUE] == -1161 && Y_TO_RGB16_TABLE.row[0][RGB16_GREEN] == -1162, "");
static_assert(Y_TO_RGB16_TABLE.row[91][RGB16_BLUE] == 5620 && Y_TO_RGB16_TABLE.row[91][RGB16_RED] == 5619, "");
static_assert(Y_TO_RGB16_TABLE.row[255][RGB16_GREEN] == 17841, "");
static_assert(CB_TO_RGB16_TABLE.row[0][RGB16_BLUE] == -16525 && CB_TO_RGB16_TABLE.row[0][RGB16_GREEN] == 3209, "");
static_assert(CR_TO_RGB16_TABLE.row[255][RGB16_GREEN] == -6608 && CR_TO_RGB16_TABLE.row[255][RGB16_RED] == 12974, "");

}  // namespace zelnar

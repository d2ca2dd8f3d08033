// The read-only colour data of the R565 quick converters: the three lookup tables of the 16-bit RGB
// converters, whose rows are the (blue, green, red, 0) contributions of one luma, Cb or Cr value in
// units of 1/64 of an 8-bit level (BT.601, studio range), and the 32-byte constant block of the
// odd-pixel bias and the 5-6-5 masks.
//
// A pixel's lanes are Y row + Cb row + Cr row (16-bit, wrapping), plus the bias on one pixel of each
// pair; shifted right by 6 (arithmetic) and saturated to bytes, the top 5, 6 and 5 bits of blue,
// green and red are packed as red << 11 | green << 5 | blue.
#ifndef ZELNAR_QUICK_R565_COLOUR_TABLES_H
#define ZELNAR_QUICK_R565_COLOUR_TABLES_H

#include <stdint.h>

#include "quick/rgb16/rgb16_tables.h"

namespace zelnar {

// The three lookup tables are the ones of all the 16-bit RGB converters.
using Rgb16Table = Rgb16ColourTable;

// Added to one pixel of each pair: just under a quarter of a 5-bit step of blue and red and of a
// 6-bit step of green, so that neighbouring pixels round differently.
constexpr int16_t RGB16_ODD_PIXEL_BIAS[4] = {127, 63, 127, 0};

// The constant block, in this order: the odd-pixel bias (127, 63, 127, 0), then the red, green and
// blue masks that pick the top 5, 6 and 5 bits of bytes 2, 1 and 0 of each 32-bit half of a packed
// pixel pair.
struct Rgb16Constants {
  int16_t odd_pixel_bias[4];
  uint8_t red_mask[8];
  uint8_t green_mask[8];
  uint8_t blue_mask[8];
};
static_assert(sizeof(Rgb16Constants) == 32, "the constant block is 32 bytes");

extern const Rgb16Constants RGB16_CONSTANT_BLOCK;

}  // namespace zelnar

#endif

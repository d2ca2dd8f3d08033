// The colour tables of the quick 16-bit RGB converters: for every 8-bit sample value its
// contribution to blue, green and red, in 1/64 of an 8-bit colour step. An entry is four signed
// 16-bit lanes (blue, green, red, 0), so one 8-byte load gives all three contributions.
#ifndef ZELNAR_QUICK_RGB16_RGB16_TABLES_H
#define ZELNAR_QUICK_RGB16_RGB16_TABLES_H

#include <stdint.h>

namespace zelnar {

enum Rgb16Lane { RGB16_BLUE = 0, RGB16_GREEN = 1, RGB16_RED = 2, RGB16_FOURTH = 3 };

// One table: entry[s] belongs to the sample value s. Constant data, filled before any code runs.
struct alignas(8) Rgb16ColourTable {
  int16_t entry[256][4];
  constexpr const int16_t *operator[](int32_t index) const { return entry[index]; }
};
static_assert(sizeof(Rgb16ColourTable) == 2048, "a colour table is 2,048 bytes");

extern const Rgb16ColourTable Y_TO_RGB16_TABLE;   // indexed by a luma value
extern const Rgb16ColourTable CB_TO_RGB16_TABLE;  // by a Cb value: blue and green lanes
extern const Rgb16ColourTable CR_TO_RGB16_TABLE;  // by a Cr value: green and red lanes

}  // namespace zelnar

#endif

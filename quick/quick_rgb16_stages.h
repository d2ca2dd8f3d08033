// The 16-bit RGB pixel stages of the quick converters, "R565" and "R555" (the engine's interface is
// described in quick/quick_engine.h). Both make a pixel from three colour tables
// (quick/rgb16/rgb16_tables.h) in four signed 16-bit lanes (blue, green, red, 0) that wrap:
//   S  = CR_TO_RGB16_TABLE[Cr] + CB_TO_RGB16_TABLE[Cb]      once per pixel pair, for both rows
//   P0 = S + Y_TO_RGB16_TABLE[Y0], P1 = S + Y_TO_RGB16_TABLE[Y1]
// with the odd-pixel bias of the format's constant block added to P1 (the right pixel) in the first
// row of a pair and in the one row of the 4:2:2 schedule, and to P0 (the left pixel) in the second
// row of a pair; then each lane >> 6 (arithmetic), the two pixels saturated to bytes
// (B0 G0 R0 0 B1 G1 R1 0) and the format's fields cut out of each 32-bit half with its masks.
// A pair gives one 32-bit word (pixel 2k in its low 16 bits); two words make one 8-byte unit.
#ifndef ZELNAR_QUICK_QUICK_RGB16_STAGES_H
#define ZELNAR_QUICK_QUICK_RGB16_STAGES_H

#include <mmintrin.h>
#include <stdint.h>

#include "quick/quick_engine.h"
#include "quick/r565_colour_tables.h"
#include "quick/rgb16/rgb16_tables.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

// The constant block of a format in MMX registers: the bias, then the red, green and blue masks.
struct Rgb16Masks {
  __m64 bias, red, green, blue;
};

// 5-6-5: red in bits 15-11, green 10-5, blue 4-0, from the shared constant block. The fields are
// shifted within each 32-bit half and the pair word is joined by a 64-bit shift and an OR.
struct R565Pack {
  static Rgb16Masks masks() {
    const Rgb16Constants &b = RGB16_CONSTANT_BLOCK;
    return {load8(reinterpret_cast<const uint8_t *>(b.odd_pixel_bias)), load8(b.red_mask), load8(b.green_mask),
            load8(b.blue_mask)};
  }
  static __m64 pack(__m64 bytes, const Rgb16Masks &k) {
    const __m64 red = _mm_srli_pi32(_mm_and_si64(bytes, k.red), 8);
    const __m64 green = _mm_srli_pi32(_mm_and_si64(bytes, k.green), 5);
    const __m64 blue = _mm_srli_pi32(_mm_and_si64(bytes, k.blue), 3);
    const __m64 halves = _mm_or_si64(_mm_or_si64(red, green), blue);
    return _mm_or_si64(halves, _mm_srli_si64(halves, 16));
  }
};

// x-5-5-5: red in bits 14-10, green 9-5, blue 4-0, bit 15 zero, with a block of its own (the bias is
// 127 on every colour). The fields are cut out of the whole 8-byte value and shifted as one
// quadword (no field crosses into the other half); the two 32-bit halves are then narrowed to 16 bits.
struct R555Pack {
  static Rgb16Masks masks() {
    alignas(8) static constexpr uint64_t BLOCK[4] = {0x0000007F007F007Full, 0x00F8000000F80000ull,
                                                     0x0000F8000000F800ull, 0x000000F8000000F8ull};
    const uint8_t *const b = reinterpret_cast<const uint8_t *>(BLOCK);
    return {load8(b), load8(b + 8), load8(b + 16), load8(b + 24)};
  }
  static __m64 pack(__m64 bytes, const Rgb16Masks &k) {
    const __m64 red = _mm_srli_si64(_mm_and_si64(bytes, k.red), 9);
    const __m64 green = _mm_srli_si64(_mm_and_si64(bytes, k.green), 6);
    const __m64 blue = _mm_srli_si64(_mm_and_si64(bytes, k.blue), 3);
    const __m64 pixels = _mm_or_si64(_mm_or_si64(red, green), blue);
    return _mm_packs_pi32(pixels, pixels);
  }
};

inline __m64 rgb16_entry(const Rgb16ColourTable &table, uint8_t s) {
  return load8(reinterpret_cast<const uint8_t *>(table.entry[s]));
}

template <class Pack>
struct Rgb16Stage {
  static constexpr int32_t BYTES_PER_PIXEL = 2;
  struct Constants {
    Rgb16Masks k;
    Constants() : k(Pack::masks()) {}
  };
  struct Chroma {
    __m64 sum[8];  // S of pairs 0 to 7
  };
  static Chroma chroma(const Constants &, const uint8_t *cb, const uint8_t *cr) {
    Chroma c;
    for (int p = 0; p < 8; ++p) {
      c.sum[p] = _mm_add_pi16(rgb16_entry(CR_TO_RGB16_TABLE, cr[p]), rgb16_entry(CB_TO_RGB16_TABLE, cb[p]));
    }
    return c;
  }
  // The word of pixels y[0] and y[1] with chroma sum s, in the low 32 bits.
  template <RowOfPair ROW>
  static __m64 pair_word(const Rgb16Masks &k, __m64 s, const uint8_t *y) {
    __m64 left = _mm_add_pi16(s, rgb16_entry(Y_TO_RGB16_TABLE, y[0]));
    __m64 right = _mm_add_pi16(s, rgb16_entry(Y_TO_RGB16_TABLE, y[1]));
    if (ROW == FIRST_ROW) {
      right = _mm_add_pi16(right, k.bias);
    } else {
      left = _mm_add_pi16(left, k.bias);
    }
    return Pack::pack(_mm_packs_pu16(_mm_srai_pi16(left, 6), _mm_srai_pi16(right, 6)), k);
  }
  template <class Store, RowOfPair ROW>
  static void row(const Constants &constants, const Chroma &c, const uint8_t *y, uint8_t *out) {
    const Rgb16Masks &k = constants.k;
    for (int q = 0; q < 4; ++q) {
      const int p = 2 * q;
      Store::put(out + 8 * q, _mm_unpacklo_pi32(pair_word<ROW>(k, c.sum[p], y + 2 * p),
                                                pair_word<ROW>(k, c.sum[p + 1], y + 2 * p + 2)));
    }
  }
};

using R565Stage = Rgb16Stage<R565Pack>;
using R555Stage = Rgb16Stage<R555Pack>;

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

// The two formats' members of one build.
#define ZELNAR_QUICK_DEFINE_RGB16_BUILD(build, Build)                      \
  ZELNAR_QUICK_DEFINE_MEMBERS(r565, build, quick_engine::R565Stage, Build) \
  ZELNAR_QUICK_DEFINE_MEMBERS(r555, build, quick_engine::R555Stage, Build)

#endif

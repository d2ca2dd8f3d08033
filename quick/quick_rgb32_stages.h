// The 32-bit RGB colour stages of the quick converters (the engine's interface is described in
// quick/quick_engine.h). Both turn BT.601 YCbCr into B, G, R, 255 per pixel in signed 16-bit lanes
// with five fraction bits:
//   u = (Cb - 128) << 7, v = (Cr - 128) << 7                  once per pixel pair
//   r = mulhi(v, CR_TO_R)
//   g = (mulhi(v, CR_TO_G) - mulhi(u, CB_TO_G)) >> 1
//   b = mulhi(u, CB_TO_B) << 1
//   R = sat((y + r) >> 5), G = sat((y + g) >> 5), B = sat((y + b) >> 5)
// where mulhi is the upper half of the signed product (PMULHW), >> is arithmetic, sat the unsigned
// saturating pack, and the luma term y is
//   bgra  mulhi((Y - 16) << 7, 19079) + 16   studio-range luma stretched to 0..255
//   r32c  (Y << 5) + 16                      luma kept at its coded level
// No sum leaves the 16-bit lane for any input bytes, so plain wrapping adds serve. The chroma terms
// of a group are computed once (Chroma) and serve both rows of a two-row group.
#ifndef ZELNAR_QUICK_QUICK_RGB32_STAGES_H
#define ZELNAR_QUICK_QUICK_RGB32_STAGES_H

#include <mmintrin.h>
#include <stdint.h>

#include "quick/quick_engine.h"
#include "quick/quick_rgb32.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

// "BGR4"/"BGRA": studio range expanded to full range.
struct BgraColour {
  static constexpr int16_t CR_TO_R = 26150, CR_TO_G = -26639, CB_TO_B = 16525, CB_TO_G = 12836;
  static __m64 luma(__m64 y) {
    const __m64 offset = _mm_slli_pi16(_mm_sub_pi16(y, _mm_set1_pi16(16)), 7);
    return _mm_add_pi16(_mm_mulhi_pi16(offset, _mm_set1_pi16(19079)), _mm_set1_pi16(16));
  }
};

// "R32C": studio levels, the chroma factors scaled to the 219-step luma scale.
struct R32cColour {
  static constexpr int16_t CR_TO_R = 22458, CR_TO_G = -22878, CB_TO_B = 14192, CB_TO_G = 11025;
  static __m64 luma(__m64 y) { return _mm_add_pi16(_mm_slli_pi16(y, 5), _mm_set1_pi16(16)); }
};

template <class Colour>
struct Rgb32Stage {
  static constexpr int32_t BYTES_PER_PIXEL = 4;
  using Constants = NoConstants;
  struct Chroma {
    __m64 r[2], g[2], b[2];  // the terms of chroma samples 0-3 and 4-7, one lane per pixel pair
  };
  static Chroma chroma(const Constants &, const uint8_t *cb, const uint8_t *cr) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 b8 = load8(cb), r8 = load8(cr);
    const __m64 cb_words[2] = {_mm_unpacklo_pi8(b8, zero), _mm_unpackhi_pi8(b8, zero)};
    const __m64 cr_words[2] = {_mm_unpacklo_pi8(r8, zero), _mm_unpackhi_pi8(r8, zero)};
    const __m64 centre = _mm_set1_pi16(128);
    Chroma c;
    for (int half = 0; half < 2; ++half) {
      const __m64 u = _mm_slli_pi16(_mm_sub_pi16(cb_words[half], centre), 7);
      const __m64 v = _mm_slli_pi16(_mm_sub_pi16(cr_words[half], centre), 7);
      c.r[half] = _mm_mulhi_pi16(v, _mm_set1_pi16(Colour::CR_TO_R));
      c.g[half] = _mm_srai_pi16(_mm_sub_pi16(_mm_mulhi_pi16(v, _mm_set1_pi16(Colour::CR_TO_G)),
                                             _mm_mulhi_pi16(u, _mm_set1_pi16(Colour::CB_TO_G))),
                                1);
      c.b[half] = _mm_slli_pi16(_mm_mulhi_pi16(u, _mm_set1_pi16(Colour::CB_TO_B)), 1);
    }
    return c;
  }
  // One channel of four pixels: (y + term) >> 5 in each lane.
  static __m64 channel(__m64 y, __m64 term) { return _mm_srai_pi16(_mm_add_pi16(y, term), 5); }
  template <class Store, RowOfPair>
  static void row(const Constants &, const Chroma &c, const uint8_t *y, uint8_t *out) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 ones = _mm_cmpeq_pi8(zero, zero);
    const __m64 low_bytes = _mm_set1_pi16(0x00FF);
    for (int half = 0; half < 2; ++half) {
      const __m64 luma = load8(y + 8 * half);
      const __m64 even = Colour::luma(_mm_and_si64(luma, low_bytes));  // pixels 0, 2, 4, 6 of the half
      const __m64 odd = Colour::luma(_mm_srli_pi16(luma, 8));          // pixels 1, 3, 5, 7
      // B0 B2 B4 B6 B1 B3 B5 B7, and the same for G and R.
      const __m64 b = _mm_packs_pu16(channel(even, c.b[half]), channel(odd, c.b[half]));
      const __m64 g = _mm_packs_pu16(channel(even, c.g[half]), channel(odd, c.g[half]));
      const __m64 r = _mm_packs_pu16(channel(even, c.r[half]), channel(odd, c.r[half]));
      const __m64 bg_even = _mm_unpacklo_pi8(b, g), bg_odd = _mm_unpackhi_pi8(b, g);
      const __m64 ra_even = _mm_unpacklo_pi8(r, ones), ra_odd = _mm_unpackhi_pi8(r, ones);
      const __m64 p02 = _mm_unpacklo_pi16(bg_even, ra_even), p46 = _mm_unpackhi_pi16(bg_even, ra_even);
      const __m64 p13 = _mm_unpacklo_pi16(bg_odd, ra_odd), p57 = _mm_unpackhi_pi16(bg_odd, ra_odd);
      uint8_t *const o = out + 32 * half;
      Store::put(o, _mm_unpacklo_pi32(p02, p13));
      Store::put(o + 8, _mm_unpackhi_pi32(p02, p13));
      Store::put(o + 16, _mm_unpacklo_pi32(p46, p57));
      Store::put(o + 24, _mm_unpackhi_pi32(p46, p57));
    }
  }
};

using BgraStage = Rgb32Stage<BgraColour>;
using R32cStage = Rgb32Stage<R32cColour>;

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

// The two formats' members of one build.
#define ZELNAR_QUICK_DEFINE_RGB32_BUILD(build, Build)                      \
  ZELNAR_QUICK_DEFINE_MEMBERS(bgra, build, quick_engine::BgraStage, Build) \
  ZELNAR_QUICK_DEFINE_MEMBERS(r32c, build, quick_engine::R32cStage, Build)

#endif

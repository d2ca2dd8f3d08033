// The packed-YUV pixel stages of the quick converters (the engine's interface is described in
// quick/quick_engine.h). A stage only interleaves bytes and, for "YUY2" and "UYVY", clamps them:
//   yuy2     Y[2k], Cb[k], Y[2k+1], Cr[k], luma clamped to 16..235, chroma to 16..240
//   yuyv_lc  the same order, unclamped
//   uyvy     Cb[k], Y[2k], Cr[k], Y[2k+1], clamped
//   vuya     Cr[k], Cb[k], Y[2k], 255 for each of pixels 2k and 2k+1, unclamped
// The clamp runs on whole 8-byte units of output, each starting at an even byte of the row, so a
// unit's bytes meet the vector bytes of their kind: add with saturation, subtract with saturation,
// add (QUICK_CLAMP_Y_FIRST / QUICK_CLAMP_C_FIRST).
#ifndef ZELNAR_QUICK_QUICK_YUV_STAGES_H
#define ZELNAR_QUICK_QUICK_YUV_STAGES_H

#include <mmintrin.h>
#include <stdint.h>

#include "quick/quick_engine.h"
#include "quick/quick_yuv.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

// A 2-byte-per-pixel stage: luma first ("YUY2", "YuYv") or chroma first ("UYVY"), clamped or not.
template <bool LUMA_FIRST, bool CLAMP>
struct PackedYuv2Stage {
  static constexpr int32_t BYTES_PER_PIXEL = 2;
  using Constants = NoConstants;
  struct Chroma {
    __m64 low, high;  // Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 Cb3 Cr3, and the same for pairs 4 to 7
  };
  static Chroma chroma(const Constants &, const uint8_t *cb, const uint8_t *cr) {
    const __m64 b = load8(cb), r = load8(cr);
    return {_mm_unpacklo_pi8(b, r), _mm_unpackhi_pi8(b, r)};
  }
  static __m64 clamp(__m64 v) {
    const uint8_t(&k)[3][8] = LUMA_FIRST ? QUICK_CLAMP_Y_FIRST : QUICK_CLAMP_C_FIRST;
    v = _mm_adds_pu8(v, load8(k[0]));
    v = _mm_subs_pu8(v, load8(k[1]));
    return _mm_add_pi8(v, load8(k[2]));
  }
  static __m64 unit(__m64 v) { return CLAMP ? clamp(v) : v; }
  static __m64 low(__m64 y, __m64 c) { return LUMA_FIRST ? _mm_unpacklo_pi8(y, c) : _mm_unpacklo_pi8(c, y); }
  static __m64 high(__m64 y, __m64 c) { return LUMA_FIRST ? _mm_unpackhi_pi8(y, c) : _mm_unpackhi_pi8(c, y); }
  template <class Store, RowOfPair>
  static void row(const Constants &, const Chroma &c, const uint8_t *y, uint8_t *out) {
    const __m64 y0 = load8(y), y1 = load8(y + 8);
    Store::put(out, unit(low(y0, c.low)));
    Store::put(out + 8, unit(high(y0, c.low)));
    Store::put(out + 16, unit(low(y1, c.high)));
    Store::put(out + 24, unit(high(y1, c.high)));
  }
};

using Yuy2Stage = PackedYuv2Stage<true, true>;
using YuyvLcStage = PackedYuv2Stage<true, false>;
using UyvyStage = PackedYuv2Stage<false, true>;

// "VUYA": 4 bytes a pixel, Cr, Cb, Y, 255.
struct VuyaStage {
  static constexpr int32_t BYTES_PER_PIXEL = 4;
  using Constants = NoConstants;
  struct Chroma {
    __m64 pixels[4];  // the Cr Cb words of pixels 0-3, 4-7, 8-11, 12-15, each pair twice
  };
  static Chroma chroma(const Constants &, const uint8_t *cb, const uint8_t *cr) {
    const __m64 b = load8(cb), r = load8(cr);
    const __m64 low = _mm_unpacklo_pi8(r, b), high = _mm_unpackhi_pi8(r, b);
    return {{_mm_unpacklo_pi16(low, low), _mm_unpackhi_pi16(low, low), _mm_unpacklo_pi16(high, high),
             _mm_unpackhi_pi16(high, high)}};
  }
  template <class Store, RowOfPair>
  static void row(const Constants &, const Chroma &c, const uint8_t *y, uint8_t *out) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 ones = _mm_cmpeq_pi8(zero, zero);
    for (int half = 0; half < 2; ++half) {
      const __m64 luma = load8(y + 8 * half);
      const __m64 lo = _mm_unpacklo_pi8(luma, ones), hi = _mm_unpackhi_pi8(luma, ones);  // Y, 255 words
      const __m64 c0 = c.pixels[2 * half], c1 = c.pixels[2 * half + 1];
      uint8_t *const o = out + 32 * half;
      Store::put(o, _mm_unpacklo_pi16(c0, lo));
      Store::put(o + 8, _mm_unpackhi_pi16(c0, lo));
      Store::put(o + 16, _mm_unpacklo_pi16(c1, hi));
      Store::put(o + 24, _mm_unpackhi_pi16(c1, hi));
    }
  }
};

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

// The four formats' members of one build.
#define ZELNAR_QUICK_DEFINE_YUV_BUILD(build, Build)                             \
  ZELNAR_QUICK_DEFINE_MEMBERS(vuya, build, quick_engine::VuyaStage, Build)      \
  ZELNAR_QUICK_DEFINE_MEMBERS(yuy2, build, quick_engine::Yuy2Stage, Build)      \
  ZELNAR_QUICK_DEFINE_MEMBERS(yuyv_lc, build, quick_engine::YuyvLcStage, Build) \
  ZELNAR_QUICK_DEFINE_MEMBERS(uyvy, build, quick_engine::UyvyStage, Build)

#endif

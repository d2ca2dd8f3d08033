// The "BGR3" pixel stage of the quick converters (the engine's interface is described in
// quick/quick_engine.h): packed 24-bit pixels, blue, green, red at increasing addresses, BT.601
// studio range expanded to full range, 48 bytes a group of 16 pixels. In four signed 16-bit lanes,
// one pixel pair per lane, with mulhi the upper half of the signed product (PMULHW):
//   y  = mulhi((L - 16) << 7, 19079) + 16                 per pixel (16: the rounding of the shifts)
//   u  = (Cb - 128) << 7, v = (Cr - 128) << 7             per pair, shared by the rows of a pair
//   R  = sat((y + mulhi(v, 26150)) >> 5)
//   G  = sat((y + ((mulhi(v, -26639) - mulhi(u, 12836)) >> 1)) >> 5)
//   B  = sat((y + (mulhi(u, 16525) << 1)) >> 5)
// No lane wraps for any input bytes. The six constant vectors and the byte mask are written into
// the call's own frame (Constants) and loaded from there: the stage reads no static table.
#ifndef ZELNAR_QUICK_QUICK_BGR3_STAGES_H
#define ZELNAR_QUICK_QUICK_BGR3_STAGES_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "quick/quick_engine.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

struct Bgr3Stage {
  static constexpr int32_t BYTES_PER_PIXEL = 3;

  // The colour constants, each in all four 16-bit lanes, written on entry to every call.
  struct alignas(8) Constants {
    uint16_t luma_offset[4];  // 16: taken from luma, the rounding bias; << 3 the chroma offset 128
    uint16_t luma_scale[4];   // 19079 = 1.164 * 2^14
    uint16_t cr_red[4];       // 26150 = 1.596 * 2^14
    uint16_t cr_green[4];     // -26639 = -0.813 * 2^15
    uint16_t cb_blue[4];      // 16525 = 2.017 * 2^13
    uint16_t cb_green[4];     // 12836 = 0.392 * 2^15
    uint16_t byte_mask[4];    // 0x00FF
    Constants() {
      for (int i = 0; i < 4; ++i) {
        luma_offset[i] = 0x0010;
        luma_scale[i] = 0x4A87;
        cr_red[i] = 0x6626;
        cr_green[i] = 0x97F1;
        cb_blue[i] = 0x408D;
        cb_green[i] = 0x3224;
        byte_mask[i] = 0x00FF;
      }
      // The constants live in this frame: the vectors are loaded from it, not from a table.
      __asm__ __volatile__("" : : "r"(this) : "memory");
    }
    static __m64 vector(const uint16_t (&lanes)[4]) { return load8(reinterpret_cast<const uint8_t *>(lanes)); }
  };

  // The chroma terms of four pixel pairs (lane j: pair j).
  struct PairTerms {
    __m64 red;    // mulhi(v, 26150)
    __m64 green;  // (mulhi(v, -26639) - mulhi(u, 12836)) >> 1
    __m64 blue;   // mulhi(u, 16525) << 1
  };
  struct Chroma {
    PairTerms half[2];  // pairs 0-3 (pixels 0-7) and 4-7 (pixels 8-15)
  };

  static __m64 load4(const uint8_t *p) {
    int32_t word;
    memcpy(&word, p, 4);
    return _mm_cvtsi32_si64(word);
  }

  __attribute__((always_inline)) static PairTerms pair_terms(const Constants &k, const uint8_t *cb, const uint8_t *cr) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 chroma_offset = _mm_slli_pi16(Constants::vector(k.luma_offset), 3);
    const __m64 v = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(load4(cr), zero), chroma_offset), 7);
    const __m64 u = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(load4(cb), zero), chroma_offset), 7);
    PairTerms t;
    t.red = _mm_mulhi_pi16(v, Constants::vector(k.cr_red));
    const __m64 gc = _mm_sub_pi16(_mm_mulhi_pi16(v, Constants::vector(k.cr_green)),
                                  _mm_mulhi_pi16(u, Constants::vector(k.cb_green)));
    t.green = _mm_srai_pi16(gc, 1);
    t.blue = _mm_slli_pi16(_mm_mulhi_pi16(u, Constants::vector(k.cb_blue)), 1);
    return t;
  }

  __attribute__((always_inline)) static Chroma chroma(const Constants &k, const uint8_t *cb, const uint8_t *cr) {
    return {{pair_terms(k, cb, cr), pair_terms(k, cb + 4, cr + 4)}};
  }

  // Scaled luma of four samples in 16-bit lanes: mulhi((L - 16) << 7, 19079) + 16.
  static __m64 scaled_luma(const Constants &k, __m64 lanes) {
    const __m64 offset = Constants::vector(k.luma_offset);
    return _mm_add_pi16(_mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(lanes, offset), 7), Constants::vector(k.luma_scale)),
                        offset);
  }

  // One colour of eight pixels as bytes in pixel order, from the even and odd pixels' sums.
  static __m64 colour_bytes(__m64 even_sum, __m64 odd_sum) {
    const __m64 packed = _mm_packs_pu16(_mm_srai_pi16(even_sum, 5), _mm_srai_pi16(odd_sum, 5));  // 0 2 4 6 1 3 5 7
    return _mm_unpacklo_pi8(packed, _mm_srli_si64(packed, 32));
  }

  // Two pixels in 32-bit lanes (B G R 0 B G R 0) closed up to six bytes.
  static __m64 close_pair(__m64 p, __m64 low24) {
    return _mm_or_si64(_mm_and_si64(p, low24), _mm_slli_si64(_mm_srli_si64(p, 32), 24));
  }

  // Eight pixels: luma[0..7] with the terms of their four pairs, as 24 bytes B G R ... at out.
  template <class Store>
  __attribute__((always_inline)) static void group(const Constants &k, const PairTerms &t, const uint8_t *luma,
                                                   uint8_t *out) {
    const __m64 l = load8(luma);
    const __m64 y_even = scaled_luma(k, _mm_srli_pi16(_mm_slli_pi16(l, 8), 8));
    const __m64 y_odd = scaled_luma(k, _mm_srli_pi16(l, 8));
    const __m64 r = colour_bytes(_mm_add_pi16(y_even, t.red), _mm_add_pi16(y_odd, t.red));
    const __m64 g = colour_bytes(_mm_add_pi16(y_even, t.green), _mm_add_pi16(y_odd, t.green));
    const __m64 b = colour_bytes(_mm_add_pi16(y_even, t.blue), _mm_add_pi16(y_odd, t.blue));

    const __m64 zero = _mm_setzero_si64();
    const __m64 bg_lo = _mm_unpacklo_pi8(b, g), bg_hi = _mm_unpackhi_pi8(b, g);
    const __m64 r_lo = _mm_unpacklo_pi8(r, zero), r_hi = _mm_unpackhi_pi8(r, zero);
    const __m64 low24 = _mm_srli_si64(_mm_cmpeq_pi32(zero, zero), 40);
    const __m64 p01 = close_pair(_mm_unpacklo_pi16(bg_lo, r_lo), low24);
    const __m64 p23 = close_pair(_mm_unpackhi_pi16(bg_lo, r_lo), low24);
    const __m64 p45 = close_pair(_mm_unpacklo_pi16(bg_hi, r_hi), low24);
    const __m64 p67 = close_pair(_mm_unpackhi_pi16(bg_hi, r_hi), low24);
    Store::put(out, _mm_or_si64(p01, _mm_slli_si64(p23, 48)));
    Store::put(out + 8, _mm_or_si64(_mm_srli_si64(p23, 16), _mm_slli_si64(p45, 32)));
    Store::put(out + 16, _mm_or_si64(_mm_srli_si64(p45, 32), _mm_slli_si64(p67, 16)));
  }

  template <class Store, RowOfPair>
  __attribute__((always_inline)) static void row(const Constants &k, const Chroma &c, const uint8_t *y, uint8_t *out) {
    group<Store>(k, c.half[0], y, out);
    group<Store>(k, c.half[1], y + 8, out + 24);
  }
};

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

#endif

// The horizontal pair means of the half-size quick converters, in the form of each processor build.
// A form takes 16 staged samples as two 8-byte halves (lo: samples 0-7, hi: samples 8-15) and the
// mask 0x00FF in every 16-bit lane, and returns the eight means (s[2i] + s[2i + 1] + 1) >> 1 in
// order. The three forms give the same bytes:
//   PairMeansMmx     MMX only: the even samples (masked) and the odd ones (shifted down) as 16-bit
//                    lanes, added with 1, shifted right by one and packed back to bytes
//   PairMeans3dnow   the even and the odd samples packed apart and averaged with the 3DNow! byte
//                    average PAVGUSB, which rounds up as the MMX form does
//   PairMeansMmxext  the same with the MMX-extension byte average PAVGB
// So the plain build runs on every processor with MMX, and the 3DNow! build on 3DNow! processors
// without the MMX extensions.
//
// For the build files of the converters only: each file calls the form of its own build, which its
// compiler flags allow (an unused form costs nothing).
#ifndef ZELNAR_QUICK_PAIR_MEANS_H
#define ZELNAR_QUICK_PAIR_MEANS_H

#include <mm3dnow.h>
#include <mmintrin.h>

#include "kernels/mmxext_ops.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set

// The even samples and, apart, the odd samples of lo:hi, packed to bytes (PACKUSWB leaves these
// values, all below 256, as they are).
inline __m64 even_samples(__m64 lo, __m64 hi, __m64 low_bytes) {
  return _mm_packs_pu16(_mm_and_si64(lo, low_bytes), _mm_and_si64(hi, low_bytes));
}
inline __m64 odd_samples(__m64 lo, __m64 hi) { return _mm_packs_pu16(_mm_srli_pi16(lo, 8), _mm_srli_pi16(hi, 8)); }

struct PairMeansMmx {
  // One half: four pair sums plus 1 in 16-bit lanes (at most 511), halved.
  static __m64 half(__m64 v, __m64 low_bytes, __m64 one) {
    return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_and_si64(v, low_bytes), _mm_srli_pi16(v, 8)), one), 1);
  }
  static __m64 of(__m64 lo, __m64 hi, __m64 low_bytes) {
    const __m64 one = _mm_srli_pi16(low_bytes, 7);
    return _mm_packs_pu16(half(lo, low_bytes, one), half(hi, low_bytes, one));
  }
};

struct PairMeans3dnow {
  static __m64 of(__m64 lo, __m64 hi, __m64 low_bytes) {
    return _m_pavgusb(even_samples(lo, hi, low_bytes), odd_samples(lo, hi));
  }
};

struct PairMeansMmxext {
  static __m64 of(__m64 lo, __m64 hi, __m64 low_bytes) {
    return mmxext_avg_pu8(even_samples(lo, hi, low_bytes), odd_samples(lo, hi));
  }
};

}  // namespace
}  // namespace zelnar

#endif

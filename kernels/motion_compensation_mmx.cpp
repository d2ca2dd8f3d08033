// MC_SET_MMX and MC_SET_HALFWIDTH: exact in every slot with plain MMX. Averages split the bits of
// each byte, (a >> 1) + (b >> 1) + ((a | b) & 1), and four-sample averages sum the quarters and the
// low two bits apart, sum(v >> 2) + ((sum(v & 3) + 2) >> 2); the half-sample reads take aligned
// 8-byte groups and shift them into place instead of loading unaligned.
#include "kernels/mc_body.h"
#include "kernels/mc_mmx_lanes.h"

namespace zelnar {

namespace {

// v >> s in every byte: mask off the bits that would cross into the byte below, shift the quadword.
template <int SHIFT>
inline __m64 shift_bytes(__m64 v, __m64 mask) {
  return _mm_srli_si64(_mm_and_si64(v, mask), SHIFT);
}

template <int W>
struct SplitBitLanes : mc::MmxMoves<W, true> {
  using V = __m64;
  static V avg(V a, V b) {
    const mc::ByteConstants *k = mc::byte_constants();
    const __m64 fe = mc::quad(k->fe);
    const __m64 low = _mm_and_si64(_mm_or_si64(a, b), mc::quad(k->one));
    return _mm_add_pi8(_mm_add_pi8(shift_bytes<1>(a, fe), shift_bytes<1>(b, fe)), low);
  }
  static V avg4(V a, V b, V c, V d) {
    const mc::ByteConstants *k = mc::byte_constants();
    const __m64 fc = mc::quad(k->fc), three = mc::quad(k->three);
    const __m64 quarters = _mm_add_pi8(_mm_add_pi8(shift_bytes<2>(a, fc), shift_bytes<2>(b, fc)),
                                       _mm_add_pi8(shift_bytes<2>(c, fc), shift_bytes<2>(d, fc)));
    const __m64 lows = _mm_add_pi8(_mm_add_pi8(_mm_and_si64(a, three), _mm_and_si64(b, three)),
                                   _mm_add_pi8(_mm_and_si64(c, three), _mm_and_si64(d, three)));
    return _mm_add_pi8(quarters, shift_bytes<2>(_mm_add_pi8(lows, mc::quad(k->two)), fc));
  }
};

}  // namespace

#define ZELNAR_MC_DEFINE_MMX(set, slot, op, width, half)                                                             \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride) { \
    mc::mc_body<SplitBitLanes<width>, slot, mc::TwoD::EXACT4>(rows, dst, src, stride);                               \
  }
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_MMX, mmx, 16, 8)
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_MMX, halfwidth, 8, 4)
#undef ZELNAR_MC_DEFINE_MMX

}  // namespace zelnar

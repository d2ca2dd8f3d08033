// MC_SET_MMXEXT: PAVGB for every average, MOVNTQ for the 8-wide full-sample copy, and an SSE copy
// (MOVUPS loads, MOVAPS stores to the aligned destination) for the 16-wide one. The 2-D slots use the
// approximations of this set: vertical-first at width 16, horizontal-first at width 8.
#include <xmmintrin.h>

#include "kernels/mc_body.h"
#include "kernels/mc_mmx_lanes.h"

namespace zelnar {

namespace {

// The one routine of this set that uses SSE; the set is installed only where SSE is present.
__attribute__((target("sse"))) void put_16_full_sse(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  for (int32_t r = 0; r < rows; r += 2, src += 2 * stride, dst += 2 * stride) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(src));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(src + stride));
    _mm_store_ps(reinterpret_cast<float *>(dst), a);
    _mm_store_ps(reinterpret_cast<float *>(dst + stride), b);
  }
}

template <int W, int SLOT>
void mmxext_routine(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  if constexpr (SLOT == 0) {
    put_16_full_sse(rows, dst, src, stride);
  } else {
    constexpr mc::TwoD two_d = (SLOT & MC_NARROW) ? mc::TwoD::HORIZONTAL_FIRST : mc::TwoD::VERTICAL_FIRST;
    mc::mc_body<mc::PavgbLanes<W>, SLOT, two_d>(rows, dst, src, stride);
  }
}

}  // namespace

#define ZELNAR_MC_DEFINE_MMXEXT(set, slot, op, width, half)                                                          \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride) { \
    mmxext_routine<width, slot>(rows, dst, src, stride);                                                             \
  }
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_MMXEXT, mmxext, 16, 8)
#undef ZELNAR_MC_DEFINE_MMXEXT

}  // namespace zelnar

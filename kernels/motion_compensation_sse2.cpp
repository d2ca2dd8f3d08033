// MC_SET_SSE2: the 16-wide slots on whole 16-byte rows (unaligned source loads, PAVGB on 128 bits),
// the 8-wide ones on MMX vectors with PAVGB. The put 2-D slots are exact through a parity correction
// of the average of the two horizontal averages; the averaging 2-D slots use the horizontal-first
// approximation. The destinations of slots 0, 1, 2, 8, 9, 10 and 11 are aligned.
#include <emmintrin.h>

#include "kernels/mc_body.h"
#include "kernels/mc_mmx_lanes.h"

namespace zelnar {

namespace {

struct XmmLanes {
  using V = __m128i;
  static constexpr int LANES = 1;
  [[maybe_unused]] static constexpr int LANE_BYTES = 16;  // read by the body only for two lanes a row
  template <bool HALF_X>
  struct Reader {
    Reader(const uint8_t *, int32_t) {}
    void read(const uint8_t *p, V &left, V &right) {
      left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      if (HALF_X) right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
    }
  };
  static V load_dst(const uint8_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
  template <int SLOT>
  static void store(uint8_t *p, V v) {
    if (SLOT == 3) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
    }
  }
  static V avg(V a, V b) { return _mm_avg_epu8(a, b); }
  static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  static V bit_or(V a, V b) { return _mm_or_si128(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V ones() { return _mm_set1_epi8(1); }
  static V dec(V v) { return _mm_subs_epu8(v, ones()); }
};

// The 8-wide slots: MMX moves (unaligned at src and src + 1) and PAVGB.
struct Mmx8Lanes : mc::MmxMoves<8, false> {
  using V = __m64;
  static V avg(V a, V b) { return _mm_avg_pu8(a, b); }
};

void put_8_full_four_rows(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  for (int32_t r = 0; r < rows; r += 4, src += 4 * stride, dst += 4 * stride) {
    const __m64 a = mc::load8(src), b = mc::load8(src + stride);
    const __m64 c = mc::load8(src + 2 * stride), d = mc::load8(src + 3 * stride);
    mc::store8(dst, a);
    mc::store8(dst + stride, b);
    mc::store8(dst + 2 * stride, c);
    mc::store8(dst + 3 * stride, d);
  }
}

template <int W, int SLOT>
void sse2_routine(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  constexpr mc::TwoD two_d = (SLOT & MC_AVG) ? mc::TwoD::HORIZONTAL_FIRST : mc::TwoD::PARITY;
  if constexpr (SLOT == 4) {
    put_8_full_four_rows(rows, dst, src, stride);
  } else if constexpr (W == 16) {
    mc::mc_body<XmmLanes, SLOT, two_d>(rows, dst, src, stride);
  } else {
    mc::mc_body<Mmx8Lanes, SLOT, two_d>(rows, dst, src, stride);
  }
}

}  // namespace

#define ZELNAR_MC_DEFINE_SSE2(set, slot, op, width, half)                                                            \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride) { \
    sse2_routine<width, slot>(rows, dst, src, stride);                                                               \
  }
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_SSE2, sse2, 16, 8)
#undef ZELNAR_MC_DEFINE_SSE2

}  // namespace zelnar

// The generic body of the SIMD motion-compensation routines, over a lane type that supplies the
// vector operations, the source reads and the stores of one set and width. Included by the form
// sources only; each compiles it with its own instruction-set flags, so it has internal linkage.
//
// Lane type L:
//   V, kLanes                     vector type, vectors per row
//   source<kHalfX>(p, left, right) the samples of one source row at columns 0.. (left) and 1.. (right)
//   load_dst(p, lane), store<kSlot>(p, lane, v)
//   avg(a, b)                     (a + b + 1) >> 1 per byte
//   and for the 2-D slots, as the method needs: avg4(a, b, c, d), dec(v) (v - 1, 0 stays 0), parity
//   operations bit_and / bit_or / bit_xor / sub / ones().
#ifndef ZELNAR_KERNELS_MC_BODY_H
#define ZELNAR_KERNELS_MC_BODY_H

#include <stdint.h>

#include "kernels/motion_compensation.h"

namespace zelnar {
namespace {
namespace mc {

// How a slot with both half-sample bits forms its prediction from a = s(r, i), b = s(r, i + 1),
// c = s(r + 1, i), d = s(r + 1, i + 1).
enum class TwoD {
  Exact4,           // (a + b + c + d + 2) >> 2 by the lane type's own exact method
  Parity,           // avg(avg(a, b), avg(c, d)) less the parity correction: exact
  VerticalFirst,    // avg(avg(a, c), dec(avg(b, d)))
  HorizontalFirst,  // h(y) = avg(s(y, i), s(y, i + 1)), decremented on odd source rows; avg of two rows
};

template <class L, int kSlot, TwoD kTwoD>
inline void mc_body(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  using V = typename L::V;
  constexpr int n = L::kLanes;
  constexpr bool kHalfX = (kSlot & MC_HALF_X) != 0, kHalfY = (kSlot & MC_HALF_Y) != 0;
  constexpr bool kAvg = (kSlot & MC_AVG) != 0;
  auto put = [](uint8_t *row, int lane, V p) {
    if (kAvg) p = L::avg(L::load_dst(row, lane), p);
    L::template store<kSlot>(row, lane, p);
  };

  if constexpr (!kHalfY) {
    for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride) {
      V left[n], right[n];
      L::template source<kHalfX>(src, left, right);
      for (int l = 0; l < n; ++l) put(dst, l, kHalfX ? L::avg(left[l], right[l]) : left[l]);
    }
  } else if constexpr (!kHalfX) {
    V above[n], unused[n];
    L::template source<false>(src, above, unused);
    for (int32_t r = 0; r < rows; ++r, dst += stride) {
      src += stride;
      V below[n];
      L::template source<false>(src, below, unused);
      for (int l = 0; l < n; ++l) {
        put(dst, l, L::avg(above[l], below[l]));
        above[l] = below[l];
      }
    }
  } else if constexpr (kTwoD == TwoD::HorizontalFirst) {
    // Two output rows per step (rows is even): source row r is even, r + 1 odd.
    auto h = [](const uint8_t *p, V out[n]) {
      V left[n], right[n];
      L::template source<true>(p, left, right);
      for (int l = 0; l < n; ++l) out[l] = L::avg(left[l], right[l]);
    };
    V even[n];
    h(src, even);
    for (int32_t r = 0; r < rows; r += 2, dst += 2 * stride) {
      V odd[n], next[n];
      h(src + stride, odd);
      h(src + 2 * stride, next);
      src += 2 * stride;
      for (int l = 0; l < n; ++l) {
        odd[l] = L::dec(odd[l]);
        put(dst, l, L::avg(even[l], odd[l]));
        put(dst + stride, l, L::avg(odd[l], next[l]));
        even[l] = next[l];
      }
    }
  } else {
    V a[n], b[n];
    L::template source<true>(src, a, b);
    for (int32_t r = 0; r < rows; ++r, dst += stride) {
      src += stride;
      V c[n], d[n];
      L::template source<true>(src, c, d);
      for (int l = 0; l < n; ++l) {
        V p;
        if constexpr (kTwoD == TwoD::Exact4) {
          p = L::avg4(a[l], b[l], c[l], d[l]);
        } else if constexpr (kTwoD == TwoD::VerticalFirst) {
          p = L::avg(L::avg(a[l], c[l]), L::dec(L::avg(b[l], d[l])));
        } else {
          const V h1 = L::avg(a[l], b[l]), h2 = L::avg(c[l], d[l]);
          const V odd = L::bit_or(L::bit_xor(a[l], b[l]), L::bit_xor(c[l], d[l]));
          const V correction = L::bit_and(L::bit_and(odd, L::bit_xor(h1, h2)), L::ones());
          p = L::sub(L::avg(h1, h2), correction);
        }
        put(dst, l, p);
        a[l] = c[l];
        b[l] = d[l];
      }
    }
  }
}

}  // namespace mc
}  // namespace
}  // namespace zelnar

#endif

// The generic body of the SIMD motion-compensation routines, over a lane type that supplies the
// vector operations, the source reads and the stores of one set and width. Included by the form
// sources only; each compiles it with its own instruction-set flags, so it has internal linkage.
//
// Lane type L (one vector of each row; a row of W bytes is LANES lanes of LANE_BYTES):
//   V, LANES, LANE_BYTES
//   Reader<HALF_X>(src, stride)     reads the rows of one call: read(p, left, right) gives the
//                                   samples of row p at columns 0.. (left) and 1.. (right)
//   load_dst(p), store<SLOT>(p, v)
//   avg(a, b)                       (a + b + 1) >> 1 per byte
//   and for the 2-D slots, as the method needs: avg4(a, b, c, d), dec(v) (v - 1, 0 stays 0), parity
//   operations bit_and / bit_or / bit_xor / sub / ones().
// Each lane runs down all rows before the next lane starts: every value stays in a register.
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
  EXACT4,            // (a + b + c + d + 2) >> 2 by the lane type's own exact method
  PARITY,            // avg(avg(a, b), avg(c, d)) less the parity correction: exact
  VERTICAL_FIRST,    // avg(avg(a, c), dec(avg(b, d)))
  HORIZONTAL_FIRST,  // h(y) = avg(s(y, i), s(y, i + 1)), decremented on odd source rows; avg of two rows
};

template <class L, int SLOT, TwoD TWO_D>
inline void mc_lane(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  using V = typename L::V;
  constexpr bool HALF_X = (SLOT & MC_HALF_X) != 0, HALF_Y = (SLOT & MC_HALF_Y) != 0;
  constexpr bool AVG = (SLOT & MC_AVG) != 0;
  auto put = [](uint8_t *row, V p) {
    if (AVG) p = L::avg(L::load_dst(row), p);
    L::template store<SLOT>(row, p);
  };

  typename L::template Reader<HALF_X> reader(src, stride);
  if constexpr (!HALF_Y) {
    for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride) {
      V left, right;
      reader.read(src, left, right);
      put(dst, HALF_X ? L::avg(left, right) : left);
    }
  } else if constexpr (!HALF_X) {
    V above, unused;
    reader.read(src, above, unused);
    for (int32_t r = 0; r < rows; ++r, dst += stride) {
      src += stride;
      V below;
      reader.read(src, below, unused);
      put(dst, L::avg(above, below));
      above = below;
    }
  } else if constexpr (TWO_D == TwoD::HORIZONTAL_FIRST) {
    // Two output rows per step (rows is even): source row r is even, r + 1 odd.
    auto h = [&reader](const uint8_t *p) {
      V left, right;
      reader.read(p, left, right);
      return L::avg(left, right);
    };
    V even = h(src);
    for (int32_t r = 0; r < rows; r += 2, dst += 2 * stride) {
      const V odd = L::dec(h(src + stride));
      src += 2 * stride;
      const V next = h(src);
      put(dst, L::avg(even, odd));
      put(dst + stride, L::avg(odd, next));
      even = next;
    }
  } else if constexpr (TWO_D == TwoD::PARITY) {
    // Each source row's horizontal average h and the parity of its pairs serve two output rows; two
    // rows a step (rows is even) so that the rows above and below swap roles without copies.
    const V one = L::ones();
    auto h = [&reader](const uint8_t *p, V &odd) {
      V left, right;
      reader.read(p, left, right);
      odd = L::bit_xor(left, right);
      return L::avg(left, right);
    };
    auto exact = [one](V h_above, V odd_above, V h_below, V odd_below) {
      const V odd = L::bit_or(odd_above, odd_below);
      const V correction = L::bit_and(L::bit_and(odd, L::bit_xor(h_above, h_below)), one);
      return L::sub(L::avg(h_above, h_below), correction);
    };
    V odd0, odd1;
    V h0 = h(src, odd0);
    for (int32_t r = 0; r < rows; r += 2, dst += 2 * stride) {
      const V h1 = h(src + stride, odd1);
      src += 2 * stride;
      put(dst, exact(h0, odd0, h1, odd1));
      h0 = h(src, odd0);
      put(dst + stride, exact(h1, odd1, h0, odd0));
    }
  } else {
    V a, b;
    reader.read(src, a, b);
    for (int32_t r = 0; r < rows; ++r, dst += stride) {
      src += stride;
      V c, d;
      reader.read(src, c, d);
      V p;
      if constexpr (TWO_D == TwoD::EXACT4) {
        p = L::avg4(a, b, c, d);
      } else {  // VERTICAL_FIRST
        p = L::avg(L::avg(a, c), L::dec(L::avg(b, d)));
      }
      put(dst, p);
      a = c;
      b = d;
    }
  }
}

template <class L, int SLOT, TwoD TWO_D>
inline void mc_body(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  mc_lane<L, SLOT, TWO_D>(rows, dst, src, stride);
  if constexpr (L::LANES == 2) mc_lane<L, SLOT, TWO_D>(rows, dst + L::LANE_BYTES, src + L::LANE_BYTES, stride);
}

}  // namespace mc
}  // namespace
}  // namespace zelnar

#endif

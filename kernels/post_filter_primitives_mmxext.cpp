// MMX-extension forms of the post-filter primitives. The flatness tests mark the neighbour pairs
// whose difference AND 0xFE is zero and count the marks with PSADBW; the edge filters work on
// 16-bit lanes (PMAXSW/PMINSW for magnitudes and limits); the deringing filter averages with PAVGB,
// limits with PMAXUB/PMINUB and keeps the h and k rows of three lines at a time. The padding
// choices of the vertical DC-offset filter are made per row in integer registers (conditional
// moves).
#include <mmintrin.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "kernels/mmxext_ops.h"
#include "kernels/post_filter_primitives.h"

namespace zelnar {

namespace {

inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const UnalignedM64 *>(p); }
inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<UnalignedM64 *>(p) = v; }

// |a - b| of unsigned bytes.
inline __m64 absolute_difference(__m64 a, __m64 b) { return _mm_or_si64(_mm_subs_pu8(a, b), _mm_subs_pu8(b, a)); }

// 0x01 in each byte whose pair differs by 0 or 1, else 0.
inline __m64 flat_marks(__m64 a, __m64 b) {
  const __m64 fe = _mm_set1_pi8(static_cast<char>(0xFE));
  const __m64 flat = _mm_cmpeq_pi8(_mm_and_si64(absolute_difference(a, b), fe), _mm_setzero_si64());
  return _mm_and_si64(flat, _mm_set1_pi8(1));
}

inline int32_t byte_sum(__m64 v) { return _mm_cvtsi64_si32(mmxext_sad_pu8(v, _mm_setzero_si64())); }

inline __m64 abs16(__m64 v) { return mmxext_max_pi16(v, _mm_sub_pi16(_mm_setzero_si64(), v)); }

// Four 16-bit lanes: the low or high half of 8 bytes.
inline __m64 widen_low(__m64 v) { return _mm_unpacklo_pi8(v, _mm_setzero_si64()); }
inline __m64 widen_high(__m64 v) { return _mm_unpackhi_pi8(v, _mm_setzero_si64()); }

// mask ? a : b, bit by bit.
inline __m64 select(__m64 mask, __m64 a, __m64 b) {
  return _mm_or_si64(_mm_and_si64(mask, a), _mm_andnot_si64(mask, b));
}

inline __m64 times5(__m64 v) { return _mm_add_pi16(_mm_slli_pi16(v, 2), v); }

// The default filter on four columns given as 16-bit lanes of the rows v1 .. v8 (v[0] unused);
// writes the new v4 and v5 lanes.
inline void default_filter_lanes(const __m64 *v, __m64 eight_qp, __m64 *v4_out, __m64 *v5_out) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 a0 = _mm_add_pi16(_mm_slli_pi16(_mm_sub_pi16(v[3], v[6]), 1), times5(_mm_sub_pi16(v[5], v[4])));
  const __m64 a1 = _mm_add_pi16(_mm_slli_pi16(_mm_sub_pi16(v[1], v[4]), 1), times5(_mm_sub_pi16(v[3], v[2])));
  const __m64 a2 = _mm_add_pi16(_mm_slli_pi16(_mm_sub_pi16(v[5], v[8]), 1), times5(_mm_sub_pi16(v[7], v[6])));
  const __m64 abs_a0 = abs16(a0);
  const __m64 m = mmxext_min_pi16(abs16(a1), abs16(a2));
  const __m64 c =
      _mm_srai_pi16(_mm_add_pi16(times5(mmxext_max_pi16(_mm_sub_pi16(abs_a0, m), zero)), _mm_set1_pi16(32)), 6);
  const __m64 difference = _mm_sub_pi16(v[4], v[5]);
  const __m64 h = _mm_srai_pi16(abs16(difference), 1);
  const __m64 d = mmxext_min_pi16(c, h);
  // Moves only where |a0| < 8 qp and the step and a0 point in opposite directions.
  const __m64 small = _mm_cmpgt_pi16(eight_qp, abs_a0);
  const __m64 down = _mm_and_si64(_mm_cmpgt_pi16(difference, zero), _mm_cmpgt_pi16(zero, a0));
  const __m64 up = _mm_and_si64(_mm_cmpgt_pi16(zero, difference), _mm_cmpgt_pi16(a0, zero));
  const __m64 move = _mm_and_si64(small, _mm_or_si64(down, up));
  // Signed move of v4: -d when v4 > v5, +d when v4 < v5.
  const __m64 sign = _mm_srai_pi16(difference, 15);
  const __m64 delta = _mm_and_si64(move, _mm_sub_pi16(_mm_xor_si64(d, sign), sign));
  *v4_out = _mm_sub_pi16(v[4], delta);
  *v5_out = _mm_add_pi16(v[5], delta);
}

// The nine-tap sum (x(n-4) + x(n-3) + 2 x(n-2) + 2 x(n-1) + 4 x(n) + 2 x(n+1) + 2 x(n+2) + x(n+3)
// + x(n+4) + 8) >> 4 of 16-bit lanes, x[n] given for n - 4 .. n + 4 at x[0] .. x[8].
inline __m64 nine_taps(const __m64 *x) {
  const __m64 ones = _mm_add_pi16(_mm_add_pi16(x[0], x[1]), _mm_add_pi16(x[7], x[8]));
  const __m64 twos = _mm_add_pi16(_mm_add_pi16(x[2], x[3]), _mm_add_pi16(x[5], x[6]));
  const __m64 sum = _mm_add_pi16(_mm_add_pi16(ones, _mm_slli_pi16(twos, 1)), _mm_slli_pi16(x[4], 2));
  return _mm_srli_pi16(_mm_add_pi16(sum, _mm_set1_pi16(8)), 4);
}

// Bytes START .. START + 7 of the 16 bytes low (0 .. 7) and high (8 .. 15), START 0 .. 8.
template <int START>
inline __m64 window8(__m64 low, __m64 high) {
  if constexpr (START == 0) {
    return low;
  } else if constexpr (START == 8) {
    return high;
  } else {
    return _mm_or_si64(_mm_srli_si64(low, 8 * START), _mm_slli_si64(high, 64 - 8 * START));
  }
}

}  // namespace

int32_t postfilter_flat_rows_mmxext(const uint8_t *p, int32_t pitch) {
  // Pairs (v0, v1) .. (v7, v8); the first lane, the pair (v0, v1), is not counted.
  const __m64 keep = _mm_set_pi8(-1, -1, -1, -1, -1, -1, -1, 0);
  __m64 marks = _mm_setzero_si64();
  for (int32_t row = 0; row < 4; ++row, p += pitch) marks = _mm_add_pi8(marks, flat_marks(load8(p), load8(p + 1)));
  return byte_sum(_mm_and_si64(marks, keep)) >= 20 ? 1 : 0;
}

int32_t postfilter_flat_columns_mmxext(const uint8_t *p, int32_t pitch) {
  __m64 previous = load8(p + pitch);
  __m64 marks = _mm_setzero_si64();
  for (int32_t row = 2; row <= 8; ++row) {
    const __m64 next = load8(p + row * pitch);
    marks = _mm_add_pi8(marks, flat_marks(previous, next));
    previous = next;
  }
  return byte_sum(marks) > 40 ? 1 : 0;
}

void deblock_default_horizontal_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp) {
  const __m64 eight_qp = _mm_set1_pi16(static_cast<int16_t>(8 * (qp & 0xFF)));
  __m64 rows[9];
  for (int32_t i = 1; i <= 8; ++i) rows[i] = load8(p + i * pitch);
  __m64 low[9], high[9];
  for (int32_t i = 1; i <= 8; ++i) {
    low[i] = widen_low(rows[i]);
    high[i] = widen_high(rows[i]);
  }
  __m64 v4_low, v5_low, v4_high, v5_high;
  default_filter_lanes(low, eight_qp, &v4_low, &v5_low);
  default_filter_lanes(high, eight_qp, &v4_high, &v5_high);
  store8(p + 4 * pitch, _mm_packs_pu16(v4_low, v4_high));
  store8(p + 5 * pitch, _mm_packs_pu16(v5_low, v5_high));
}

void deblock_dc_vertical_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp) {
  const int32_t limit = qp & 0xFF;
  for (int32_t row = 0; row < 4; ++row, p += pitch) {
    const int32_t v0 = p[0], v1 = p[1], v8 = p[8], v9 = p[9];
    const int32_t d0 = v0 > v1 ? v0 - v1 : v1 - v0;
    const int32_t d9 = v9 > v8 ? v9 - v8 : v8 - v9;
    const uint32_t p0 = static_cast<uint32_t>(d0 < limit ? v0 : v1);
    const uint32_t p9 = static_cast<uint32_t>(d9 < limit ? v9 : v8);
    // The extended line x(-3) .. x(12): P0 four times, v1 .. v8, P9 four times.
    const __m64 line = load8(p + 1);
    const __m64 pad0 = _mm_set1_pi8(static_cast<char>(p0));
    const __m64 pad9 = _mm_set1_pi8(static_cast<char>(p9));
    const __m64 left = _mm_or_si64(_mm_srli_si64(pad0, 32), _mm_slli_si64(line, 32));   // x(-3) .. x(4)
    const __m64 right = _mm_or_si64(_mm_srli_si64(line, 32), _mm_slli_si64(pad9, 32));  // x(5) .. x(12)
    __m64 low[9], high[9];
    const __m64 windows[9] = {window8<0>(left, right), window8<1>(left, right), window8<2>(left, right),
                              window8<3>(left, right), window8<4>(left, right), window8<5>(left, right),
                              window8<6>(left, right), window8<7>(left, right), window8<8>(left, right)};
    for (int32_t j = 0; j < 9; ++j) {
      low[j] = widen_low(windows[j]);
      high[j] = widen_high(windows[j]);
    }
    store8(p + 1, _mm_packs_pu16(nine_taps(low), nine_taps(high)));
  }
}

void deblock_dc_horizontal_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 limit = _mm_set1_pi8(static_cast<char>(qp & 0xFF));
  __m64 rows[10];
  for (int32_t i = 0; i < 10; ++i) rows[i] = load8(p + i * pitch);
  // Padding where |v0 - v1| <= qp (and |v8 - v9| <= qp): the difference less qp saturates to 0.
  const __m64 use0 = _mm_cmpeq_pi8(_mm_subs_pu8(absolute_difference(rows[0], rows[1]), limit), zero);
  const __m64 use9 = _mm_cmpeq_pi8(_mm_subs_pu8(absolute_difference(rows[8], rows[9]), limit), zero);
  const __m64 p0 = select(use0, rows[0], rows[1]);
  const __m64 p9 = select(use9, rows[9], rows[8]);
  // x(m) for m = -3 .. 12 at x[m + 3], in two halves of 16-bit lanes.
  __m64 x_low[16], x_high[16];
  for (int32_t m = -3; m <= 12; ++m) {
    const __m64 v = m < 1 ? p0 : (m > 8 ? p9 : rows[m]);
    x_low[m + 3] = widen_low(v);
    x_high[m + 3] = widen_high(v);
  }
  for (int32_t n = 1; n <= 8; ++n) {
    store8(p + n * pitch, _mm_packs_pu16(nine_taps(x_low + n - 1), nine_taps(x_high + n - 1)));
  }
}

int32_t deblock_dc_allowed_horizontal_edge_mmxext(const uint8_t *p, int32_t pitch, int32_t qp) {
  const __m64 limit =
      _mm_adds_pu8(_mm_set1_pi8(static_cast<char>(qp & 0xFF)), _mm_set1_pi8(static_cast<char>(qp & 0xFF)));
  const __m64 excess = _mm_subs_pu8(absolute_difference(load8(p + pitch), load8(p + 8 * pitch)), limit);
  return byte_sum(excess) == 0 ? 1 : 0;
}

void dering_block_mmxext(uint8_t *p, int32_t pitch, int32_t qp) {
  // Range of the block (rows 1 .. 8).
  __m64 high = load8(p + pitch), low = high;
  for (int32_t r = 2; r <= 8; ++r) {
    const __m64 row = load8(p + r * pitch);
    high = mmxext_max_pu8(high, row);
    low = mmxext_min_pu8(low, row);
  }
  high = mmxext_max_pu8(high, mmxext_shuffle_pi16(high, 0x4E));
  high = mmxext_max_pu8(high, mmxext_shuffle_pi16(high, 0xB1));
  high = mmxext_max_pu8(high, _mm_srli_pi16(high, 8));
  low = mmxext_min_pu8(low, mmxext_shuffle_pi16(low, 0x4E));
  low = mmxext_min_pu8(low, mmxext_shuffle_pi16(low, 0xB1));
  low = mmxext_min_pu8(low, _mm_srli_pi16(low, 8));
  const int32_t top = _mm_cvtsi64_si32(high) & 0xFF, bottom = _mm_cvtsi64_si32(low) & 0xFF;
  if (top - bottom < 20) return;

  const __m64 zero = _mm_setzero_si64();
  const __m64 threshold = _mm_set1_pi8(static_cast<char>((top + bottom + 1) >> 1));
  const int32_t twice = 2 * (qp & 0xFF);
  const __m64 limit = _mm_set1_pi8(static_cast<char>(twice > 255 ? 255 : twice));
  // h and k of one row: k as the sum of the -1 marks of the samples at or below the threshold.
  struct Line {
    __m64 s, h, k;
  };
  auto line_at = [&](int32_t r) {
    const uint8_t *row = p + r * pitch;
    const __m64 left = load8(row - 1), centre = load8(row), right = load8(row + 1);
    Line line;
    line.s = centre;
    line.h = mmxext_avg_pu8(mmxext_avg_pu8(left, right), centre);
    const __m64 ml = _mm_cmpeq_pi8(_mm_subs_pu8(left, threshold), zero);
    const __m64 mc = _mm_cmpeq_pi8(_mm_subs_pu8(centre, threshold), zero);
    const __m64 mr = _mm_cmpeq_pi8(_mm_subs_pu8(right, threshold), zero);
    line.k = _mm_add_pi8(_mm_add_pi8(ml, mc), mr);
    return line;
  };
  // At most two of the nine samples at or below the threshold: the mark sum is -2 or more.
  const __m64 minus3 = _mm_set1_pi8(-3);
  Line above = line_at(0), here = line_at(1);
  for (int32_t r = 1; r <= 8; ++r) {
    const Line below = line_at(r + 1);
    __m64 f = mmxext_avg_pu8(mmxext_avg_pu8(above.h, below.h), here.h);
    f = mmxext_max_pu8(f, _mm_subs_pu8(here.s, limit));
    f = mmxext_min_pu8(f, _mm_adds_pu8(here.s, limit));
    const __m64 count = _mm_add_pi8(_mm_add_pi8(above.k, here.k), below.k);
    store8(p + r * pitch, select(_mm_cmpgt_pi8(count, minus3), f, here.s));
    above = here;
    here = below;
  }
}

}  // namespace zelnar

// idct_8x8_sse2: the row pass of the MMX family on whole 16-byte rows (two rows per step, the
// operands gathered with PSHUFLW/PSHUFHW/PSHUFD), then all eight columns at once with a column pass
// of its own: no lowest bits forced on the T1 and T3M1 terms, +1 on b0 and on t, and the C4
// products formed as s + mulhi(s, C4M1) on undoubled sums. The fused forms of the decode path
// run the same arithmetic and hand the output rows straight to the picture.
#include <emmintrin.h>

#include "kernels/idct.h"
#include "kernels/idct_constants.h"

namespace zelnar {

namespace {

// Four vectors per row group, each the operands of one multiply-add against a broadcast pair:
//   0 with (X0, X2): M00 M02 M10 M12 M20 M22 M30 M32   1 with (X4, X6): M04 M06 M14 M16 ... M34 M36
//   2 with (X1, X3): M01 M03 M11 M13 ... M31 M33       3 with (X5, X7): M05 M07 M15 M17 ... M35 M37
constexpr void vector_layout(int i, int &n, int &k) {
  const int vec = i / 8, lane = i % 8;
  n = lane / 2;
  k = (vec >= 2 ? 1 : 0) + ((vec % 2) ? 4 : 0) + (lane % 2) * 2;
}
constexpr idct::RowTable<32> VECTOR_TABLES[4] = {
    idct::make_row_table<32>(1, vector_layout), idct::make_row_table<32>(2, vector_layout),
    idct::make_row_table<32>(3, vector_layout), idct::make_row_table<32>(4, vector_layout)};

inline __m128i load_row(const int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store_row(int16_t *p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }
inline __m128i words(int16_t v) { return _mm_set1_epi16(v); }

// One row: E_n from the even coefficients and O_n from the odd ones for n = 0..3 in one vector
// each; y_n = E_n + O_n, y_(7-n) = E_n - O_n, all in wrapping 32-bit lanes.
inline __m128i transform_row(__m128i x, const __m128i *t) {
  const __m128i rounder = _mm_set1_epi32(2048);
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  // x is now X0 X2 X1 X3 X4 X6 X5 X7.
  const __m128i x02 = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128i x13 = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128i x46 = _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2));
  const __m128i x57 = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i even = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x02, t[0]), _mm_madd_epi16(x46, t[1])), rounder);
  const __m128i odd = _mm_add_epi32(_mm_madd_epi16(x13, t[2]), _mm_madd_epi16(x57, t[3]));
  const __m128i y0123 = _mm_srai_epi32(_mm_add_epi32(even, odd), 12);
  const __m128i y7654 = _mm_srai_epi32(_mm_sub_epi32(even, odd), 12);
  return _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, _MM_SHUFFLE(0, 1, 2, 3)));
}

inline void row_pair(CoefficientBlock *blk, int r0, int r1) {
  const __m128i *t = reinterpret_cast<const __m128i *>(VECTOR_TABLES[idct::ROW_GROUP[r0] - 1].entry);
  const __m128i y0 = transform_row(load_row(blk->value + 8 * r0), t);
  const __m128i y1 = transform_row(load_row(blk->value + 8 * r1), t);
  store_row(blk->value + 8 * r0, y0);
  store_row(blk->value + 8 * r1, y1);
}

inline void single_row(CoefficientBlock *blk, int r) {
  const __m128i *t = reinterpret_cast<const __m128i *>(VECTOR_TABLES[idct::ROW_GROUP[r] - 1].entry);
  store_row(blk->value + 8 * r, transform_row(load_row(blk->value + 8 * r), t));
}

// The column pass on operands that may be known to be zero. A zero row stays zero in the row pass
// (its sums are the rounder alone, 2048 >> 12 = 0), and a zero operand of a saturating addition or
// subtraction leaves the other operand as it is, as does a product with zero. Zero stands for a
// row known to be zero, and the operations below take it out of the arithmetic at compile time,
// so a pass on fewer rows is the full pass with those operands removed: the same values, fewer
// instructions. (The negation subs(0, b) stays an operation: it saturates.)
struct Zero {};
inline __m128i adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i adds(__m128i a, Zero) { return a; }
inline __m128i adds(Zero, __m128i b) { return b; }
inline Zero adds(Zero, Zero) { return {}; }
inline __m128i subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i subs(__m128i a, Zero) { return a; }
inline __m128i subs(Zero, __m128i b) { return _mm_subs_epi16(_mm_setzero_si128(), b); }
inline Zero subs(Zero, Zero) { return {}; }
inline __m128i mulhi(__m128i a, int16_t c) { return _mm_mulhi_epi16(a, words(c)); }
inline Zero mulhi(Zero, int16_t) { return {}; }

// Row r of the block, or Zero when the pass is told that the row is zero.
template <bool PRESENT>
struct RowInput;
template <>
struct RowInput<true> {
  static __m128i load(const int16_t *p) { return load_row(p); }
};
template <>
struct RowInput<false> {
  static Zero load(const int16_t *) { return {}; }
};

// Which rows the column pass reads: row 0 always, rows 1-3 with MIDDLE, rows 4-6 with HIGH and
// row 7 with LAST. The output rows go to sink(i, j, row_i, row_j) in the pairs (0, 7), (1, 6),
// (2, 5), (3, 4).
template <bool MIDDLE, bool HIGH, bool LAST, class Sink>
inline void column_pass(const int16_t *v, Sink sink) {
  const __m128i one = words(1);
  const auto x0 = load_row(v);
  const auto x1 = RowInput<MIDDLE>::load(v + 8), x2 = RowInput<MIDDLE>::load(v + 16);
  const auto x3 = RowInput<MIDDLE>::load(v + 24);
  const auto x4 = RowInput<HIGH>::load(v + 32);  // of another type than x3 when only one is present
  const auto x5 = RowInput<HIGH>::load(v + 40), x6 = RowInput<HIGH>::load(v + 48);
  const auto x7 = RowInput<LAST>::load(v + 56);
  const auto tm17 = subs(mulhi(x1, idct::T1), x7);
  const auto tp17 = adds(mulhi(x7, idct::T1), x1);
  const auto x3t = adds(mulhi(x3, idct::T3M1), x3);
  const auto x5t = adds(mulhi(x5, idct::T3M1), x5);
  const auto tp35 = adds(x5t, x3);
  const auto ntm35 = subs(x5, x3t);  // minus tm35
  const __m128i b0 = adds(adds(tp35, tp17), one);
  const auto u = subs(tp17, tp35);
  const __m128i t = adds(subs(tm17, ntm35), one);
  const auto b3 = adds(tm17, ntm35);
  const __m128i s = adds(u, t), d = subs(u, t);
  const __m128i b1 = _mm_or_si128(_mm_adds_epi16(s, _mm_mulhi_epi16(s, words(idct::C4M1))), one);
  const __m128i b2 = _mm_or_si128(_mm_adds_epi16(d, _mm_mulhi_epi16(d, words(idct::C4M1))), one);

  const auto tm26 = subs(mulhi(x2, idct::T2), x6);
  const auto tp26 = adds(mulhi(x6, idct::T2), x2);
  const __m128i tp04 = adds(x0, x4), tm04 = subs(x0, x4);
  const __m128i c16 = words(16), c15 = words(15);
  const __m128i a0 = _mm_adds_epi16(adds(tp04, tp26), c16);
  const __m128i a1 = _mm_adds_epi16(adds(tm04, tm26), c16);
  const __m128i a2 = _mm_adds_epi16(subs(tm04, tm26), c15);
  const __m128i a3 = _mm_adds_epi16(subs(tp04, tp26), c15);

  sink(0, 7, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 5), _mm_srai_epi16(_mm_subs_epi16(a0, b0), 5));
  sink(1, 6, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 5), _mm_srai_epi16(_mm_subs_epi16(a1, b1), 5));
  sink(2, 5, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 5), _mm_srai_epi16(_mm_subs_epi16(a2, b2), 5));
  sink(3, 4, _mm_srai_epi16(adds(a3, b3), 5), _mm_srai_epi16(subs(a3, b3), 5));
}

inline __m128i load_low8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline void store_low8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

// The row pass on the rows that `rows` names (row 0 always), then the column pass on those rows,
// its output rows handed to `sink`, and then the block cleared. The column pass
// leaves out rows 1-3 when none of them is named, rows 4-6 likewise, and row 7.
template <class Sink>
inline void transform_and_clear(CoefficientBlock *blk, uint32_t rows, Sink sink) {
  int16_t *v = blk->value;
  const __m128i zero = _mm_setzero_si128();
  single_row(blk, 0);
#pragma GCC unroll 7
  for (int r = 1; r < 8; ++r) {
    if (rows & (1u << r)) single_row(blk, r);
  }
  const bool middle = (rows & 0x0E) != 0;
  if (rows & 0x70)
    column_pass<true, true, true>(v, sink);
  else if (rows & 0x80)
    middle ? column_pass<true, false, true>(v, sink) : column_pass<false, false, true>(v, sink);
  else
    middle ? column_pass<true, false, false>(v, sink) : column_pass<false, false, false>(v, sink);
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) store_row(v + 8 * r, zero);
}

}  // namespace

void idct_8x8_sse2(CoefficientBlock *blk) {
  row_pair(blk, 0, 4);
  row_pair(blk, 1, 7);
  row_pair(blk, 2, 6);
  row_pair(blk, 3, 5);
  int16_t *v = blk->value;
  column_pass<true, true, true>(v, [v](int i, int j, __m128i row_i, __m128i row_j) {
    store_row(v + 8 * i, row_i);
    store_row(v + 8 * j, row_j);
  });
}

void idct_add_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride, uint32_t rows) {
  const __m128i zero = _mm_setzero_si128();
  transform_and_clear(blk, rows, [dst, stride, zero](int i, int j, __m128i row_i, __m128i row_j) {
    uint8_t *di = dst + i * stride;
    uint8_t *dj = dst + j * stride;
    const __m128i si = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(di), zero), row_i);
    const __m128i sj = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(dj), zero), row_j);
    const __m128i packed = _mm_packus_epi16(si, sj);
    store_low8(di, packed);
    store_low8(dj, _mm_srli_si128(packed, 8));
  });
}

void idct_put_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride, uint32_t rows) {
  transform_and_clear(blk, rows, [dst, stride](int i, int j, __m128i row_i, __m128i row_j) {
    const __m128i packed = _mm_packus_epi16(row_i, row_j);
    store_low8(dst + i * stride, packed);
    store_low8(dst + j * stride, _mm_srli_si128(packed, 8));
  });
}

}  // namespace zelnar

// idct_8x8_sse2: the row pass of the MMX family on whole 16-byte rows (the operands gathered with
// PSHUFLW/PSHUFHW/PSHUFD), then all eight columns at once with a column pass of its own: no lowest
// bits forced on the T1 and T3M1 terms, +1 on b0 and on t, and the C4 products formed as
// s + mulhi(s, C4M1) on undoubled sums. The forms of the decode path (idct_store.h) run the same
// arithmetic and hand the output rows straight to the picture; they read the block in the order
// IDCT_SSE2_ORDER, in which every row already stands as the row pass pairs its coefficients, so
// that they need none of the row pass's shuffles. Every block takes the same instructions,
// whatever its coefficients: no test of the block's contents, no branch to mispredict.
#include <emmintrin.h>

#include "kernels/idct.h"
#include "kernels/idct_constants.h"
#include "kernels/idct_store.h"
#include "kernels/simd_constants.h"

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
inline __m128i mulhi(__m128i a, int16_t c) { return _mm_mulhi_epi16(a, words(c)); }

// One row: E_n from the even coefficients and O_n from the odd ones for n = 0..3 in one vector
// each; y_n = E_n + O_n, y_(7-n) = E_n - O_n, all in wrapping 32-bit lanes. A row in raster order
// is shuffled first; a row in IDCT_SSE2_ORDER (ORDERED) already stands so.
template <bool ORDERED>
inline __m128i transform_row(__m128i x, const __m128i *t) {
  const __m128i rounder = _mm_set1_epi32(2048);
  if (!ORDERED) x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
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

// The row pass of every row of `in` into `out` (the same block or another). Each row's table is
// read through a pointer the compiler cannot see through, so that the multiply-adds take their
// operands straight from the table instead of copies the compiler would keep on the stack for the
// rows that share a table.
template <bool ORDERED>
inline void row_pass(const int16_t *in, int16_t *out) {
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i *t = opaque(reinterpret_cast<const __m128i *>(VECTOR_TABLES[idct::ROW_GROUP[r] - 1].entry));
    store_row(out + 8 * r, transform_row<ORDERED>(load_row(in + 8 * r), t));
  }
}

// The column pass on the eight rows at v. The output rows go to sink(i, j, row_i, row_j) in the
// pairs (0, 7), (1, 6), (2, 5), (3, 4).
template <class Sink>
inline void column_pass(const int16_t *v, Sink sink) {
  const __m128i one = words(1);
  const __m128i x0 = load_row(v), x1 = load_row(v + 8), x2 = load_row(v + 16), x3 = load_row(v + 24);
  const __m128i x4 = load_row(v + 32), x5 = load_row(v + 40), x6 = load_row(v + 48), x7 = load_row(v + 56);
  const __m128i tm17 = _mm_subs_epi16(mulhi(x1, idct::T1), x7);
  const __m128i tp17 = _mm_adds_epi16(mulhi(x7, idct::T1), x1);
  const __m128i x3t = _mm_adds_epi16(mulhi(x3, idct::T3M1), x3);
  const __m128i x5t = _mm_adds_epi16(mulhi(x5, idct::T3M1), x5);
  const __m128i tp35 = _mm_adds_epi16(x5t, x3);
  const __m128i ntm35 = _mm_subs_epi16(x5, x3t);  // minus tm35
  const __m128i b0 = _mm_adds_epi16(_mm_adds_epi16(tp35, tp17), one);
  const __m128i u = _mm_subs_epi16(tp17, tp35);
  const __m128i t = _mm_adds_epi16(_mm_subs_epi16(tm17, ntm35), one);
  const __m128i b3 = _mm_adds_epi16(tm17, ntm35);
  const __m128i s = _mm_adds_epi16(u, t), d = _mm_subs_epi16(u, t);
  const __m128i b1 = _mm_or_si128(_mm_adds_epi16(s, mulhi(s, idct::C4M1)), one);
  const __m128i b2 = _mm_or_si128(_mm_adds_epi16(d, mulhi(d, idct::C4M1)), one);

  const __m128i tm26 = _mm_subs_epi16(mulhi(x2, idct::T2), x6);
  const __m128i tp26 = _mm_adds_epi16(mulhi(x6, idct::T2), x2);
  const __m128i tp04 = _mm_adds_epi16(x0, x4), tm04 = _mm_subs_epi16(x0, x4);
  const __m128i c16 = words(16), c15 = words(15);
  const __m128i a0 = _mm_adds_epi16(_mm_adds_epi16(tp04, tp26), c16);
  const __m128i a1 = _mm_adds_epi16(_mm_adds_epi16(tm04, tm26), c16);
  const __m128i a2 = _mm_adds_epi16(_mm_subs_epi16(tm04, tm26), c15);
  const __m128i a3 = _mm_adds_epi16(_mm_subs_epi16(tp04, tp26), c15);

  sink(0, 7, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 5), _mm_srai_epi16(_mm_subs_epi16(a0, b0), 5));
  sink(1, 6, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 5), _mm_srai_epi16(_mm_subs_epi16(a1, b1), 5));
  sink(2, 5, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 5), _mm_srai_epi16(_mm_subs_epi16(a2, b2), 5));
  sink(3, 4, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 5), _mm_srai_epi16(_mm_subs_epi16(a3, b3), 5));
}

inline __m128i load_low8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline void store_low8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

// The whole transform of a block in IDCT_SSE2_ORDER with its output rows handed to `sink`, and the
// block cleared. The row pass writes into a local block, so that nothing but the clear is stored
// into the coefficient block (the picture's bytes could alias it, which would hold the compiler to
// every store).
template <class Sink>
inline void transform_and_clear(CoefficientBlock *blk, Sink sink) {
  alignas(16) int16_t rows[64];
  int16_t *v = blk->value;
  row_pass<true>(v, rows);
  column_pass(rows, sink);
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) store_row(v + 8 * r, zero);
}

}  // namespace

void idct_8x8_sse2(CoefficientBlock *blk) {
  int16_t *v = blk->value;
  row_pass<false>(v, v);
  column_pass(v, [v](int i, int j, __m128i row_i, __m128i row_j) {
    store_row(v + 8 * i, row_i);
    store_row(v + 8 * j, row_j);
  });
}

void idct_add_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  transform_and_clear(blk, [dst, stride, zero](int i, int j, __m128i row_i, __m128i row_j) {
    uint8_t *di = dst + i * stride;
    uint8_t *dj = dst + j * stride;
    const __m128i si = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(di), zero), row_i);
    const __m128i sj = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(dj), zero), row_j);
    const __m128i packed = _mm_packus_epi16(si, sj);
    store_low8(di, packed);
    store_low8(dj, _mm_srli_si128(packed, 8));
  });
}

void idct_put_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  transform_and_clear(blk, [dst, stride](int i, int j, __m128i row_i, __m128i row_j) {
    const __m128i packed = _mm_packus_epi16(row_i, row_j);
    store_low8(dst + i * stride, packed);
    store_low8(dst + j * stride, _mm_srli_si128(packed, 8));
  });
}

}  // namespace zelnar

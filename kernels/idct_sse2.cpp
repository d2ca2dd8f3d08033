// idct_8x8_sse2: the row pass of the MMX family on whole 16-byte rows (two rows per step, the
// operands gathered with PSHUFLW/PSHUFHW/PSHUFD), then all eight columns at once with a column pass
// of its own: no lowest bits forced on the T1 and T3M1 terms, +1 on b0 and on t, and the C4
// products formed as s + mulhi(s, C4M1) on undoubled sums.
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
constexpr idct::RowTable<32> kVectorTables[4] = {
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
  const __m128i *t = reinterpret_cast<const __m128i *>(kVectorTables[idct::kRowGroup[r0] - 1].entry);
  const __m128i y0 = transform_row(load_row(blk->value + 8 * r0), t);
  const __m128i y1 = transform_row(load_row(blk->value + 8 * r1), t);
  store_row(blk->value + 8 * r0, y0);
  store_row(blk->value + 8 * r1, y1);
}

}  // namespace

void idct_8x8_sse2(CoefficientBlock *blk) {
  row_pair(blk, 0, 4);
  row_pair(blk, 1, 7);
  row_pair(blk, 2, 6);
  row_pair(blk, 3, 5);

  int16_t *v = blk->value;
  const __m128i one = words(1);
  const __m128i x1 = load_row(v + 8), x3 = load_row(v + 24), x5 = load_row(v + 40), x7 = load_row(v + 56);
  const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x1, words(idct::T1)), x7);
  const __m128i tp17 = _mm_adds_epi16(_mm_mulhi_epi16(x7, words(idct::T1)), x1);
  const __m128i x3t = _mm_adds_epi16(_mm_mulhi_epi16(x3, words(idct::T3M1)), x3);
  const __m128i x5t = _mm_adds_epi16(_mm_mulhi_epi16(x5, words(idct::T3M1)), x5);
  const __m128i tp35 = _mm_adds_epi16(x5t, x3);
  const __m128i ntm35 = _mm_subs_epi16(x5, x3t);  // minus tm35
  const __m128i b0 = _mm_adds_epi16(_mm_adds_epi16(tp35, tp17), one);
  const __m128i u = _mm_subs_epi16(tp17, tp35);
  const __m128i t = _mm_adds_epi16(_mm_subs_epi16(tm17, ntm35), one);
  const __m128i b3 = _mm_adds_epi16(tm17, ntm35);
  const __m128i s = _mm_adds_epi16(u, t), d = _mm_subs_epi16(u, t);
  const __m128i b1 = _mm_or_si128(_mm_adds_epi16(s, _mm_mulhi_epi16(s, words(idct::C4M1))), one);
  const __m128i b2 = _mm_or_si128(_mm_adds_epi16(d, _mm_mulhi_epi16(d, words(idct::C4M1))), one);

  const __m128i x0 = load_row(v), x2 = load_row(v + 16), x4 = load_row(v + 32), x6 = load_row(v + 48);
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x2, words(idct::T2)), x6);
  const __m128i tp26 = _mm_adds_epi16(_mm_mulhi_epi16(x6, words(idct::T2)), x2);
  const __m128i tp04 = _mm_adds_epi16(x0, x4), tm04 = _mm_subs_epi16(x0, x4);
  const __m128i c16 = words(16), c15 = words(15);
  const __m128i a0 = _mm_adds_epi16(_mm_adds_epi16(tp04, tp26), c16);
  const __m128i a1 = _mm_adds_epi16(_mm_adds_epi16(tm04, tm26), c16);
  const __m128i a2 = _mm_adds_epi16(_mm_subs_epi16(tm04, tm26), c15);
  const __m128i a3 = _mm_adds_epi16(_mm_subs_epi16(tp04, tp26), c15);

  store_row(v + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 5));
  store_row(v + 56, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 5));
  store_row(v + 8, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 5));
  store_row(v + 48, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 5));
  store_row(v + 16, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 5));
  store_row(v + 40, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 5));
  store_row(v + 24, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 5));
  store_row(v + 32, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 5));
}

}  // namespace zelnar

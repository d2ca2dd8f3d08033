// The parts of the MMX-family inverse DCTs that several forms share: the plain-MMX row pass and
// the saturating column pass of idct_8x8_mmx. Included by the form sources only (each compiles it
// with its own instruction-set flags, so everything here has internal linkage).
#ifndef ZELNAR_KERNELS_IDCT_MMX_BODY_H
#define ZELNAR_KERNELS_IDCT_MMX_BODY_H

#include <mmintrin.h>

#include "kernels/coefficient_block.h"
#include "kernels/idct_constants.h"
#include "kernels/simd_constants.h"

namespace zelnar {
namespace {
namespace idct_mmx {

inline __m64 load(const int16_t *p) { return *reinterpret_cast<const __m64 *>(p); }
inline void store(int16_t *p, __m64 v) { *reinterpret_cast<__m64 *>(p) = v; }

// Every constant of the MMX forms, as quadwords in memory (see simd_constants.h).
struct alignas(8) MmxConstants {
  int16_t t1[4], t2[4], t3m1[4], c4[4], one[4], c15[4], c16[4];
  int32_t row_rounder[2];
};
constexpr MmxConstants MMX_CONSTANTS = {{idct::T1, idct::T1, idct::T1, idct::T1},
                                        {idct::T2, idct::T2, idct::T2, idct::T2},
                                        {idct::T3M1, idct::T3M1, idct::T3M1, idct::T3M1},
                                        {idct::C4, idct::C4, idct::C4, idct::C4},
                                        {1, 1, 1, 1},
                                        {15, 15, 15, 15},
                                        {16, 16, 16, 16},
                                        {2048, 2048}};
inline const MmxConstants *constants() { return opaque(&MMX_CONSTANTS); }
inline __m64 quad(const int16_t *p) { return *reinterpret_cast<const __m64 *>(p); }

// Row table of the plain MMX layout: eight quadwords per row group, the multiply-add operands for
// (X0, X4, X0, X4), (X2, X6, X2, X6), (X1, X5, X1, X5) and (X3, X7, X3, X7):
//   0: M00 M04 M10 M14   1: M02 M06 M12 M16   2: M20 M24 M30 M34   3: M22 M26 M32 M36
//   4: M01 M05 M11 M15   5: M03 M07 M13 M17   6: M21 M25 M31 M35   7: M23 M27 M33 M37
constexpr void plain_layout(int i, int &n, int &k) {
  const int quad = i / 4, lane = i % 4;
  const int first_n = (quad % 4) < 2 ? 0 : 2;
  // Even quads pair coefficients (0, 4) / (1, 5); odd quads (2, 6) / (3, 7).
  const int base_k = (quad < 4 ? 0 : 1) + ((quad % 2) ? 2 : 0);
  n = first_n + lane / 2;
  k = base_k + (lane % 2) * 4;
}
constexpr idct::RowTable<32> PLAIN_TABLES[4] = {
    idct::make_row_table<32>(1, plain_layout), idct::make_row_table<32>(2, plain_layout),
    idct::make_row_table<32>(3, plain_layout), idct::make_row_table<32>(4, plain_layout)};

inline const __m64 *plain_table(int group) {
  return opaque(reinterpret_cast<const __m64 *>(PLAIN_TABLES[group - 1].entry));
}

// One row: y_n = sat((sum_k M[n][k] X_k + 2048) >> 12), the sums in wrapping 32-bit arithmetic.
// Even and odd coefficients are summed apart: y_n = E_n + O_n and y_(7-n) = E_n - O_n.
inline void row_plain(int16_t *row, const __m64 *t) {
  const __m64 rounder = *reinterpret_cast<const __m64 *>(constants()->row_rounder);
  const __m64 lo = load(row), hi = load(row + 4);
  const __m64 x0415 = _mm_unpacklo_pi16(lo, hi);  // X0 X4 X1 X5
  const __m64 x2637 = _mm_unpackhi_pi16(lo, hi);  // X2 X6 X3 X7
  const __m64 x04 = _mm_unpacklo_pi32(x0415, x0415), x15 = _mm_unpackhi_pi32(x0415, x0415);
  const __m64 x26 = _mm_unpacklo_pi32(x2637, x2637), x37 = _mm_unpackhi_pi32(x2637, x2637);
  const __m64 e01 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x04, t[0]), _mm_madd_pi16(x26, t[1])), rounder);
  const __m64 e23 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x04, t[2]), _mm_madd_pi16(x26, t[3])), rounder);
  const __m64 o01 = _mm_add_pi32(_mm_madd_pi16(x15, t[4]), _mm_madd_pi16(x37, t[5]));
  const __m64 o23 = _mm_add_pi32(_mm_madd_pi16(x15, t[6]), _mm_madd_pi16(x37, t[7]));
  const __m64 y01 = _mm_srai_pi32(_mm_add_pi32(e01, o01), 12);
  const __m64 y23 = _mm_srai_pi32(_mm_add_pi32(e23, o23), 12);
  const __m64 y76 = _mm_srai_pi32(_mm_sub_pi32(e01, o01), 12);
  const __m64 y54 = _mm_srai_pi32(_mm_sub_pi32(e23, o23), 12);
  // Swap the doublewords of the differences: (y5, y4) -> (y4, y5), (y7, y6) -> (y6, y7).
  const __m64 y45 = _mm_unpacklo_pi32(_mm_unpackhi_pi32(y54, y54), y54);
  const __m64 y67 = _mm_unpacklo_pi32(_mm_unpackhi_pi32(y76, y76), y76);
  store(row, _mm_packs_pi32(y01, y23));
  store(row + 4, _mm_packs_pi32(y45, y67));
}

// The rows in pairs that share a table: 0 and 4, 1 and 7, 2 and 6, 3 and 5.
template <class RowPass>
inline void rows_in_pairs(CoefficientBlock *blk, RowPass pass) {
  static const int ORDER[8] = {0, 4, 1, 7, 2, 6, 3, 5};
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const int r = ORDER[i];
    pass(blk->value + 8 * r, idct::ROW_GROUP[r]);
  }
}

// Stores the eight outputs of four columns: row 0 = sat(a0 + b0) >> 5, row 7 = sat(a0 - b0) >> 5,
// and so on for (a1, b1) -> rows 1 and 6, (a2, b2) -> 2 and 5, (a3, b3) -> 3 and 4.
inline void store_columns(int16_t *col, __m64 a0, __m64 a1, __m64 a2, __m64 a3, __m64 b0, __m64 b1, __m64 b2,
                          __m64 b3) {
  store(col + 0, _mm_srai_pi16(_mm_adds_pi16(a0, b0), 5));
  store(col + 56, _mm_srai_pi16(_mm_subs_pi16(a0, b0), 5));
  store(col + 8, _mm_srai_pi16(_mm_adds_pi16(a1, b1), 5));
  store(col + 48, _mm_srai_pi16(_mm_subs_pi16(a1, b1), 5));
  store(col + 16, _mm_srai_pi16(_mm_adds_pi16(a2, b2), 5));
  store(col + 40, _mm_srai_pi16(_mm_subs_pi16(a2, b2), 5));
  store(col + 24, _mm_srai_pi16(_mm_adds_pi16(a3, b3), 5));
  store(col + 32, _mm_srai_pi16(_mm_subs_pi16(a3, b3), 5));
}

// The even half shared by idct_8x8_mmx and idct_8x8_3dnow: a0..a3 with the +16 / +15 rounders.
inline void even_part(const int16_t *col, __m64 &a0, __m64 &a1, __m64 &a2, __m64 &a3) {
  const __m64 x0 = load(col), x2 = load(col + 16), x4 = load(col + 32), x6 = load(col + 48);
  const MmxConstants *k = constants();
  const __m64 tm26 = _mm_subs_pi16(_mm_mulhi_pi16(x2, quad(k->t2)), x6);
  const __m64 tp26 = _mm_adds_pi16(_mm_mulhi_pi16(x6, quad(k->t2)), x2);
  const __m64 tp04 = _mm_adds_pi16(x0, x4), tm04 = _mm_subs_pi16(x0, x4);
  const __m64 c16 = quad(k->c16), c15 = quad(k->c15);
  a0 = _mm_adds_pi16(_mm_adds_pi16(tp04, tp26), c16);
  a1 = _mm_adds_pi16(_mm_adds_pi16(tm04, tm26), c16);
  a2 = _mm_adds_pi16(_mm_subs_pi16(tm04, tm26), c15);
  a3 = _mm_subs_pi16(_mm_adds_pi16(tp04, c15), tp26);
}

// The column pass of idct_8x8_mmx on four columns (col points at row 0 of the first of them): every
// addition saturates, products are the high halves, and the six odd-part values get their lowest
// bit set.
inline void columns4_saturating(int16_t *col) {
  const MmxConstants *k = constants();
  const __m64 one = quad(k->one);
  const __m64 x1 = load(col + 8), x3 = load(col + 24), x5 = load(col + 40), x7 = load(col + 56);
  const __m64 tm17 = _mm_or_si64(_mm_subs_pi16(_mm_mulhi_pi16(x1, quad(k->t1)), x7), one);
  const __m64 tp17 = _mm_or_si64(_mm_adds_pi16(x1, _mm_mulhi_pi16(x7, quad(k->t1))), one);
  const __m64 tm35 = _mm_or_si64(_mm_subs_pi16(_mm_adds_pi16(_mm_mulhi_pi16(x3, quad(k->t3m1)), x3), x5), one);
  const __m64 tp35 = _mm_or_si64(_mm_adds_pi16(_mm_adds_pi16(_mm_mulhi_pi16(x5, quad(k->t3m1)), x5), x3), one);
  const __m64 b0 = _mm_adds_pi16(tp17, tp35), u = _mm_subs_pi16(tp17, tp35);
  const __m64 t = _mm_adds_pi16(tm17, tm35), b3 = _mm_subs_pi16(tm17, tm35);
  __m64 s = _mm_adds_pi16(u, t);
  s = _mm_adds_pi16(s, s);
  __m64 d = _mm_subs_pi16(u, t);
  d = _mm_adds_pi16(d, d);
  const __m64 b1 = _mm_or_si64(_mm_mulhi_pi16(s, quad(k->c4)), one);
  const __m64 b2 = _mm_or_si64(_mm_mulhi_pi16(d, quad(k->c4)), one);
  __m64 a0, a1, a2, a3;
  even_part(col, a0, a1, a2, a3);
  store_columns(col, a0, a1, a2, a3, b0, b1, b2, b3);
}

}  // namespace idct_mmx
}  // namespace
}  // namespace zelnar

#endif

// idct_halfwidth_mmx: the transform at half horizontal resolution. Each row keeps only X0..X3 and
// yields the even outputs y0, y2, y4, y6 at twice the scale of the full row pass (>> 11, with a
// rounder of its own per row); the first four columns then go through a column pass without forced
// bits or rounders, and >> 6. The last four values of every row are never touched.
#include <mmintrin.h>

#include "kernels/idct.h"
#include "kernels/idct_constants.h"
#include "kernels/simd_constants.h"

namespace zelnar {

namespace {

// Four quadwords per row group, the multiply-add operands for (X0, X1, X0, X1) and (X2, X3, X2, X3):
//   0: M00 M01 M20 M21   1: M02 M03 M22 M23   2: M40 M41 M60 M61   3: M42 M43 M62 M63
constexpr void half_layout(int i, int &n, int &k) {
  const int quad = i / 4, lane = i % 4;
  n = (quad < 2 ? 0 : 4) + (lane / 2) * 2;
  k = (quad % 2) * 2 + lane % 2;
}
constexpr idct::RowTable<16> HALF_TABLES[4] = {
    idct::make_row_table<16>(1, half_layout), idct::make_row_table<16>(2, half_layout),
    idct::make_row_table<16>(3, half_layout), idct::make_row_table<16>(4, half_layout)};

// The constants as quadwords in memory (see simd_constants.h): the rounder of each row in both
// doublewords, then the column multipliers.
struct alignas(8) HalfConstants {
  int32_t row_rounder[8][2];
  int16_t t1[4], t2[4], t3m1[4], c4[4];
};
constexpr HalfConstants HALF_CONSTANTS = {
    {{65536, 65536}, {3597, 3597}, {2260, 2260}, {1203, 1203}, {0, 0}, {120, 120}, {512, 512}, {512, 512}},
    {idct::T1, idct::T1, idct::T1, idct::T1},
    {idct::T2, idct::T2, idct::T2, idct::T2},
    {idct::T3M1, idct::T3M1, idct::T3M1, idct::T3M1},
    {idct::C4, idct::C4, idct::C4, idct::C4}};

inline __m64 load(const int16_t *p) { return *reinterpret_cast<const __m64 *>(p); }
inline void store(int16_t *p, __m64 v) { *reinterpret_cast<__m64 *>(p) = v; }
inline __m64 quad(const void *p) { return *static_cast<const __m64 *>(p); }

inline void half_row(int16_t *row, int r, const HalfConstants *k) {
  const __m64 *t = opaque(reinterpret_cast<const __m64 *>(HALF_TABLES[idct::ROW_GROUP[r] - 1].entry));
  const __m64 rounder = quad(k->row_rounder[r]);
  const __m64 x = load(row);
  const __m64 x01 = _mm_unpacklo_pi32(x, x), x23 = _mm_unpackhi_pi32(x, x);
  const __m64 y02 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x01, t[0]), _mm_madd_pi16(x23, t[1])), rounder);
  const __m64 y46 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x01, t[2]), _mm_madd_pi16(x23, t[3])), rounder);
  store(row, _mm_packs_pi32(_mm_srai_pi32(y02, 11), _mm_srai_pi32(y46, 11)));
}

}  // namespace

void idct_halfwidth_mmx(CoefficientBlock *blk) {
  int16_t *v = blk->value;
  const HalfConstants *k = opaque(&HALF_CONSTANTS);
  static const int ORDER[8] = {0, 4, 1, 7, 2, 6, 3, 5};
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) half_row(v + 8 * ORDER[i], ORDER[i], k);

  const __m64 x0 = load(v), x1 = load(v + 8), x2 = load(v + 16), x3 = load(v + 24);
  const __m64 x4 = load(v + 32), x5 = load(v + 40), x6 = load(v + 48), x7 = load(v + 56);
  const __m64 tm35 = _mm_subs_pi16(_mm_adds_pi16(_mm_mulhi_pi16(x3, quad(k->t3m1)), x3), x5);
  const __m64 tp35 = _mm_adds_pi16(_mm_adds_pi16(_mm_mulhi_pi16(x5, quad(k->t3m1)), x3), x5);
  const __m64 tp17 = _mm_adds_pi16(_mm_mulhi_pi16(x7, quad(k->t1)), x1);
  const __m64 tm17 = _mm_subs_pi16(_mm_mulhi_pi16(x1, quad(k->t1)), x7);
  const __m64 b0 = _mm_adds_pi16(tp17, tp35), b3 = _mm_subs_pi16(tm17, tm35);
  const __m64 u = _mm_subs_pi16(tp17, tp35), t = _mm_adds_pi16(tm17, tm35);
  __m64 b1 = _mm_mulhi_pi16(_mm_adds_pi16(u, t), quad(k->c4));
  b1 = _mm_adds_pi16(b1, b1);
  __m64 b2 = _mm_mulhi_pi16(_mm_subs_pi16(u, t), quad(k->c4));
  b2 = _mm_adds_pi16(b2, b2);
  const __m64 tm26 = _mm_subs_pi16(_mm_mulhi_pi16(x2, quad(k->t2)), x6);
  const __m64 tp26 = _mm_adds_pi16(_mm_mulhi_pi16(x6, quad(k->t2)), x2);
  const __m64 tp04 = _mm_adds_pi16(x0, x4), tm04 = _mm_subs_pi16(x0, x4);
  const __m64 a0 = _mm_adds_pi16(tp04, tp26), a1 = _mm_adds_pi16(tm04, tm26);
  const __m64 a2 = _mm_subs_pi16(tm04, tm26), a3 = _mm_subs_pi16(tp04, tp26);

  store(v + 0, _mm_srai_pi16(_mm_adds_pi16(a0, b0), 6));
  store(v + 56, _mm_srai_pi16(_mm_subs_pi16(a0, b0), 6));
  store(v + 8, _mm_srai_pi16(_mm_adds_pi16(a1, b1), 6));
  store(v + 48, _mm_srai_pi16(_mm_subs_pi16(a1, b1), 6));
  store(v + 16, _mm_srai_pi16(_mm_adds_pi16(a2, b2), 6));
  store(v + 40, _mm_srai_pi16(_mm_subs_pi16(a2, b2), 6));
  store(v + 24, _mm_srai_pi16(_mm_adds_pi16(a3, b3), 6));
  store(v + 32, _mm_srai_pi16(_mm_subs_pi16(a3, b3), 6));
}

}  // namespace zelnar

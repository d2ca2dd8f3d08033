// idct_8x8_3dnow: the row pass of idct_8x8_mmx; the column pass multiplies by T1, T3M1 and C4 with
// the rounding PMULHRW, forces no lowest bits, and lets the two additions to x3 and x5 after their
// T3M1 products wrap (the products with T2 keep the high-half multiply).
#include <mm3dnow.h>

#include "kernels/idct.h"
#include "kernels/idct_mmx_body.h"

namespace zelnar {

namespace {

inline __m64 mulhr(__m64 a, const int16_t *c) { return _m_pmulhrw(a, idct_mmx::quad(c)); }

void columns4_rounding(int16_t *col) {
  using idct_mmx::load;
  const idct_mmx::MmxConstants *k = idct_mmx::constants();
  const __m64 x1 = load(col + 8), x3 = load(col + 24), x5 = load(col + 40), x7 = load(col + 56);
  const __m64 tm17 = _mm_subs_pi16(mulhr(x1, k->t1), x7);
  const __m64 tp17 = _mm_adds_pi16(x1, mulhr(x7, k->t1));
  const __m64 tm35 = _mm_subs_pi16(_mm_add_pi16(mulhr(x3, k->t3m1), x3), x5);
  const __m64 tp35 = _mm_adds_pi16(_mm_add_pi16(mulhr(x5, k->t3m1), x5), x3);
  const __m64 b0 = _mm_adds_pi16(tp17, tp35), u = _mm_subs_pi16(tp17, tp35);
  const __m64 t = _mm_adds_pi16(tm17, tm35), b3 = _mm_subs_pi16(tm17, tm35);
  __m64 s = _mm_adds_pi16(u, t);
  s = _mm_adds_pi16(s, s);
  __m64 d = _mm_subs_pi16(u, t);
  d = _mm_adds_pi16(d, d);
  const __m64 b1 = mulhr(s, k->c4), b2 = mulhr(d, k->c4);
  __m64 a0, a1, a2, a3;
  idct_mmx::even_part(col, a0, a1, a2, a3);
  idct_mmx::store_columns(col, a0, a1, a2, a3, b0, b1, b2, b3);
}

}  // namespace

void idct_8x8_3dnow(CoefficientBlock *blk) {
  idct_mmx::rows_in_pairs(blk, [](int16_t *row, int group) { idct_mmx::row_plain(row, idct_mmx::plain_table(group)); });
  columns4_rounding(blk->value);
  columns4_rounding(blk->value + 4);
}

}  // namespace zelnar

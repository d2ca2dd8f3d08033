// idct_8x8_mmxext: the bytes of idct_8x8_mmx. The row pass gathers its multiply-add operands with
// the word shuffle PSHUFW instead of unpacking, so its tables pair the coefficients (0, 2), (4, 6),
// (1, 3) and (5, 7); the column pass is the saturating one of idct_8x8_mmx.
//
// The form is chosen on processors with the MMX extensions whether or not they have SSE, so this
// file keeps the compiler from using SSE registers (it would otherwise park MMX values in them);
// PSHUFW is written as an instruction.
#pragma GCC target("no-sse")

#include "kernels/idct.h"
#include "kernels/idct_mmx_body.h"

namespace zelnar {

namespace {

// Eight quadwords per row group:
//   0: M00 M02 M10 M12   1: M04 M06 M14 M16   2: M20 M22 M30 M32   3: M24 M26 M34 M36
//   4: M01 M03 M11 M13   5: M05 M07 M15 M17   6: M21 M23 M31 M33   7: M25 M27 M35 M37
constexpr void shuffle_layout(int i, int &n, int &k) {
  const int quad = i / 4, lane = i % 4;
  n = ((quad % 4) < 2 ? 0 : 2) + lane / 2;
  k = (quad < 4 ? 0 : 1) + ((quad % 2) ? 4 : 0) + (lane % 2) * 2;
}
constexpr idct::RowTable<32> SHUFFLE_TABLES[4] = {
    idct::make_row_table<32>(1, shuffle_layout), idct::make_row_table<32>(2, shuffle_layout),
    idct::make_row_table<32>(3, shuffle_layout), idct::make_row_table<32>(4, shuffle_layout)};

template <int ORDER>
inline __m64 pshufw(__m64 v) {
  __m64 r;
  __asm__("pshufw %2, %1, %0" : "=y"(r) : "ym"(v), "i"(ORDER));
  return r;
}
constexpr int EVEN_WORDS = 0x88;  // words 0, 2, 0, 2
constexpr int ODD_WORDS = 0xDD;   // words 1, 3, 1, 3
constexpr int REVERSED = 0x1B;    // words 3, 2, 1, 0

void row_shuffled(int16_t *row, int group) {
  const __m64 *t = opaque(reinterpret_cast<const __m64 *>(SHUFFLE_TABLES[group - 1].entry));
  const __m64 rounder = *reinterpret_cast<const __m64 *>(idct_mmx::constants()->row_rounder);
  const __m64 lo = idct_mmx::load(row), hi = idct_mmx::load(row + 4);
  const __m64 x02 = pshufw<EVEN_WORDS>(lo);  // X0 X2 X0 X2
  const __m64 x13 = pshufw<ODD_WORDS>(lo);
  const __m64 x46 = pshufw<EVEN_WORDS>(hi);
  const __m64 x57 = pshufw<ODD_WORDS>(hi);
  const __m64 e01 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x02, t[0]), _mm_madd_pi16(x46, t[1])), rounder);
  const __m64 e23 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(x02, t[2]), _mm_madd_pi16(x46, t[3])), rounder);
  const __m64 o01 = _mm_add_pi32(_mm_madd_pi16(x13, t[4]), _mm_madd_pi16(x57, t[5]));
  const __m64 o23 = _mm_add_pi32(_mm_madd_pi16(x13, t[6]), _mm_madd_pi16(x57, t[7]));
  const __m64 y0123 =
      _mm_packs_pi32(_mm_srai_pi32(_mm_add_pi32(e01, o01), 12), _mm_srai_pi32(_mm_add_pi32(e23, o23), 12));
  const __m64 y7654 =
      _mm_packs_pi32(_mm_srai_pi32(_mm_sub_pi32(e01, o01), 12), _mm_srai_pi32(_mm_sub_pi32(e23, o23), 12));
  idct_mmx::store(row, y0123);
  idct_mmx::store(row + 4, pshufw<REVERSED>(y7654));
}

}  // namespace

void idct_8x8_mmxext(CoefficientBlock *blk) {
  idct_mmx::rows_in_pairs(blk, row_shuffled);
  idct_mmx::columns4_saturating(blk->value);
  idct_mmx::columns4_saturating(blk->value + 4);
}

}  // namespace zelnar

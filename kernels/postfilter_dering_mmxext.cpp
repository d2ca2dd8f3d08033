// dering_block: MMX with the MMX-extension byte average PAVGB. The post-filter runs on processors
// with the MMX extensions whether or not they have SSE, so this file keeps the compiler from using
// SSE registers; PAVGB is written as an instruction. Maximum and minimum come from unsigned
// saturating arithmetic.
#pragma GCC target("no-sse")

#include <mmintrin.h>

#include "kernels/postfilter_primitives.h"

namespace zelnar {

namespace {

inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const __m64_u *>(p); }
inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<__m64_u *>(p) = v; }
inline __m64 avg(__m64 a, __m64 b) {
  __asm__("pavgb %1, %0" : "+y"(a) : "y"(b));
  return a;
}
inline __m64 max_bytes(__m64 a, __m64 b) { return _mm_adds_pu8(_mm_subs_pu8(a, b), b); }
inline __m64 min_bytes(__m64 a, __m64 b) { return _mm_subs_pu8(a, _mm_subs_pu8(a, b)); }
inline __m64 bytes_of(uint32_t v) {
  const __m64 d = _mm_cvtsi32_si64(static_cast<int>((v & 0xFF) * 0x01010101u));
  return _mm_unpacklo_pi32(d, d);
}
// The largest (smallest) of the 8 bytes in every byte.
inline __m64 fold_max(__m64 v) {
  v = max_bytes(v, _mm_srli_si64(v, 32));
  v = max_bytes(v, _mm_srli_si64(v, 16));
  return max_bytes(v, _mm_srli_si64(v, 8));
}
inline __m64 fold_min(__m64 v) {
  v = min_bytes(v, _mm_srli_si64(v, 32));
  v = min_bytes(v, _mm_srli_si64(v, 16));
  return min_bytes(v, _mm_srli_si64(v, 8));
}

// h and k of one row: the average of a sample with the average of its two neighbours, and how many
// of the three lie at or below the threshold (0..3 in every byte).
struct RowTerms {
  __m64 h, k;
};
inline RowTerms row_terms(const uint8_t *row, __m64 threshold) {
  const __m64 left = load8(row - 1), mid = load8(row), right = load8(row + 1), zero = _mm_setzero_si64();
  auto at_or_below = [&](__m64 x) { return _mm_cmpeq_pi8(_mm_subs_pu8(x, threshold), zero); };
  RowTerms t;
  t.h = avg(avg(left, right), mid);
  t.k = _mm_sub_pi8(_mm_sub_pi8(_mm_sub_pi8(zero, at_or_below(left)), at_or_below(mid)), at_or_below(right));
  return t;
}

}  // namespace

void dering_block(uint8_t *p, int32_t pitch, int32_t qp) {
  __m64 high = load8(p + pitch), low = high;
  for (int r = 2; r <= 8; ++r) {
    const __m64 row = load8(p + r * pitch);
    high = max_bytes(high, row);
    low = min_bytes(low, row);
  }
  const int max = _mm_cvtsi64_si32(fold_max(high)) & 0xFF, min = _mm_cvtsi64_si32(fold_min(low)) & 0xFF;
  if (max - min < 20) return;
  const __m64 threshold = bytes_of(static_cast<uint32_t>((max + min + 1) >> 1));
  const uint32_t two_qp = static_cast<uint32_t>(2 * qp) > 255 ? 255 : static_cast<uint32_t>(2 * qp);
  const __m64 limit = bytes_of(two_qp), two = bytes_of(2), zero = _mm_setzero_si64();

  // The three most recent rows' terms; each output row is computed from the samples as they were,
  // before the row above it was written.
  RowTerms above = row_terms(p, threshold);
  RowTerms here = row_terms(p + pitch, threshold);
  for (int r = 1; r <= 8; ++r) {
    uint8_t *row = p + r * pitch;
    const RowTerms below = row_terms(row + pitch, threshold);
    const __m64 s = load8(row);
    __m64 f = avg(avg(above.h, below.h), here.h);
    f = min_bytes(max_bytes(f, _mm_subs_pu8(s, limit)), _mm_adds_pu8(s, limit));
    const __m64 count = _mm_add_pi8(_mm_add_pi8(above.k, here.k), below.k);
    const __m64 filter = _mm_cmpeq_pi8(_mm_subs_pu8(count, two), zero);  // at most 2 at or below
    store8(row, _mm_or_si64(_mm_and_si64(filter, f), _mm_andnot_si64(filter, s)));
    above = here;
    here = below;
  }
}

}  // namespace zelnar

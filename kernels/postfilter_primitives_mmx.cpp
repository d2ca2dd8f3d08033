// The MMX post-filter primitives (all but dering_block). Byte tests compare absolute differences,
// formed from two unsigned saturating subtractions; the filters work in 16-bit words four columns
// at a time.
#include <mmintrin.h>
#include <string.h>

#include "kernels/postfilter_primitives.h"
#include "kernels/simd_constants.h"

namespace zelnar {

namespace {

struct alignas(8) Constants {
  uint8_t fe[8];          // 0xFE: a difference AND this is zero exactly for 0 and 1
  uint8_t first_seven[8]; // 0xFF in bytes 0..6
  int16_t one[4], five[4], rounder32[4], rounder8[4];
  int32_t rounder8_pair[2];
  // deblock_dc_vertical_edge: for output v_n (n = 1..8) the weights of (v1..v4), (v5..v8) and
  // (P0, P9, 0, 0); a padding value stands for every position beyond its end of the line.
  int16_t weight[8][12];
};

// Weight of the sample at distance `offset` from the output in the nine-tap filter.
constexpr int tap(int offset) {
  return offset < -4 || offset > 4 ? 0 : (offset == 0 ? 4 : (offset == -1 || offset == 1 || offset == -2 || offset == 2 ? 2 : 1));
}
constexpr Constants make_constants() {
  Constants c{};
  for (int i = 0; i < 8; ++i) {
    c.fe[i] = 0xFE;
    c.first_seven[i] = i < 7 ? 0xFF : 0;
  }
  for (int i = 0; i < 4; ++i) {
    c.one[i] = 1;
    c.five[i] = 5;
    c.rounder32[i] = 32;
    c.rounder8[i] = 8;
  }
  c.rounder8_pair[0] = c.rounder8_pair[1] = 8;
  for (int n = 1; n <= 8; ++n) {
    int16_t *w = c.weight[n - 1];
    for (int m = 1; m <= 8; ++m) w[m - 1] = static_cast<int16_t>(tap(m - n));
    int before = 0, after = 0;
    for (int m = -3; m <= 0; ++m) before += tap(m - n);
    for (int m = 9; m <= 12; ++m) after += tap(m - n);
    w[8] = static_cast<int16_t>(before);
    w[9] = static_cast<int16_t>(after);
  }
  return c;
}
constexpr Constants kConstants = make_constants();

inline const Constants *constants() { return opaque(&kConstants); }
inline __m64 quad(const void *p) { return *static_cast<const __m64 *>(p); }
inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const __m64_u *>(p); }
inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<__m64_u *>(p) = v; }

inline __m64 absdiff_bytes(__m64 a, __m64 b) { return _mm_or_si64(_mm_subs_pu8(a, b), _mm_subs_pu8(b, a)); }
// 0xFF in the bytes where a and b differ by at most 1.
inline __m64 close_bytes(__m64 a, __m64 b, const Constants *k) {
  return _mm_cmpeq_pi8(_mm_and_si64(absdiff_bytes(a, b), quad(k->fe)), _mm_setzero_si64());
}
// A byte value in every byte.
inline __m64 bytes_of(uint32_t v) {
  const __m64 d = _mm_cvtsi32_si64(static_cast<int>((v & 0xFF) * 0x01010101u));
  return _mm_unpacklo_pi32(d, d);
}
inline __m64 words_of(int32_t v) {
  const __m64 d = _mm_cvtsi32_si64(static_cast<int>((static_cast<uint32_t>(v) & 0xFFFF) * 0x00010001u));
  return _mm_unpacklo_pi32(d, d);
}
// The sum of the 8 byte counts (each at most 255).
inline int sum_bytes(__m64 counts, const Constants *k) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 words = _mm_add_pi16(_mm_unpacklo_pi8(counts, zero), _mm_unpackhi_pi8(counts, zero));
  const __m64 pairs = _mm_madd_pi16(words, quad(k->one));
  return _mm_cvtsi64_si32(_mm_add_pi32(pairs, _mm_srli_si64(pairs, 32)));
}
inline __m64 abs_words(__m64 x) {
  const __m64 sign = _mm_srai_pi16(x, 15);
  return _mm_sub_pi16(_mm_xor_si64(x, sign), sign);
}
inline __m64 min_words(__m64 a, __m64 b) {
  const __m64 a_greater = _mm_cmpgt_pi16(a, b);
  return _mm_or_si64(_mm_and_si64(a_greater, b), _mm_andnot_si64(a_greater, a));
}
inline __m64 low_words(__m64 bytes) { return _mm_unpacklo_pi8(bytes, _mm_setzero_si64()); }
inline __m64 high_words(__m64 bytes) { return _mm_unpackhi_pi8(bytes, _mm_setzero_si64()); }

// The default filter on four columns of words; v[i] is row i of the window. Returns the new v4 and v5.
inline void default_filter4(const __m64 v[10], __m64 eight_qp, const Constants *k, __m64 &v4, __m64 &v5) {
  const __m64 five = quad(k->five);
  auto two = [](__m64 x) { return _mm_add_pi16(x, x); };
  const __m64 d = _mm_sub_pi16(v[4], v[5]);
  // a0 = 2 v3 - 5 v4 + 5 v5 - 2 v6 and its neighbours a1, a2 on the lines through v1..v4, v5..v8.
  const __m64 a0 = _mm_sub_pi16(two(_mm_sub_pi16(v[3], v[6])), _mm_mullo_pi16(d, five));
  const __m64 a1 = _mm_add_pi16(two(_mm_sub_pi16(v[1], v[4])), _mm_mullo_pi16(_mm_sub_pi16(v[3], v[2]), five));
  const __m64 a2 = _mm_add_pi16(two(_mm_sub_pi16(v[5], v[8])), _mm_mullo_pi16(_mm_sub_pi16(v[7], v[6]), five));
  const __m64 abs_a0 = abs_words(a0);
  const __m64 m = min_words(abs_words(a1), abs_words(a2));
  // c = (5 max(|a0| - m, 0) + 32) >> 6, h = |D| >> 1, step = min(c, h) where |a0| < 8 qp.
  const __m64 c = _mm_srli_pi16(_mm_add_pi16(_mm_mullo_pi16(_mm_subs_pu16(abs_a0, m), five), quad(k->rounder32)), 6);
  const __m64 h = _mm_srli_pi16(abs_words(d), 1);
  const __m64 step = _mm_and_si64(min_words(c, h), _mm_cmpgt_pi16(eight_qp, abs_a0));
  const __m64 zero = _mm_setzero_si64();
  // Toward each other: down on v4 when D > 0 and a0 < 0, up when D < 0 and a0 > 0.
  const __m64 down = _mm_and_si64(step, _mm_and_si64(_mm_cmpgt_pi16(d, zero), _mm_cmpgt_pi16(zero, a0)));
  const __m64 up = _mm_and_si64(step, _mm_and_si64(_mm_cmpgt_pi16(zero, d), _mm_cmpgt_pi16(a0, zero)));
  v4 = _mm_add_pi16(_mm_sub_pi16(v[4], down), up);
  v5 = _mm_sub_pi16(_mm_add_pi16(v[5], down), up);
}

// The nine-tap filter on four columns of words: x[0] is P0, x[1..8] v1..v8, x[9] P9.
inline __m64 dc_tap(const __m64 x[10], int n, const Constants *k) {
  auto at = [&](int m) { return x[m < 1 ? 0 : (m > 8 ? 9 : m)]; };
  __m64 sum = _mm_add_pi16(quad(k->rounder8), _mm_slli_pi16(at(n), 2));
  sum = _mm_add_pi16(sum, _mm_slli_pi16(_mm_add_pi16(_mm_add_pi16(at(n - 2), at(n - 1)), _mm_add_pi16(at(n + 1), at(n + 2))), 1));
  sum = _mm_add_pi16(sum, _mm_add_pi16(_mm_add_pi16(at(n - 4), at(n - 3)), _mm_add_pi16(at(n + 3), at(n + 4))));
  return _mm_srli_pi16(sum, 4);
}

}  // namespace

int postfilter_flat_rows(const uint8_t *p, int32_t pitch) {
  const Constants *k = constants();
  __m64 counts = _mm_setzero_si64();
  for (int r = 0; r < 4; ++r, p += pitch) {
    // Bytes 0..6 pair (v1, v2) .. (v7, v8); byte 7 pairs (v8, v9), which does not count.
    const __m64 close = _mm_and_si64(close_bytes(load8(p + 1), load8(p + 2), k), quad(k->first_seven));
    counts = _mm_sub_pi8(counts, close);
  }
  return sum_bytes(counts, k) >= 20 ? 1 : 0;
}

int postfilter_flat_columns(const uint8_t *p, int32_t pitch) {
  const Constants *k = constants();
  __m64 counts = _mm_setzero_si64();
  __m64 above = load8(p + pitch);
  for (int r = 2; r <= 8; ++r) {
    const __m64 row = load8(p + r * pitch);
    counts = _mm_sub_pi8(counts, close_bytes(above, row, k));
    above = row;
  }
  return sum_bytes(counts, k) > 40 ? 1 : 0;
}

void deblock_default_horizontal_edge(uint8_t *p, int32_t pitch, int32_t qp) {
  const Constants *k = constants();
  const __m64 eight_qp = words_of(8 * qp);
  __m64 lo[10], hi[10];
  for (int i = 1; i <= 8; ++i) {
    const __m64 row = load8(p + i * pitch);
    lo[i] = low_words(row);
    hi[i] = high_words(row);
  }
  lo[0] = hi[0] = lo[9] = hi[9] = _mm_setzero_si64();  // not used by the filter
  __m64 v4_lo, v5_lo, v4_hi, v5_hi;
  default_filter4(lo, eight_qp, k, v4_lo, v5_lo);
  default_filter4(hi, eight_qp, k, v4_hi, v5_hi);
  store8(p + 4 * pitch, _mm_packs_pu16(v4_lo, v4_hi));
  store8(p + 5 * pitch, _mm_packs_pu16(v5_lo, v5_hi));
}

void deblock_dc_vertical_edge(uint8_t *p, int32_t pitch, int32_t qp) {
  const Constants *k = constants();
  for (int r = 0; r < 4; ++r, p += pitch) {
    const int v0 = p[0], v1 = p[1], v8 = p[8], v9 = p[9];
    const int d0 = v0 > v1 ? v0 - v1 : v1 - v0, d9 = v8 > v9 ? v8 - v9 : v9 - v8;
    // Pad with v0 (v9) where it lies within qp of v1 (v8), strictly; chosen with conditional moves.
    int p0 = v1, p9 = v8;
    __asm__("cmpl %2, %1\n\tcmovl %3, %0" : "+r"(p0) : "r"(d0), "r"(qp), "r"(v0) : "cc");
    __asm__("cmpl %2, %1\n\tcmovl %3, %0" : "+r"(p9) : "r"(d9), "r"(qp), "r"(v9) : "cc");
    const __m64 line = load8(p + 1);
    const __m64 first = low_words(line), second = high_words(line);
    const __m64 pad = _mm_cvtsi32_si64(p0 | (p9 << 16));
    __m64 out[4];
    for (int n = 0; n < 8; n += 2) {
      const int16_t *w0 = k->weight[n], *w1 = k->weight[n + 1];
      const __m64 s0 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(first, quad(w0)), _mm_madd_pi16(second, quad(w0 + 4))),
                                    _mm_madd_pi16(pad, quad(w0 + 8)));
      const __m64 s1 = _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(first, quad(w1)), _mm_madd_pi16(second, quad(w1 + 4))),
                                    _mm_madd_pi16(pad, quad(w1 + 8)));
      // (s0.low + s0.high, s1.low + s1.high): outputs n + 1 and n + 2 before rounding.
      const __m64 sums = _mm_add_pi32(_mm_unpacklo_pi32(s0, s1), _mm_unpackhi_pi32(s0, s1));
      out[n / 2] = _mm_srai_pi32(_mm_add_pi32(sums, quad(k->rounder8_pair)), 4);
    }
    store8(p + 1, _mm_packs_pu16(_mm_packs_pi32(out[0], out[1]), _mm_packs_pi32(out[2], out[3])));
  }
}

void deblock_dc_horizontal_edge(uint8_t *p, int32_t pitch, int32_t qp) {
  const Constants *k = constants();
  __m64 row[10];
  for (int i = 0; i < 10; ++i) row[i] = load8(p + i * pitch);
  // Pad with v0 (v9) where it lies within qp of v1 (v8), inclusive.
  const __m64 q = bytes_of(static_cast<uint32_t>(qp)), zero = _mm_setzero_si64();
  const __m64 take_v0 = _mm_cmpeq_pi8(_mm_subs_pu8(absdiff_bytes(row[0], row[1]), q), zero);
  const __m64 take_v9 = _mm_cmpeq_pi8(_mm_subs_pu8(absdiff_bytes(row[8], row[9]), q), zero);
  const __m64 p0 = _mm_or_si64(_mm_and_si64(take_v0, row[0]), _mm_andnot_si64(take_v0, row[1]));
  const __m64 p9 = _mm_or_si64(_mm_and_si64(take_v9, row[9]), _mm_andnot_si64(take_v9, row[8]));
  __m64 lo[10], hi[10];
  lo[0] = low_words(p0);
  hi[0] = high_words(p0);
  lo[9] = low_words(p9);
  hi[9] = high_words(p9);
  for (int i = 1; i <= 8; ++i) {
    lo[i] = low_words(row[i]);
    hi[i] = high_words(row[i]);
  }
  __m64 out[8];
  for (int n = 1; n <= 8; ++n) out[n - 1] = _mm_packs_pu16(dc_tap(lo, n, k), dc_tap(hi, n, k));
  for (int n = 1; n <= 8; ++n) store8(p + n * pitch, out[n - 1]);
}

int deblock_dc_allowed_horizontal_edge(const uint8_t *p, int32_t pitch, int32_t qp) {
  const uint32_t two_qp = static_cast<uint32_t>(2 * qp) > 255 ? 255 : static_cast<uint32_t>(2 * qp);
  const __m64 over = _mm_subs_pu8(absdiff_bytes(load8(p + pitch), load8(p + 8 * pitch)), bytes_of(two_qp));
  return _mm_cvtsi64_si32(_mm_or_si64(over, _mm_srli_si64(over, 32))) == 0 ? 1 : 0;
}

void copy_rows4(const uint8_t *source, uint8_t *destination, int32_t pitch) {
  const int32_t words = pitch >> 2;
  for (int r = 0; r < 4; ++r, source += pitch, destination += pitch) {
    int32_t i = 0;
    for (; i + 2 <= words; i += 2) store8(destination + 4 * i, load8(source + 4 * i));
    if (i < words) {
      int32_t w;
      memcpy(&w, source + 4 * i, 4);
      memcpy(destination + 4 * i, &w, 4);
    }
  }
}

}  // namespace zelnar

// The planar output's row routines, in plain MMX: every second byte of a run is kept by masking
// each 16-bit lane with 0x00FF and packing the lanes back to bytes (PACKUSWB leaves values below 256
// unchanged); the blended rows add the masked lanes of two rows, add 1 and halve before packing.
// The last 1 to 7 source bytes of a row, after its runs of 16 and 8, give their even bytes one by
// one, so no byte past the row's n is read.
#include <mmintrin.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "quick/quick_planar.h"

namespace zelnar {

namespace {

inline __m64 load64(const uint8_t *p) { return *reinterpret_cast<const UnalignedM64 *>(p); }
inline void store64(uint8_t *p, __m64 v) { *reinterpret_cast<UnalignedM64 *>(p) = v; }
inline void store32(uint8_t *p, __m64 v) {
  const int32_t w = _mm_cvtsi64_si32(v);
  memcpy(p, &w, 4);
}

inline __m64 even_bytes() { return _mm_set1_pi16(0x00FF); }

// The even bytes of src[0..7] as 16-bit lanes.
inline __m64 even_lanes(const uint8_t *src, __m64 mask) { return _mm_and_si64(load64(src), mask); }

// (a + b + 1) >> 1 per 16-bit lane, the lanes holding byte values.
inline __m64 mean_lanes(__m64 a, __m64 b, __m64 one) { return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a, b), one), 1); }

}  // namespace

void decimate_row(const uint8_t *src, uint8_t *dst, int32_t n) {
  const __m64 mask = even_bytes();
  for (; n >= 16; n -= 16, src += 16, dst += 8) {
    store64(dst, _mm_packs_pu16(even_lanes(src, mask), even_lanes(src + 8, mask)));
  }
  if (n >= 8) {
    const __m64 lanes = even_lanes(src, mask);
    store32(dst, _mm_packs_pu16(lanes, lanes));
    n -= 8, src += 8, dst += 4;
  }
  _mm_empty();
  for (int32_t i = 0; 2 * i < n; ++i) dst[i] = src[2 * i];  // the last 1 to 7 bytes, one by one
}

void average_rows_decimated(const uint8_t *a, const uint8_t *b, uint8_t *dst, int32_t n) {
  const __m64 mask = even_bytes();
  const __m64 one = _mm_set1_pi16(1);
  for (; n >= 16; n -= 16, a += 16, b += 16, dst += 8) {
    const __m64 lo = mean_lanes(even_lanes(a, mask), even_lanes(b, mask), one);
    const __m64 hi = mean_lanes(even_lanes(a + 8, mask), even_lanes(b + 8, mask), one);
    store64(dst, _mm_packs_pu16(lo, hi));
  }
  if (n >= 8) {
    const __m64 lanes = mean_lanes(even_lanes(a, mask), even_lanes(b, mask), one);
    store32(dst, _mm_packs_pu16(lanes, lanes));
    n -= 8, a += 8, b += 8, dst += 4;
  }
  _mm_empty();
  for (int32_t i = 0; 2 * i < n; ++i) dst[i] = static_cast<uint8_t>((a[2 * i] + b[2 * i] + 1) >> 1);
}

// Rows are addressed from the first row by index, so no pointer is formed past the last row used.
// Each row routine ends with EMMS, but a compiler that keeps a value of the rows' loop in an MMX
// register (clang keeps the byte mask) may load it again after that EMMS, on the way out as well:
// each walk over the rows ends with EMMS of its own, after the loop.
void decimate_rows(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t src_step, int32_t dst_step) {
  for (int32_t r = 0; r < rows; ++r) decimate_row(src + r * src_step, dst + r * dst_step, n);
  _mm_empty();
}

void decimate_row_pairs(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t step, int32_t dst_step) {
  const int32_t pairs = rows >> 1;
  for (int32_t q = 0; q < pairs; ++q) {
    const uint8_t *first = src + 4 * q * step;
    uint8_t *out = dst + 2 * q * dst_step;
    decimate_row(first, out, n);
    decimate_row(first + step, out + dst_step, n);
  }
  if (rows > 0 && (rows & 1) != 0) decimate_row(src + 4 * pairs * step, dst + 2 * pairs * dst_step, n);
  _mm_empty();
}

void decimate_rows_blended(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t src_step,
                           int32_t dst_step) {
  if (rows < 1) return;
  decimate_row(src, dst, n);
  for (int32_t i = 1; i < rows; ++i) {
    average_rows_decimated(src + (i - 1) * src_step, src + i * src_step, dst + i * dst_step, n);
  }
  _mm_empty();
}

}  // namespace zelnar

// MMX block routines: rows narrowed with PACKUSWB; additions widen the destination bytes and add
// with PADDSW, which equals clamp(dst + v) for every 16-bit v.
#include <mmintrin.h>
#include <string.h>

#include "kernels/block_routines.h"
#include "kernels/mmx_unaligned.h"

namespace zelnar {

namespace {

// Each routine moves a block through 64-bit registers, four 16-bit values at a time, and narrows
// them to bytes with unsigned saturation. Additions go through the widening helpers or repeat the
// same steps inline for a block pair. Destination rows are accessed through unaligned types or
// memcpy, so dst needs no alignment. No routine here executes EMMS, so _mm_empty must run before
// later x87 floating-point code.
inline __m64 load64(const void *p) { return *static_cast<const UnalignedM64 *>(p); }
inline void store64(void *p, __m64 v) { *static_cast<UnalignedM64 *>(p) = v; }
// memcpy keeps the access to exactly four bytes at any alignment, so half-width routines never
// touch the neighbouring columns.
inline __m64 load32(const void *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}
inline void store32(void *p, __m64 v) {
  const int32_t w = _mm_cvtsi64_si32(v);
  memcpy(p, &w, 4);
}

// The 8 bytes clamp(row + dst) of one row; row is eight 16-bit values.
inline __m64 add_row(const int16_t *row, const uint8_t *dst) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 d = load64(dst);
  // Interleaving with zero turns bytes into 16-bit values 0..255. The add must saturate: 255 +
  // 32767 stays 32767 and packs to 255, whereas a wrapping add would give -32514 and pack to 0.
  const __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(d, zero), load64(row));
  const __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(d, zero), load64(row + 4));
  return _mm_packs_pu16(lo, hi);
}

// Four bytes clamp(row[0..3] + dst[0..3]).
inline __m64 add_half_row(const int16_t *row, const uint8_t *dst) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 sum = _mm_adds_pi16(_mm_unpacklo_pi8(load32(dst), zero), load64(row));
  // Packing the sum with itself merely fills the register; callers store the low four bytes.
  return _mm_packs_pu16(sum, sum);
}

}  // namespace

void clear_block_mmx(CoefficientBlock *blk) {
  // The zero register is hidden from the optimiser, which would otherwise turn the stores into a
  // plain memset.
  __m64 zero = _mm_setzero_si64();
  __asm__("" : "+y"(zero));
  __m64 *p = reinterpret_cast<__m64 *>(blk->value);
#pragma GCC unroll 16
  // Sixteen 8-byte stores cover the 128-byte block exactly.
  for (int i = 0; i < 16; ++i) p[i] = zero;
}

void put_block_8x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *v = blk->value;
#pragma GCC unroll 8
  // The first pack operand supplies the low bytes, hence columns 0..3; swapping the operands would
  // swap the row's halves.
  for (int y = 0; y < 8; ++y) store64(dst + y * stride, _mm_packs_pu16(load64(v + 8 * y), load64(v + 8 * y + 4)));
}

void add_block_8x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *v = blk->value;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) store64(dst + y * stride, add_row(v + 8 * y, dst + y * stride));
}

void put_block_4x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *v = blk->value;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    // The step is still 8 values per row although only the first four are used; values 4..7 are
    // ignored.
    const __m64 row = load64(v + 8 * y);
    store32(dst + y * stride, _mm_packs_pu16(row, row));
  }
}

void add_block_4x8_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *v = blk->value;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) store32(dst + y * stride, add_half_row(v + 8 * y, dst + y * stride));
}

void put_block_4x8_pair_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *a = blk[0].value;
  const int16_t *b = blk[1].value;
#pragma GCC unroll 8
  // Block A fills columns 0..3 and block B columns 4..7, each from the first four values of its
  // own row y.
  for (int y = 0; y < 8; ++y) store64(dst + y * stride, _mm_packs_pu16(load64(a + 8 * y), load64(b + 8 * y)));
}

void add_block_4x8_pair_mmx(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const int16_t *a = blk[0].value;
  const int16_t *b = blk[1].value;
  const __m64 zero = _mm_setzero_si64();
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    uint8_t *row = dst + y * stride;
    const __m64 d = load64(row);
    // The low four destination bytes take A's residuals and the high four take B's, so one load
    // and one store serve both blocks.
    const __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(d, zero), load64(a + 8 * y));
    const __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(d, zero), load64(b + 8 * y));
    store64(row, _mm_packs_pu16(lo, hi));
  }
}

}  // namespace zelnar

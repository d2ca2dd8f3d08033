// SSE2 block routines: whole rows of the block with aligned 16-byte loads.
#include <emmintrin.h>
#include <string.h>

#include "kernels/block_routines.h"

namespace zelnar {

namespace {
// Blocks are read and cleared with aligned 16-byte accesses, which fault on a misaligned address,
// so these routines rely on the alignment of CoefficientBlock. Destination rows use 8-byte moves
// with no alignment requirement. The 8x8 routines narrow two rows in one pack, while the pair
// store builds each output row from two blocks.
inline __m128i row_of(const CoefficientBlock *blk, int y) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(blk->value + 8 * y));
}
inline __m128i load_low8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline void store_low8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
}  // namespace

void clear_block_sse2(CoefficientBlock *blk) {
  const __m128i zero = _mm_setzero_si128();
  __m128i *p = reinterpret_cast<__m128i *>(blk->value);
#pragma GCC unroll 8
  // Eight 16-byte stores clear all 128 bytes.
  for (int i = 0; i < 8; ++i) _mm_store_si128(p + i, zero);
}

void put_block_8x8_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2) {
    const __m128i packed = _mm_packus_epi16(row_of(blk, y), row_of(blk, y + 1));
    store_low8(dst + y * stride, packed);
    // Row y + 1 sits in the upper eight bytes of the pack, and the shift brings it down to where
    // the low-half store can reach it.
    store_low8(dst + (y + 1) * stride, _mm_srli_si128(packed, 8));
  }
}

void add_block_8x8_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2) {
    uint8_t *r0 = dst + y * stride;
    uint8_t *r1 = r0 + stride;
    // Both destination rows are read before either is written, so the rows must not overlap.
    const __m128i s0 = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(r0), zero), row_of(blk, y));
    const __m128i s1 = _mm_adds_epi16(_mm_unpacklo_epi8(load_low8(r1), zero), row_of(blk, y + 1));
    const __m128i packed = _mm_packus_epi16(s0, s1);
    store_low8(r0, packed);
    store_low8(r1, _mm_srli_si128(packed, 8));
  }
}

void put_block_4x8_pair_sse2(const CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
  // The second block starts 128 bytes on, which preserves the 16-byte alignment row_of needs.
  const CoefficientBlock *b = blk + 1;
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    // A's first four values in the low half, B's in the high half of one vector.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(blk->value + 8 * y));
    // row_of loads all eight of B's values, but the unpack takes just the low four.
    const __m128i joined = _mm_unpacklo_epi64(a, row_of(b, y));
    store_low8(dst + y * stride, _mm_packus_epi16(joined, joined));
  }
}

}  // namespace zelnar

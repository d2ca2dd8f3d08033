// The frame of the R565 quick converters, shared by their modes (quick/r565_modes.h) and included
// by each processor build's file with a build policy that says how a source line is pulled into the
// cache, how pairs of samples are averaged and how the call leaves the MMX state:
//
//   struct Build {
//     using PairMeans = ...;               // the pair means of quick/pair_means.h
//     static void pull(const uint8_t *p);  // before a line is copied: once per whole 32-byte block
//     static void end();                   // after the last row: EMMS or FEMMS
//   };
//
// Everything here has internal linkage, so each build's file compiles its own copy with its own
// instruction-set flags and no inline function of one build can stand in for another's.
//
// A call stages the source lines of a step on the stack (pull, then one copy), averages each staged
// line horizontally in pairs in the half-size modes (the build's pair means), and converts each
// pixel pair through the three colour tables: lanes = Cr row + Cb row (once per pair, shared by both
// rows of a two-row step) + Y row, the odd-pixel bias on one pixel of the pair, >> 6, saturated to
// bytes, masked and shifted into 5-6-5. Whole groups of 16 pixels go straight to the destination;
// the rest of a row (1 to 15 pixels) is made in a tail buffer and copied, so a row receives exactly
// 2 x width bytes.
//
// Each line has its own stack buffer with slack after it: the groups of 8 averages and the last
// pair of an odd tail may read past a line's end, and find zeros there. With an odd width the last
// pixel's chroma pair has one sample only, so that sample is repeated in the staged line: the pixel
// takes its own column's chroma and nothing past the chroma line is read.
#ifndef ZELNAR_QUICK_R565_FRAME_H
#define ZELNAR_QUICK_R565_FRAME_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "quick/pair_means.h"
#include "quick/r565_colour_tables.h"
#include "zelnar.h"

namespace zelnar {
namespace {

constexpr int32_t kLineSlack = 32;

inline __m64 load64(const void *p) { return *static_cast<const UnalignedM64 *>(p); }
inline void store64(void *p, __m64 v) { *static_cast<UnalignedM64 *>(p) = v; }

// ---- Staging and horizontal averages --------------------------------------------------------------

// Copies n bytes of a source line to dst after pulling each whole 32-byte block into the cache, and
// zeroes the slack after it.
template <class Build>
inline void stage_line(uint8_t *dst, const uint8_t *src, int32_t n) {
  for (int32_t offset = 0; offset < n - 31; offset += 32) Build::pull(src + offset);
  if (n > 0) memcpy(dst, src, static_cast<size_t>(n));
  memset(dst + (n > 0 ? n : 0), 0, kLineSlack);
}

// A half-size chroma line of n bytes; with n odd, its last sample stands for the pair it lacks.
template <class Build>
inline void stage_chroma_line(uint8_t *dst, const uint8_t *src, int32_t n) {
  stage_line<Build>(dst, src, n);
  if (n & 1) dst[n] = dst[n - 1];
}

// out[i] = (src[2i] + src[2i + 1] + 1) >> 1 for i < count, 8 at a time from 16 bytes with the
// build's pair means. The last group is whole; its extra averages land in out's slack.
template <class Build>
inline void average_pairs(uint8_t *out, const uint8_t *src, int32_t count) {
  const __m64 low_bytes = _mm_set1_pi16(0x00FF);
  for (int32_t i = 0; i < count; i += 8, src += 16, out += 8) {
    store64(out, Build::PairMeans::of(load64(src), load64(src + 8), low_bytes));
  }
}

// ---- Colour stage ------------------------------------------------------------------------------

struct ColourConstants {
  __m64 bias, red, green, blue;
};

inline ColourConstants colour_constants() {
  return {load64(RGB16_CONSTANT_BLOCK.odd_pixel_bias), load64(RGB16_CONSTANT_BLOCK.red_mask),
          load64(RGB16_CONSTANT_BLOCK.green_mask), load64(RGB16_CONSTANT_BLOCK.blue_mask)};
}

inline __m64 chroma_sum(uint8_t cb, uint8_t cr) {
  return _mm_add_pi16(load64(CR_TO_RGB16_TABLE[cr]), load64(CB_TO_RGB16_TABLE[cb]));
}

inline __m64 luma_lanes(uint8_t y) { return load64(Y_TO_RGB16_TABLE[y]); }

// The pair's 32-bit word from the lane sums of its two pixels: pixel 0 in the low 16 bits.
inline uint32_t pack_pair(__m64 p0, __m64 p1, const ColourConstants &k) {
  const __m64 bytes = _mm_packs_pu16(_mm_srai_pi16(p0, 6), _mm_srai_pi16(p1, 6));  // B0 G0 R0 0 B1 G1 R1 0
  const __m64 red = _mm_srli_pi32(_mm_and_si64(bytes, k.red), 8);
  const __m64 green = _mm_srli_pi32(_mm_and_si64(bytes, k.green), 5);
  const __m64 blue = _mm_srli_pi32(_mm_and_si64(bytes, k.blue), 3);
  const __m64 halves = _mm_or_si64(_mm_or_si64(red, green), blue);
  return static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_or_si64(halves, _mm_srli_si64(halves, 16))));
}

// Bias on the second pixel of the pair (one-row steps, and the first row of a two-row step).
inline uint32_t pair_biased_second(__m64 sum, uint8_t y0, uint8_t y1, const ColourConstants &k) {
  return pack_pair(_mm_add_pi16(sum, luma_lanes(y0)), _mm_add_pi16(_mm_add_pi16(sum, luma_lanes(y1)), k.bias), k);
}

// Bias on the first pixel of the pair (the second row of a two-row step).
inline uint32_t pair_biased_first(__m64 sum, uint8_t y0, uint8_t y1, const ColourConstants &k) {
  return pack_pair(_mm_add_pi16(_mm_add_pi16(sum, luma_lanes(y0)), k.bias), _mm_add_pi16(sum, luma_lanes(y1)), k);
}

// `pairs` pixel pairs of two rows that share their chroma: luma from ya and yb (pixel index), chroma
// from cb and cr (pair index); one word per pair into out_a and out_b.
inline void convert_two_rows(const uint8_t *ya, const uint8_t *yb, const uint8_t *cb, const uint8_t *cr,
                             int32_t pairs, uint32_t *out_a, uint32_t *out_b, const ColourConstants &k) {
  for (int32_t p = 0; p < pairs; ++p) {
    const __m64 sum = chroma_sum(cb[p], cr[p]);
    out_a[p] = pair_biased_second(sum, ya[2 * p], ya[2 * p + 1], k);
    out_b[p] = pair_biased_first(sum, yb[2 * p], yb[2 * p + 1], k);
  }
}

// Two output rows of a step, w pixels each: dst_a the first row (bias on odd columns), dst_b the
// second (bias on even columns). The first row's whole groups are stored as they complete, the
// second row's gathered in second_row and stored after them; then the first row's tail and the
// second row's.
inline void convert_row_pair(uint8_t *dst_a, uint8_t *dst_b, const uint8_t *ya, const uint8_t *yb, const uint8_t *cb,
                             const uint8_t *cr, int32_t w, uint32_t *second_row) {
  const ColourConstants k = colour_constants();
  alignas(8) uint32_t group[8];
  int32_t x = 0;
  for (; x < w - 15; x += 16) {
    convert_two_rows(ya + x, yb + x, cb + x / 2, cr + x / 2, 8, group, second_row + x / 2, k);
    uint8_t *out = dst_a + 2 * x;
    store64(out, load64(group));
    store64(out + 8, load64(group + 2));
    store64(out + 16, load64(group + 4));
    store64(out + 24, load64(group + 6));
  }
  const uint8_t *gathered = reinterpret_cast<const uint8_t *>(second_row);
  for (int32_t i = 0; i < 2 * x; i += 16) {
    store64(dst_b + i, load64(gathered + i));
    store64(dst_b + i + 8, load64(gathered + i + 8));
  }
  if (x < w) {
    const int32_t count = w - x;
    alignas(8) uint32_t tail_a[8];
    alignas(8) uint32_t tail_b[8];
    convert_two_rows(ya + x, yb + x, cb + x / 2, cr + x / 2, (count + 1) >> 1, tail_a, tail_b, k);
    memcpy(dst_a + 2 * x, tail_a, static_cast<size_t>(2 * count));
    memcpy(dst_b + 2 * x, tail_b, static_cast<size_t>(2 * count));
  }
}

// One output row of w pixels, bias on the odd columns, each pair's word stored as it is made.
inline void convert_row(uint8_t *dst, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int32_t w) {
  const ColourConstants k = colour_constants();
  int32_t x = 0;
  for (; x < w - 15; x += 16) {
    for (int32_t p = 0; p < 8; ++p) {
      const int32_t q = x / 2 + p;
      const uint32_t word = pair_biased_second(chroma_sum(cb[q], cr[q]), y[2 * q], y[2 * q + 1], k);
      memcpy(dst + 4 * q, &word, 4);
    }
  }
  if (x < w) {
    const int32_t count = w - x;
    alignas(8) uint32_t tail[8];
    for (int32_t p = 0; p < (count + 1) >> 1; ++p) {
      const int32_t q = x / 2 + p;
      tail[p] = pair_biased_second(chroma_sum(cb[q], cr[q]), y[2 * q], y[2 * q + 1], k);
    }
    memcpy(dst + 2 * x, tail, static_cast<size_t>(2 * count));
  }
}

}  // namespace
}  // namespace zelnar

#endif

// The one body of the R565 quick converters, included by each processor build's file with a build
// policy that says how a source line is pulled into the cache and how the call leaves the MMX state:
//
//   struct Build {
//     static void pull(const uint8_t *p);  // before a line is copied: once per whole 32-byte block
//     static void end();                   // after the last row: EMMS or FEMMS
//   };
//
// Everything here has internal linkage, so each build's file compiles its own copy with its own
// instruction-set flags and no inline function of one build can stand in for another's.
//
// A call stages the source lines of a step on the stack (pull, then one copy), averages each staged
// line horizontally in pairs in the half-size modes (PAVGB), and converts each pixel pair through
// the three colour tables: lanes = Cr row + Cb row (once per pair, shared by both rows of a two-row
// step) + Y row, the odd-pixel bias on one pixel of the pair, >> 6, saturated to bytes, masked and
// shifted into 5-6-5. Whole groups of 16 pixels go straight to the destination; the rest of a row
// (1 to 15 pixels) is made in a tail buffer and copied, so a row receives exactly 2 x width bytes.
//
// Each line has its own stack buffer with slack after it: the groups of 8 averages and the last
// pair of an odd tail may read past a line's end, and find zeros there. Widths above a mode's widest
// row are clipped to it (the buffers hold that many pixels and no more); negative widths write
// nothing. With an odd width the last pixel's chroma pair has one sample only, so that sample is
// repeated in the staged line: the pixel takes its own column's chroma and nothing past the chroma
// line is read.
#ifndef ZELNAR_QUICK_R565_CONVERTER_BODY_H
#define ZELNAR_QUICK_R565_CONVERTER_BODY_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kernels/mmxext_ops.h"
#include "quick/average_rows.h"
#include "quick/r565_colour_tables.h"
#include "quick/r565_limits.h"
#include "zelnar.h"

namespace zelnar {
namespace {

constexpr int32_t kLineSlack = 32;

inline __m64 load64(const void *p) { return *static_cast<const __m64_u *>(p); }
inline void store64(void *p, __m64 v) { *static_cast<__m64_u *>(p) = v; }

inline int32_t clip_width(int32_t width, int32_t widest) { return width < 0 ? 0 : width > widest ? widest : width; }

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

// out[i] = (src[2i] + src[2i + 1] + 1) >> 1 for i < count, 8 at a time from 16 bytes: the even bytes
// are the 16-bit lanes masked with 0x00FF, the odd bytes the lanes shifted right by 8, both packed
// back to bytes and averaged with PAVGB. The last group is whole; its extra averages land in out's
// slack.
inline void average_pairs(uint8_t *out, const uint8_t *src, int32_t count) {
  const __m64 low_bytes = _mm_set1_pi16(0x00FF);
  for (int32_t i = 0; i < count; i += 8, src += 16, out += 8) {
    const __m64 a = load64(src);
    const __m64 b = load64(src + 8);
    const __m64 even = _mm_packs_pu16(_mm_and_si64(a, low_bytes), _mm_and_si64(b, low_bytes));
    const __m64 odd = _mm_packs_pu16(_mm_srli_pi16(a, 8), _mm_srli_pi16(b, 8));
    store64(out, mmxext_avg_pu8(even, odd));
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

// ---- The modes -----------------------------------------------------------------------------------

// Buffers of the half-size two-row modes: two staged luma lines and the staged Cr and Cb lines,
// their pair averages, and the second row's whole groups.
struct HalfStepBuffers {
  static constexpr int32_t kWidest = kR565HalfWidestRow;
  alignas(8) uint8_t luma_a[2 * kWidest + kLineSlack];
  alignas(8) uint8_t luma_b[2 * kWidest + kLineSlack];
  alignas(8) uint8_t cr[kWidest + kLineSlack];
  alignas(8) uint8_t cb[kWidest + kLineSlack];
  alignas(8) uint8_t avg_a[kWidest + kLineSlack];
  alignas(8) uint8_t avg_b[kWidest + kLineSlack];
  alignas(8) uint8_t avg_cr[kWidest / 2 + kLineSlack];
  alignas(8) uint8_t avg_cb[kWidest / 2 + kLineSlack];
  alignas(8) uint32_t second_row[8 * (kWidest / 16)];
};

// One two-row step of a half-size mode: output rows dst_a and dst_b from luma lines ya and yb (2w
// bytes each) and the chroma lines cb and cr (w bytes each).
template <class Build>
inline void half_step(HalfStepBuffers &b, uint8_t *dst_a, uint8_t *dst_b, const uint8_t *ya, const uint8_t *yb,
                      const uint8_t *cr, const uint8_t *cb, int32_t w) {
  stage_line<Build>(b.luma_a, ya, 2 * w);
  stage_line<Build>(b.luma_b, yb, 2 * w);
  stage_chroma_line<Build>(b.cr, cr, w);
  stage_chroma_line<Build>(b.cb, cb, w);
  average_pairs(b.avg_a, b.luma_a, w);
  average_pairs(b.avg_b, b.luma_b, w);
  const int32_t pairs = (w + 1) >> 1;
  average_pairs(b.avg_cb, b.cb, pairs);
  average_pairs(b.avg_cr, b.cr, pairs);
  convert_row_pair(dst_a, dst_b, b.avg_a, b.avg_b, b.avg_cb, b.avg_cr, w, b.second_row);
}

// QUICK_HALF from 4:2:0: step j makes output rows 2j and 2j + 1 from luma rows 4j and 4j + 2 and
// chroma row 2j.
template <class Build>
void r565_half(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
               int32_t width, int32_t height) {
  const int32_t w = clip_width(width, kR565HalfWidestRow);
  const int32_t steps = height >> 1;
  if (w > 0) {
    HalfStepBuffers b;
    for (int32_t j = 0; j < steps; ++j) {
      half_step<Build>(b, dst + 2 * j * dst_pitch, dst + (2 * j + 1) * dst_pitch, planes->y + 4 * j * pitches->luma,
                       planes->y + (4 * j + 2) * pitches->luma, planes->cr + 2 * j * pitches->cr,
                       planes->cb + 2 * j * pitches->cb, w);
    }
  }
  Build::end();
}

// QUICK_HALF_FIELDS from 4:2:0: pass 0 writes the even output rows, pass 1 the odd ones, each from
// the field the value's bits choose. Step s of a pass makes its rows 4s and 4s + 2 from field lines
// 4s and 4s + 2 and field chroma line 2s.
template <class Build>
void r565_half_fields(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                      int32_t width, int32_t height, uint32_t value) {
  const int32_t w = clip_width(width, kR565HalfWidestRow);
  const int32_t steps = height >> 2;
  if (w > 0) {
    HalfStepBuffers b;
    for (int32_t pass = 0; pass < 2; ++pass) {
      const int32_t f = pass == 0 ? ((value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0) : ((value & FRAME_ODD_FROM_TOP) ? 0 : 1);
      for (int32_t s = 0; s < steps; ++s) {
        const int32_t row = 4 * s + pass;
        half_step<Build>(b, dst + row * dst_pitch, dst + (row + 2) * dst_pitch,
                         planes->y + (8 * s + f) * pitches->luma, planes->y + (8 * s + 4 + f) * pitches->luma,
                         planes->cr + (4 * s + f) * pitches->cr, planes->cb + (4 * s + f) * pitches->cb, w);
      }
    }
  }
  Build::end();
}

// QUICK_FULL_INTERP from 4:2:0: step k makes output rows 4k to 4k + 3 from luma rows 4k, 4k + 2 and
// (but in the last step) 4k + 4, and chroma rows 2k and (but in the last step) 2k + 2; the odd rows
// and the lower pair's chroma are row averages.
template <class Build>
void r565_full_interp(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                      int32_t width, int32_t height) {
  constexpr int32_t kWidest = kR565FullInterpWidestRow;
  constexpr int32_t kWidestChroma = (kWidest + 1) / 2;
  const int32_t w = clip_width(width, kWidest);
  const int32_t c = (w + 1) >> 1;  // an odd width's last pixel has chroma of its own
  const int32_t steps = height >> 2;
  if (w > 0) {
    alignas(8) uint8_t l0[kWidest + kLineSlack];
    alignas(8) uint8_t l2[kWidest + kLineSlack];
    alignas(8) uint8_t cr0[kWidestChroma + kLineSlack];
    alignas(8) uint8_t cb0[kWidestChroma + kLineSlack];
    alignas(8) uint8_t a1[kWidest + kLineSlack];
    alignas(8) uint8_t a3[kWidest + kLineSlack];
    alignas(8) uint8_t acr[kWidestChroma + kLineSlack];
    alignas(8) uint8_t acb[kWidestChroma + kLineSlack];
    alignas(8) uint32_t second_row[8 * (kWidest / 16)];
    for (int32_t k = 0; k < steps; ++k) {
      const bool last = k == steps - 1;
      stage_line<Build>(l0, planes->y + 4 * k * pitches->luma, w);
      stage_line<Build>(l2, planes->y + (4 * k + 2) * pitches->luma, w);
      stage_line<Build>(cr0, planes->cr + 2 * k * pitches->cr, c);
      stage_line<Build>(cb0, planes->cb + 2 * k * pitches->cb, c);
      const uint8_t *l4 = last ? l2 : planes->y + (4 * k + 4) * pitches->luma;
      const uint8_t *cr2 = last ? cr0 : planes->cr + (2 * k + 2) * pitches->cr;
      const uint8_t *cb2 = last ? cb0 : planes->cb + (2 * k + 2) * pitches->cb;
      average_rows(a1, l0, l2, w);
      average_rows(a3, l2, l4, w);
      average_rows(acr, cr0, cr2, c);
      average_rows(acb, cb0, cb2, c);
      memset(a1 + w, 0, 8);  // an odd tail's last pair reads one luma sample past the line
      memset(a3 + w, 0, 8);
      uint8_t *row = dst + 4 * k * dst_pitch;
      convert_row_pair(row, row + dst_pitch, l0, a1, cb0, cr0, w, second_row);
      convert_row_pair(row + 2 * dst_pitch, row + 3 * dst_pitch, l2, a3, acb, acr, w, second_row);
    }
  }
  Build::end();
}

// Half size from 4:2:2, whatever the mode: output row i from luma row 2i and chroma row 2i.
template <class Build>
void r565_half_422(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                   int32_t width, int32_t height) {
  constexpr int32_t kWidest = kR565Half422WidestRow;
  const int32_t w = clip_width(width, kWidest);
  if (w > 0) {
    alignas(8) uint8_t luma[2 * kWidest + kLineSlack];
    alignas(8) uint8_t cr[kWidest + kLineSlack];
    alignas(8) uint8_t cb[kWidest + kLineSlack];
    alignas(8) uint8_t avg_y[kWidest + kLineSlack];
    alignas(8) uint8_t avg_cr[kWidest / 2 + kLineSlack];
    alignas(8) uint8_t avg_cb[kWidest / 2 + kLineSlack];
    const int32_t pairs = (w + 1) >> 1;
    for (int32_t i = 0; i < height; ++i) {
      stage_line<Build>(luma, planes->y + 2 * i * pitches->luma, 2 * w);
      stage_chroma_line<Build>(cr, planes->cr + 2 * i * pitches->cr, w);
      stage_chroma_line<Build>(cb, planes->cb + 2 * i * pitches->cb, w);
      average_pairs(avg_y, luma, w);
      average_pairs(avg_cb, cb, pairs);
      average_pairs(avg_cr, cr, pairs);
      convert_row(dst + i * dst_pitch, avg_y, avg_cb, avg_cr, w);
    }
  }
  Build::end();
}

}  // namespace
}  // namespace zelnar

#endif

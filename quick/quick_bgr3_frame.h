// The one body of the "BGR3" converters, for the files of their processor builds only (everything
// here has internal linkage, so each build file gets its own copy compiled with its own flags).
//
// A build is a policy type with:
//   PairMeans                                  the horizontal pair means (quick/pair_means.h)
//   static void pull(const uint8_t *p)         bring the 32-byte block at p into the cache
//   static void stream(uint8_t *p, __m64 v)    an 8-byte store of a 4:2:0 mode into the destination
//   static void finish_streamed()              leave the MMX state after a 4:2:0 mode
//   static void finish()                       leave the MMX state after the 4:2:2 mode
//
// The work of every mode, per output row or pair of rows:
//   staging   each source line is pulled into the cache in 32-byte blocks, then copied into one
//             stack buffer, the lines of a step one after another;
//   averaging the half-size modes average every pair of neighbouring samples (the build's pair
//             means); the full-size mode averages whole rows into its interpolated lines;
//   colour    four 16-bit lanes, one pixel pair per lane, the chroma terms formed once per pair and
//             shared by the rows that use the same chroma;
//   packing   16 pixels (48 bytes) per step, the rest of a row through a 48-byte tail buffer of
//             which only the row's own bytes are copied out.
//
// Odd widths: the last pixel of a row then has its chroma pair to itself. The half-size modes give it
// the one chroma sample under it (the sample past the line is never read); the full-size mode stages
// and interpolates (width + 1) / 2 chroma samples, so that pixel takes its own sample as every other
// pixel does.
#ifndef ZELNAR_QUICK_QUICK_BGR3_FRAME_H
#define ZELNAR_QUICK_QUICK_BGR3_FRAME_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "quick/average_rows.h"
#include "quick/pair_means.h"
#include "quick/quick_bgr3.h"
#include "zelnar.h"

namespace zelnar {
namespace {

// Line buffers: three or two source lines of a 1,920-sample picture and 64 bytes. The last 8-sample
// group of an average and the 16 pixels of a tail may read up to 16 bytes past the last line a
// buffer holds; those values are never output, and the margin keeps the reads inside the buffer.
constexpr int32_t kBgr3WideLines = 3 * 1920 + 64;    // 5,824
constexpr int32_t kBgr3NarrowLines = 2 * 1920 + 64;  // 3,904
constexpr int32_t kBgr3ReadMargin = 32;

// The colour constants, each in all four 16-bit lanes, and the byte mask. Written on the stack on
// entry to every converter.
struct alignas(8) Bgr3Constants {
  uint16_t luma_offset[4];  // 16: taken from luma, the rounding bias; << 3 the chroma offset 128
  uint16_t luma_scale[4];   // 19079 = 1.164 * 2^14
  uint16_t cr_red[4];       // 26150 = 1.596 * 2^14
  uint16_t cr_green[4];     // -26639 = -0.813 * 2^15
  uint16_t cb_blue[4];      // 16525 = 2.017 * 2^13
  uint16_t cb_green[4];     // 12836 = 0.392 * 2^15
  uint16_t byte_mask[4];    // 0x00FF
};

inline void bgr3_write_constants(Bgr3Constants *k) {
  for (int i = 0; i < 4; ++i) {
    k->luma_offset[i] = 0x0010;
    k->luma_scale[i] = 0x4A87;
    k->cr_red[i] = 0x6626;
    k->cr_green[i] = 0x97F1;
    k->cb_blue[i] = 0x408D;
    k->cb_green[i] = 0x3224;
    k->byte_mask[i] = 0x00FF;
  }
  // The constants live in this frame: the vectors are loaded from it, not from a table.
  __asm__ __volatile__("" : : "r"(k) : "memory");
}

inline __m64 bgr3_load64(const void *p) { return *static_cast<const UnalignedM64 *>(p); }
inline void bgr3_store64(void *p, __m64 v) { *static_cast<UnalignedM64 *>(p) = v; }
inline __m64 bgr3_load32(const uint8_t *p) {
  int32_t word;
  memcpy(&word, p, 4);
  return _mm_cvtsi32_si64(word);
}

// n bytes: n / 4 four-byte words, then the rest one byte at a time.
inline void bgr3_copy_bytes(uint8_t *dst, const uint8_t *src, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t word;
    memcpy(&word, src + i, 4);
    memcpy(dst + i, &word, 4);
  }
  for (; i < n; ++i) dst[i] = src[i];
}

// Pulls the whole 32-byte blocks of an n-byte line into the cache, then copies the line exactly.
template <class Build>
inline void bgr3_stage(uint8_t *dst, const uint8_t *src, int32_t n) {
  for (int32_t offset = 0; offset < n - 31; offset += 32) Build::pull(src + offset);
  bgr3_copy_bytes(dst, src, n);
}

// dst[i] = avg(src[2i], src[2i + 1]) for i < count, eight at a time from 16 bytes of src with the
// build's pair means. A last partial group stores only its own count.
template <class Build>
inline void bgr3_average_pairs(uint8_t *dst, const uint8_t *src, int32_t count, __m64 mask) {
  for (int32_t i = 0; i < count; i += 8, src += 16) {
    const __m64 mean = Build::PairMeans::of(bgr3_load64(src), bgr3_load64(src + 8), mask);
    if (count - i >= 8) {
      bgr3_store64(dst + i, mean);
    } else {
      uint8_t group[8];
      bgr3_store64(group, mean);
      for (int32_t j = 0; j < count - i; ++j) dst[i + j] = group[j];
    }
  }
}

// The chroma averages of an n-sample line: (n + 1) / 2 pairs; with n odd the last pair is the last
// sample alone.
inline int32_t bgr3_chroma_pairs(int32_t n) { return (n + 1) >> 1; }
template <class Build>
inline void bgr3_average_chroma(uint8_t *dst, const uint8_t *src, int32_t n, __m64 mask) {
  bgr3_average_pairs<Build>(dst, src, n >> 1, mask);
  if (n & 1) dst[n >> 1] = src[n - 1];
}

// The chroma terms of four pixel pairs (lane j: pair j).
struct Bgr3PairTerms {
  __m64 red;    // mulhi(v, 26150)
  __m64 green;  // (mulhi(v, -26639) - mulhi(u, 12836)) >> 1
  __m64 blue;   // mulhi(u, 16525) << 1
};

__attribute__((always_inline)) inline Bgr3PairTerms bgr3_pair_terms(const uint8_t *cr, const uint8_t *cb, const Bgr3Constants &k) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 chroma_offset = _mm_slli_pi16(bgr3_load64(k.luma_offset), 3);
  const __m64 v = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(bgr3_load32(cr), zero), chroma_offset), 7);
  const __m64 u = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(bgr3_load32(cb), zero), chroma_offset), 7);
  Bgr3PairTerms t;
  t.red = _mm_mulhi_pi16(v, bgr3_load64(k.cr_red));
  const __m64 gc = _mm_sub_pi16(_mm_mulhi_pi16(v, bgr3_load64(k.cr_green)), _mm_mulhi_pi16(u, bgr3_load64(k.cb_green)));
  t.green = _mm_srai_pi16(gc, 1);
  t.blue = _mm_slli_pi16(_mm_mulhi_pi16(u, bgr3_load64(k.cb_blue)), 1);
  return t;
}

// Scaled luma of four samples in 16-bit lanes: mulhi((L - 16) << 7, 19079) + 16.
inline __m64 bgr3_scaled_luma(__m64 lanes, const Bgr3Constants &k) {
  const __m64 offset = bgr3_load64(k.luma_offset);
  return _mm_add_pi16(_mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(lanes, offset), 7), bgr3_load64(k.luma_scale)),
                      offset);
}

// One colour of eight pixels as bytes in pixel order, from the even and odd pixels' sums.
inline __m64 bgr3_colour_bytes(__m64 even_sum, __m64 odd_sum) {
  const __m64 packed = _mm_packs_pu16(_mm_srai_pi16(even_sum, 5), _mm_srai_pi16(odd_sum, 5));  // 0 2 4 6 1 3 5 7
  return _mm_unpacklo_pi8(packed, _mm_srli_si64(packed, 32));
}

// Two pixels in 32-bit lanes (B G R 0 B G R 0) closed up to six bytes.
inline __m64 bgr3_close_pair(__m64 p, __m64 low24) {
  return _mm_or_si64(_mm_and_si64(p, low24), _mm_slli_si64(_mm_srli_si64(p, 32), 24));
}

// Eight pixels: luma[0..7] with the terms of their four pairs, as 24 bytes B G R ... in out[0..2].
__attribute__((always_inline)) inline void bgr3_convert_group(const uint8_t *luma, const Bgr3PairTerms &t, const Bgr3Constants &k, __m64 out[3]) {
  const __m64 l = bgr3_load64(luma);
  const __m64 y_even = bgr3_scaled_luma(_mm_srli_pi16(_mm_slli_pi16(l, 8), 8), k);
  const __m64 y_odd = bgr3_scaled_luma(_mm_srli_pi16(l, 8), k);
  const __m64 r = bgr3_colour_bytes(_mm_add_pi16(y_even, t.red), _mm_add_pi16(y_odd, t.red));
  const __m64 g = bgr3_colour_bytes(_mm_add_pi16(y_even, t.green), _mm_add_pi16(y_odd, t.green));
  const __m64 b = bgr3_colour_bytes(_mm_add_pi16(y_even, t.blue), _mm_add_pi16(y_odd, t.blue));

  const __m64 zero = _mm_setzero_si64();
  const __m64 bg_lo = _mm_unpacklo_pi8(b, g), bg_hi = _mm_unpackhi_pi8(b, g);
  const __m64 r_lo = _mm_unpacklo_pi8(r, zero), r_hi = _mm_unpackhi_pi8(r, zero);
  const __m64 low24 = _mm_srli_si64(_mm_cmpeq_pi32(zero, zero), 40);
  const __m64 p01 = bgr3_close_pair(_mm_unpacklo_pi16(bg_lo, r_lo), low24);
  const __m64 p23 = bgr3_close_pair(_mm_unpackhi_pi16(bg_lo, r_lo), low24);
  const __m64 p45 = bgr3_close_pair(_mm_unpacklo_pi16(bg_hi, r_hi), low24);
  const __m64 p67 = bgr3_close_pair(_mm_unpackhi_pi16(bg_hi, r_hi), low24);
  out[0] = _mm_or_si64(p01, _mm_slli_si64(p23, 48));
  out[1] = _mm_or_si64(_mm_srli_si64(p23, 16), _mm_slli_si64(p45, 32));
  out[2] = _mm_or_si64(_mm_srli_si64(p45, 32), _mm_slli_si64(p67, 16));
}

// 16 pixels of two rows sharing chroma (luma2 may be null for one row): 48 bytes each.
__attribute__((always_inline)) inline void bgr3_convert_step(const uint8_t *luma1, const uint8_t *luma2, const uint8_t *cr, const uint8_t *cb,
                              const Bgr3Constants &k, __m64 first[6], __m64 second[6]) {
  for (int g = 0; g < 2; ++g) {
    const Bgr3PairTerms t = bgr3_pair_terms(cr + 4 * g, cb + 4 * g, k);
    bgr3_convert_group(luma1 + 8 * g, t, k, first + 3 * g);
    if (luma2 != nullptr) bgr3_convert_group(luma2 + 8 * g, t, k, second + 3 * g);
  }
}

// Converts one or two output rows of w pixels. luma1 and luma2 hold a luma value per pixel, cr and cb
// a chroma value per pixel pair; each may be read up to 16 bytes past its w (or pair) values. The
// first row's whole steps are streamed to first_row as they complete; the second row's gather in
// second_buffer and follow in one run of 16-byte copies; then the tails, the first row's first.
template <class Build>
void bgr3_convert_rows(uint8_t *first_row, uint8_t *second_row, const uint8_t *luma1, const uint8_t *luma2,
                       const uint8_t *cr, const uint8_t *cb, int32_t w, const Bgr3Constants &k,
                       uint8_t *second_buffer) {
  __m64 first[6], second[6];
  int32_t x = 0;
  for (; x < w - 15; x += 16) {
    bgr3_convert_step(luma1 + x, luma2 ? luma2 + x : nullptr, cr + x / 2, cb + x / 2, k, first, second);
    if (luma2 != nullptr) {
      for (int i = 0; i < 6; ++i) bgr3_store64(second_buffer + 3 * x + 8 * i, second[i]);
    }
    for (int i = 0; i < 6; ++i) Build::stream(first_row + 3 * x + 8 * i, first[i]);
  }
  if (luma2 != nullptr) {
    for (int32_t i = 0; i < 3 * x; i += 16) {
      Build::stream(second_row + i, bgr3_load64(second_buffer + i));
      Build::stream(second_row + i + 8, bgr3_load64(second_buffer + i + 8));
    }
  }
  if (x < w) {
    const int32_t bytes = 3 * (w - x);
    uint8_t tail1[48], tail2[48];
    bgr3_convert_step(luma1 + x, luma2 ? luma2 + x : nullptr, cr + x / 2, cb + x / 2, k, first, second);
    for (int i = 0; i < 6; ++i) bgr3_store64(tail1 + 8 * i, first[i]);
    bgr3_copy_bytes(first_row + 3 * x, tail1, bytes);
    if (luma2 != nullptr) {
      for (int i = 0; i < 6; ++i) bgr3_store64(tail2 + 8 * i, second[i]);
      bgr3_copy_bytes(second_row + 3 * x, tail2, bytes);
    }
  }
}

// The one row of the 4:2:2 mode: whole steps straight to the destination with ordinary stores.
struct Bgr3OrdinaryStores {
  static void stream(uint8_t *p, __m64 v) { bgr3_store64(p, v); }
};

inline uint8_t *bgr3_row(uint8_t *dst, int32_t pitch, int32_t row) {
  return dst + static_cast<intptr_t>(row) * pitch;
}
inline const uint8_t *bgr3_row(const uint8_t *plane, int32_t pitch, int32_t row) {
  return plane + static_cast<intptr_t>(row) * pitch;
}

inline int32_t bgr3_clip_width(int32_t width, int32_t widest) { return width > widest ? widest : width; }

// ---- QUICK_HALF -------------------------------------------------------------------------------
// Row pair j: rows 2j and 2j + 1 from luma rows 4j and 4j + 2, both with chroma row 2j.
template <class Build>
void bgr3_half(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
               int32_t width, int32_t height) {
  Bgr3Constants k;
  bgr3_write_constants(&k);
  alignas(8) uint8_t staging[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t averaged[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t second[kBgr3WideLines];
  const int32_t w = bgr3_clip_width(width, kBgr3MaxWidthHalf);
  const int32_t pairs = height >> 1;
  if (w > 0) {
    const __m64 mask = bgr3_load64(k.byte_mask);
    const int32_t c = bgr3_chroma_pairs(w);
    for (int32_t j = 0; j < pairs; ++j) {
      bgr3_stage<Build>(staging, bgr3_row(planes->y, pitches->luma, 4 * j), 2 * w);
      bgr3_stage<Build>(staging + 2 * w, bgr3_row(planes->y, pitches->luma, 4 * j + 2), 2 * w);
      bgr3_stage<Build>(staging + 4 * w, bgr3_row(planes->cr, pitches->cr, 2 * j), w);
      bgr3_stage<Build>(staging + 5 * w, bgr3_row(planes->cb, pitches->cb, 2 * j), w);
      bgr3_average_pairs<Build>(averaged, staging, w, mask);
      bgr3_average_pairs<Build>(averaged + w, staging + 2 * w, w, mask);
      bgr3_average_chroma<Build>(averaged + 2 * w, staging + 4 * w, w, mask);
      bgr3_average_chroma<Build>(averaged + 2 * w + c, staging + 5 * w, w, mask);
      bgr3_convert_rows<Build>(bgr3_row(dst, dst_pitch, 2 * j), bgr3_row(dst, dst_pitch, 2 * j + 1), averaged,
                               averaged + w, averaged + 2 * w, averaged + 2 * w + c, w, k, second);
    }
  }
  Build::finish_streamed();
}

// ---- QUICK_HALF_FIELDS ------------------------------------------------------------------------
// Pass 0 writes the even rows from one field, pass 1 the odd rows from one field; step s of a pass
// makes rows 4s + p and 4s + p + 2 from lines 4s and 4s + 2 of its field and chroma line 2s.
template <class Build>
void bgr3_half_fields(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                      int32_t width, int32_t height, uint32_t value) {
  Bgr3Constants k;
  bgr3_write_constants(&k);
  alignas(8) uint8_t staging[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t averaged[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t second[kBgr3WideLines];
  const int32_t w = bgr3_clip_width(width, kBgr3MaxWidthHalfFields);
  const int32_t steps = height >> 2;
  if (w > 0) {
    const __m64 mask = bgr3_load64(k.byte_mask);
    const int32_t c = bgr3_chroma_pairs(w);
    for (int32_t pass = 0; pass < 2; ++pass) {
      const int32_t f = pass == 0 ? ((value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0) : ((value & FRAME_ODD_FROM_TOP) ? 0 : 1);
      for (int32_t s = 0; s < steps; ++s) {
        bgr3_stage<Build>(staging, bgr3_row(planes->y, pitches->luma, 8 * s + f), 2 * w);
        bgr3_stage<Build>(staging + 2 * w, bgr3_row(planes->y, pitches->luma, 8 * s + 4 + f), 2 * w);
        bgr3_stage<Build>(staging + 4 * w, bgr3_row(planes->cr, pitches->cr, 4 * s + f), w);
        bgr3_stage<Build>(staging + 5 * w, bgr3_row(planes->cb, pitches->cb, 4 * s + f), w);
        bgr3_average_pairs<Build>(averaged, staging, w, mask);
        bgr3_average_pairs<Build>(averaged + w, staging + 2 * w, w, mask);
        bgr3_average_chroma<Build>(averaged + 2 * w, staging + 4 * w, w, mask);
        bgr3_average_chroma<Build>(averaged + 2 * w + c, staging + 5 * w, w, mask);
        bgr3_convert_rows<Build>(bgr3_row(dst, dst_pitch, 4 * s + pass), bgr3_row(dst, dst_pitch, 4 * s + pass + 2),
                                 averaged, averaged + w, averaged + 2 * w, averaged + 2 * w + c, w, k, second);
      }
    }
  }
  Build::finish_streamed();
}

// ---- QUICK_FULL_INTERP ------------------------------------------------------------------------
// Step k writes rows 4k to 4k + 3 from luma rows 4k, 4k + 2 (and 4k + 4) and chroma rows 2k (and
// 2k + 2): rows 4k and 4k + 2 show their luma rows, rows 4k + 1 and 4k + 3 the mean with the luma
// row below, rows 4k + 2 and 4k + 3 the mean of the two chroma rows. The last step has no rows
// below and means each line with itself.
template <class Build>
void bgr3_full_interp(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                      int32_t width, int32_t height) {
  Bgr3Constants k;
  bgr3_write_constants(&k);
  alignas(8) uint8_t staging[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t interpolated[kBgr3WideLines + kBgr3ReadMargin];
  alignas(8) uint8_t second[kBgr3WideLines];
  const int32_t w = bgr3_clip_width(width, kBgr3MaxWidthFullInterp);
  const int32_t steps = height >> 2;
  if (w > 0) {
    const int32_t c = bgr3_chroma_pairs(w);
    uint8_t *const l0 = staging, *const l2 = staging + w, *const cr0 = staging + 2 * w, *const cb0 = cr0 + c;
    uint8_t *const a1 = interpolated, *const a3 = interpolated + w, *const acr = interpolated + 2 * w,
                   *const acb = acr + c;
    for (int32_t s = 0; s < steps; ++s) {
      const bool last = s == steps - 1;
      const uint8_t *const luma = bgr3_row(planes->y, pitches->luma, 4 * s);
      const uint8_t *const cr = bgr3_row(planes->cr, pitches->cr, 2 * s);
      const uint8_t *const cb = bgr3_row(planes->cb, pitches->cb, 2 * s);
      bgr3_stage<Build>(l0, luma, w);
      bgr3_stage<Build>(l2, bgr3_row(planes->y, pitches->luma, 4 * s + 2), w);
      bgr3_stage<Build>(cr0, cr, c);
      bgr3_stage<Build>(cb0, cb, c);
      const uint8_t *const l4 = last ? l2 : bgr3_row(planes->y, pitches->luma, 4 * s + 4);
      const uint8_t *const cr2 = last ? cr0 : bgr3_row(planes->cr, pitches->cr, 2 * s + 2);
      const uint8_t *const cb2 = last ? cb0 : bgr3_row(planes->cb, pitches->cb, 2 * s + 2);
      average_rows(a1, l0, l2, w);
      average_rows(a3, l2, l4, w);
      average_rows(acr, cr0, cr2, c);
      average_rows(acb, cb0, cb2, c);
      bgr3_convert_rows<Build>(bgr3_row(dst, dst_pitch, 4 * s), bgr3_row(dst, dst_pitch, 4 * s + 1), l0, a1, cr0,
                               cb0, w, k, second);
      bgr3_convert_rows<Build>(bgr3_row(dst, dst_pitch, 4 * s + 2), bgr3_row(dst, dst_pitch, 4 * s + 3), l2, a3, acr,
                               acb, w, k, second);
    }
  }
  Build::finish_streamed();
}

// ---- Half size from 4:2:2 ---------------------------------------------------------------------
// Output row i from luma row 2i and chroma rows 2i.
template <class Build>
void bgr3_half_422(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                   int32_t width, int32_t height) {
  Bgr3Constants k;
  bgr3_write_constants(&k);
  alignas(8) uint8_t staging[kBgr3NarrowLines + kBgr3ReadMargin];
  alignas(8) uint8_t averaged[kBgr3NarrowLines + kBgr3ReadMargin];
  const int32_t w = bgr3_clip_width(width, kBgr3MaxWidthHalf422);
  if (w > 0) {
    const __m64 mask = bgr3_load64(k.byte_mask);
    const int32_t c = bgr3_chroma_pairs(w);
    for (int32_t i = 0; i < height; ++i) {
      bgr3_stage<Build>(staging, bgr3_row(planes->y, pitches->luma, 2 * i), 2 * w);
      bgr3_stage<Build>(staging + 2 * w, bgr3_row(planes->cr, pitches->cr, 2 * i), w);
      bgr3_stage<Build>(staging + 3 * w, bgr3_row(planes->cb, pitches->cb, 2 * i), w);
      bgr3_average_pairs<Build>(averaged, staging, w, mask);
      bgr3_average_chroma<Build>(averaged + w, staging + 2 * w, w, mask);
      bgr3_average_chroma<Build>(averaged + w + c, staging + 3 * w, w, mask);
      bgr3_convert_rows<Bgr3OrdinaryStores>(bgr3_row(dst, dst_pitch, i), nullptr, averaged, nullptr, averaged + w,
                                            averaged + w + c, w, k, nullptr);
    }
  }
  Build::finish();
}

}  // namespace
}  // namespace zelnar

// The four converters of one build: quick_bgr3_<mode>_<name>.
#define ZELNAR_DEFINE_BGR3_BUILD(name, Build)                                                                     \
  void quick_bgr3_half_##name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,                     \
                              const SourcePlanes *planes, int32_t width, int32_t height) {                       \
    bgr3_half<Build>(dst, dst_pitch, pitches, planes, width, height);                                            \
  }                                                                                                              \
  void quick_bgr3_half_fields_##name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,              \
                                     const SourcePlanes *planes, int32_t width, int32_t height, uint32_t value) { \
    bgr3_half_fields<Build>(dst, dst_pitch, pitches, planes, width, height, value);                              \
  }                                                                                                              \
  void quick_bgr3_full_interp_##name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,              \
                                     const SourcePlanes *planes, int32_t width, int32_t height) {                \
    bgr3_full_interp<Build>(dst, dst_pitch, pitches, planes, width, height);                                     \
  }                                                                                                              \
  void quick_bgr3_half_422_##name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,                 \
                                  const SourcePlanes *planes, int32_t width, int32_t height) {                   \
    bgr3_half_422<Build>(dst, dst_pitch, pitches, planes, width, height);                                        \
  }

#endif

// The generic body of the quick 16-bit RGB converters ("R555", "R565"): one template per mode,
// over the pixel-pair stage (the 5-5-5 or 5-6-5 packing with its constant block) and the processor
// build (how a source line is touched before it is copied, how the half-size modes average pairs of
// samples, how whole 8-byte groups reach the destination, and how the call ends). Every build runs
// the same MMX arithmetic and its pair means give the same bytes, so all builds of one format and
// mode write the same bytes.
//
// Included only by the build files (rgb16_converters_*.cpp), each compiled with the instruction
// sets of its build; everything here has internal linkage, so no build's copy of an inline function
// can stand in for another's.
//
// A converter works in row steps: it stages the source lines of the step in its line buffer (on its
// own stack), averages them where its mode asks, and converts and stores the step's output rows.
// Each source plane's rows are found at that plane's own pitch: luma, Cb and Cr.
// Colour is fixed point with six fraction bits in 16-bit lanes (blue, green, red, 0) that wrap on
// overflow; one pixel of each pair takes a small bias; the lanes are shifted right by 6 and
// saturated to bytes before the fields are cut out and packed.
#ifndef ZELNAR_QUICK_RGB16_RGB16_CONVERTER_BODY_H
#define ZELNAR_QUICK_RGB16_RGB16_CONVERTER_BODY_H

#include <mmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/mmxext_ops.h"
#include "quick/average_rows.h"
#include "quick/pair_means.h"
#include "quick/rgb16/rgb16_converters.h"
#include "quick/rgb16/rgb16_tables.h"
#include "zelnar.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace rgb16 {

// ---- Loads and stores --------------------------------------------------------------------------

inline __m64 load64(const void *p) {
  __m64 v;
  memcpy(&v, p, 8);
  return v;
}
inline void store64(void *p, __m64 v) { memcpy(p, &v, 8); }
inline void store32(void *p, __m64 v) {
  const int32_t w = _mm_cvtsi64_si32(v);
  memcpy(p, &w, 4);
}
inline __m64 entry(const Rgb16ColourTable &table, uint8_t s) { return load64(table.entry[s]); }

// ---- Pixel-pair stages ---------------------------------------------------------------------------

// The 32-byte constant block of a format: the bias of the biased pixel, then the red, green and blue
// masks that keep the top bits of each pixel's saturated bytes.
struct alignas(8) ConstantBlock {
  uint64_t odd_pixel_bias;
  uint64_t red_mask;
  uint64_t green_mask;
  uint64_t blue_mask;
};

// The block in MMX registers for one call.
struct StageConstants {
  __m64 bias, red, green, blue;
  explicit StageConstants(const ConstantBlock &block)
      : bias(load64(&block.odd_pixel_bias)),
        red(load64(&block.red_mask)),
        green(load64(&block.green_mask)),
        blue(load64(&block.blue_mask)) {}
};

// x-5-5-5: red in bits 14-10, green 9-5, blue 4-0, bit 15 zero. The fields are cut out of the
// whole 8-byte value of saturated bytes and shifted as one quadword; the two 32-bit halves (one
// pixel each) are then narrowed to 16 bits.
struct R555Stage {
  static constexpr ConstantBlock kBlock = {0x0000007F007F007Full, 0x00F8000000F80000ull, 0x0000F8000000F800ull,
                                           0x000000F8000000F8ull};
  static __m64 pack(__m64 saturated, const StageConstants &k) {
    const __m64 red = _mm_srli_si64(_mm_and_si64(saturated, k.red), 9);
    const __m64 green = _mm_srli_si64(_mm_and_si64(saturated, k.green), 6);
    const __m64 blue = _mm_srli_si64(_mm_and_si64(saturated, k.blue), 3);
    const __m64 pixels = _mm_or_si64(_mm_or_si64(red, green), blue);
    return _mm_packs_pi32(pixels, pixels);
  }
};

// 5-6-5: red in bits 15-11, green 10-5, blue 4-0. The fields are shifted within each 32-bit half,
// and the pair word is joined by a 64-bit shift and an OR, so bit 15 survives (no saturation).
struct R565Stage {
  static constexpr ConstantBlock kBlock = {0x0000007F003F007Full, 0x00F8000000F80000ull, 0x0000FC000000FC00ull,
                                           0x000000F8000000F8ull};
  static __m64 pack(__m64 saturated, const StageConstants &k) {
    const __m64 green = _mm_srli_pi32(_mm_and_si64(saturated, k.green), 5);
    const __m64 blue = _mm_srli_pi32(_mm_and_si64(saturated, k.blue), 3);
    const __m64 red = _mm_srli_pi32(_mm_and_si64(saturated, k.red), 8);
    const __m64 pixels = _mm_or_si64(_mm_or_si64(green, blue), red);
    return _mm_or_si64(pixels, _mm_srli_si64(pixels, 16));
  }
};

// The pair chroma sum: the Cr entry plus the Cb entry, shared by both rows of a couple.
inline __m64 pair_chroma_sum(uint8_t cb, uint8_t cr) {
  return _mm_add_pi16(entry(CR_TO_RGB16_TABLE, cr), entry(CB_TO_RGB16_TABLE, cb));
}

// The pair word of two pixels (left pixel in bits 0-15, right pixel in bits 16-31 of the low half).
// kBiasRight puts the bias on the right pixel, else on the left one.
template <class Stage, bool kBiasRight>
inline __m64 pair_word(__m64 chroma, uint8_t left_luma, uint8_t right_luma, const StageConstants &k) {
  const __m64 biased = _mm_add_pi16(chroma, k.bias);
  __m64 left = _mm_add_pi16(kBiasRight ? chroma : biased, entry(Y_TO_RGB16_TABLE, left_luma));
  __m64 right = _mm_add_pi16(kBiasRight ? biased : chroma, entry(Y_TO_RGB16_TABLE, right_luma));
  left = _mm_srai_pi16(left, 6);
  right = _mm_srai_pi16(right, 6);
  return Stage::pack(_mm_packs_pu16(left, right), k);
}

// ---- Processor builds ------------------------------------------------------------------------------

// Plain, MMX only: a one-byte load touches each 32-byte block of a source line; pairs are averaged
// with MMX instructions; whole groups go out with MOVQ; the call ends with EMMS.
struct PlainBuild {
  using PairMeans = PairMeansMmx;
  static void touch(const uint8_t *p) { static_cast<void>(*static_cast<const volatile uint8_t *>(p)); }
  static void store8(uint8_t *p, __m64 v) { store64(p, v); }
  static void end(bool /*made_non_temporal_stores*/) { _mm_empty(); }
};

// 3DNow!: PREFETCH; PAVGUSB; MOVQ; FEMMS.
struct Amd3dnowBuild {
  using PairMeans = PairMeans3dnow;
  static void touch(const uint8_t *p) { __asm__ __volatile__("prefetch %0" ::"m"(*p)); }
  static void store8(uint8_t *p, __m64 v) { store64(p, v); }
  static void end(bool /*made_non_temporal_stores*/) { __builtin_ia32_femms(); }
};

// Extended MMX: PREFETCHNTA; PAVGB; MOVNTQ; SFENCE (when the member made non-temporal stores), then
// EMMS.
struct MmxextBuild {
  using PairMeans = PairMeansMmxext;
  static void touch(const uint8_t *p) { __asm__ __volatile__("prefetchnta %0" ::"m"(*p)); }
  static void store8(uint8_t *p, __m64 v) { mmxext_stream_pi(p, v); }
  static void end(bool made_non_temporal_stores) {
    if (made_non_temporal_stores) __asm__ __volatile__("sfence" ::: "memory");
    _mm_empty();
  }
};

// ---- The converter frame ---------------------------------------------------------------------------

// Widest output widths, set by the staged region of each mode.
constexpr int32_t kHalfStagedBytes = 5824;
constexpr int32_t kHalf422StagedBytes = 3904;
constexpr int32_t kSecondRowBytes = 3904;
// Room after the lines of each region for the surplus of the last 16-sample averaging group and the
// pairs of a tail that lie past the row's end: their values are computed and never stored. Both
// read at most 16 bytes past the last line of their region.
constexpr int32_t kMargin = 32;

// Widths above the mode's widest width are clamped to it (the staged lines would no longer fit);
// negative widths write nothing.
inline int32_t clamp_width(int32_t width, int32_t widest) {
  if (width < 0) return 0;
  return width > widest ? widest : width;
}

struct alignas(16) CoupleLineBuffer {  // QUICK_HALF, QUICK_HALF_FIELDS, QUICK_FULL_INTERP
  uint8_t staged[kHalfStagedBytes + kMargin];
  uint8_t averaged[kHalfStagedBytes + kMargin];
  uint8_t second_row[kSecondRowBytes];
  uint8_t tail[2][32];
};

struct alignas(16) SingleLineBuffer {  // half size from 4:2:2
  uint8_t staged[kHalf422StagedBytes + kMargin];
  uint8_t averaged[kHalf422StagedBytes + kMargin];
  uint8_t tail[32];
};

// Touches the line's whole 32-byte blocks with the build's touch, then copies it: four-byte moves,
// then the last length & 3 bytes one at a time. Reads and writes exactly length bytes.
template <class Build>
inline void stage_source_line(uint8_t *place, const uint8_t *source, int32_t length) {
  for (int32_t offset = 0; offset < length - 31; offset += 32) Build::touch(source + offset);
  const int32_t words = length >> 2;
  for (int32_t i = 0; i < words; ++i) memcpy(place + 4 * i, source + 4 * i, 4);
  for (int32_t i = words * 4; i < length; ++i) place[i] = source[i];
}

inline const uint8_t *row_at(const uint8_t *plane, int32_t row, int32_t pitch) {
  return plane + static_cast<ptrdiff_t>(row) * pitch;
}
inline uint8_t *row_at(uint8_t *plane, int32_t row, int32_t pitch) {
  return plane + static_cast<ptrdiff_t>(row) * pitch;
}

// Ordinary copy of a row's tail: four-byte moves, then the remaining bytes.
inline void copy_tail(uint8_t *dst, const uint8_t *block, int32_t bytes) {
  const int32_t words = bytes >> 2;
  for (int32_t i = 0; i < words; ++i) memcpy(dst + 4 * i, block + 4 * i, 4);
  for (int32_t i = words * 4; i < bytes; ++i) dst[i] = block[i];
}

// ---- Horizontal averaging (half-size modes) ------------------------------------------------------

// Eight rounded-up means of sample pairs from sixteen samples, with the build's pair means.
template <class Build>
inline __m64 average_sample_pairs(const uint8_t *samples, __m64 low_bytes) {
  return Build::PairMeans::of(load64(samples), load64(samples + 8), low_bytes);
}

// out[t] = (in[2t] + in[2t + 1] + 1) >> 1 for t = 0 to count - 1. A last group shorter than eight
// goes through a scratch quadword, so nothing past out[count - 1] is written.
template <class Build>
inline void average_line(uint8_t *out, const uint8_t *in, int32_t count, __m64 low_bytes) {
  int32_t t = 0;
  for (; t + 8 <= count; t += 8) store64(out + t, average_sample_pairs<Build>(in + 2 * t, low_bytes));
  if (t < count) {
    uint8_t scratch[8];
    store64(scratch, average_sample_pairs<Build>(in + 2 * t, low_bytes));
    memcpy(out + t, scratch, static_cast<size_t>(count - t));
  }
}

// The chroma values of one staged chroma line of `width` samples: (width + 1) >> 1 values, value k
// the mean of samples 2k and 2k + 1; for an odd width the last value is sample width - 1 itself.
template <class Build>
inline void average_chroma_line(uint8_t *out, const uint8_t *in, int32_t width, __m64 low_bytes) {
  average_line<Build>(out, in, width >> 1, low_bytes);
  if (width & 1) out[width >> 1] = in[width - 1];
}

// The mask 0x00FF in each 16-bit lane: all ones, each lane shifted right by 8.
inline __m64 low_byte_mask() {
  const __m64 zero = _mm_setzero_si64();
  return _mm_srli_pi16(_mm_cmpeq_pi32(zero, zero), 8);
}

// ---- Row conversions -------------------------------------------------------------------------------

// One couple: the first row from ya with the bias on the right pixel of every pair, the second row
// from yb with the bias on the left pixel, both with chroma value k of cr and cb for pair k. The
// first row's whole blocks go out as each 16-pixel step is made; the second row's are gathered in
// the buffer and written in one ascending run after the last step; then the tails of both rows,
// through 32-byte blocks, by ordinary copies. Writes bytes 0 to 2 * width - 1 of both rows.
template <class Build, class Stage>
void convert_couple(CoupleLineBuffer &buffer, const StageConstants &k, uint8_t *first_row, uint8_t *second_row,
                    int32_t width, const uint8_t *ya, const uint8_t *yb, const uint8_t *cr, const uint8_t *cb) {
  int32_t i = 0;
  for (; i < width - 15; i += 16) {
    const uint8_t *a = ya + i;
    const uint8_t *b = yb + i;
    const int32_t c0 = i >> 1;
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t p = 2 * q;
      const __m64 c_even = pair_chroma_sum(cb[c0 + p], cr[c0 + p]);
      const __m64 c_odd = pair_chroma_sum(cb[c0 + p + 1], cr[c0 + p + 1]);
      const __m64 first = _mm_unpacklo_pi32(pair_word<Stage, true>(c_even, a[2 * p], a[2 * p + 1], k),
                                            pair_word<Stage, true>(c_odd, a[2 * p + 2], a[2 * p + 3], k));
      const __m64 second = _mm_unpacklo_pi32(pair_word<Stage, false>(c_even, b[2 * p], b[2 * p + 1], k),
                                             pair_word<Stage, false>(c_odd, b[2 * p + 2], b[2 * p + 3], k));
      store64(buffer.second_row + 2 * i + 8 * q, second);
      Build::store8(first_row + 2 * i + 8 * q, first);
    }
  }
  const int32_t whole_bytes = 2 * (width & ~15);
  for (int32_t offset = 0; offset < whole_bytes; offset += 16) {
    Build::store8(second_row + offset, load64(buffer.second_row + offset));
    Build::store8(second_row + offset + 8, load64(buffer.second_row + offset + 8));
  }
  if (i < width) {
    const int32_t count = width - i;
    const int32_t c0 = i >> 1;
    for (int32_t p = 0; p < 8; ++p) {
      const __m64 c = pair_chroma_sum(cb[c0 + p], cr[c0 + p]);
      store32(buffer.tail[0] + 4 * p, pair_word<Stage, true>(c, ya[i + 2 * p], ya[i + 2 * p + 1], k));
      store32(buffer.tail[1] + 4 * p, pair_word<Stage, false>(c, yb[i + 2 * p], yb[i + 2 * p + 1], k));
    }
    copy_tail(first_row + 2 * i, buffer.tail[0], 2 * count);
    copy_tail(second_row + 2 * i, buffer.tail[1], 2 * count);
  }
}

// One row of the 4:2:2 mode, bias on the right pixel of every pair: each pair word goes straight
// into the row with one ordinary 32-bit store; the tail through its block.
template <class Stage>
void convert_single_row(SingleLineBuffer &buffer, const StageConstants &k, uint8_t *row, int32_t width,
                        const uint8_t *y, const uint8_t *cr, const uint8_t *cb) {
  int32_t i = 0;
  for (; i < width - 15; i += 16) {
    const int32_t c0 = i >> 1;
    for (int32_t p = 0; p < 8; ++p) {
      const __m64 c = pair_chroma_sum(cb[c0 + p], cr[c0 + p]);
      store32(row + 2 * i + 4 * p, pair_word<Stage, true>(c, y[i + 2 * p], y[i + 2 * p + 1], k));
    }
  }
  if (i < width) {
    const int32_t c0 = i >> 1;
    for (int32_t p = 0; p < 8; ++p) {
      const __m64 c = pair_chroma_sum(cb[c0 + p], cr[c0 + p]);
      store32(buffer.tail + 4 * p, pair_word<Stage, true>(c, y[i + 2 * p], y[i + 2 * p + 1], k));
    }
    copy_tail(row + 2 * i, buffer.tail, 2 * (width - i));
  }
}

// ---- Row schedules ----------------------------------------------------------------------------------

// The slack of a region: the bytes right after the lines that a row step puts there (`used` bytes,
// the same in every step of a call, since the width is). No step writes them, and the averaging
// groups and tail pairs past a row's end read them (the tails use them as colour-table indexes), so
// they are cleared once per call and every value read there is defined.
inline void clear_slack(uint8_t *region, int32_t used) { memset(region + used, 0, kMargin); }

// The slack of the half-size 4:2:0 modes, whose steps stage two luma lines, the Cr line and the Cb
// line (6w bytes) and average them into 2w luma values and two runs of chroma values.
inline void clear_half_slack(CoupleLineBuffer &buffer, int32_t width) {
  clear_slack(buffer.staged, 6 * width);
  clear_slack(buffer.averaged, 2 * width + 2 * ((width + 1) >> 1));
}

// One row step of the half-size 4:2:0 modes: stages two luma lines (2w each), the Cr line and the
// Cb line (w each), averages them horizontally and converts the couple.
template <class Build, class Stage>
void half_row_step(CoupleLineBuffer &buffer, const StageConstants &k, int32_t width, const uint8_t *luma_a,
                   const uint8_t *luma_b, const uint8_t *cr, const uint8_t *cb, uint8_t *first_row,
                   uint8_t *second_row) {
  uint8_t *const staged = buffer.staged;
  uint8_t *const averaged = buffer.averaged;
  const int32_t chroma_values = (width + 1) >> 1;
  stage_source_line<Build>(staged, luma_a, 2 * width);
  stage_source_line<Build>(staged + 2 * width, luma_b, 2 * width);
  stage_source_line<Build>(staged + 4 * width, cr, width);
  stage_source_line<Build>(staged + 5 * width, cb, width);

  const __m64 low_bytes = low_byte_mask();
  uint8_t *const ya = averaged;
  uint8_t *const yb = averaged + width;
  uint8_t *const cr_values = averaged + 2 * width;
  uint8_t *const cb_values = cr_values + chroma_values;
  average_line<Build>(ya, staged, width, low_bytes);
  average_line<Build>(yb, staged + 2 * width, width, low_bytes);
  average_chroma_line<Build>(cr_values, staged + 4 * width, width, low_bytes);
  average_chroma_line<Build>(cb_values, staged + 5 * width, width, low_bytes);

  convert_couple<Build, Stage>(buffer, k, first_row, second_row, width, ya, yb, cr_values, cb_values);
}

// QUICK_HALF: row step j writes output rows 2j (luma row 4j) and 2j + 1 (luma row 4j + 2), both
// with chroma row 2j. An odd last output row is not written.
template <class Build, class Stage>
void half_member(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                 int32_t width, int32_t height) {
  width = clamp_width(width, kWidestHalfWidth);
  const StageConstants k(Stage::kBlock);
  CoupleLineBuffer buffer;
  clear_half_slack(buffer, width);
  const int32_t luma_pitch = pitches->luma;
  const int32_t cb_pitch = pitches->cb;
  const int32_t cr_pitch = pitches->cr;
  const int32_t steps = height >> 1;
  for (int32_t j = 0; j < steps; ++j) {
    uint8_t *const row = row_at(dst, 2 * j, dst_pitch);
    half_row_step<Build, Stage>(buffer, k, width, row_at(planes->y, 4 * j, luma_pitch),
                                row_at(planes->y, 4 * j + 2, luma_pitch), row_at(planes->cr, 2 * j, cr_pitch),
                                row_at(planes->cb, 2 * j, cb_pitch), row, row_at(row, 1, dst_pitch));
  }
  Build::end(true);
}

// QUICK_HALF_FIELDS: pass 1 writes the even output rows from the field that
// FRAME_EVEN_FROM_BOTTOM names, pass 2 the odd rows from the field that FRAME_ODD_FROM_TOP names.
// Row step j of a pass with field offset f writes rows 4j + p (luma row 8j + f) and 4j + 2 + p (luma
// row 8j + 4 + f), both with chroma row 4j + f.
template <class Build, class Stage>
void half_fields_member(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                        int32_t width, int32_t height, uint32_t value) {
  width = clamp_width(width, kWidestHalfWidth);
  const StageConstants k(Stage::kBlock);
  CoupleLineBuffer buffer;
  clear_half_slack(buffer, width);
  const int32_t luma_pitch = pitches->luma;
  const int32_t cb_pitch = pitches->cb;
  const int32_t cr_pitch = pitches->cr;
  const int32_t steps = height >> 2;
  const int32_t field_of_pass[2] = {(value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0, (value & FRAME_ODD_FROM_TOP) ? 0 : 1};
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t f = field_of_pass[pass];
    for (int32_t j = 0; j < steps; ++j) {
      uint8_t *const row = row_at(dst, 4 * j + pass, dst_pitch);
      half_row_step<Build, Stage>(buffer, k, width, row_at(planes->y, 8 * j + f, luma_pitch),
                                  row_at(planes->y, 8 * j + 4 + f, luma_pitch),
                                  row_at(planes->cr, 4 * j + f, cr_pitch),
                                  row_at(planes->cb, 4 * j + f, cb_pitch), row, row_at(row, 2, dst_pitch));
    }
  }
  Build::end(true);
}

// QUICK_FULL_INTERP: row step k stages L0 (luma row 4k), L2 (luma row 4k + 2) and C0 (chroma row
// 2k), makes L1 = mean(L0, L2), L3 = mean(L2, L4) and C1 = mean(C0, C2) with L4 and C2 read in
// place (luma row 4k + 4, chroma row 2k + 2; in the last step the staged L2 and C0), and converts
// rows 4k (L0, C0), 4k + 1 (L1, C0), 4k + 2 (L2, C1) and 4k + 3 (L3, C1).
template <class Build, class Stage>
void full_interp_member(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                        int32_t width, int32_t height) {
  width = clamp_width(width, kWidestFullInterpWidth);
  const StageConstants k(Stage::kBlock);
  CoupleLineBuffer buffer;
  const int32_t luma_pitch = pitches->luma;
  const int32_t cb_pitch = pitches->cb;
  const int32_t cr_pitch = pitches->cr;
  const int32_t cw = (width + 1) >> 1;
  clear_slack(buffer.staged, 2 * width + 2 * cw);    // L0, L2, C0 (Cr, Cb)
  clear_slack(buffer.averaged, 2 * width + 2 * cw);  // L1, L3, C1 (Cr, Cb)
  uint8_t *const l0 = buffer.staged;
  uint8_t *const l2 = l0 + width;
  uint8_t *const c0_cr = l2 + width;
  uint8_t *const c0_cb = c0_cr + cw;
  uint8_t *const l1 = buffer.averaged;
  uint8_t *const l3 = l1 + width;
  uint8_t *const c1_cr = l3 + width;
  uint8_t *const c1_cb = c1_cr + cw;
  const int32_t steps = height >> 2;
  for (int32_t s = 0; s < steps; ++s) {
    stage_source_line<Build>(l0, row_at(planes->y, 4 * s, luma_pitch), width);
    stage_source_line<Build>(l2, row_at(planes->y, 4 * s + 2, luma_pitch), width);
    stage_source_line<Build>(c0_cr, row_at(planes->cr, 2 * s, cr_pitch), cw);
    stage_source_line<Build>(c0_cb, row_at(planes->cb, 2 * s, cb_pitch), cw);
    const bool last = s == steps - 1;
    const uint8_t *const l4 = last ? l2 : row_at(planes->y, 4 * s + 4, luma_pitch);
    const uint8_t *const c2_cr = last ? c0_cr : row_at(planes->cr, 2 * s + 2, cr_pitch);
    const uint8_t *const c2_cb = last ? c0_cb : row_at(planes->cb, 2 * s + 2, cb_pitch);
    average_rows(l1, l0, l2, width);
    average_rows(l3, l2, l4, width);
    average_rows(c1_cr, c0_cr, c2_cr, cw);
    average_rows(c1_cb, c0_cb, c2_cb, cw);
    uint8_t *const row = row_at(dst, 4 * s, dst_pitch);
    convert_couple<Build, Stage>(buffer, k, row, row_at(row, 1, dst_pitch), width, l0, l1, c0_cr, c0_cb);
    convert_couple<Build, Stage>(buffer, k, row_at(row, 2, dst_pitch), row_at(row, 3, dst_pitch), width, l2, l3,
                                 c1_cr, c1_cb);
  }
  Build::end(true);
}

// Half size from 4:2:2: output row i from luma row 2i and chroma row 2i, halved horizontally, bias
// on the right pixel of every pair. Ordinary stores only, so the extended-MMX build has no fence.
template <class Build, class Stage>
void half_422_member(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                     int32_t width, int32_t height) {
  width = clamp_width(width, kWidestHalf422Width);
  const StageConstants k(Stage::kBlock);
  SingleLineBuffer buffer;
  const int32_t luma_pitch = pitches->luma;
  const int32_t cb_pitch = pitches->cb;
  const int32_t cr_pitch = pitches->cr;
  const int32_t chroma_values = (width + 1) >> 1;
  clear_slack(buffer.staged, 4 * width);                    // luma, Cr, Cb lines
  clear_slack(buffer.averaged, width + 2 * chroma_values);  // luma, Cr, Cb values
  uint8_t *const staged = buffer.staged;
  uint8_t *const averaged = buffer.averaged;
  for (int32_t i = 0; i < height; ++i) {
    stage_source_line<Build>(staged, row_at(planes->y, 2 * i, luma_pitch), 2 * width);
    stage_source_line<Build>(staged + 2 * width, row_at(planes->cr, 2 * i, cr_pitch), width);
    stage_source_line<Build>(staged + 3 * width, row_at(planes->cb, 2 * i, cb_pitch), width);
    const __m64 low_bytes = low_byte_mask();
    average_line<Build>(averaged, staged, width, low_bytes);
    average_chroma_line<Build>(averaged + width, staged + 2 * width, width, low_bytes);
    average_chroma_line<Build>(averaged + width + chroma_values, staged + 3 * width, width, low_bytes);
    convert_single_row<Stage>(buffer, k, row_at(dst, i, dst_pitch), width, averaged, averaged + width,
                              averaged + width + chroma_values);
  }
  Build::end(false);
}

}  // namespace rgb16
}  // namespace
}  // namespace zelnar

// Defines the four members of one format and build: quick_<format>_<mode>_<build>.
#define ZELNAR_RGB16_MEMBERS(format, Stage, build, Build)                                                    \
  void quick_##format##_half_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,          \
                                     const SourcePlanes *planes, int32_t width, int32_t height) {            \
    rgb16::half_member<rgb16::Build, rgb16::Stage>(dst, dst_pitch, pitches, planes, width, height);          \
  }                                                                                                          \
  void quick_##format##_half_fields_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,   \
                                            const SourcePlanes *planes, int32_t width, int32_t height,       \
                                            uint32_t value) {                                                \
    rgb16::half_fields_member<rgb16::Build, rgb16::Stage>(dst, dst_pitch, pitches, planes, width, height,    \
                                                          value);                                            \
  }                                                                                                          \
  void quick_##format##_full_interp_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,   \
                                            const SourcePlanes *planes, int32_t width, int32_t height) {     \
    rgb16::full_interp_member<rgb16::Build, rgb16::Stage>(dst, dst_pitch, pitches, planes, width, height);   \
  }                                                                                                          \
  void quick_##format##_half_422_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,      \
                                         const SourcePlanes *planes, int32_t width, int32_t height) {        \
    rgb16::half_422_member<rgb16::Build, rgb16::Stage>(dst, dst_pitch, pitches, planes, width, height);      \
  }

#endif

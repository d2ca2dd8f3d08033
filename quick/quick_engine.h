// The quick converter engine: the one body of every quick converter, specialised by a pixel stage
// (the output format) and a build policy (quick/quick_builds.h), with the four row schedules. The
// stages: quick/quick_yuv_stages.h ("VUYA", "YUY2", "YuYv", "UYVY"), quick/quick_rgb32_stages.h
// ("BGRA", "R32C"), quick/quick_rgb16_stages.h ("R565", "R555"), quick/quick_bgr3_stages.h ("BGR3").
//
// What every schedule shares:
//   - source lines are touched one access per whole 32-byte block (build's touch) and then copied,
//     exactly their length, into a fixed staging buffer on the stack;
//   - the half-size schedules halve each staged line into the averaged buffer, sample i being
//     (s[2i] + s[2i + 1] + 1) >> 1 (the build's pair means), eight samples at a time;
//   - rows are converted in groups of 16 pixels: 16 luma samples per row and 8 Cb and 8 Cr samples
//     shared by the rows of the group, pixels 2m and 2m + 1 taking chroma sample m;
//   - a row pair writes its first row straight into the frame during the main steps, gathers its
//     second row in the second-row buffer and copies it out in one run of 16-byte moves, then writes
//     the last width mod 16 pixels of both rows through tail blocks, with their exact lengths, so no
//     byte past a row's width * bytes-per-pixel is written;
//   - every row of the frame is written: a height that is no whole number of a schedule's row groups
//     (2 rows in half, 4 in half_fields and full_interp) ends with a last group cut short, which
//     writes the rows the frame has, each from the lines the whole group would take it from; in
//     full_interp it is a last group, which reads no source row from the frame's height on (its
//     last row of its own stands in for the ones below it).
//
// A pixel stage is a type with
//   static constexpr int32_t BYTES_PER_PIXEL;
//   struct Constants;                                     what the stage keeps in the call's frame,
//                                                         made once per call by its default constructor
//   struct Chroma;                                        the 8 Cb and 8 Cr samples of a group, prepared
//   static Chroma chroma(const Constants &, const uint8_t *cb, const uint8_t *cr);
//   template <class Store, RowOfPair ROW>
//   static void row(const Constants &, const Chroma &, const uint8_t *y, uint8_t *out);
// where row() writes the 16 pixels of one row (16 * BYTES_PER_PIXEL bytes) as 8-byte units through
// Store::put(uint8_t *, __m64). Output pixel i of a row depends only on y[i], cb[i >> 1], cr[i >> 1]
// and ROW: the first row of a row pair (and the one row of the 4:2:2 schedule) is FIRST_ROW, the
// second SECOND_ROW (the 16-bit formats put their odd-pixel bias on the odd columns of the one and
// the even columns of the other; the other formats make both rows alike).
//
// A stage reads only the samples of its group: the tail of a row (its last w mod 16 pixels) is
// converted from a block holding the row's own samples and zeros after them, so no stage reads past
// a line's values and every table index is a byte the call wrote.
//
// Odd widths: the last pixel (an even index, w - 1) takes, in the half-size schedules, the one
// staged chroma byte of its pair (column w - 1) as its chroma; in the full-size schedule the staged
// chroma lines hold (w + 1) >> 1 samples, so that pixel takes chroma sample w >> 1 of its rows like
// every other pixel (the mean of the two chroma rows on the interpolated rows).
//
// Widths beyond the buffers (QUICK_HALF_MAX_WIDTH and its kin in quick/quick_members.h) are clipped
// to them; a negative width writes nothing.
//
// Include only from the build files (see quick/quick_builds.h).
#ifndef ZELNAR_QUICK_QUICK_ENGINE_H
#define ZELNAR_QUICK_QUICK_ENGINE_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "kernels/mmxext_ops.h"
#include "quick/average_rows.h"
#include "quick/quick_builds.h"
#include "quick/quick_members.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const UnalignedM64 *>(p); }

enum RowOfPair { FIRST_ROW, SECOND_ROW };

// The Constants of a stage that needs none.
struct NoConstants {};

// Ordinary stores into the call's own buffers.
struct BufferStore {
  static void put(uint8_t *p, __m64 v) { store8(p, v); }
};

// Frame stores of a build.
template <class Build>
struct FrameStore {
  static void put(uint8_t *p, __m64 v) { Build::frame_store(p, v); }
};

inline int32_t clip_width(int32_t width, int32_t limit) {
  if (width < 0) return 0;
  return width > limit ? limit : width;
}

// Touches a source line of n bytes block by block, then copies it into the staging buffer.
template <class Build>
inline void stage_line(uint8_t *to, const uint8_t *from, int32_t n) {
  for (int32_t offset = 0; offset < n - 31; offset += 32) Build::touch(from + offset);
  if (n > 0) memcpy(to, from, static_cast<size_t>(n));
}

// The means of the eight byte pairs of s[0..15], in the build's form.
template <class Build>
inline __m64 pair_means(const uint8_t *s) {
  return Build::PairMeans::of(load8(s), load8(s + 8), _mm_set1_pi16(0x00FF));
}

// dst[i] = (s[2i] + s[2i + 1] + 1) >> 1 for i < count, reading s[0 .. staged - 1] only; staged is
// 2 * count, or 2 * count - 1 when the last pair has one byte, which then stands for both.
template <class Build>
inline void halve_line(uint8_t *dst, const uint8_t *s, int32_t count, int32_t staged) {
  int32_t i = 0;
  for (; i + 8 <= count && 2 * i + 16 <= staged; i += 8) store8(dst + i, pair_means<Build>(s + 2 * i));
  if (i >= count) return;
  uint8_t in[16], out[8];
  const int32_t have = staged - 2 * i;  // 1 .. 16
  memcpy(in, s + 2 * i, static_cast<size_t>(have));
  for (int32_t k = have; k < 16; ++k) in[k] = in[have - 1];
  store8(out, pair_means<Build>(in));
  memcpy(dst + i, out, static_cast<size_t>(count - i));
}

// Copies the second-row buffer's first n bytes (a multiple of 16) to the frame, 16 bytes per move.
template <class Build>
inline void copy_second_row(uint8_t *to, const uint8_t *from, int32_t n) {
  for (int32_t i = 0; i < n; i += 16) {
    const __m64 a = load8(from + i), b = load8(from + i + 8);
    Build::frame_store(to + i, a);
    Build::frame_store(to + i + 8, b);
  }
}

// The samples of a row's tail: its last n pixels (1 to 15) from x, zeros after them.
struct TailSamples {
  alignas(8) uint8_t y[2][16];
  alignas(8) uint8_t cb[8];
  alignas(8) uint8_t cr[8];
  TailSamples(const uint8_t *y0, const uint8_t *y1, const uint8_t *cb_line, const uint8_t *cr_line, int32_t n)
      : y(), cb(), cr() {
    const size_t luma = static_cast<size_t>(n), chroma = static_cast<size_t>((n + 1) >> 1);
    memcpy(y[0], y0, luma);
    if (y1 != nullptr) memcpy(y[1], y1, luma);
    memcpy(cb, cb_line, chroma);
    memcpy(cr, cr_line, chroma);
  }
};

// One row pair: rows `first` and `second` from the luma lines y0 and y1 and the chroma lines cb and
// cr (w samples of luma, the chroma of pixel x at x >> 1).
template <class Stage, class Build>
inline void emit_pair(const typename Stage::Constants &k, const uint8_t *y0, const uint8_t *y1, const uint8_t *cb,
                      const uint8_t *cr, int32_t w, uint8_t *first, uint8_t *second, uint8_t *second_buffer) {
  constexpr int32_t bpp = Stage::BYTES_PER_PIXEL;
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const typename Stage::Chroma c = Stage::chroma(k, cb + x / 2, cr + x / 2);
    Stage::template row<FrameStore<Build>, FIRST_ROW>(k, c, y0 + x, first + x * bpp);
    Stage::template row<BufferStore, SECOND_ROW>(k, c, y1 + x, second_buffer + x * bpp);
  }
  copy_second_row<Build>(second, second_buffer, x * bpp);
  if (x < w) {
    alignas(8) uint8_t tail[2][16 * bpp];
    const TailSamples t(y0 + x, y1 + x, cb + x / 2, cr + x / 2, w - x);
    const typename Stage::Chroma c = Stage::chroma(k, t.cb, t.cr);
    Stage::template row<BufferStore, FIRST_ROW>(k, c, t.y[0], tail[0]);
    Stage::template row<BufferStore, SECOND_ROW>(k, c, t.y[1], tail[1]);
    const size_t count = static_cast<size_t>((w - x) * bpp);
    memcpy(first + x * bpp, tail[0], count);
    memcpy(second + x * bpp, tail[1], count);
  }
}

// One row on its own, as the first row of a row pair, with ordinary stores in every build: each row
// of the 4:2:2 schedule, and the first rows of the pairs of a last row group that the frame cuts
// short.
template <class Stage>
inline void emit_row(const typename Stage::Constants &k, const uint8_t *y, const uint8_t *cb, const uint8_t *cr,
                     int32_t w, uint8_t *out) {
  constexpr int32_t bpp = Stage::BYTES_PER_PIXEL;
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    Stage::template row<BufferStore, FIRST_ROW>(k, Stage::chroma(k, cb + x / 2, cr + x / 2), y + x, out + x * bpp);
  }
  if (x < w) {
    alignas(8) uint8_t tail[16 * bpp];
    const TailSamples t(y + x, nullptr, cb + x / 2, cr + x / 2, w - x);
    Stage::template row<BufferStore, FIRST_ROW>(k, Stage::chroma(k, t.cb, t.cr), t.y[0], tail);
    memcpy(out + x * bpp, tail, static_cast<size_t>((w - x) * bpp));
  }
}

// The working buffers of the two half-size 4:2:0 schedules. The staging buffer holds the six
// segments of a 970-pixel row, the averaged buffer two luma and two chroma lines of averages.
template <class Stage>
struct HalfBuffers {
  alignas(8) uint8_t staged[5824];
  alignas(8) uint8_t averaged[3 * QUICK_HALF_MAX_WIDTH + 1];
  alignas(8) uint8_t second[960 * Stage::BYTES_PER_PIXEL];
};

// A half-size row pair from 4:2:0 lines: luma lines a and b (2w bytes each), the Cr and Cb lines
// (w bytes each); rows `first` and `second` of the frame.
template <class Stage, class Build>
inline void half_pair(const typename Stage::Constants &k, HalfBuffers<Stage> &buffers, const uint8_t *a,
                      const uint8_t *b, const uint8_t *cr, const uint8_t *cb, int32_t w, uint8_t *first,
                      uint8_t *second) {
  uint8_t *const s = buffers.staged;
  stage_line<Build>(s, a, 2 * w);
  stage_line<Build>(s + 2 * w, b, 2 * w);
  stage_line<Build>(s + 4 * w, cr, w);
  stage_line<Build>(s + 5 * w, cb, w);
  const int32_t chroma = (w + 1) >> 1;  // one more than w >> 1 when w is odd (the lone last byte)
  uint8_t *const avg = buffers.averaged;
  halve_line<Build>(avg, s, w, 2 * w);
  halve_line<Build>(avg + w, s + 2 * w, w, 2 * w);
  halve_line<Build>(avg + 2 * w, s + 4 * w, chroma, w);
  halve_line<Build>(avg + 2 * w + chroma, s + 5 * w, chroma, w);
  emit_pair<Stage, Build>(k, avg, avg + w, avg + 2 * w + chroma, avg + 2 * w, w, first, second, buffers.second);
}

// The first row of a half-size row pair on its own (the last row group of a frame that has no room
// for the second row): luma line a, the Cr and Cb lines, staged and halved as half_pair does.
template <class Stage, class Build>
inline void half_first_row(const typename Stage::Constants &k, HalfBuffers<Stage> &buffers, const uint8_t *a,
                           const uint8_t *cr, const uint8_t *cb, int32_t w, uint8_t *first) {
  uint8_t *const s = buffers.staged;
  stage_line<Build>(s, a, 2 * w);
  stage_line<Build>(s + 4 * w, cr, w);
  stage_line<Build>(s + 5 * w, cb, w);
  const int32_t chroma = (w + 1) >> 1;
  uint8_t *const avg = buffers.averaged;
  halve_line<Build>(avg, s, w, 2 * w);
  halve_line<Build>(avg + 2 * w, s + 4 * w, chroma, w);
  halve_line<Build>(avg + 2 * w + chroma, s + 5 * w, chroma, w);
  emit_row<Stage>(k, avg, avg + 2 * w + chroma, avg + 2 * w, w, first);
}

// The rows of a frame after its whole row groups of `group` rows: height mod group for a positive
// height, 0 otherwise.
inline int32_t rows_left(int32_t height, int32_t group) { return height > 0 ? height % group : 0; }

// QUICK_HALF: output rows 2j and 2j + 1 from luma rows 4j and 4j + 2 and chroma row 2j. An odd
// last row is the first row of its pair: luma row 4j, chroma row 2j.
template <class Stage, class Build>
void convert_half(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                  int32_t width, int32_t height) {
  const uint8_t *const y = planes->y, *const cb = planes->cb, *const cr = planes->cr;
  const int32_t luma = pitches->luma, cb_pitch = pitches->cb, cr_pitch = pitches->cr;
  const int32_t w = clip_width(width, QUICK_HALF_MAX_WIDTH);
  const typename Stage::Constants constants{};
  HalfBuffers<Stage> buffers;
  const int32_t pairs = height >> 1;
  for (int32_t j = 0; j < pairs; ++j) {
    half_pair<Stage, Build>(constants, buffers, y + 4 * j * luma, y + (4 * j + 2) * luma, cr + 2 * j * cr_pitch,
                            cb + 2 * j * cb_pitch, w, dst + 2 * j * dst_pitch, dst + (2 * j + 1) * dst_pitch);
  }
  if (rows_left(height, 2) != 0) {
    const int32_t j = pairs;
    half_first_row<Stage, Build>(constants, buffers, y + 4 * j * luma, cr + 2 * j * cr_pitch, cb + 2 * j * cb_pitch, w,
                                 dst + 2 * j * dst_pitch);
  }
  Build::finish();
}

// QUICK_HALF_FIELDS: pass 1 writes the even rows from field f1 (bottom when value has
// FRAME_EVEN_FROM_BOTTOM), pass 2 the odd rows from field f2 (top when value has FRAME_ODD_FROM_TOP).
// Row pair s of a pass of field f, first output row q: luma rows 8s + f and 8s + 4 + f, chroma row
// 4s + f, output rows 4s + q and 4s + q + 2. The pair of the last, partial group of four rows (the
// last height mod 4 rows) writes the rows of it that the frame has, from the same lines.
template <class Stage, class Build>
void convert_half_fields(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                         int32_t width, int32_t height, uint32_t value) {
  const uint8_t *const y = planes->y, *const cb = planes->cb, *const cr = planes->cr;
  const int32_t luma = pitches->luma, cb_pitch = pitches->cb, cr_pitch = pitches->cr;
  const int32_t w = clip_width(width, QUICK_HALF_MAX_WIDTH);
  const typename Stage::Constants constants{};
  HalfBuffers<Stage> buffers;
  const int32_t pairs = height >> 2;
  const int32_t left = rows_left(height, 4);
  const int32_t fields[2] = {(value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0, (value & FRAME_ODD_FROM_TOP) ? 0 : 1};
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t f = fields[pass];
    for (int32_t s = 0; s < pairs; ++s) {
      half_pair<Stage, Build>(constants, buffers, y + (8 * s + f) * luma, y + (8 * s + 4 + f) * luma,
                              cr + (4 * s + f) * cr_pitch, cb + (4 * s + f) * cb_pitch, w,
                              dst + (4 * s + pass) * dst_pitch, dst + (4 * s + pass + 2) * dst_pitch);
    }
    if (left <= pass) continue;  // the frame has no row of this pass's last pair
    const int32_t s = pairs;
    const uint8_t *const a = y + (8 * s + f) * luma, *const cr_line = cr + (4 * s + f) * cr_pitch,
                         *const cb_line = cb + (4 * s + f) * cb_pitch;
    uint8_t *const first = dst + (4 * s + pass) * dst_pitch;
    if (left > pass + 2) {
      half_pair<Stage, Build>(constants, buffers, a, y + (8 * s + 4 + f) * luma, cr_line, cb_line, w, first,
                              dst + (4 * s + pass + 2) * dst_pitch);
    } else {
      half_first_row<Stage, Build>(constants, buffers, a, cr_line, cb_line, w, first);
    }
  }
  Build::finish();
}

// The half_422 schedule: output row r from luma row 2r and chroma row 2r, one row per step.
template <class Stage, class Build>
void convert_half_422(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                      int32_t width, int32_t height) {
  const uint8_t *const y = planes->y, *const cb = planes->cb, *const cr = planes->cr;
  const int32_t luma = pitches->luma, cb_pitch = pitches->cb, cr_pitch = pitches->cr;
  const int32_t w = clip_width(width, QUICK_HALF422_MAX_WIDTH);
  const typename Stage::Constants constants{};
  alignas(8) uint8_t staged[3904];
  alignas(8) uint8_t averaged[2 * QUICK_HALF422_MAX_WIDTH + 1];
  const int32_t chroma = (w + 1) >> 1;
  for (int32_t r = 0; r < height; ++r) {
    stage_line<Build>(staged, y + 2 * r * luma, 2 * w);
    stage_line<Build>(staged + 2 * w, cr + 2 * r * cr_pitch, w);
    stage_line<Build>(staged + 3 * w, cb + 2 * r * cb_pitch, w);
    halve_line<Build>(averaged, staged, w, 2 * w);
    halve_line<Build>(averaged + w, staged + 2 * w, chroma, w);
    halve_line<Build>(averaged + w + chroma, staged + 3 * w, chroma, w);
    emit_row<Stage>(constants, averaged, averaged + w + chroma, averaged + w, w, dst + r * dst_pitch);
  }
  Build::finish_ordinary();
}

// QUICK_FULL_INTERP: step k writes rows 4k .. 4k + 3 from luma rows 4k, 4k + 2 (and 4k + 4 read in
// place for the mean) and chroma rows 2k (and 2k + 2 in place); the last whole step takes its own
// rows in place of the ones below it. The last height mod 4 rows are a last step of their own that
// reads no row from height on: row 4k from luma row 4k, row 4k + 1 from the mean of luma rows 4k
// and 4k + 2 (luma row 4k itself when the frame ends there), row 4k + 2 from luma row 4k + 2, all
// with chroma row 2k.
template <class Stage, class Build>
void convert_full_interp(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                         int32_t width, int32_t height) {
  constexpr int32_t bpp = Stage::BYTES_PER_PIXEL;
  const uint8_t *const y = planes->y, *const cb = planes->cb, *const cr = planes->cr;
  const int32_t luma = pitches->luma, cb_pitch = pitches->cb, cr_pitch = pitches->cr;
  const int32_t w = clip_width(width, QUICK_FULL_INTERP_MAX_WIDTH);
  const int32_t chroma = (w + 1) >> 1;
  // Lines: luma 0 at 0, luma 2 at w, Cr at 2w, Cb at 2w + chroma; 2w + 2 * chroma <= 5824.
  const typename Stage::Constants constants{};
  alignas(8) uint8_t staged[5824];
  alignas(8) uint8_t interp[5824];  // luma 1, luma 3, Cr mid, Cb mid at the same offsets
  alignas(8) uint8_t second[1936 * bpp];
  uint8_t *const luma0 = staged, *const luma2 = staged + w, *const cr0 = staged + 2 * w,
                 *const cb0 = staged + 2 * w + chroma;
  uint8_t *const luma1 = interp, *const luma3 = interp + w, *const cr_mid = interp + 2 * w,
                 *const cb_mid = interp + 2 * w + chroma;
  const int32_t steps = height >> 2;
  for (int32_t k = 0; k < steps; ++k) {
    stage_line<Build>(luma0, y + 4 * k * luma, w);
    stage_line<Build>(luma2, y + (4 * k + 2) * luma, w);
    stage_line<Build>(cr0, cr + 2 * k * cr_pitch, chroma);
    stage_line<Build>(cb0, cb + 2 * k * cb_pitch, chroma);
    const bool last = k == steps - 1;
    const uint8_t *const luma4 = last ? luma2 : y + (4 * k + 4) * luma;
    const uint8_t *const cr2 = last ? cr0 : cr + (2 * k + 2) * cr_pitch;
    const uint8_t *const cb2 = last ? cb0 : cb + (2 * k + 2) * cb_pitch;
    average_rows(luma1, luma0, luma2, w);
    average_rows(luma3, luma2, luma4, w);
    average_rows(cr_mid, cr0, cr2, chroma);
    average_rows(cb_mid, cb0, cb2, chroma);
    uint8_t *const out = dst + 4 * k * dst_pitch;
    emit_pair<Stage, Build>(constants, luma0, luma1, cb0, cr0, w, out, out + dst_pitch, second);
    emit_pair<Stage, Build>(constants, luma2, luma3, cb_mid, cr_mid, w, out + 2 * dst_pitch, out + 3 * dst_pitch,
                            second);
  }
  const int32_t left = rows_left(height, 4);
  if (left != 0) {
    const int32_t k = steps;
    uint8_t *const out = dst + 4 * k * dst_pitch;
    stage_line<Build>(luma0, y + 4 * k * luma, w);
    stage_line<Build>(cr0, cr + 2 * k * cr_pitch, chroma);
    stage_line<Build>(cb0, cb + 2 * k * cb_pitch, chroma);
    if (left == 1) {
      emit_row<Stage>(constants, luma0, cb0, cr0, w, out);
    } else if (left == 2) {
      emit_pair<Stage, Build>(constants, luma0, luma0, cb0, cr0, w, out, out + dst_pitch, second);
    } else {
      stage_line<Build>(luma2, y + (4 * k + 2) * luma, w);
      average_rows(luma1, luma0, luma2, w);
      emit_pair<Stage, Build>(constants, luma0, luma1, cb0, cr0, w, out, out + dst_pitch, second);
      emit_row<Stage>(constants, luma2, cb0, cr0, w, out + 2 * dst_pitch);
    }
  }
  Build::finish();
}

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

// Defines the four converters of one format in one build: quick_<format>_<mode>_<build>.
#define ZELNAR_QUICK_DEFINE_MEMBERS(format, build, Stage, Build)                                            \
  void quick_##format##_half_##build(ZELNAR_QUICK_ROW_PARAMS) {                                             \
    quick_engine::convert_half<Stage, Build>(dst, dst_pitch, pitches, planes, width, height);               \
  }                                                                                                         \
  void quick_##format##_half_fields_##build(ZELNAR_QUICK_ROW_PARAMS, uint32_t value) {                      \
    quick_engine::convert_half_fields<Stage, Build>(dst, dst_pitch, pitches, planes, width, height, value); \
  }                                                                                                         \
  void quick_##format##_full_interp_##build(ZELNAR_QUICK_ROW_PARAMS) {                                      \
    quick_engine::convert_full_interp<Stage, Build>(dst, dst_pitch, pitches, planes, width, height);        \
  }                                                                                                         \
  void quick_##format##_half_422_##build(ZELNAR_QUICK_ROW_PARAMS) {                                         \
    quick_engine::convert_half_422<Stage, Build>(dst, dst_pitch, pitches, planes, width, height);           \
  }

#endif

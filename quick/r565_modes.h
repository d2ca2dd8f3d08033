// The four modes of the R565 quick converters over the frame of quick/r565_frame.h: which source
// rows and fields make each output row, the steps and their buffers. Each mode is a template over
// the build policy; each build's file instantiates the four.
//
// Widths above a mode's widest row (quick/r565_limits.h) are clipped to it, since the stack buffers
// hold that many pixels and no more; negative widths write nothing.
#ifndef ZELNAR_QUICK_R565_MODES_H
#define ZELNAR_QUICK_R565_MODES_H

#include <stdint.h>
#include <string.h>

#include "quick/average_rows.h"
#include "quick/r565_frame.h"
#include "quick/r565_limits.h"
#include "zelnar.h"

namespace zelnar {
namespace {  // one copy per build's file, as in quick/r565_frame.h

inline int32_t clip_width(int32_t width, int32_t widest) { return width < 0 ? 0 : width > widest ? widest : width; }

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
  average_pairs<Build>(b.avg_a, b.luma_a, w);
  average_pairs<Build>(b.avg_b, b.luma_b, w);
  const int32_t pairs = (w + 1) >> 1;
  average_pairs<Build>(b.avg_cb, b.cb, pairs);
  average_pairs<Build>(b.avg_cr, b.cr, pairs);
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
      average_pairs<Build>(avg_y, luma, w);
      average_pairs<Build>(avg_cb, cb, pairs);
      average_pairs<Build>(avg_cr, cr, pairs);
      convert_row(dst + i * dst_pitch, avg_y, avg_cb, avg_cr, w);
    }
  }
  Build::end();
}

}  // namespace
}  // namespace zelnar

#endif

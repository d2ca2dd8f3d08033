// The writer that the row walks drive for the packed destinations (RGB and packed YUV): it points a
// RowJob at the named rows of the band, or first lets the level's line helper fill the band's
// scratch lines, and calls the destination's row kernel.
#ifndef ZELNAR_CONVERT_PACKED_ROWS_H
#define ZELNAR_CONVERT_PACKED_ROWS_H

#include "convert/row_walks.h"

namespace zelnar {

template <RowKernel ROW, Blend3Routine BLEND, Interp3Routine INTERP, ChromaFilterRoutine FILTER>
class PackedRows {
 public:
  explicit PackedRows(const ConvertJob *job) : job_(*job) {}

  int32_t height() const { return job_.height; }
  int32_t width() const { return job_.width; }
  int32_t field_select() const { return job_.field_select; }

  void direct(int32_t r, int32_t luma, int32_t chroma) {
    const RowJob row = {y(luma), cb(chroma), cr(chroma), out(r), job_.width};
    ROW(&row);
  }

  void blend(int32_t r, int32_t la, int32_t lb, int32_t ca, int32_t cb_row) {
    const Blend3Job lines = {y(la),      y(lb),          cb(ca),          cb(cb_row),      cr(ca),
                             cr(cb_row), job_.scratch_y, job_.scratch_c1, job_.scratch_c2, job_.width};
    BLEND(&lines);
    from_scratch(r, job_.scratch_y, job_.scratch_c1, job_.scratch_c2);
  }

  void interp(int32_t r, const int32_t *luma, const int32_t *chroma) {
    const Interp3Job lines = {y(luma[0]),     y(luma[1]),      y(luma[2]),      y(luma[3]),
                              cb(chroma[0]),  cb(chroma[1]),   cb(chroma[2]),   cb(chroma[3]),
                              cr(chroma[0]),  cr(chroma[1]),   cr(chroma[2]),   cr(chroma[3]),
                              job_.scratch_y, job_.scratch_c1, job_.scratch_c2, job_.width};
    INTERP(&lines);
    from_scratch(r, job_.scratch_y, job_.scratch_c1, job_.scratch_c2);
  }

  // The progressive filter leaves its Cb and Cr in scratch lines 1 and 2, the per-field filter in
  // lines 2 and 3.
  void filter(int32_t r, int32_t luma, const int32_t *taps, const uint16_t *set, bool fields) {
    uint8_t *out_cb = fields ? job_.scratch_c1 : job_.scratch_y;
    uint8_t *out_cr = fields ? job_.scratch_c2 : job_.scratch_c1;
    ChromaFilterJob lines;
    for (int i = 0; i < 6; ++i) {
      lines.c1_tap[i] = cb(taps[i]);
      lines.c2_tap[i] = cr(taps[i]);
    }
    lines.coefficients = set;
    lines.out_c1 = out_cb;
    lines.out_c2 = out_cr;
    lines.width = job_.width;
    FILTER(&lines);
    const RowJob row = {y(luma), out_cb, out_cr, out(r), job_.width};
    ROW(&row);
  }

 private:
  const uint8_t *y(int32_t r) const { return job_.src_y + r * job_.src_pitch0; }
  const uint8_t *cb(int32_t r) const { return job_.src_c1 + r * job_.src_pitch1; }
  const uint8_t *cr(int32_t r) const { return job_.src_c2 + r * job_.src_pitch2; }
  uint8_t *out(int32_t r) const { return job_.dst0 + r * job_.dst_pitch0; }

  void from_scratch(int32_t r, const uint8_t *luma, const uint8_t *cb_line, const uint8_t *cr_line) {
    const RowJob row = {luma, cb_line, cr_line, out(r), job_.width};
    ROW(&row);
  }

  ConvertJob job_;
};

}  // namespace zelnar

#endif

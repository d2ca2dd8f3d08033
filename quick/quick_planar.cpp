// The planar path of the quick output: which source rows feed which output rows.
#include "quick/quick_planar.h"

namespace zelnar {

void quick_planar_output(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                         int32_t chroma_format, int32_t mode, bool cb_first) {
  const int32_t w = frame->width;
  const int32_t h = frame->height;
  const bool interp = mode == QUICK_FULL_INTERP;

  // Luma: the top field's rows, every second column; the interpolating mode averages each row with
  // the top-field row above it.
  if (interp) {
    decimate_rows_blended(planes->y, frame->plane[0], 2 * w, h, 2 * pitches->luma, frame->pitch[0]);
  } else {
    decimate_rows(planes->y, frame->plane[0], 2 * w, h, 2 * pitches->luma, frame->pitch[0]);
  }

  if (chroma_format != 1 && chroma_format != 2) return;  // 4:4:4 and unknown formats: luma only
  const uint8_t *sources[2] = {cb_first ? planes->cb : planes->cr, cb_first ? planes->cr : planes->cb};
  const int32_t source_pitches[2] = {cb_first ? pitches->cb : pitches->cr, cb_first ? pitches->cr : pitches->cb};
  // (w + 1) >> 1 bytes from the first w bytes of each chroma row, (h + 1) >> 1 rows.
  const int32_t n = w;
  const int32_t rows = h > 0 ? (h + 1) >> 1 : 0;
  for (int k = 0; k < 2; ++k) {
    const uint8_t *src = sources[k];
    uint8_t *dst = frame->plane[k + 1];
    const int32_t pitch = source_pitches[k];
    const int32_t dst_pitch = frame->pitch[k + 1];
    if (chroma_format == 1) {
      if (interp) {
        decimate_rows_blended(src, dst, n, rows, 2 * pitch, dst_pitch);
      } else {
        decimate_rows(src, dst, n, rows, 2 * pitch, dst_pitch);
      }
    } else if (mode == QUICK_HALF_FIELDS) {
      // 4:2:2, both fields: chroma rows 8q and 8q + 2 give output rows 2q and 2q + 1.
      decimate_row_pairs(src, dst, n, rows, 2 * pitch, dst_pitch);
    } else {
      decimate_rows(src, dst, n, rows, 4 * pitch, dst_pitch);
    }
  }
}

const KernelForm<DecimateRowRoutine> DECIMATE_ROW_FORMS[1] = {
    {"decimate_row", decimate_row, CPU_MMX},
};
const KernelForm<AverageRowsDecimatedRoutine> AVERAGE_ROWS_DECIMATED_FORMS[1] = {
    {"average_rows_decimated", average_rows_decimated, CPU_MMX},
};

}  // namespace zelnar

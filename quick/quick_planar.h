// The quick path's planar output ("I420", "YV12"): a half-size 4:2:0 picture made by keeping every
// second sample of every second row, on any processor with MMX.
//
// The row routines work on runs of 16 source bytes (8 output bytes), then at most one run of 8
// source bytes (4 output bytes), then the even bytes of the last 1 to 7 source bytes one by one: a
// row of n source bytes gives (n + 1) >> 1 output bytes (nothing for n <= 0), reading no byte past
// n. The chroma planes get (height + 1) >> 1 rows of (width + 1) >> 1 bytes, the frame converter's
// planar shape, so every byte of every row of the three planes is written.
#ifndef ZELNAR_QUICK_QUICK_PLANAR_H
#define ZELNAR_QUICK_QUICK_PLANAR_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "zelnar.h"

namespace zelnar {

// dst[i] = src[2i] for i < (n + 1) >> 1. Leaves the MMX state clean.
void decimate_row(const uint8_t *src, uint8_t *dst, int32_t n);
// dst[i] = (a[2i] + b[2i] + 1) >> 1 for i < (n + 1) >> 1. Leaves the MMX state clean.
void average_rows_decimated(const uint8_t *a, const uint8_t *b, uint8_t *dst, int32_t n);

// decimate_row over `rows` rows: source row r at src + r * src_step, output row r at dst + r * dst_step.
void decimate_rows(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t src_step, int32_t dst_step);
// rows >> 1 pairs: output rows 2q and 2q + 1 from source rows at src + 4q * step and one step
// further; an odd last output row 2q from the first row of its pair alone.
void decimate_row_pairs(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t step, int32_t dst_step);
// Output row 0 from source row 0; output row i >= 1 the mean of source rows i - 1 and i.
void decimate_rows_blended(const uint8_t *src, uint8_t *dst, int32_t n, int32_t rows, int32_t src_step,
                           int32_t dst_step);

// Writes the planar picture into the frame: plane 0 luma, planes 1 and 2 chroma (Cb first when
// cb_first, else Cr first). Chroma is written for 4:2:0 and 4:2:2 sources only.
void quick_planar_output(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                         int32_t chroma_format, int32_t mode, bool cb_first);

using DecimateRowRoutine = void (*)(const uint8_t *src, uint8_t *dst, int32_t n);
using AverageRowsDecimatedRoutine = void (*)(const uint8_t *a, const uint8_t *b, uint8_t *dst, int32_t n);
extern const KernelForm<DecimateRowRoutine> DECIMATE_ROW_FORMS[1];
extern const KernelForm<AverageRowsDecimatedRoutine> AVERAGE_ROWS_DECIMATED_FORMS[1];

}  // namespace zelnar

#endif

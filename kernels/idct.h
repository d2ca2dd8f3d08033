// Inverse DCTs: one 8x8 block of dequantised coefficients becomes 8x8 samples (or residuals), in
// place. The integer forms of the MMX family share the row pass; their column passes differ in
// rounding, as each form's source describes.
#ifndef ZELNAR_KERNELS_IDCT_H
#define ZELNAR_KERNELS_IDCT_H

#include <stdint.h>

#include "kernels/coefficient_block.h"
#include "kernels/kernel_form.h"

namespace zelnar {

using IdctRoutine = void (*)(CoefficientBlock *blk);

// Plain integer transform (not bit-identical to the MMX family): rows, then columns, with 32-bit
// intermediates and every result truncated to 16 bits on store. The column pass steps through
// memory 8 values at a time.
void idct_8x8_c(CoefficientBlock *blk);
void idct_row_c(int16_t *row);
void idct_column_c(int16_t *column_top);

// The MMX family. Outputs are saturated to -1024..1023 at most, never clipped to sample range.
void idct_8x8_mmx(CoefficientBlock *blk);     // the defining integer arithmetic
void idct_8x8_mmxext(CoefficientBlock *blk);  // the same bytes as idct_8x8_mmx, with PSHUFW
void idct_8x8_3dnow(CoefficientBlock *blk);   // rounding multiplies (PMULHRW) in the column pass
void idct_8x8_sse2(CoefficientBlock *blk);    // whole rows per vector; its own column rounding

// Half horizontal resolution: the 4 x 8 result lands in the first four values of each row; the
// last four values of every row keep what they held on input.
void idct_halfwidth_mmx(CoefficientBlock *blk);

// The full-size forms, the plain one first.
extern const KernelForm<IdctRoutine> IDCT8X8_FORMS[5];
extern const KernelForm<IdctRoutine> IDCT_HALF_WIDTH_FORMS[1];

}  // namespace zelnar

#endif

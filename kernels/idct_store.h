// The reconstruction of one coded block in one call, the one routine a macroblock calls per
// block: the inverse DCT, the samples stored into the plane (put for intra blocks, add onto the
// prediction already there for the coded blocks of predicted macroblocks) and the block left all
// zero for the next one. Each form is one transform and one store routine of a processor level
// put together, and writes exactly the bytes of the transform followed by the store; the SSE2
// forms run the three steps in one pass, the others call them in turn.
#ifndef ZELNAR_KERNELS_IDCT_STORE_H
#define ZELNAR_KERNELS_IDCT_STORE_H

#include <stdint.h>

#include "kernels/block_routines.h"
#include "kernels/coefficient_block.h"
#include "kernels/idct.h"
#include "kernels/kernel_form.h"

namespace zelnar {

// Transforms the block, stores it into the 8 rows at dst (8 bytes of each, 4 in the half-width
// forms) and clears all 64 values of the block. A form reads the coefficients in the order its
// record names (IdctStoreForm::order).
using IdctStoreRoutine = void (*)(CoefficientBlock *blk, uint8_t *dst, int32_t stride);

// The order in which the SSE2 forms read a block: the coefficient of raster position i stands at
// IDCT_SSE2_ORDER[i], which trades columns 1 and 2, and 5 and 6, of every row (the order in which
// the row pass pairs them up, so that it needs no shuffle of its own). Positions 0 and 63 stay.
extern const uint8_t IDCT_SSE2_ORDER[64];

void idct_put_8x8_c(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_8x8_mmx(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_8x8_mmxext(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_8x8_3dnow(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_8x8_reference(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_c(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_mmx(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_mmxext(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_3dnow(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_sse2(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_8x8_reference(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_put_4x8_halfwidth(CoefficientBlock *blk, uint8_t *dst, int32_t stride);
void idct_add_4x8_halfwidth(CoefficientBlock *blk, uint8_t *dst, int32_t stride);

// One form with what it is made of: the transform it runs and the store whose bytes it writes.
struct IdctStoreForm {
  const char *name;
  IdctStoreRoutine routine;
  uint32_t cpu_bits;  // every one of these CPU_* bits is needed to run the form
  FormChoice choice;  // the rank of its transform in IDCT8X8_FORMS (0: never chosen by the processor)
  IdctRoutine transform;
  BlockStoreRoutine store;
  // Where the form reads the coefficient of raster position i (order[i]); null: at i.
  const uint8_t *order = nullptr;
};

// The full-size forms: the plain one first, the reference transform's last (rank 0: the decode
// option installs it, not the processor).
extern const IdctStoreForm IDCT_PUT8X8_FORMS[6];
extern const IdctStoreForm IDCT_ADD8X8_FORMS[6];
// Half horizontal resolution: idct_halfwidth_mmx and the 4-column stores.
extern const IdctStoreForm IDCT_PUT4X8_FORMS[1];
extern const IdctStoreForm IDCT_ADD4X8_FORMS[1];

}  // namespace zelnar

#endif

// The double-precision reference inverse DCT: the defining formula of the 8x8 inverse transform,
// evaluated in double precision and rounded to nearest (halves away from zero), without clipping.
// It fulfils the contract of the integer inverse DCTs (kernels/idct.h) and can take their slot.
#ifndef ZELNAR_KERNELS_IDCT_REFERENCE_H
#define ZELNAR_KERNELS_IDCT_REFERENCE_H

#include "kernels/idct.h"

namespace zelnar {

// Fills the basis table T[x][u] = 0.5 C(u) cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2), C(u) = 1
// otherwise. The table is filled once for the whole library, on the first call from any thread
// (later calls find it filled and write nothing); idct_8x8_reference fills it too if need be.
// Clears the MMX state first.
void init_reference_idct_table();

// Transforms the block in place. Clears the MMX state first: it uses the floating-point unit.
void idct_8x8_reference(CoefficientBlock *blk);

extern const KernelForm<IdctRoutine> IDCT_REFERENCE_FORMS[1];

}  // namespace zelnar

#endif

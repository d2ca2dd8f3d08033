// The reference inverse DCT: the defining formula of the 8x8 inverse DCT in double precision,
// rounded to nearest with halves away from zero, not clamped. It fulfils the contract of the
// integer forms (kernels/idct.h) and can take their slot when the host asks for accuracy.
#ifndef ZELNAR_DECODER_REFERENCE_IDCT_H
#define ZELNAR_DECODER_REFERENCE_IDCT_H

#include "kernels/coefficient_block.h"

namespace zelnar {

// Fills the basis table T[x][u] = 0.5 C(u) cos((2x + 1) u pi / 16), C(0) = 1/sqrt(2), C(u) = 1.
// The table is filled once, on the first call, even when several threads call at once; later
// calls only clear the MMX state.
void init_reference_idct_table();

// Transforms the block in place. Clears the MMX state first: it computes on the x87 unit, whose
// registers the MMX routines share. Fills the table if no one has.
void idct_8x8_reference(CoefficientBlock *blk);

}  // namespace zelnar

#endif

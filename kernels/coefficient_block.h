// The 8x8 block of inverse-DCT input and output.
#ifndef ZELNAR_KERNELS_COEFFICIENT_BLOCK_H
#define ZELNAR_KERNELS_COEFFICIENT_BLOCK_H

#include <stdint.h>

namespace zelnar {

// 64 signed 16-bit values in raster order (8 per 16-byte row), 16-byte aligned. On input the value
// of horizontal frequency u and vertical frequency v sits at 8v + u; on output the sample of column
// x and row y at 8y + x.
struct alignas(16) CoefficientBlock {
  int16_t value[64];
};

static_assert(sizeof(CoefficientBlock) == 128, "a coefficient block is 128 bytes");

}  // namespace zelnar

#endif

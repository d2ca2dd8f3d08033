// SSE clear: aligned 16-byte stores of zeros.
#include <xmmintrin.h>

#include "kernels/block_routines.h"

namespace zelnar {

void clear_block_sse(CoefficientBlock *blk) {
  const __m128 zero = _mm_setzero_ps();
  float *p = reinterpret_cast<float *>(blk->value);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) _mm_store_ps(p + 4 * i, zero);
}

}  // namespace zelnar

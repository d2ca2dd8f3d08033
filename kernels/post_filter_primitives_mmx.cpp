// The MMX copy of four rows: 8 bytes at a time, and one 32-bit word where the row's word count is odd.
#include <mmintrin.h>
#include <string.h>

#include "kernels/post_filter_primitives.h"

namespace zelnar {

void copy_rows4_mmx(const uint8_t *source, uint8_t *destination, int32_t pitch) {
  const int32_t words = pitch >> 2;
  if (words <= 0) return;
  for (int32_t row = 0; row < 4; ++row, source += pitch, destination += pitch) {
    int32_t i = 0;
    for (; i + 8 <= 4 * words; i += 8) {
      *reinterpret_cast<__m64_u *>(destination + i) = *reinterpret_cast<const __m64_u *>(source + i);
    }
    if (words & 1) memcpy(destination + i, source + i, 4);
  }
}

}  // namespace zelnar

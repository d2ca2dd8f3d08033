// The MMX copy of four rows: 8 bytes at a time through MMX registers, and one 32-bit word where the
// row's word count is odd.
#include <mmintrin.h>
#include <string.h>

#include "kernels/mmx_unaligned.h"
#include "kernels/post_filter_primitives.h"

namespace zelnar {

namespace {
// Moves 8 bytes through an MMX register (the empty asm keeps the compiler from using integer
// registers for the copy).
inline void copy8(uint8_t *destination, const uint8_t *source) {
  __m64 v = *reinterpret_cast<const UnalignedM64 *>(source);
  __asm__("" : "+y"(v));
  *reinterpret_cast<UnalignedM64 *>(destination) = v;
}
}  // namespace

void copy_rows4_mmx(const uint8_t *source, uint8_t *destination, int32_t pitch) {
  const int32_t words = pitch >> 2;
  if (words <= 0) return;
  for (int32_t row = 0; row < 4; ++row, source += pitch, destination += pitch) {
    int32_t i = 0;
    for (; i + 8 <= 4 * words; i += 8) copy8(destination + i, source + i);
    if (words & 1) memcpy(destination + i, source + i, 4);
  }
}

}  // namespace zelnar

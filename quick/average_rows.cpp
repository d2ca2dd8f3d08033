#include "quick/average_rows.h"

namespace zelnar {

void average_rows(uint8_t *dst, const uint8_t *a, const uint8_t *b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t first = a[i];
    const uint32_t second = b[i];
    dst[i] = static_cast<uint8_t>((first + second + 1) >> 1);
  }
}

}  // namespace zelnar

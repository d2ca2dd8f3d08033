#include "quick/average_rows.h"

namespace zelnar {

void average_rows(uint8_t *dst, const uint8_t *a, const uint8_t *b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const unsigned sum = static_cast<unsigned>(a[i]) + b[i] + 1u;
    dst[i] = static_cast<uint8_t>(sum >> 1);
  }
}

}  // namespace zelnar

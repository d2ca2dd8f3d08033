/*
 * Averages two byte rows in int arithmetic, so 255 + 255 + 1 cannot wrap.
 */
#include "quick/average_rows.h"

namespace zelnar {

void average_rows(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    destination[i] = static_cast<uint8_t>((first[i] + second[i] + 1) >> 1);
  }
}

}  // namespace zelnar

// The unsigned average of two byte rows, rounding up, for the quick path's interpolated lines.
#ifndef ZELNAR_QUICK_AVERAGE_ROWS_H
#define ZELNAR_QUICK_AVERAGE_ROWS_H

#include <stdint.h>

namespace zelnar {

// dst[i] = (a[i] + b[i] + 1) >> 1 for 0 <= i < n; nothing for n <= 0. Works one byte at a time in
// ascending order and reads both sources of an index before writing it, so dst may be a or b, and a
// may be b.
void average_rows(uint8_t *dst, const uint8_t *a, const uint8_t *b, int32_t n);

}  // namespace zelnar

#endif

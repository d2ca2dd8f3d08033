// The rounded-up mean of two lines of bytes, used by the interpolating quick converters to make
// the lines that lie between two top-field lines.
#ifndef ZELNAR_QUICK_AVERAGE_ROWS_H
#define ZELNAR_QUICK_AVERAGE_ROWS_H

#include <stdint.h>

namespace zelnar {

// destination[i] = (first[i] + second[i] + 1) >> 1 for i = 0 to count - 1; a count of 0 or below
// writes nothing. The operands may be the same line.
void average_rows(uint8_t *destination, const uint8_t *first, const uint8_t *second, int32_t count);

}  // namespace zelnar

#endif

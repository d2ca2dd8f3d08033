// The widest output row of each R565 converter mode: what its stack buffers hold. A wider frame is
// clipped to it (each row gets this many pixels, the rest of the row is left as it was).
#ifndef ZELNAR_QUICK_R565_LIMITS_H
#define ZELNAR_QUICK_R565_LIMITS_H

#include <stdint.h>

namespace zelnar {

constexpr int32_t kR565HalfWidestRow = 970;         // QUICK_HALF and QUICK_HALF_FIELDS
constexpr int32_t kR565FullInterpWidestRow = 1941;  // QUICK_FULL_INTERP
constexpr int32_t kR565Half422WidestRow = 976;      // half size from 4:2:2

}  // namespace zelnar

#endif

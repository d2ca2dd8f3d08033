// What the frame converter's tests share beyond the guarded canvases of the harness.
#ifndef ZELNAR_TESTS_CONVERT_CONVERT_SUPPORT_H
#define ZELNAR_TESTS_CONVERT_CONVERT_SUPPORT_H

#include <stdint.h>

#include <vector>

#include "harness/canvas.h"

namespace zelnar {
namespace test {

// R32C green may round one higher at the SIMD levels (exact ties); everything else is identical. The
// strings are whole R32C rows (4 bytes a pixel, green second), one after the other.
inline bool r32c_equivalent(const std::vector<uint8_t> &plain, const std::vector<uint8_t> &simd) {
  if (plain.size() != simd.size()) return false;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == simd[i]) continue;
    if (i % 4 != 1 || simd[i] != plain[i] + 1) return false;
  }
  return true;
}

}  // namespace test
}  // namespace zelnar

#endif

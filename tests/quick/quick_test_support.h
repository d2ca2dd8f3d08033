// Buffers for the quick output tests: source planes allocated to exactly the rows and columns a
// mode may read (so AddressSanitizer reports any read outside them), and destination planes with
// canary bytes around every row.
#ifndef ZELNAR_TESTS_QUICK_QUICK_TEST_SUPPORT_H
#define ZELNAR_TESTS_QUICK_QUICK_TEST_SUPPORT_H

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "harness/random.h"

namespace zelnar {
namespace test {

// A source plane of `rows` rows of `width` readable bytes at `pitch` (|pitch| >= width; a negative
// pitch puts row 0 at the highest address). The allocation holds exactly the bytes from the lowest
// row's start to the highest row's end, no more: the last row in memory ends the block.
class ExactPlane {
 public:
  ExactPlane(int32_t rows, int32_t width, int32_t pitch, Random &random) : rows_(rows), pitch_(pitch) {
    const int32_t span = rows > 0 && width > 0 ? (rows - 1) * abs(pitch) + width : 0;
    size_ = span;
    bytes_.reset(new uint8_t[span]);  // zero-sized when nothing may be read
    for (int32_t i = 0; i < span; ++i) bytes_[i] = random.byte();
  }
  const uint8_t *row0() const {
    if (size_ == 0) return bytes_.get();
    return pitch_ >= 0 ? bytes_.get() : bytes_.get() + (rows_ - 1) * -pitch_;
  }
  int32_t pitch() const { return pitch_; }
  uint8_t at(int32_t row, int32_t col) const { return row0()[row * pitch_ + col]; }

 private:
  int32_t rows_, pitch_, size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// A destination plane of `rows` rows at `pitch`, `row_bytes` bytes of each meant to be written,
// inside a buffer filled with random canary bytes (margins before, after and between the rows).
class CanaryPlane {
 public:
  static constexpr int32_t MARGIN = 24;
  CanaryPlane(int32_t rows, int32_t row_bytes, int32_t pitch, Random &random)
      : rows_(rows > 0 ? rows : 0), pitch_(pitch) {
    const int32_t span = rows_ > 0 ? (rows_ - 1) * abs(pitch) + (row_bytes > 0 ? row_bytes : 0) : 0;
    bytes.resize(span + 2 * MARGIN);
    for (uint8_t &b : bytes) b = random.byte();
    origin_ = MARGIN + (pitch >= 0 || rows_ == 0 ? 0 : (rows_ - 1) * -pitch);
  }
  uint8_t *row0() { return bytes.data() + origin_; }
  int32_t pitch() const { return pitch_; }
  // Index into `bytes` of (row, col).
  size_t index(int32_t row, int32_t col) const { return static_cast<size_t>(origin_ + row * pitch_ + col); }

  std::vector<uint8_t> bytes;

 private:
  int32_t rows_, pitch_;
  int32_t origin_;
};

}  // namespace test
}  // namespace zelnar

#endif

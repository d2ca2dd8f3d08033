// Guarded test planes: rows of random bytes at a chosen alignment and pitch, with canary bytes
// around every row, so that any byte written outside a row's area shows.
#ifndef ZELNAR_TESTS_HARNESS_CANVAS_H
#define ZELNAR_TESTS_HARNESS_CANVAS_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "harness/random.h"

namespace zelnar {
namespace test {

// `rows` rows of `row_bytes` bytes, `pitch` bytes apart (pitch >= row_bytes), row 0 at a multiple
// of 64 plus `misalign`. With a negative `pitch` row 0 is the last row in memory.
class Canvas {
 public:
  static constexpr int MARGIN = 64;

  Canvas(int rows, int row_bytes, int pitch, int misalign, Random &random)
      : rows_(rows), row_bytes_(row_bytes), pitch_(pitch) {
    const int span = (rows > 0 ? rows - 1 : 0) * (pitch < 0 ? -pitch : pitch) + row_bytes;
    storage_.resize(span + 2 * MARGIN + 128);
    for (uint8_t &b : storage_) b = random.byte();
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + MARGIN;
    const uintptr_t aligned = (base + 63) & ~static_cast<uintptr_t>(63);
    first_ = static_cast<int>(aligned - reinterpret_cast<uintptr_t>(storage_.data())) + misalign;
    if (pitch < 0) first_ += (rows - 1) * -pitch;
    before_ = storage_;
  }

  uint8_t *row(int r) { return storage_.data() + first_ + r * pitch_; }
  const uint8_t *row(int r) const { return storage_.data() + first_ + r * pitch_; }
  uint8_t *data() { return row(0); }
  int pitch() const { return pitch_; }
  int rows() const { return rows_; }
  int row_bytes() const { return row_bytes_; }

  // Sets the area to a function of (row, byte).
  template <class F>
  void fill(F f) {
    for (int r = 0; r < rows_; ++r)
      for (int x = 0; x < row_bytes_; ++x) row(r)[x] = f(r, x);
    before_ = storage_;
  }
  void snapshot() { before_ = storage_; }

  // True when no byte outside the rows' areas has changed.
  ::testing::AssertionResult canaries_intact() const {
    std::vector<bool> inside(storage_.size(), false);
    for (int r = 0; r < rows_; ++r) {
      const size_t start = static_cast<size_t>(row(r) - storage_.data());
      for (int x = 0; x < row_bytes_; ++x) inside[start + x] = true;
    }
    for (size_t i = 0; i < storage_.size(); ++i) {
      if (!inside[i] && storage_[i] != before_[i]) {
        return ::testing::AssertionFailure() << "byte " << (static_cast<long>(i) - first_) << " from row 0 changed";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The rows' areas only, row after row.
  std::vector<uint8_t> area() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows_; ++r) out.insert(out.end(), row(r), row(r) + row_bytes_);
    return out;
  }
  // True when row r is as it was at construction (or the last fill or snapshot).
  bool row_untouched(int r) const {
    const size_t start = static_cast<size_t>(row(r) - storage_.data());
    return memcmp(row(r), before_.data() + start, row_bytes_) == 0;
  }

 private:
  int rows_, row_bytes_, pitch_;
  int first_ = 0;
  std::vector<uint8_t> storage_;
  std::vector<uint8_t> before_;
};

// The index of the first differing byte of two equally long byte strings, or -1.
inline long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(a.size() < b.size() ? a.size() : b.size());
}

}  // namespace test
}  // namespace zelnar

#endif

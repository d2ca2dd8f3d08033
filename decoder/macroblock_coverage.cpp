#include "decoder/macroblock_coverage.h"

#include <string.h>

namespace zelnar {

bool MacroblockCoverage::allocate(uint32_t macroblocks) {
  if (macroblocks > 0x7FFFFFF0u) return false;
  // A map that is big enough stays; one that is too small goes (its contents do not matter).
  if (map_.data && map_.size >= macroblocks) return true;
  usable_ = false;
  size_ = 0;
  return aligned_buffer_reset(&map_, macroblocks ? macroblocks : 1, true);
}

void MacroblockCoverage::begin(int32_t width, int32_t rows, int32_t content_rows) {
  width_ = width > 0 ? width : 0;
  const int64_t size = static_cast<int64_t>(width_) * (rows > 0 ? rows : 0);
  usable_ = map_.data != nullptr && size <= static_cast<int64_t>(map_.size);
  if (!usable_) {
    size_ = 0;
    content_size_ = 0;
    return;
  }
  size_ = static_cast<int32_t>(size);
  if (content_rows > rows) content_rows = rows;
  content_size_ = width_ * (content_rows > 0 ? content_rows : 0);
  memset(map_.data, MACROBLOCK_NOT_COVERED, static_cast<size_t>(size_));
}

bool MacroblockCoverage::content_complete() const {
  if (!usable_) return false;
  const uint8_t *map = map_.data;
  for (int32_t a = 0; a < content_size_; ++a)
    if (map[a] != MACROBLOCK_COVERED) return false;
  for (int32_t a = content_size_; a < size_; ++a)
    if (map[a] == MACROBLOCK_IN_DOUBT) return false;
  return true;
}

bool MacroblockCoverage::padding_complete() const {
  if (!usable_) return false;
  const uint8_t *map = map_.data;
  for (int32_t a = content_size_; a < size_; ++a)
    if (map[a] == MACROBLOCK_NOT_COVERED) return false;
  return true;
}

int32_t content_macroblock_rows(int32_t vertical_size, int32_t picture_structure, int32_t rows) {
  int32_t content;
  if (picture_structure == 1 || picture_structure == 2) {
    const int32_t first_line = picture_structure == 2 ? 1 : 0;
    content = vertical_size > first_line ? (vertical_size - first_line + 31) / 32 : 0;
  } else {
    content = (vertical_size + 15) / 16;
  }
  return content < rows ? content : rows;
}

}  // namespace zelnar

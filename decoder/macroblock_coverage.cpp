/*
 * Records which macroblocks of a picture have been covered, one bit each in rows of whole 32-bit
 * words, plus one doubt byte per row. allocate() makes the room, begin() clears it and sets the
 * geometry for a picture, cover() marks address ranges, and the queries then read the map. Until
 * begin() succeeds after a new allocation, the map counts as unusable and the queries report
 * nothing covered.
 */
#include "decoder/macroblock_coverage.h"

#include <string.h>

namespace zelnar {

namespace {

int32_t words_for(int32_t width) { return (width + 31) / 32; }

}  // namespace

bool MacroblockCoverage::allocate(int32_t width, int32_t rows) {
  // The limits keep the 32-bit sizes from overflowing: at most 2048 words a row times 65536 rows
  // is 2^27 words, or 2^29 bytes.
  if (width < 0 || rows < 0 || width > 0x10000 || rows > 0x10000) return false;
  const uint32_t words = static_cast<uint32_t>(words_for(width)) * static_cast<uint32_t>(rows);
  // Both capacities must fit, since a narrower but taller frame can need fewer words yet more
  // doubt bytes.
  if (map_.data && words <= capacity_words_ && static_cast<uint32_t>(rows) <= capacity_rows_) return true;
  usable_ = false;
  rows_ = 0;
  macroblocks_ = 0;
  // Room for the words of the largest frame asked for, and for as many doubt bytes as rows.
  const uint32_t bytes = words * 4 + static_cast<uint32_t>(rows) + 4;
  if (!aligned_buffer_reset(&map_, bytes, true)) {
    capacity_words_ = capacity_rows_ = 0;
    return false;
  }
  capacity_words_ = words;
  capacity_rows_ = static_cast<uint32_t>(rows);
  return true;
}

void MacroblockCoverage::begin(int32_t width, int32_t rows, int32_t content_rows) {
  width_ = width > 0 ? width : 0;
  rows = rows > 0 ? rows : 0;
  words_per_row_ = words_for(width_);
  const uint32_t words = static_cast<uint32_t>(words_per_row_) * static_cast<uint32_t>(rows);
  usable_ = map_.data != nullptr && words <= capacity_words_ && static_cast<uint32_t>(rows) <= capacity_rows_;
  if (!usable_) {
    rows_ = 0;
    content_rows_ = 0;
    macroblocks_ = 0;
    return;
  }
  rows_ = rows;
  macroblocks_ = width_ * rows;
  content_rows_ = content_rows < 0 ? 0 : content_rows > rows ? rows : content_rows;
  bits_ = reinterpret_cast<uint32_t *>(map_.data);
  // The doubt bytes start after the allocated words, not after those this picture uses.
  doubt_ = map_.data + capacity_words_ * 4;
  memset(bits_, 0, words * 4);
  memset(doubt_, 0, static_cast<size_t>(rows));
}

void MacroblockCoverage::cover(int32_t first, int32_t end, bool ended_cleanly) {
  if (first < 0) first = 0;
  // With an unusable map or zero width macroblocks_ is 0, so the range is empty and the division
  // by width is never reached.
  if (end > macroblocks_) end = macroblocks_;
  if (first >= end) return;
  const int32_t width = width_;
  int32_t row = first / width;
  int32_t column = first - row * width;
  int32_t left = end - first;
  for (;;) {
    // At width 45, the range 40 to 100 becomes columns 40-45 of row 0, 0-45 of row 1 and 0-10 of
    // row 2, ends exclusive.
    const int32_t stop = left < width - column ? column + left : width;
    cover_columns(row, column, stop, ended_cleanly);
    left -= stop - column;
    if (left == 0) return;
    column = 0;
    ++row;
  }
}

bool MacroblockCoverage::row_covered(int32_t row) const {
  const uint32_t *words = bits_ + row * words_per_row_;
  const int32_t whole = width_ / 32;
  for (int32_t i = 0; i < whole; ++i)
    if (words[i] != 0xFFFFFFFFu) return false;
  const int32_t rest = width_ & 31;
  // Width 45 leaves 13 bits, so the last word must equal 0x1FFF; bits past the width must stay
  // clear. With no remainder, words[whole] would lie outside this row.
  return rest == 0 || words[whole] == (1u << rest) - 1u;
}

bool MacroblockCoverage::content_complete() const {
  if (!usable_) return false;
  for (int32_t row = 0; row < rows_; ++row) {
    // Doubt in a padding row fails the picture too, though coverage is required of content rows
    // alone.
    if (doubt_[row]) return false;
    if (row < content_rows_ && !row_covered(row)) return false;
  }
  return true;
}

bool MacroblockCoverage::padding_complete() const {
  if (!usable_) return false;
  for (int32_t row = content_rows_; row < rows_; ++row)
    if (!row_covered(row)) return false;
  return true;
}

uint8_t MacroblockCoverage::at(int32_t address) const {
  if (address < 0 || address >= width_ * rows_) return MACROBLOCK_NOT_COVERED;
  const int32_t row = address / width_, column = address - row * width_;
  if (!((bits_[row * words_per_row_ + (column >> 5)] >> (column & 31)) & 1u)) return MACROBLOCK_NOT_COVERED;
  // Doubt is kept per row, so it applies to every covered macroblock in that row.
  return doubt_[row] ? MACROBLOCK_IN_DOUBT : MACROBLOCK_COVERED;
}

int32_t content_macroblock_rows(int32_t vertical_size, int32_t picture_structure, int32_t rows) {
  int32_t content;
  if (picture_structure == 1 || picture_structure == 2) {
    const int32_t first_line = picture_structure == 2 ? 1 : 0;
    // A field's macroblock row spans 32 frame lines. For 33 lines, structure 1 gives 2 rows and
    // structure 2, starting one line down, gives 1; a frame gives 3.
    content = vertical_size > first_line ? (vertical_size - first_line + 31) / 32 : 0;
  } else {
    content = (vertical_size + 15) / 16;
  }
  return content < rows ? content : rows;
}

}  // namespace zelnar

// Which macroblocks of the picture (or field) being decoded its slices covered. A count of decoded
// macroblocks cannot tell a lost row from a row decoded twice, nor see macroblocks that a damaged
// slice decoded out of garbage: a slice that runs on past its real end into the macroblocks of the
// next slices of its row is counted twice, and one that runs on to the end of its row stops there
// with exactly the count of its real macroblocks. So every slice marks the macroblocks it decoded
// or skipped, and says whether its data ended right after its last macroblock.
//
// The map holds one bit per macroblock, each row in words of its own, and one doubt byte per row:
// a row is in doubt when a slice covered a macroblock of it a second time, or when a slice whose
// data went on past its last macroblock covered any of it. A slice marks its macroblocks a word at
// a time, so the cost is per slice and per row, not per macroblock.
//
// One map serves the picture being decoded; the decode control starts it at every picture and
// field and reads it when the picture or field is closed. Slice decoders mark it on the calling
// thread and in the slice workers without a lock: every slice marks its own macroblocks, no two
// rows share a word, and two workers never decode one macroblock row at the same time.
#ifndef ZELNAR_DECODER_MACROBLOCK_COVERAGE_H
#define ZELNAR_DECODER_MACROBLOCK_COVERAGE_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"

namespace zelnar {

// What at() tells of one macroblock: not covered, covered in a row that no doubt touched, covered
// in a row in doubt.
constexpr uint8_t MACROBLOCK_NOT_COVERED = 0;
constexpr uint8_t MACROBLOCK_COVERED = 1;
constexpr uint8_t MACROBLOCK_IN_DOUBT = 2;

class MacroblockCoverage {
 public:
  // Makes room for frames of up to `width` x `rows` macroblocks (the map grows, never shrinks);
  // false when the map cannot be allocated.
  bool allocate(int32_t width, int32_t rows);
  // Starts a picture or field of `rows` rows of `width` macroblocks, nothing covered. The first
  // `content_rows` rows hold displayed lines and must all be covered; the rows below them are the
  // padding under the displayed height, which a picture may lack. A map too small for the picture
  // takes no marks, and the picture is then never complete.
  void begin(int32_t width, int32_t rows, int32_t content_rows);

  // A slice covered macroblocks first .. end - 1 (addresses of the picture or field; what lies
  // outside it is dropped); ended_cleanly: its data ended right after its last macroblock.
  void cover(int32_t first, int32_t end, bool ended_cleanly);
  // The same for a run that the caller knows to lie in macroblock row `row` (an MPEG-2 slice never
  // leaves its row), without working out the row.
  void cover_in_row(int32_t row, int32_t first, int32_t end, bool ended_cleanly) {
    const int32_t row_start = row * width_;
    if (row < 0 || row >= rows_ || first < row_start || first >= end || end > row_start + width_) {
      cover(first, end, ended_cleanly);
      return;
    }
    cover_columns(row, first - row_start, end - row_start, ended_cleanly);
  }

  // Every macroblock of the content rows covered, and no row in doubt.
  bool content_complete() const;
  // Every macroblock of the padding rows covered (true when there are none).
  bool padding_complete() const;

  // The state of one macroblock (MACROBLOCK_NOT_COVERED outside the picture).
  uint8_t at(int32_t address) const;
  int32_t width() const { return width_; }

 private:
  // Whether every macroblock of the row is covered.
  bool row_covered(int32_t row) const;
  // Marks columns column .. stop - 1 (column < stop <= width_) of a row of the map covered, a word
  // at a time; the row comes in doubt when any of them was covered already, or when the slice did
  // not end cleanly.
  void cover_columns(int32_t row, int32_t column, int32_t stop, bool ended_cleanly) {
    uint32_t *words = bits_ + row * words_per_row_;
    const int32_t head = column >> 5, tail = (stop - 1) >> 5;
    const uint32_t head_bits = 0xFFFFFFFFu << (column & 31);
    const uint32_t tail_bits = 0xFFFFFFFFu >> (31 - ((stop - 1) & 31));
    uint32_t twice;
    if (head == tail) {
      // The common case: a slice within one word of its row.
      const uint32_t run = head_bits & tail_bits;
      twice = words[head] & run;
      words[head] |= run;
    } else {
      twice = words[head] & head_bits;
      words[head] |= head_bits;
      for (int32_t i = head + 1; i < tail; ++i) {
        twice |= words[i];
        words[i] = 0xFFFFFFFFu;
      }
      twice |= words[tail] & tail_bits;
      words[tail] |= tail_bits;
    }
    if (twice != 0 || !ended_cleanly) doubt_[row] = 1;
  }

  AlignedBuffer map_;  // rows_ x words_per_row_ words of bits, then one doubt byte per row
  uint32_t capacity_words_ = 0, capacity_rows_ = 0;
  int32_t width_ = 0;
  int32_t rows_ = 0;         // 0 when the map is missing or too small
  int32_t macroblocks_ = 0;  // width_ x rows_
  int32_t content_rows_ = 0;
  int32_t words_per_row_ = 0;
  bool usable_ = false;
  uint32_t *bits_ = nullptr;
  uint8_t *doubt_ = nullptr;
};

// The macroblock rows of a picture that hold displayed lines, of `rows` in all: rows of 16 frame
// lines in a frame picture; in a field picture (structure 1 top, 2 bottom) rows of 16 lines of
// that field, which start at frame line 32 r, or 32 r + 1 in the bottom field.
int32_t content_macroblock_rows(int32_t vertical_size, int32_t picture_structure, int32_t rows);

}  // namespace zelnar

#endif

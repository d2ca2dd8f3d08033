// Which macroblocks of the picture (or field) being decoded its slices covered. A count of decoded
// macroblocks cannot tell a lost row from a row decoded twice, nor see macroblocks that a damaged
// slice decoded out of garbage: a slice that runs on past its real end into the macroblocks of the
// next slices of its row is counted twice, and one that runs on to the end of its row stops there
// with exactly the count of its real macroblocks. So every slice marks the macroblocks it decoded
// or skipped, one byte each, and says whether its data ended right after its last macroblock.
//
// One map serves the picture being decoded; the decode control starts it at every picture and
// field and reads it when the picture or field is closed. Slice decoders mark it on the calling
// thread and in the slice workers without a lock: every slice marks its own macroblocks, and two
// workers never decode one macroblock row at the same time.
#ifndef ZELNAR_DECODER_MACROBLOCK_COVERAGE_H
#define ZELNAR_DECODER_MACROBLOCK_COVERAGE_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"

namespace zelnar {

// Map values: not covered, covered once by a slice whose data ended there, and covered by doubt
// (twice, or by a slice whose data went on past its last macroblock).
constexpr uint8_t MACROBLOCK_NOT_COVERED = 0;
constexpr uint8_t MACROBLOCK_COVERED = 1;
constexpr uint8_t MACROBLOCK_IN_DOUBT = 2;

class MacroblockCoverage {
 public:
  // Makes room for a frame of `macroblocks` macroblocks (the map grows, never shrinks); false when
  // the map cannot be allocated.
  bool allocate(uint32_t macroblocks);
  // Starts a picture or field of `rows` rows of `width` macroblocks, nothing covered. The first
  // `content_rows` rows hold displayed lines and must all be covered; the rows below them are the
  // padding under the displayed height, which a picture may lack. A map too small for the picture
  // takes no marks, and the picture is then never complete.
  void begin(int32_t width, int32_t rows, int32_t content_rows);

  // A slice covered macroblocks first .. end - 1 (addresses of the picture or field); clean: its
  // data ended right after its last macroblock.
  void cover(int32_t first, int32_t end, bool clean) {
    if (first < 0) first = 0;
    if (end > size_) end = size_;
    const uint8_t mark = clean ? MACROBLOCK_COVERED : MACROBLOCK_IN_DOUBT;
    uint8_t *map = map_.data;
    for (int32_t a = first; a < end; ++a) map[a] = map[a] == MACROBLOCK_NOT_COVERED ? mark : MACROBLOCK_IN_DOUBT;
  }

  // Every macroblock of the content rows covered once and cleanly, and none of the padding rows
  // covered in doubt.
  bool content_complete() const;
  // Every macroblock of the padding rows covered (true when there are none).
  bool padding_complete() const;

  // The mark of one macroblock (MACROBLOCK_NOT_COVERED outside the picture).
  uint8_t at(int32_t address) const {
    return address >= 0 && address < size_ ? map_.data[address] : MACROBLOCK_NOT_COVERED;
  }
  int32_t width() const { return width_; }

 private:
  AlignedBuffer map_;
  int32_t width_ = 0;
  int32_t size_ = 0;          // macroblocks of the picture or field (0 when the map is missing)
  int32_t content_size_ = 0;  // of them, those in content rows
  bool usable_ = false;
};

// The macroblock rows of a picture that hold displayed lines, of `rows` in all: rows of 16 frame
// lines in a frame picture; in a field picture (structure 1 top, 2 bottom) rows of 16 lines of
// that field, which start at frame line 32 r, or 32 r + 1 in the bottom field.
int32_t content_macroblock_rows(int32_t vertical_size, int32_t picture_structure, int32_t rows);

}  // namespace zelnar

#endif

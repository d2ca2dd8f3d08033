// A base for test slice decoders that replace decode_slice (and begin_picture) entirely: the
// per-class macroblock operations, which such a stand-in never reaches, do nothing.
#ifndef ZELNAR_TESTS_SUPPORT_SLICE_DECODER_STAND_IN_H
#define ZELNAR_TESTS_SUPPORT_SLICE_DECODER_STAND_IN_H

#include "decoder/decode_control.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"

namespace zelnar {
namespace test {

class SliceDecoderStandIn : public SliceDecoder {
 public:
  SliceDecoderStandIn(VideoDecoder *decoder, int32_t class_flags) : SliceDecoder(decoder, class_flags) {}
  bool reset_predictors() override { return true; }
  void store_macroblock_qscale() override {}
  void read_quantiser_scale() override {}
  bool decode_intra_macroblock() override { return false; }
  bool decode_motion() override { return false; }
  bool decode_coded_blocks() override { return false; }
  bool skip_macroblocks() override { return false; }
  void fill_macroblock() override {}

  // Marks what a slice of macroblock row `row` (of the picture or field) decoded, as a real slice
  // decoder does: `count` macroblocks from the first one of the row that no slice covered yet, so
  // that the slices of a row follow each other; count -1 is the whole row from its start.
  void cover_in_row(int32_t row, int32_t count) {
    const int32_t width = decoder && decoder->decode_control ? decoder->decode_control->coverage.width() : 0;
    const int32_t start = row * width, row_end = start + width;
    if (count < 0) {
      cover_macroblocks(start, row_end, true);
      return;
    }
    int32_t first = start;
    while (first < row_end && decoder->decode_control->coverage.at(first) != MACROBLOCK_NOT_COVERED) ++first;
    cover_macroblocks(first, first + count < row_end ? first + count : row_end, true);
  }
};

}  // namespace test
}  // namespace zelnar

#endif

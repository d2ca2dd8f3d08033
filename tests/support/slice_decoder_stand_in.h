// A base for test slice decoders that replace decode_slice (and begin_picture) entirely: the
// per-class macroblock operations, which such a stand-in never reaches, do nothing.
#ifndef ZELNAR_TESTS_SUPPORT_SLICE_DECODER_STAND_IN_H
#define ZELNAR_TESTS_SUPPORT_SLICE_DECODER_STAND_IN_H

#include "decoder/slice_decoder.h"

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
};

}  // namespace test
}  // namespace zelnar

#endif

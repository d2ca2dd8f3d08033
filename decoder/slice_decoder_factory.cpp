// The library's slice decoder factory. Until the slice layer's classes exist, every slice decoder
// is a placeholder that decodes nothing: its slices fail and their pictures come out damaged.
#include "decoder/slice_decoder.h"

namespace zelnar {

namespace {

class PlaceholderSliceDecoder : public SliceDecoder {
 public:
  PlaceholderSliceDecoder(VideoDecoder *decoder, int32_t flags) : SliceDecoder(decoder, flags) {}
  bool decode_slice(BitReader *, int32_t, volatile int32_t *) override { return false; }
  bool reset_predictors() override { return false; }
  void store_macroblock_qscale() override {}
  void read_quantiser_scale() override {}
  bool decode_intra_macroblock() override { return false; }
  bool decode_motion() override { return false; }
  bool decode_coded_blocks() override { return false; }
  bool skip_macroblocks() override { return false; }
  void fill_macroblock() override {}
};

}  // namespace

SliceDecoder *create_slice_decoder(VideoDecoder *decoder, DecodeControl *, int32_t class_flags) {
  return new (std::nothrow) PlaceholderSliceDecoder(decoder, class_flags);
}

}  // namespace zelnar

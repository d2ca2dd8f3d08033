// The library's slice decoder factory. Until the slice layer's classes exist, every slice decoder
// is a placeholder that decodes nothing: its slices fail and their pictures come out damaged.
#include "decoder/slice_decoder.h"

namespace zelnar {

namespace {

class PlaceholderSliceDecoder : public SliceDecoder {
 public:
  explicit PlaceholderSliceDecoder(int32_t flags) : SliceDecoder(flags) {}
  bool decode_slice(BitReader *, int32_t, volatile int32_t *) override { return false; }
};

}  // namespace

SliceDecoder *create_slice_decoder(VideoDecoder *, DecodeControl *, int32_t class_flags) {
  return new (std::nothrow) PlaceholderSliceDecoder(class_flags);
}

}  // namespace zelnar

// The library's slice decoder factory: the concrete class that the class flags name.
#include "decoder/mpeg1_slice_decoder.h"
#include "decoder/mpeg2_slice_decoder.h"

namespace zelnar {

SliceDecoder *create_slice_decoder(VideoDecoder *decoder, DecodeControl *, int32_t class_flags) {
  const bool half_width = (class_flags & SLICE_DECODER_HALF_WIDTH) != 0;
  if (class_flags & SLICE_DECODER_MPEG2) {
    if (half_width) return new (std::nothrow) Mpeg2HalfWidthSliceDecoder(decoder);
    return new (std::nothrow) Mpeg2SliceDecoder(decoder);
  }
  if (half_width) return new (std::nothrow) Mpeg1HalfWidthSliceDecoder(decoder);
  return new (std::nothrow) Mpeg1SliceDecoder(decoder);
}

}  // namespace zelnar

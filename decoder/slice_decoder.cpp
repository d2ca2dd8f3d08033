#include "decoder/slice_decoder.h"

namespace zelnar {

namespace {

SliceDecoderFactory g_slice_decoder_factory = create_slice_decoder;

}  // namespace

SliceDecoderFactory slice_decoder_factory() { return g_slice_decoder_factory; }

void set_slice_decoder_factory(SliceDecoderFactory factory) {
  g_slice_decoder_factory = factory ? factory : create_slice_decoder;
}

}  // namespace zelnar

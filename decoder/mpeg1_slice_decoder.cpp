#include "decoder/mpeg1_slice_decoder.h"

namespace zelnar {

Mpeg1SliceDecoder::Mpeg1SliceDecoder(VideoDecoder *decoder) : ReconSliceDecoder(decoder, SLICE_DECODER_MPEG1) {}

Mpeg1HalfWidthSliceDecoder::Mpeg1HalfWidthSliceDecoder(VideoDecoder *decoder)
    : Mpeg1SliceDecoder(decoder),
      put_block_4x8_pair(put_block_4x8_pair_mmx),
      put_block_4x8(put_block_4x8_mmx),
      add_block_4x8_pair(add_block_4x8_pair_mmx),
      add_block_4x8(add_block_4x8_mmx) {
  class_flags_ |= SLICE_DECODER_HALF_WIDTH;
  idct_8x8 = idct_halfwidth_mmx;
  mc = MC_ROUTINE_SETS[MC_SET_HALFWIDTH];
}

}  // namespace zelnar

#include "decoder/mpeg2_slice_decoder.h"

#include "decoder/video_decoder.h"
#include "platform/cpu_features.h"

namespace zelnar {

Mpeg2SliceDecoder::Mpeg2SliceDecoder(VideoDecoder *decoder) : ReconSliceDecoder(decoder, SLICE_DECODER_MPEG2) {}

Mpeg2HalfWidthSliceDecoder::Mpeg2HalfWidthSliceDecoder(VideoDecoder *decoder)
    : Mpeg2SliceDecoder(decoder),
      put_block_4x8_pair(decoder && (decoder->cpu_features & CPU_SSE2) ? put_block_4x8_pair_sse2
                                                                       : put_block_4x8_pair_mmx),
      put_block_4x8(put_block_4x8_mmx),
      add_block_4x8_pair(add_block_4x8_pair_mmx),
      add_block_4x8(add_block_4x8_mmx) {
  class_flags_ |= SLICE_DECODER_HALF_WIDTH;
  idct_8x8 = idct_halfwidth_mmx;
  mc = MC_ROUTINE_SETS[MC_SET_HALFWIDTH];
}

}  // namespace zelnar

// The slice decoders of MPEG-1 pictures, at full and at half horizontal resolution.
#ifndef ZELNAR_DECODER_MPEG1_SLICE_DECODER_H
#define ZELNAR_DECODER_MPEG1_SLICE_DECODER_H

#include "decoder/recon_slice_decoder.h"

namespace zelnar {

class Mpeg1SliceDecoder : public ReconSliceDecoder {
 public:
  // construct_mpeg1_slice_decoder: the reconstruction base with SLICE_DECODER_MPEG1.
  explicit Mpeg1SliceDecoder(VideoDecoder *decoder);

  // Macroblock decoding is not built yet: every macroblock fails, so each slice ends at its first
  // macroblock and its picture is marked damaged.
  bool reset_predictors() override { return true; }
  void store_macroblock_qscale() override {}
  void read_quantiser_scale() override {}
  bool decode_intra_macroblock() override { return false; }
  bool decode_motion() override { return false; }
  bool decode_coded_blocks() override { return false; }
  bool skip_macroblocks() override { return false; }
  void fill_macroblock() override {}
};

class Mpeg1HalfWidthSliceDecoder : public Mpeg1SliceDecoder {
 public:
  // construct_mpeg1_half_width_slice_decoder: the MPEG-1 decoder, then SLICE_DECODER_HALF_WIDTH
  // and, on every processor, the half-width inverse DCT and motion-compensation set and the MMX
  // 4x8 block routines.
  explicit Mpeg1HalfWidthSliceDecoder(VideoDecoder *decoder);

  BlockStoreRoutine put_block_4x8_pair;
  BlockStoreRoutine put_block_4x8;
  BlockStoreRoutine add_block_4x8_pair;  // installed, never called
  BlockStoreRoutine add_block_4x8;
};

}  // namespace zelnar

#endif

// The slice decoders of MPEG-1 pictures, at full and at half horizontal resolution. They supply
// the macroblock operations that the slice layer calls: the predictors of a slice, the quantiser
// scale, intra blocks with their DC chain, non-intra blocks, MPEG-1 inverse quantisation (escapes
// of 8 and 16 bits), motion vectors with full_pel and f_code, prediction through the
// motion-compensation set, and skipped macroblocks in P and B pictures.
//
// An MPEG-1 picture is always a frame with frame prediction and frame DCT, so every macroblock
// with a direction predicts one 16x16 area from one vector per direction.
#ifndef ZELNAR_DECODER_MPEG1_SLICE_DECODER_H
#define ZELNAR_DECODER_MPEG1_SLICE_DECODER_H

#include <stdint.h>

#include "decoder/block_coefficients.h"
#include "decoder/decode_control.h"
#include "decoder/recon_slice_decoder.h"

namespace zelnar {

class Mpeg1SliceDecoder : public ReconSliceDecoder {
 public:
  // The reconstruction base with SLICE_DECODER_MPEG1.
  explicit Mpeg1SliceDecoder(VideoDecoder *decoder);

  // The reconstruction base's form, then the quantiser matrices, both directions' r_size and
  // full_pel flags, and the reference planes: forward from the older reference, backward from the
  // newer one (the picture itself while a P picture is decoded). A direction whose reference is
  // missing predicts from the picture being decoded.
  bool begin_picture() override;
  // DC predictors to 128 and both directions' vector predictors to 0; always true.
  bool reset_predictors() override;
  // The picture's quantiser byte of the macroblock := the low byte of quantiser_scale.
  void store_macroblock_qscale() override;
  // quantiser_scale := 2 x the 5-bit quantiser_scale_code.
  void read_quantiser_scale() override;
  bool decode_intra_macroblock() override;
  // The prediction of a non-intra macroblock: each direction's vector read and predicted (the
  // backward one averaged in when both are present), or the co-located area of the forward
  // reference for a P macroblock without motion compensation. Resets the DC predictors.
  bool decode_motion() override;
  // coded_block_pattern, then each coded block decoded, transformed and added to the prediction
  // (at half width too: idct_add is then the half-width form).
  bool decode_coded_blocks() override;
  // The skip_count macroblocks after the current one: in P pictures copies of the forward
  // reference with the vector predictors reset, in B pictures the previous macroblock's
  // directions and vectors again. False in any other picture type.
  bool skip_macroblocks() override;
  void fill_macroblock() override {}

  // Predicts the current macroblock from `reference` into `destination` (planes Y, Cb, Cr) at the
  // luma vector (x, y) in half samples, with one half of the motion-compensation set (put
  // routines 0-7 or average routines 8-15). The vector is first limited to the macroblock's
  // bounds, so the area read lies inside the reference planes.
  virtual void predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x, int32_t y,
                             const McRoutine *half);

  // Reads one direction's vector, updates its predictor and predicts from it.
  void decode_mpeg1_vector(MotionState &direction, const McRoutine *half);
  // Predicts a skipped B macroblock from the direction's current vector.
  void predict_skipped_b_mpeg1(MotionState &direction, const McRoutine *half);

  const uint16_t *intra_matrix = nullptr;      // raster order
  const uint16_t *non_intra_matrix = nullptr;  // raster order

 protected:
  // The block decoders on scan-order weights times the quantiser scale.
  bool intra_block(CoefficientBlock *block, const ScanWeight *sw, int32_t cc);
  bool non_intra_block(CoefficientBlock *block, const ScanWeight *sw);
  // The blocks of an intra macroblock, at full or at half width (where the luma blocks go in pairs).
  template <bool HALF_WIDTH>
  bool decode_intra_blocks();
  // The weights of the intra (0) or the non-intra (1) matrix times the current quantiser scale.
  const ScanWeight *scaled_weights(int32_t kind) {
    return scaled_weights_[kind].scaled(quantiser_scale_code, quantiser_scale);
  }

  // The put and average halves of the motion-compensation set.
  const McRoutine *put_half() const { return mc.routine; }
  const McRoutine *average_half() const { return mc.routine + 8; }
  // Offsets of the current macroblock's six blocks in their planes.
  const int32_t *macroblock_offsets() const { return block_offsets_ + macroblock_address * 6; }
  // The prediction of predict_frame for a vector already in the layout's units.
  void predict_macroblock(uint8_t *const *reference, uint8_t *const *destination, int32_t x, int32_t y,
                          const McRoutine *half);
  void reset_dc_predictors() {
    dc_predictor[0] = luma_dc_reset;
    dc_predictor[1] = 128;
    dc_predictor[2] = 128;
  }

  // Taken from the decode control and the picture by begin_picture.
  const int32_t *block_offsets_ = nullptr;       // frame-DCT block offsets, six per macroblock
  const VectorBounds *vector_bounds_ = nullptr;  // one record per macroblock
  int32_t pitch_[3] = {0, 0, 0};                 // Y, Cb, Cr
  uint8_t *quantiser_bytes_ = nullptr;
  // The intra and the non-intra matrix in the picture's scan order.
  ScaledWeightTables<64> scaled_weights_[2];
};

class Mpeg1HalfWidthSliceDecoder : public Mpeg1SliceDecoder {
 public:
  // The MPEG-1 decoder, then SLICE_DECODER_HALF_WIDTH
  // and, on every processor, the half-width inverse DCT and motion-compensation set and the MMX
  // 4x8 block routines, and the reconstruction forms made of them.
  explicit Mpeg1HalfWidthSliceDecoder(VideoDecoder *decoder);

  // Luma in two pairs of horizontally adjacent blocks, both blocks of a pair decoded before either
  // is stored (the pair makes one 8-wide area); chroma blocks one by one.
  bool decode_intra_macroblock() override;
  // The horizontal component halved (rounding toward minus infinity), then the full-width steps
  // on the half-width layout.
  void predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x, int32_t y,
                     const McRoutine *half) override;

  // The 4x8 block routines of the half-width layout. The blocks are stored through idct_put and
  // idct_add, which put the transform together with put_block_4x8 and add_block_4x8; the pair
  // routines are installed and not called.
  BlockStoreRoutine put_block_4x8_pair;
  BlockStoreRoutine put_block_4x8;
  BlockStoreRoutine add_block_4x8_pair;
  BlockStoreRoutine add_block_4x8;
};

}  // namespace zelnar

#endif

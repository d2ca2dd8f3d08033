// The slice decoders of MPEG-2 pictures, at full and at half horizontal resolution: intra and
// coded macroblocks with inverse quantisation, saturation and mismatch control, skipped
// macroblocks, every chroma format, and the prediction of frame and field pictures (frame, field,
// 16x8 and dual-prime motion). Each slice worker owns one of them.
#ifndef ZELNAR_DECODER_MPEG2_SLICE_DECODER_H
#define ZELNAR_DECODER_MPEG2_SLICE_DECODER_H

#include "decoder/block_coefficients.h"
#include "decoder/decode_control.h"
#include "decoder/recon_slice_decoder.h"

namespace zelnar {

class Mpeg2SliceDecoder : public ReconSliceDecoder {
 public:
  // The reconstruction base with SLICE_DECODER_MPEG2.
  explicit Mpeg2SliceDecoder(VideoDecoder *decoder);

  // The base forms, then the picture coding values, the block-bit table of the chroma format, the
  // matrices, the f_codes, the reference planes and the block strides. A reference the stream does
  // not have yet is replaced by the current picture's own planes, so that no prediction ever
  // reads planes of an earlier frame memory.
  bool begin_picture() override;
  bool reset_predictors() override;
  void store_macroblock_qscale() override;
  void read_quantiser_scale() override;
  bool decode_intra_macroblock() override;
  bool decode_motion() override;
  bool decode_coded_blocks() override;
  bool skip_macroblocks() override;
  void fill_macroblock() override {}

  // Frame prediction of the 16x16 macroblock at the current address: x is clamped to the
  // macroblock's horizontal bounds here, y by the caller. `half` is the put or the average half
  // of the routine set.
  virtual void predict_frame(uint8_t *const ref[3], uint8_t *const dst[3], int32_t x, int32_t y, const McRoutine *half);
  // Field prediction of `rows` luma lines of one field: the reference field is ref plus one line
  // when ref_mask is all ones, the destination field likewise with dst_mask; both step by two lines.
  virtual void predict_field(uint8_t *const ref[3], int32_t ref_mask, uint8_t *const dst[3], int32_t dst_mask,
                             int32_t rows, int32_t x, int32_t y, const McRoutine *half);

  // One intra block into `block` (cleared) with the 64 weights of W; cc 0 Y, 1 Cb, 2 Cr.
  bool decode_mpeg2_intra_block(CoefficientBlock *block, const uint16_t *W, int32_t cc);
  bool decode_mpeg2_non_intra_block(CoefficientBlock *block, const uint16_t *W);
  void read_concealment_vector_frame();
  void read_concealment_vector_field();

  // --- picture state (begin_picture) ---
  int32_t intra_dc_precision = 0;
  int32_t top_field_first = 0;
  int32_t intra_vlc_format = 0;
  int32_t second_field = 0;
  int32_t bottom_field = 0;
  int32_t chroma_format = 1;
  int32_t concealment_motion_vectors = 0;
  const uint16_t *intra_matrix[3] = {nullptr, nullptr, nullptr};
  const uint16_t *non_intra_matrix[3] = {nullptr, nullptr, nullptr};
  int32_t frame_dct_stride[3] = {0, 0, 0};
  int32_t field_dct_stride[3] = {0, 0, 0};
  int32_t dct_type = 0;

 protected:
  // The block decoders on scan-order weights times the quantiser scale.
  bool intra_block(CoefficientBlock *block, const ScanWeight *sw, int32_t cc);
  bool non_intra_block(CoefficientBlock *block, const ScanWeight *sw);
  // The blocks of an intra macroblock, at full or at half width (where the luma blocks go in pairs).
  template <bool HALF_WIDTH>
  bool decode_intra_blocks();
  // The block offsets of the current macroblock (frame-DCT or field-DCT half by dct_type).
  const int32_t *macroblock_offsets() const {
    return (dct_type ? field_offsets_ : frame_offsets_) + macroblock_address * blocks_per_macroblock;
  }
  void reset_dc_predictors();
  void predict_skipped_p_frame(const McRoutine *half);
  void predict_skipped_p_field(const McRoutine *half);
  void predict_skipped_b_frame(MotionState &m, const McRoutine *half);
  void predict_skipped_b_field(MotionState &m, const McRoutine *half);
  // The reference planes of a direction with the current field's parity, and with the other one.
  uint8_t *const *same_parity(const MotionState &m) const { return bottom_field ? m.bottom_planes : m.planes; }
  uint8_t *const *other_parity(const MotionState &m) const { return bottom_field ? m.planes : m.bottom_planes; }

  // The weights of the intra (pair 0) or the non-intra (pair 1) matrices times the current
  // quantiser scale: Y at 0, chroma at 64.
  const ScanWeight *scaled_weights(int32_t pair) {
    return scaled_weights_[pair].scaled(quantiser_scale_code, quantiser_scale);
  }

  // The intra and the non-intra pair of matrices (Y, then chroma) in the picture's scan order.
  ScaledWeightTables<128> scaled_weights_[2];
  const int32_t *frame_offsets_ = nullptr;
  const int32_t *field_offsets_ = nullptr;
  const VectorBounds *bounds_ = nullptr;
  int32_t pitch_[3] = {0, 0, 0};
  // The lines of a chroma block row in a field picture's half macroblock (16x8): 8 for 4:2:0, 16
  // otherwise, in pitches of the frame.
  int32_t chroma_half_lines_ = 8;
};

class Mpeg2HalfWidthSliceDecoder : public Mpeg2SliceDecoder {
 public:
  // The MPEG-2 decoder, then SLICE_DECODER_HALF_WIDTH
  // and, on every processor, the half-width inverse DCT and motion-compensation set, the 4x8
  // block routines (the SSE2 pair store when the processor has SSE2, with the same output) and the
  // reconstruction forms made of them. The coded blocks of predicted macroblocks go through the
  // full-width loop, with idct_add of half width.
  explicit Mpeg2HalfWidthSliceDecoder(VideoDecoder *decoder);

  // Luma in two pairs of horizontally adjacent blocks, both blocks of a pair decoded before either
  // is stored (the pair makes one 8-wide area); chroma blocks one by one.
  bool decode_intra_macroblock() override;
  // Horizontal components become (x >> 1) | (x & 1): any fractional position at half resolution
  // is a half-sample position. The vector predictors keep full-resolution values.
  void predict_frame(uint8_t *const ref[3], uint8_t *const dst[3], int32_t x, int32_t y,
                     const McRoutine *half) override;
  void predict_field(uint8_t *const ref[3], int32_t ref_mask, uint8_t *const dst[3], int32_t dst_mask, int32_t rows,
                     int32_t x, int32_t y, const McRoutine *half) override;

  // The 4x8 block routines of the half-width layout. The blocks are stored through idct_put and
  // idct_add, which put the transform together with put_block_4x8 and add_block_4x8; the pair
  // routines are installed and not called.
  BlockStoreRoutine put_block_4x8_pair;
  BlockStoreRoutine put_block_4x8;
  BlockStoreRoutine add_block_4x8_pair;
  BlockStoreRoutine add_block_4x8;
};

// The horizontal vector of the half-width decoders.
inline int32_t half_width_vector(int32_t x) { return (x >> 1) | (x & 1); }

}  // namespace zelnar

#endif

// ReconSliceDecoder: the slice decoder base that reconstructs into picture planes. It holds the
// reconstruction routines chosen from the processor features (inverse DCT, block put and add, one
// motion-compensation set), the coefficient block, the motion state of both directions and the
// planes of the picture being decoded. The MPEG-1 and MPEG-2 classes derive from it.
#ifndef ZELNAR_DECODER_RECON_SLICE_DECODER_H
#define ZELNAR_DECODER_RECON_SLICE_DECODER_H

#include <stdint.h>

#include "decoder/slice_decoder.h"
#include "kernels/block_routines.h"
#include "kernels/coefficient_block.h"
#include "kernels/idct.h"
#include "kernels/motion_compensation.h"

namespace zelnar {

class Picture;

// One prediction direction.
struct MotionState {
  // Vector predictors PMV[0] and PMV[1], horizontal then vertical: half-sample units, or full
  // samples for an MPEG-1 direction with full_pel set.
  int32_t pmv[2][2];
  int32_t r_size;  // f_code - 1; for MPEG-1 both components, for MPEG-2 the horizontal one
  union {
    int32_t full_pel;         // MPEG-1: full_pel_forward_vector or full_pel_backward_vector
    int32_t r_size_vertical;  // MPEG-2: the vertical f_code - 1
  };
  uint8_t *planes[3];         // Y, Cb, Cr of the reference frame (its top field)
  uint8_t *bottom_planes[3];  // Y, Cb, Cr of the reference's bottom field (MPEG-2)
};

class ReconSliceDecoder : public SliceDecoder {
 public:
  // construct_recon_slice_decoder: stores the decoder's decode control, chooses the routines from
  // their form tables by the decoder's feature word and places the coefficient block.
  ReconSliceDecoder(VideoDecoder *decoder, int32_t class_flags);

  // The base form, then: the inverse DCT chosen again from the decoder's options as they stand
  // (the reference transform while OPTION_REFERENCE_IDCT is set, the processor's form otherwise;
  // the half-width classes keep their own), OPTIONS_CHANGED cleared, and the current picture and
  // its planes taken. Choosing from the options every time, rather than only when OPTIONS_CHANGED
  // is set, makes the option reach every slice decoder, also those made after the change.
  bool begin_picture() override;

  DecodeControl *decode_control;
  Picture *current_picture = nullptr;
  IdctRoutine idct_8x8;
  BlockStoreRoutine put_block_8x8;
  BlockStoreRoutine add_block_8x8;
  // 16-byte aligned, with room for a second block right after it (the half-width classes decode
  // pairs of blocks into both).
  CoefficientBlock *coefficient_block;
  MotionState forward = {};
  MotionState backward = {};
  McRoutineSet mc;  // put half (routines 0-7), then average half (8-15)
  uint8_t *current_planes[3] = {nullptr, nullptr, nullptr};

 protected:
  // The reconstruction of one decoded block of the full-width classes. Where the slots hold the
  // SSE2 transform and block routines, one fused pass transforms the block, stores it into the
  // picture and clears it again, so the block is already clear when the next one is decoded
  // (begin_picture clears it, and so does discard_block after a block that failed); otherwise
  // the block is cleared before it is decoded and the slots run one after the other.
  bool fused() const { return idct_8x8 == fused_idct_; }
  void prepare_block(CoefficientBlock *blk) {
    if (!fused()) clear_block(blk);
  }
  void discard_block(CoefficientBlock *blk) {
    if (fused()) clear_block(blk);
  }
  void add_transformed(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
    if (fused()) {
      idct_add_8x8_sse2(blk, dst, stride);
    } else {
      idct_8x8(blk);
      add_block_8x8(blk, dst, stride);
    }
  }
  void put_transformed(CoefficientBlock *blk, uint8_t *dst, int32_t stride) {
    if (fused()) {
      idct_put_8x8_sse2(blk, dst, stride);
    } else {
      idct_8x8(blk);
      put_block_8x8(blk, dst, stride);
    }
  }

 private:
  // idct_8x8_sse2 when put_block_8x8 and add_block_8x8 hold the SSE2 forms, else null: the fused
  // pass runs while idct_8x8 holds this transform.
  IdctRoutine fused_idct_ = nullptr;
  uint8_t coefficient_storage_[2 * sizeof(CoefficientBlock) + 15];
};

}  // namespace zelnar

#endif

// ReconSliceDecoder: the slice decoder base that reconstructs into picture planes. It holds the
// reconstruction routines chosen from the processor features (inverse DCT, block put and add, the
// two routines that reconstruct a block in one call, one motion-compensation set), the coefficient
// block, the motion state of both directions and the planes of the picture being decoded. The
// MPEG-1 and MPEG-2 classes derive from it.
#ifndef ZELNAR_DECODER_RECON_SLICE_DECODER_H
#define ZELNAR_DECODER_RECON_SLICE_DECODER_H

#include <stdint.h>

#include "decoder/slice_decoder.h"
#include "kernels/block_routines.h"
#include "kernels/coefficient_block.h"
#include "kernels/idct.h"
#include "kernels/idct_store.h"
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
  // Stores the decoder's decode control, chooses the routines from
  // their form tables by the decoder's feature word and places the coefficient block.
  ReconSliceDecoder(VideoDecoder *decoder, int32_t class_flags);

  // The base form, then: the inverse DCT (and with it idct_put and idct_add) chosen again from the
  // decoder's options as they stand (the reference transform while OPTION_REFERENCE_IDCT is set,
  // the processor's form otherwise; the half-width classes keep their own), OPTIONS_CHANGED cleared, and the current
  // picture and its planes taken. Choosing from the options every time, rather than only when OPTIONS_CHANGED is set,
  // makes the option reach every slice decoder, also those made after the change.
  bool begin_picture() override;

  DecodeControl *decode_control;
  Picture *current_picture = nullptr;
  // The processor's forms of the three routines a block is reconstructed with (the half-width
  // classes keep their own transform, and store through their 4x8 routines).
  IdctRoutine idct_8x8;
  BlockStoreRoutine put_block_8x8;
  BlockStoreRoutine add_block_8x8;
  // The one call a macroblock makes per decoded block: the transform, the store into the plane
  // (idct_put for intra blocks, idct_add onto the prediction for the coded blocks of predicted
  // macroblocks) and the block left all zero. The slice decoder's transform and stores put
  // together, chosen from their form tables (kernels/idct_store.h) with the transform. So the
  // coefficient block is clear whenever a block is decoded into it; a block that fails to decode
  // is cleared with clear_block.
  IdctStoreRoutine idct_put;
  IdctStoreRoutine idct_add;
  // The block order those two read (IdctStoreForm::order; null: raster order), in which the
  // block decoders place the coefficients.
  const uint8_t *coefficient_order = nullptr;
  // 16-byte aligned, with room for a second block right after it (the half-width classes decode
  // pairs of blocks into both).
  CoefficientBlock *coefficient_block;
  MotionState forward = {};
  MotionState backward = {};
  McRoutineSet mc;  // put half (routines 0-7), then average half (8-15)
  uint8_t *current_planes[3] = {nullptr, nullptr, nullptr};

 protected:
  // The half-width classes' own forms, on every processor: SLICE_DECODER_HALF_WIDTH, the
  // half-width transform with the reconstruction forms made of it and the 4x8 stores, and the
  // half-width motion-compensation set.
  void install_half_width_forms(uint32_t cpu_features);
  // Luma blocks 0 and 1, then 2 and 3, of a half-width intra macroblock: each pair side by side
  // makes one 8-wide area, and both blocks of a pair are decoded (decode(block) -> bool) before
  // either is stored, so that a pair with a block that fails leaves its area as it was. False when
  // a block fails; both blocks are then cleared.
  template <class Decode>
  bool put_half_width_luma_pairs(Decode decode, uint8_t *plane, const int32_t *offsets, int32_t stride) {
    CoefficientBlock *blk = coefficient_block;
    for (int32_t k = 0; k < 4; k += 2) {
      if (!decode(blk) || !decode(blk + 1)) {
        clear_block(blk);
        clear_block(blk + 1);
        return false;
      }
      idct_put(blk, plane + offsets[k], stride);
      idct_put(blk + 1, plane + offsets[k + 1], stride);
    }
    return true;
  }

 private:
  // The transform and the reconstruction forms of the full-width classes: the reference transform
  // while `reference` is set, the processor's forms otherwise.
  void choose_transform(uint32_t cpu_features, bool reference);

  uint8_t coefficient_storage_[2 * sizeof(CoefficientBlock) + 15];
};

}  // namespace zelnar

#endif

/*
 * Binds a slice decoder to its reconstruction routines and to the picture it writes. The
 * constructor makes a first choice from the processor features, and the half-width setup then
 * replaces the transform, its stores and the motion compensation. Each picture start chooses the
 * full-width transform again, clears the coefficient storage and takes the new plane pointers.
 * Transform, stores and coefficient order change together, because coefficients placed in one
 * order and read in another give a wrong block.
 */
#include "decoder/recon_slice_decoder.h"

#include <string.h>

#include "decoder/decode_status.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "kernels/idct_reference.h"
#include "platform/cpu_features.h"

namespace zelnar {

ReconSliceDecoder::ReconSliceDecoder(VideoDecoder *video_decoder, int32_t class_flags)
    : SliceDecoder(video_decoder, class_flags),
      decode_control(video_decoder ? video_decoder->decode_control : nullptr) {
  // Without a decoder the feature word is 0, so the choice assumes no processor feature.
  const uint32_t features = video_decoder ? video_decoder->cpu_features : 0;
  choose_transform(features, false);
  put_block_8x8 = choose_routine(PUT_BLOCK8X8_FORMS, features);
  add_block_8x8 = choose_routine(ADD_BLOCK8X8_FORMS, features);
  mc = *choose_routine(MC_SET_FORMS, features);
  // Rounds up to the next multiple of 16: storage at 0x1009 gives 0x1018, masked to 0x1010. At
  // most 15 bytes are skipped, which the spare 15 cover, so two blocks still fit.
  const uintptr_t storage = reinterpret_cast<uintptr_t>(coefficient_storage_);
  coefficient_block = reinterpret_cast<CoefficientBlock *>((storage + 15) & ~static_cast<uintptr_t>(15));
  memset(coefficient_storage_, 0, sizeof coefficient_storage_);
}

void ReconSliceDecoder::choose_transform(uint32_t cpu_features, bool reference) {
  if (reference) {
    init_reference_idct_table();
    idct_8x8 = idct_8x8_reference;
    idct_put = idct_put_8x8_reference;
    idct_add = idct_add_8x8_reference;
    // The reference transform reads frequency (v, u) at value[8 * v + u], so coefficients must
    // stay in raster order.
    coefficient_order = nullptr;
  } else {
    idct_8x8 = choose_routine(IDCT8X8_FORMS, cpu_features);
    const IdctStoreForm *put = choose_form(IDCT_PUT8X8_FORMS, cpu_features);
    const IdctStoreForm *add = choose_form(IDCT_ADD8X8_FORMS, cpu_features);
    idct_put = put->routine;
    idct_add = add->routine;
    // The put and add forms of a level read the same order.
    coefficient_order = put->order;
  }
}

void ReconSliceDecoder::install_half_width_forms(uint32_t cpu_features) {
  // This flag keeps begin_picture from putting the full-width transform back over the forms
  // installed here.
  class_flags_ |= SLICE_DECODER_HALF_WIDTH;
  idct_8x8 = idct_halfwidth_mmx;
  const IdctStoreForm *put = choose_form(IDCT_PUT4X8_FORMS, cpu_features);
  idct_put = put->routine;
  idct_add = choose_routine(IDCT_ADD4X8_FORMS, cpu_features);
  coefficient_order = put->order;
  mc = MC_ROUTINE_SETS[MC_SET_HALFWIDTH];
}

bool ReconSliceDecoder::begin_picture() {
  // When the base refuses the picture, the routines, the pending option change and the previous
  // planes stay untouched.
  if (!SliceDecoder::begin_picture()) return false;
  VideoDecoder *d = decoder;
  if (!(class_flags_ & SLICE_DECODER_HALF_WIDTH)) choose_transform(d->cpu_features, d->reference_idct);
  d->option_change &= ~OPTIONS_CHANGED;
  // Every block is decoded into a clear block; the reconstruction leaves it clear again.
  memset(coefficient_storage_, 0, sizeof coefficient_storage_);
  current_picture = d->current;
  // With no current picture all three planes become null, so none still points into the previous
  // picture, and the call still succeeds.
  current_planes[0] = current_picture ? current_picture->y : nullptr;
  current_planes[1] = current_picture ? current_picture->cb : nullptr;
  current_planes[2] = current_picture ? current_picture->cr : nullptr;
  return true;
}

}  // namespace zelnar

/*
 * Turns the macroblock layer of MPEG-1 slices into pixels. begin_picture first caches what the
 * whole picture shares: weights, reference planes, block offsets, vector bounds and pitches. For a
 * non-intra macroblock decode_motion writes the prediction into the current planes and
 * decode_coded_blocks then adds the residual, so that order matters; intra macroblocks store their
 * blocks directly. The bit state, one coefficient block, the DC and vector predictors and
 * macroblock_address are shared between the calls. The half-width decoder changes the intra path
 * and the horizontal vector and inherits the rest.
 */
#include "decoder/mpeg1_slice_decoder.h"

#include "decoder/header_parser.h"
#include "decoder/picture.h"
#include "decoder/slice_vlc.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

inline int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The planes of a reference picture, or those of the picture being decoded when the reference or
// any of its planes is missing.
void take_reference_planes(MotionState &direction, const Picture *reference, uint8_t *const *current) {
  // One missing plane discards the whole reference, so luma and chroma are not taken from two
  // different pictures.
  if (reference && reference->y && reference->cb && reference->cr) {
    direction.planes[0] = reference->y;
    direction.planes[1] = reference->cb;
    direction.planes[2] = reference->cr;
  } else {
    for (int i = 0; i < 3; ++i) direction.planes[i] = current[i];
  }
  // MPEG-1 predicts whole frames, so nothing here reads a separate bottom field.
  for (int i = 0; i < 3; ++i) direction.bottom_planes[i] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Full width

Mpeg1SliceDecoder::Mpeg1SliceDecoder(VideoDecoder *decoder) : ReconSliceDecoder(decoder, SLICE_DECODER_MPEG1) {}

bool Mpeg1SliceDecoder::begin_picture() {
  if (!ReconSliceDecoder::begin_picture()) return false;
  VideoDecoder *d = decoder;
  intra_matrix = d->intra_quantiser_matrix;
  non_intra_matrix = d->non_intra_quantiser_matrix;
  // (A decoder that has seen no picture header has no scan yet.)
  if (!scan) scan = ZIGZAG_SCAN;
  // The tables are built for a scale of 1; scaled_weights applies the current quantiser scale when
  // a macroblock is decoded.
  for (int kind = 0; kind < 2; ++kind) {
    ScanWeight weights[64];
    build_scan_weights(weights, scan, kind == 0 ? intra_matrix : non_intra_matrix, 1, coefficient_order);
    scaled_weights_[kind].set_weights(weights);
  }
  forward.r_size = d->picture.forward_f_code;
  forward.full_pel = d->picture.full_pel_forward_vector;
  backward.r_size = d->picture.backward_f_code;
  backward.full_pel = d->picture.full_pel_backward_vector;
  take_reference_planes(forward, d->forward, current_planes);
  take_reference_planes(backward, d->backward, current_planes);
  // (A decoder that was never started has no decode control, and so no geometry.)
  const DecodeControl *control = decode_control;
  block_offsets_ = control ? control->block_offset_table(false) : nullptr;
  vector_bounds_ = control ? control->vector_bound_table() : nullptr;
  for (int i = 0; i < 3; ++i) pitch_[i] = control ? control->plane_layout.plane[i].pitch : 0;
  quantiser_bytes_ = current_picture ? current_picture->quantiser : nullptr;
  return true;
}

bool Mpeg1SliceDecoder::reset_predictors() {
  reset_dc_predictors();
  forward.pmv[0][0] = forward.pmv[0][1] = 0;
  backward.pmv[0][0] = backward.pmv[0][1] = 0;
  return true;
}

void Mpeg1SliceDecoder::store_macroblock_qscale() {
  quantiser_bytes_[macroblock_address] = static_cast<uint8_t>(quantiser_scale & 0xFF);
}

void Mpeg1SliceDecoder::read_quantiser_scale() {
  // The slice layer refilled at the start of the macroblock and macroblock_type took at most 6 of
  // those 16 bits.
  quantiser_scale_code = static_cast<int32_t>(bits.take(5));
  // The doubling goes with the shift by 5 in non_intra_block: 2 x code / 32 is the code / 16 of
  // the standard. Code 31 gives 62, which still fits the stored byte.
  quantiser_scale = 2 * quantiser_scale_code;
}

// Reads the DC size, then the differential, adds it to the component's running predictor and
// leaves the other coefficients to the common block decoder, which starts after index 0. With a
// predictor of 128 and a differential of 5 the new predictor is 133 and the stored DC 1064. The
// bit position is written back on failure too.
bool Mpeg1SliceDecoder::intra_block(CoefficientBlock *block, const ScanWeight *sw, int32_t cc) {
  SliceBits b = bits;
  const int32_t size = cc == 0 ? read_dc_size_luminance(b) : read_dc_size_chrominance(b);
  const int32_t differential = read_dc_differential(b, size);
  // Neither the predictor nor the DC coefficient is limited: both wrap like the 16-bit store.
  const uint32_t predictor = static_cast<uint32_t>(dc_predictor[cc]) + static_cast<uint32_t>(differential);
  dc_predictor[cc] = static_cast<int32_t>(predictor);
  block->value[0] = static_cast<int16_t>(predictor * 8u);
  const bool ok = decode_block_coefficients<DCT_TABLE_ZERO, BLOCK_MPEG1_INTRA>(b, block->value, sw, 0, 0);
  bits = b;
  return ok;
}

// A leading 1 bit means run 0, level 1 only at the start of a block; later the code 10 ends the
// block. That first code is therefore handled here, and the common decoder gets index 0 when it
// was present or -1 when position 0 is still open.
__attribute__((always_inline)) inline bool Mpeg1SliceDecoder::non_intra_block(CoefficientBlock *block,
                                                                              const ScanWeight *sw) {
  SliceBits b = bits;
  b.refill();
  int32_t index = -1;
  if (b.bit_buffer >= 0x80000000u) {
    // The first coefficient's own code 1s: run 0, level 1, made odd toward zero (the value cannot
    // reach the saturation bounds).
    const int32_t negative = static_cast<int32_t>(b.bit_buffer << 1) >> 31;
    b.consume(2);
    // The 3 is 2 x level + 1. A matrix entry of 16 at scale 8 is a weight of 128, and 384 >> 5 is
    // 12, made 11 below; with the sign bit set, negative is -1 and the last step gives -11.
    int32_t magnitude = (3 * sw[0].weight) >> 5;
    magnitude = (magnitude - 1) | 1;
    // A magnitude of 0 has become -1 by now; its sign shift is -1, so subtracting it restores 0.
    magnitude -= magnitude >> 31;
    block->value[0] = static_cast<int16_t>((magnitude ^ negative) - negative);
    index = 0;
  }
  const bool ok = decode_block_coefficients<DCT_TABLE_ZERO, BLOCK_MPEG1_NON_INTRA>(b, block->value, sw, index, 0);
  bits = b;
  return ok;
}

template <bool HALF_WIDTH>
bool Mpeg1SliceDecoder::decode_intra_blocks() {
  // An intra macroblock has no vectors and breaks their prediction, so the next coded vector
  // starts from 0.
  forward.pmv[0][0] = forward.pmv[0][1] = 0;
  backward.pmv[0][0] = backward.pmv[0][1] = 0;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *blk = coefficient_block;
  const ScanWeight *const sw = scaled_weights(0);
  int32_t k = 0;
  if (HALF_WIDTH) {
    const auto luma = [this, sw](CoefficientBlock *b) { return intra_block(b, sw, 0); };
    if (!put_half_width_luma_pairs(luma, current_planes[0], offsets, pitch_[0])) return false;
    k = 4;
  }
  for (; k < 6; ++k) {
    const int32_t plane = k < 4 ? 0 : k - 3;
    if (!intra_block(blk, sw, plane)) {
      // The same buffer serves the next block, which would otherwise begin with the coefficients
      // left by this one.
      clear_block(blk);
      return false;
    }
    idct_put(blk, current_planes[plane] + offsets[k], pitch_[plane]);
  }
  return true;
}

bool Mpeg1SliceDecoder::decode_intra_macroblock() { return decode_intra_blocks<false>(); }

// Blocks without a pattern bit keep the bare prediction, which must be in the picture by now.
// Blocks before a failing one stay added.
bool Mpeg1SliceDecoder::decode_coded_blocks() {
  const int32_t pattern = read_coded_block_pattern(bits);
  if (pattern < 0) return false;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *blk = coefficient_block;
  const ScanWeight *const sw = scaled_weights(1);
  for (CodedBlocks coded(pattern, 6); coded.any();) {
    const int32_t k = coded.next();
    const int32_t plane = plane_of_block[k];
    if (!non_intra_block(blk, sw)) {
      clear_block(blk);
      return false;
    }
    idct_add(blk, current_planes[plane] + offsets[k], pitch_[plane]);
  }
  return true;
}

void Mpeg1SliceDecoder::decode_mpeg1_vector(MotionState &direction, const McRoutine *half) {
  // r_size -1 (f_code 0) fails the macroblock in decode_motion_code; the vector is still kept in
  // the range of f_code 1.
  const int32_t wrap_size = direction.r_size < 0 ? 0 : direction.r_size;
  const int32_t dx = decode_motion_code(direction.r_size);
  direction.pmv[0][0] = wrap_motion_vector(direction.pmv[0][0] + dx, wrap_size);
  const int32_t dy = decode_motion_code(direction.r_size);
  direction.pmv[0][1] = wrap_motion_vector(direction.pmv[0][1] + dy, wrap_size);
  // Predictors stay in the units of the bitstream. predict_frame wants half samples, so a full_pel
  // vector of 5 is passed as 10; a multiplication is used because the vector may be negative.
  const int32_t shift = direction.full_pel ? 1 : 0;
  predict_frame(direction.planes, current_planes, direction.pmv[0][0] * (1 << shift),
                direction.pmv[0][1] * (1 << shift), half);
}

void Mpeg1SliceDecoder::predict_skipped_b_mpeg1(MotionState &direction, const McRoutine *half) {
  const int32_t shift = direction.full_pel ? 1 : 0;
  predict_frame(direction.planes, current_planes, direction.pmv[0][0] * (1 << shift),
                direction.pmv[0][1] * (1 << shift), half);
}

bool Mpeg1SliceDecoder::decode_motion() {
  const uint32_t type = macroblock_type;
  if (type & (MB_FORWARD | MB_BACKWARD)) {
    if (type & MB_FORWARD) decode_mpeg1_vector(forward, put_half());
    // Averaging needs a forward prediction already in the destination; a backward-only macroblock
    // has to overwrite what is there.
    if (type & MB_BACKWARD) decode_mpeg1_vector(backward, (type & MB_FORWARD) ? average_half() : put_half());
  } else {
    // A P macroblock without motion compensation: the co-located area of the forward reference.
    forward.pmv[0][0] = forward.pmv[0][1] = 0;
    forward.pmv[1][0] = forward.pmv[1][1] = 0;
    predict_frame(forward.planes, current_planes, 0, 0, put_half());
  }
  reset_dc_predictors();
  // The macroblock_type tables give neither of these; they are refused all the same.
  if (picture_coding_type == PICTURE_TYPE_I) return false;
  if (picture_coding_type == PICTURE_TYPE_P && (type & MB_BACKWARD)) return false;
  return true;
}

// Expects a skip_count of at least 1 and an address inside the picture, since it predicts before
// testing either. With 3 macroblocks to skip but 1 left in the picture, one is predicted and the
// loop stops, before the address indexes past the last macroblock.
bool Mpeg1SliceDecoder::skip_macroblocks() {
  reset_dc_predictors();
  const int32_t type = picture_coding_type;
  if (type != PICTURE_TYPE_P && type != PICTURE_TYPE_B) return false;
  const uint32_t directions = macroblock_type;
  for (;;) {
    if (type == PICTURE_TYPE_P) {
      forward.pmv[0][0] = forward.pmv[0][1] = 0;
      forward.pmv[1][0] = forward.pmv[1][1] = 0;
      predict_frame(forward.planes, current_planes, 0, 0, put_half());
    } else {
      // The previous macroblock's directions and vectors; after an intra macroblock nothing.
      if (directions & MB_FORWARD) predict_skipped_b_mpeg1(forward, put_half());
      if (directions & MB_BACKWARD)
        predict_skipped_b_mpeg1(backward, (directions & MB_FORWARD) ? average_half() : put_half());
    }
    ++macroblock_address;
    ++macroblock_count;
    if (macroblock_address >= macroblocks_in_picture) return true;
    if (--skip_count == 0) return true;
  }
}

void Mpeg1SliceDecoder::predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x, int32_t y,
                                      const McRoutine *half) {
  predict_macroblock(reference, destination, x, y, half);
}

void Mpeg1SliceDecoder::predict_macroblock(uint8_t *const *reference, uint8_t *const *destination, int32_t x, int32_t y,
                                           const McRoutine *half) {
  const VectorBounds &bounds = vector_bounds_[macroblock_address];
  x = clamp(x, bounds.min_x, bounds.max_x);
  y = clamp(y, bounds.min_y, bounds.max_y);
  const int32_t *offsets = macroblock_offsets();
  const int32_t luma = offsets[0];
  const int32_t y_pitch = pitch_[0];
  // Bit 0 of the routine index is a half-sample step to the right, bit 1 one downward. The shift
  // rounds down, which matches the & 1: y = -3 is line -2 plus a half.
  half[((y & 1) << 1) | (x & 1)](16, destination[0] + luma, reference[0] + luma + (y >> 1) * y_pitch + (x >> 1),
                                 y_pitch);
  // Division truncates toward zero, as MPEG chroma vectors require, where a shift would round
  // down: x = -3 gives cx = -1, not -2, hence column -1 plus a half.
  const int32_t cx = x / 2;
  const int32_t cy = y / 2;
  const int32_t chroma = offsets[4];
  const int32_t c_pitch = pitch_[1];
  const int32_t source = chroma + (cy >> 1) * c_pitch + (cx >> 1);
  const McRoutine routine = half[4 + ((cy & 1) << 1) + (cx & 1)];
  routine(8, destination[1] + chroma, reference[1] + source, c_pitch);
  routine(8, destination[2] + chroma, reference[2] + source, c_pitch);
}

// ---------------------------------------------------------------------------------------------
// Half width

Mpeg1HalfWidthSliceDecoder::Mpeg1HalfWidthSliceDecoder(VideoDecoder *decoder)
    : Mpeg1SliceDecoder(decoder),
      put_block_4x8_pair(put_block_4x8_pair_mmx),
      put_block_4x8(put_block_4x8_mmx),
      add_block_4x8_pair(add_block_4x8_pair_mmx),
      add_block_4x8(add_block_4x8_mmx) {
  install_half_width_forms(decoder ? decoder->cpu_features : 0);
}

bool Mpeg1HalfWidthSliceDecoder::decode_intra_macroblock() { return decode_intra_blocks<true>(); }

void Mpeg1HalfWidthSliceDecoder::predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x,
                                               int32_t y, const McRoutine *half) {
  // Predictors keep full-width units because the halving happens only here, before the vector is
  // limited to the bounds of the half-width layout.
  predict_macroblock(reference, destination, x >> 1, y, half);
}

}  // namespace zelnar

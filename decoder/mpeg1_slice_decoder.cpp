#include "decoder/mpeg1_slice_decoder.h"

#include "decoder/picture.h"
#include "decoder/slice_vlc.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

// The rule that keeps a reconstructed coefficient odd: an even magnitude other than 0 moves one
// step toward zero.
inline int32_t made_odd(int32_t magnitude) { return magnitude ? ((magnitude - 1) | 1) : 0; }

// The signed coefficient of an odd magnitude, saturated to -2048..2047.
inline int16_t saturated(int32_t magnitude, uint32_t negative) {
  if (negative) return static_cast<int16_t>(magnitude > 2048 ? -2048 : -magnitude);
  return static_cast<int16_t>(magnitude > 2047 ? 2047 : magnitude);
}

// The coefficient loop of one block after its first coefficient: codes of the MPEG-1 coefficient
// table (escapes with 8- or 16-bit levels) until end_of_block, each dequantised with the weight of
// its raster position. Intra: (|level| x W x quantiser_scale) >> 4; non-intra:
// ((2 |level| + 1) x W x quantiser_scale) >> 5; both made odd and saturated. `index` is the scan
// index of the coefficient before the first one read here (-1 when there is none). False on a code
// that is not in the table or an index past 63.
template <bool kIntra>
inline bool decode_coefficients(SliceBits &b, int16_t *block, int32_t index, const uint8_t *scan,
                                const uint16_t *weights, int32_t quantiser_scale) {
  for (;;) {
    b.refill();
    const uint32_t window = b.bit_buffer;
    const DctCode *code = dct_code_of<DCT_TABLE_ZERO>(window);
    if (code == nullptr) return false;
    int32_t run_plus_one = code->run_plus_one;
    int32_t level;
    uint32_t negative;
    if (run_plus_one < DCT_RUN_END_OF_BLOCK) {
      const int32_t length = code->length;
      level = code->level;
      if (length < 12) {
        // The code and its sign lie within the 16 bits of one refill.
        negative = (window << length) >> 31;
        b.consume(length + 1);
      } else {
        b.consume(length);
        b.refill();
        negative = b.take_bit();
      }
    } else if (run_plus_one == DCT_RUN_END_OF_BLOCK) {
      b.consume(2);
      return true;
    } else {
      // Escape: 6 bits of code, 6 of run, then a level of 8 bits, or 0x00 / 0x80 and 8 more.
      b.consume(6);
      run_plus_one = static_cast<int32_t>(b.take(6)) + 1;
      b.refill();
      int32_t value = b.peek_signed(8);
      b.consume(8);
      if ((value & 0x7F) == 0) {
        const int32_t low = static_cast<int32_t>(b.take(8));
        value = value == 0 ? low : low - 256;
      }
      negative = value < 0 ? 1u : 0u;
      level = negative ? -value : value;
    }
    index += run_plus_one;
    if (index >= 64) return false;
    const int32_t position = scan[index];
    const int32_t weight = weights[position];
    const int32_t magnitude = kIntra ? (level * weight * quantiser_scale) >> 4
                                     : ((2 * level + 1) * weight * quantiser_scale) >> 5;
    block[position] = saturated(made_odd(magnitude), negative);
  }
}

inline int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The planes of a reference picture, or those of the picture being decoded when the reference or
// any of its planes is missing.
void take_reference_planes(MotionState &direction, const Picture *reference, uint8_t *const *current) {
  if (reference && reference->y && reference->cb && reference->cr) {
    direction.planes[0] = reference->y;
    direction.planes[1] = reference->cb;
    direction.planes[2] = reference->cr;
  } else {
    for (int i = 0; i < 3; ++i) direction.planes[i] = current[i];
  }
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
  quantiser_scale = 2 * quantiser_scale_code;
}

bool Mpeg1SliceDecoder::decode_mpeg1_intra_block(CoefficientBlock *block, int32_t cc) {
  SliceBits b = bits;
  const int32_t size = cc == 0 ? read_dc_size_luminance(b) : read_dc_size_chrominance(b);
  const int32_t differential = read_dc_differential(b, size);
  // Neither the predictor nor the DC coefficient is limited: both wrap like the 16-bit store.
  const uint32_t predictor = static_cast<uint32_t>(dc_predictor[cc]) + static_cast<uint32_t>(differential);
  dc_predictor[cc] = static_cast<int32_t>(predictor);
  block->value[0] = static_cast<int16_t>(predictor * 8u);
  const bool ok = decode_coefficients<true>(b, block->value, 0, scan, intra_matrix, quantiser_scale);
  bits = b;
  return ok;
}

bool Mpeg1SliceDecoder::decode_mpeg1_non_intra_block(CoefficientBlock *block) {
  SliceBits b = bits;
  b.refill();
  int32_t index = -1;
  if (b.bit_buffer >= 0x80000000u) {
    // The first coefficient's own code 1s: run 0, level 1.
    const uint32_t negative = (b.bit_buffer >> 30) & 1u;
    b.consume(2);
    const int32_t magnitude = made_odd((3 * non_intra_matrix[0] * quantiser_scale) >> 5);
    block->value[0] = static_cast<int16_t>(negative ? -magnitude : magnitude);
    index = 0;
  }
  const bool ok = decode_coefficients<false>(b, block->value, index, scan, non_intra_matrix, quantiser_scale);
  bits = b;
  return ok;
}

bool Mpeg1SliceDecoder::decode_intra_macroblock() {
  forward.pmv[0][0] = forward.pmv[0][1] = 0;
  backward.pmv[0][0] = backward.pmv[0][1] = 0;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *block = coefficient_block;
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t plane = k < 4 ? 0 : k - 3;
    clear_block(block);
    if (!decode_mpeg1_intra_block(block, plane)) return false;
    idct_8x8(block);
    put_block_8x8(block, current_planes[plane] + offsets[k], pitch_[plane]);
  }
  return true;
}

bool Mpeg1SliceDecoder::decode_coded_blocks() {
  const int32_t pattern = read_coded_block_pattern(bits);
  if (pattern < 0) return false;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *block = coefficient_block;
  for (int32_t k = 0; k < 6; ++k) {
    if (!(pattern & (32 >> k))) continue;
    const int32_t plane = k < 4 ? 0 : k - 3;
    clear_block(block);
    if (!decode_mpeg1_non_intra_block(block)) return false;
    idct_8x8(block);
    add_block_8x8(block, current_planes[plane] + offsets[k], pitch_[plane]);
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

void Mpeg1SliceDecoder::predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x,
                                      int32_t y, const McRoutine *half) {
  predict_macroblock(reference, destination, x, y, half);
}

void Mpeg1SliceDecoder::predict_macroblock(uint8_t *const *reference, uint8_t *const *destination, int32_t x,
                                           int32_t y, const McRoutine *half) {
  const VectorBounds &bounds = vector_bounds_[macroblock_address];
  x = clamp(x, bounds.min_x, bounds.max_x);
  y = clamp(y, bounds.min_y, bounds.max_y);
  const int32_t *offsets = macroblock_offsets();
  const int32_t luma = offsets[0];
  const int32_t y_pitch = pitch_[0];
  half[((y & 1) << 1) | (x & 1)](16, destination[0] + luma, reference[0] + luma + (y >> 1) * y_pitch + (x >> 1),
                                 y_pitch);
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
  class_flags_ |= SLICE_DECODER_HALF_WIDTH;
  idct_8x8 = idct_halfwidth_mmx;
  mc = MC_ROUTINE_SETS[MC_SET_HALFWIDTH];
}

bool Mpeg1HalfWidthSliceDecoder::decode_intra_macroblock() {
  forward.pmv[0][0] = forward.pmv[0][1] = 0;
  backward.pmv[0][0] = backward.pmv[0][1] = 0;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *a = coefficient_block;
  CoefficientBlock *b = coefficient_block + 1;
  // Blocks 0 and 1, then 2 and 3: each pair side by side makes one 8-wide half-width area.
  for (int32_t k = 0; k < 4; k += 2) {
    clear_block(a);
    if (!decode_mpeg1_intra_block(a, 0)) return false;
    idct_8x8(a);
    clear_block(b);
    if (!decode_mpeg1_intra_block(b, 0)) return false;
    idct_8x8(b);
    put_block_4x8_pair(a, current_planes[0] + offsets[k], pitch_[0]);
  }
  for (int32_t k = 4; k < 6; ++k) {
    const int32_t plane = k - 3;
    clear_block(a);
    if (!decode_mpeg1_intra_block(a, plane)) return false;
    idct_8x8(a);
    put_block_4x8(a, current_planes[plane] + offsets[k], pitch_[plane]);
  }
  return true;
}

bool Mpeg1HalfWidthSliceDecoder::decode_coded_blocks() {
  const int32_t pattern = read_coded_block_pattern(bits);
  if (pattern < 0) return false;
  const int32_t *offsets = macroblock_offsets();
  CoefficientBlock *block = coefficient_block;
  for (int32_t k = 0; k < 6; ++k) {
    if (!(pattern & (32 >> k))) continue;
    const int32_t plane = k < 4 ? 0 : k - 3;
    clear_block(block);
    if (!decode_mpeg1_non_intra_block(block)) return false;
    idct_8x8(block);
    add_block_4x8(block, current_planes[plane] + offsets[k], pitch_[plane]);
  }
  return true;
}

void Mpeg1HalfWidthSliceDecoder::predict_frame(uint8_t *const *reference, uint8_t *const *destination, int32_t x,
                                               int32_t y, const McRoutine *half) {
  predict_macroblock(reference, destination, x >> 1, y, half);
}

}  // namespace zelnar

/*
 * Decodes the macroblocks of MPEG-2 pictures, frame or field, in 4:2:0, 4:2:2 and 4:4:4.
 * begin_picture settles which planes stand for each reference field, and the strides, offsets and
 * weight tables that later calls index. Per macroblock, store_macroblock_qscale sets dct_type,
 * which the block loops need; decode_motion reads the vectors and writes the prediction, and
 * decode_coded_blocks adds the residual to it. Every prediction ends in predict_frame or
 * predict_field, and the half-width decoder overrides these two and the intra decoding. Vector and
 * DC predictors carry over from one macroblock to the next until something resets them.
 */
#include "decoder/mpeg2_slice_decoder.h"

#include <stddef.h>

#include "decoder/header_parser.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "platform/cpu_features.h"

namespace zelnar {

namespace {

inline int32_t clamp_to(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// The derived vector component of dual prime: m v // 2 with halves rounded away from zero.
inline int32_t dual_prime_scaled(int32_t m, int32_t v) { return (m * v + (v > 0 ? 1 : 0)) >> 1; }

}  // namespace

Mpeg2SliceDecoder::Mpeg2SliceDecoder(VideoDecoder *decoder) : ReconSliceDecoder(decoder, SLICE_DECODER_MPEG2) {}

bool Mpeg2SliceDecoder::begin_picture() {
  if (!ReconSliceDecoder::begin_picture()) return false;
  VideoDecoder *d = decoder;
  const PictureCodingExtension &e = d->coding;
  bottom_field = picture_structure == PICTURE_STRUCTURE_BOTTOM_FIELD ? 1 : 0;
  intra_dc_precision = e.intra_dc_precision;
  second_field = d->second_field_pending ? 1 : 0;
  chroma_format = d->sequence_extension.chroma_format;
  intra_vlc_format = e.intra_vlc_format;
  concealment_motion_vectors = e.concealment_motion_vectors;
  top_field_first = e.top_field_first;

  if (chroma_format == 2)
    block_bits = BLOCK_BITS_8;
  else if (chroma_format != 1)
    block_bits = BLOCK_BITS_12;

  intra_matrix[0] = d->intra_quantiser_matrix;
  intra_matrix[1] = intra_matrix[2] = d->chroma_intra_quantiser_matrix;
  non_intra_matrix[0] = d->non_intra_quantiser_matrix;
  non_intra_matrix[1] = non_intra_matrix[2] = d->chroma_non_intra_quantiser_matrix;
  // (A decoder that has seen no picture header has no scan yet.)
  if (!scan) scan = ZIGZAG_SCAN;
  for (int pair = 0; pair < 2; ++pair) {
    const uint16_t *const *matrix = pair == 0 ? intra_matrix : non_intra_matrix;
    // Entries 0-63 are for luma, 64-127 for both chroma planes, which share a matrix; the block
    // loops select with sw + 64 * (p != 0). They are built for a scale of 1, and scaled_weights
    // supplies the current one.
    ScanWeight weights[128];
    build_scan_weights(weights, scan, matrix[0], 1, coefficient_order);
    build_scan_weights(weights + 64, scan, matrix[1], 1, coefficient_order);
    scaled_weights_[pair].set_weights(weights);
  }

  forward.r_size = e.f_code[0][0];
  forward.r_size_vertical = e.f_code[0][1];
  backward.r_size = e.f_code[1][0];
  backward.r_size_vertical = e.f_code[1][1];

  // (A decoder that was never started has no decode control, and so no geometry.)
  const DecodeControl *control = decode_control;
  for (int p = 0; p < 3; ++p) pitch_[p] = control ? control->plane_layout.plane[p].pitch : 0;
  frame_offsets_ = control ? control->block_offset_table(false) : nullptr;
  field_offsets_ = control ? control->block_offset_table(true) : nullptr;
  bounds_ = control ? control->vector_bound_table() : nullptr;
  // Frame lines from the upper to the lower half of a field macroblock in 16x8 prediction: 4
  // chroma field lines are 8 frame lines in 4:2:0, and 8 field lines are 16 in the taller formats.
  chroma_half_lines_ = chroma_format == 1 ? 8 : 16;

  // Reference planes. F is the older reference, N the newest (for an I or P picture the picture
  // being decoded, whose first field is complete when its second field is decoded; for a B
  // picture the later reference). A missing reference is replaced by the current picture's own
  // planes.
  uint8_t *own[3] = {current_planes[0], current_planes[1], current_planes[2]};
  const Picture *f_picture = d->forward;
  const Picture *n_picture = d->backward;
  const bool field = picture_structure != PICTURE_STRUCTURE_FRAME;
  const Picture *a_picture = nullptr;  // the forward reference of the bottom field
  // In field pictures planes refers to the top field of the reference and bottom_planes to the
  // bottom one, and they may belong to different frames. For a P picture that is the second,
  // bottom field, the top reference is the field just decoded in this frame, while the bottom one
  // is still in the older picture.
  if (field) {
    a_picture = f_picture;
    if (second_field && picture_coding_type != PICTURE_TYPE_B) {
      // The second field of a frame predicts from the first field of the same frame.
      if (bottom_field)
        f_picture = n_picture;
      else
        a_picture = n_picture;
    }
  } else {
    a_picture = f_picture;
  }
  const Picture *b_picture = n_picture;
  // Copies the planes of a picture, moved down one line for the bottom field, as the fields
  // alternate line by line. The fallback planes are used without that step.
  auto planes_of = [&](const Picture *p, uint8_t **out, bool bottom) {
    if (p) {
      out[0] = p->y;
      out[1] = p->cb;
      out[2] = p->cr;
      if (bottom)
        for (int i = 0; i < 3; ++i) out[i] += pitch_[i];
    } else {
      for (int i = 0; i < 3; ++i) out[i] = own[i];
    }
  };
  planes_of(f_picture, forward.planes, false);
  planes_of(a_picture, forward.bottom_planes, a_picture != nullptr);
  planes_of(b_picture, backward.planes, false);
  planes_of(b_picture, backward.bottom_planes, b_picture != nullptr);
  if (bottom_field && current_planes[0]) {
    for (int i = 0; i < 3; ++i) current_planes[i] += pitch_[i];
  }

  // Block strides: the pitch, doubled in field pictures; field DCT doubles again (chroma of
  // 4:2:0 has no field DCT of its own and keeps the frame stride).
  const int32_t s = field ? 1 : 0;
  for (int p = 0; p < 3; ++p) {
    frame_dct_stride[p] = pitch_[p] << s;
    field_dct_stride[p] = (p == 0 || chroma_format != 1) ? pitch_[p] << (s + 1) : pitch_[p] << s;
  }
  dct_type = 0;
  return true;
}

// The chroma reset value is mid-range at the current precision: 1 << 7 = 128 at intra_dc_precision
// 0, 512 at 2. intra_block shifts by 3 - intra_dc_precision, so both give the same DC of 1024.
void Mpeg2SliceDecoder::reset_dc_predictors() {
  dc_predictor[0] = luma_dc_reset << intra_dc_precision;
  dc_predictor[1] = dc_predictor[2] = 1 << (7 + intra_dc_precision);
}

bool Mpeg2SliceDecoder::reset_predictors() {
  reset_dc_predictors();
  forward.pmv[0][0] = forward.pmv[0][1] = forward.pmv[1][0] = forward.pmv[1][1] = 0;
  backward.pmv[0][0] = backward.pmv[0][1] = backward.pmv[1][0] = backward.pmv[1][1] = 0;
  return true;
}

void Mpeg2SliceDecoder::read_quantiser_scale() {
  quantiser_scale_code = static_cast<int32_t>(bits.take(5));
  quantiser_scale = q_scale_type == 1 ? NON_LINEAR_QUANTISER_SCALE[quantiser_scale_code] : 2 * quantiser_scale_code;
}

void Mpeg2SliceDecoder::store_macroblock_qscale() {
  // Set here and read by the block loops to choose the stride, so this call has to come before
  // them; otherwise they would use the DCT type of an earlier macroblock.
  dct_type = (macroblock_type & MB_FIELD_DCT) ? 1 : 0;
  if (current_picture && current_picture->quantiser)
    current_picture->quantiser[macroblock_address] = static_cast<uint8_t>(quantiser_scale);
}

// ---------------------------------------------------------------------------------------------
// Blocks

bool Mpeg2SliceDecoder::intra_block(CoefficientBlock *block, const ScanWeight *sw, int32_t cc) {
  // The whole block on a local copy of the bit state, written back once.
  SliceBits b = bits;
  // Luma and chroma have separate DC size codes. At intra_dc_precision 0 a predictor of 128 and a
  // differential of -3 make 125 and a DC of 125 << 3 = 1000.
  const int32_t size = cc == 0 ? read_dc_size_luminance(b) : read_dc_size_chrominance(b);
  const int32_t diff = read_dc_differential(b, size);
  dc_predictor[cc] += diff;
  // Damaged data can drive the predictor below 0: the shift is done unsigned.
  const int32_t dc = static_cast<int16_t>(static_cast<uint32_t>(dc_predictor[cc]) << (3 - intra_dc_precision));
  int16_t *blk = block->value;
  blk[0] = static_cast<int16_t>(dc);
  // The DC is also passed as the starting sum, since MPEG-2 mismatch control counts it along with
  // the other coefficients.
  const bool ok = intra_vlc_format ? decode_block_coefficients<DCT_TABLE_ONE, BLOCK_MPEG2_INTRA>(b, blk, sw, 0, dc)
                                   : decode_block_coefficients<DCT_TABLE_ZERO, BLOCK_MPEG2_INTRA>(b, blk, sw, 0, dc);
  bits = b;
  return ok;
}

// As in MPEG-1, a 1 bit at the start of a block can only be run 0, level 1, a code that later
// positions do not have. Unlike MPEG-1 the value is not made odd; mismatch control works on the
// sum of the whole block instead.
__attribute__((always_inline)) inline bool Mpeg2SliceDecoder::non_intra_block(CoefficientBlock *block,
                                                                              const ScanWeight *sw) {
  // The whole block on a local copy of the bit state, written back once.
  SliceBits b = bits;
  int16_t *blk = block->value;
  int32_t index = -1;
  int32_t sum = 0;
  b.refill();
  if (b.bit_buffer >= 0x80000000u) {
    // The first coefficient's own code 1s: run 0, level 1.
    const int32_t negative = static_cast<int32_t>(b.bit_buffer << 1) >> 31;
    b.consume(2);
    // The 3 is 2 x level + 1. A matrix entry of 16 at scale 16 is a weight of 256, and 768 >> 5
    // gives 24.
    int32_t magnitude = (sw[0].weight * 3) >> 5;
    // For a negative value, negative is -1, so the limit becomes 2048 and the sign step below
    // turns it into -2048, the lower end of the range.
    if (magnitude > 2047) magnitude = 2047 - negative;  // 2048 for negative values
    const int32_t value = (magnitude ^ negative) - negative;
    blk[sw[0].pos] = static_cast<int16_t>(value);
    sum = value;
    index = 0;
  }
  // index is 0 when position 0 is taken and -1 when the first coefficient is still to come; sum
  // carries the first value into mismatch control.
  const bool ok = decode_block_coefficients<DCT_TABLE_ZERO, BLOCK_MPEG2_NON_INTRA>(b, blk, sw, index, sum);
  bits = b;
  return ok;
}

bool Mpeg2SliceDecoder::decode_mpeg2_intra_block(CoefficientBlock *block, const uint16_t *W, int32_t cc) {
  ScanWeight sw[64];
  build_scan_weights(sw, scan, W, quantiser_scale);
  return intra_block(block, sw, cc);
}

bool Mpeg2SliceDecoder::decode_mpeg2_non_intra_block(CoefficientBlock *block, const uint16_t *W) {
  ScanWeight sw[64];
  build_scan_weights(sw, scan, W, quantiser_scale);
  return non_intra_block(block, sw);
}

// Reads a vector that comes with an intra macroblock. Nothing is predicted from it here; it goes
// into both rows of the forward predictors, where the next coded vector takes it as its base. The
// codes come straight off the shared bit state, horizontal before vertical.
void Mpeg2SliceDecoder::read_concealment_vector_frame() {
  MotionState &m = forward;
  const int32_t x = wrap_motion_vector(m.pmv[0][0] + decode_motion_code(m.r_size), m.r_size < 0 ? 0 : m.r_size);
  m.pmv[0][0] = m.pmv[1][0] = x;
  const int32_t y = wrap_motion_vector(m.pmv[0][1] + decode_motion_code(m.r_size_vertical),
                                       m.r_size_vertical < 0 ? 0 : m.r_size_vertical);
  m.pmv[0][1] = m.pmv[1][1] = y;
  bits.refill();
  bits.consume(1);  // marker_bit
}

void Mpeg2SliceDecoder::read_concealment_vector_field() {
  bits.refill();
  // Only skipped, since the vector is kept as a predictor and no field is fetched.
  bits.consume(1);  // motion_vertical_field_select
  read_concealment_vector_frame();
}

template <bool HALF_WIDTH>
bool Mpeg2SliceDecoder::decode_intra_blocks() {
  // A concealment vector lies in the stream before the blocks and has to be read even though it is
  // not used for this macroblock. Without one, the vector predictors of both directions return to
  // 0.
  if (concealment_motion_vectors) {
    if (picture_structure == PICTURE_STRUCTURE_FRAME)
      read_concealment_vector_frame();
    else
      read_concealment_vector_field();
  } else {
    forward.pmv[0][0] = forward.pmv[0][1] = forward.pmv[1][0] = forward.pmv[1][1] = 0;
    backward.pmv[0][0] = backward.pmv[0][1] = backward.pmv[1][0] = backward.pmv[1][1] = 0;
  }
  const int32_t *offsets = macroblock_offsets();
  const int32_t *stride = dct_type ? field_dct_stride : frame_dct_stride;
  CoefficientBlock *blk = coefficient_block;
  const ScanWeight *const sw = scaled_weights(0);
  int k = 0;
  if (HALF_WIDTH) {
    const auto luma = [this, sw](CoefficientBlock *b) { return intra_block(b, sw, 0); };
    if (!put_half_width_luma_pairs(luma, current_planes[0], offsets, stride[0])) return false;
    k = 4;
  }
  for (; k < blocks_per_macroblock; ++k) {
    const int32_t p = k < 4 ? 0 : plane_of_block[k];
    if (!intra_block(blk, sw + 64 * (p != 0), p)) {
      clear_block(blk);
      return false;
    }
    idct_put(blk, current_planes[p] + offsets[k], stride[p]);
  }
  return true;
}

bool Mpeg2SliceDecoder::decode_coded_blocks() {
  int32_t cbp = read_coded_block_pattern(bits);
  if (cbp < 0) return false;
  // 4:2:2 and 4:4:4 append bits for their extra chroma blocks below the six common ones: a pattern
  // of 33 followed by the bits 10 becomes 33 x 4 + 2 = 134. The failure test above has to come
  // before this.
  if (chroma_format == 2) {
    bits.refill();
    cbp = (cbp << 2) | static_cast<int32_t>(bits.take(2));
  } else if (chroma_format != 1) {
    bits.refill();
    cbp = (cbp << 6) | static_cast<int32_t>(bits.take(6));
  }
  const int32_t *offsets = macroblock_offsets();
  const int32_t *stride = dct_type ? field_dct_stride : frame_dct_stride;
  CoefficientBlock *blk = coefficient_block;
  const ScanWeight *const sw = scaled_weights(1);
  for (CodedBlocks coded(cbp, blocks_per_macroblock); coded.any();) {
    const int32_t k = coded.next();
    const int32_t p = plane_of_block[k];
    if (!non_intra_block(blk, sw + 64 * (p != 0))) {
      clear_block(blk);
      return false;
    }
    idct_add(blk, current_planes[p] + offsets[k], stride[p]);
  }
  return true;
}

bool Mpeg2SliceDecoder::decode_intra_macroblock() { return decode_intra_blocks<false>(); }

// ---------------------------------------------------------------------------------------------
// Prediction

void Mpeg2SliceDecoder::predict_frame(uint8_t *const ref[3], uint8_t *const dst[3], int32_t x, int32_t y,
                                      const McRoutine *half) {
  const VectorBounds &b = bounds_[macroblock_address];
  // Only the horizontal component is limited here; callers pass y already limited, or 0. At half
  // width x arrives converted, so it is compared in the same units as the bounds.
  x = clamp_to(x, b.min_x, b.max_x);
  const int32_t *off = frame_offsets_ + macroblock_address * blocks_per_macroblock;
  const int32_t lo = off[0];
  const int32_t lp = pitch_[0];
  half[2 * (y & 1) + (x & 1)](16, dst[0] + lo, ref[0] + lo + (y >> 1) * lp + (x >> 1), lp);
  const int32_t co = off[4];
  if (chroma_format == 1) {
    // 4:2:0 halves both components, truncating toward zero: -3 becomes -1, where a shift would
    // give -2.
    const int32_t cx = x / 2, cy = y / 2, cp = pitch_[1];
    const McRoutine r = half[4 + 2 * (cy & 1) + (cx & 1)];
    const int32_t so = co + (cy >> 1) * cp + (cx >> 1);
    r(8, dst[1] + co, ref[1] + so, cp);
    r(8, dst[2] + co, ref[2] + so, cp);
  } else if (chroma_format == 2) {
    const int32_t cx = x / 2, cp = pitch_[1];
    const McRoutine r = half[4 + 2 * (y & 1) + (cx & 1)];
    const int32_t so = co + (y >> 1) * cp + (cx >> 1);
    r(16, dst[1] + co, ref[1] + so, cp);
    r(16, dst[2] + co, ref[2] + so, cp);
  } else {
    const McRoutine r = half[2 * (y & 1) + (x & 1)];
    const int32_t so = co + (y >> 1) * lp + (x >> 1);
    r(16, dst[1] + co, ref[1] + so, lp);
    r(16, dst[2] + co, ref[2] + so, lp);
  }
}

void Mpeg2SliceDecoder::predict_field(uint8_t *const ref[3], int32_t ref_mask, uint8_t *const dst[3], int32_t dst_mask,
                                      int32_t rows, int32_t x, int32_t y, const McRoutine *half) {
  // Predicts `rows` lines of one field. A mask of -1 adds one pitch and so selects the bottom
  // field, 0 selects the top; the doubled stride then stays in that field, and y counts its lines
  // in halves. Field pictures pass 0 for both masks, because the choice of field is already made
  // in the plane pointers.
  const VectorBounds &b = bounds_[macroblock_address];
  x = clamp_to(x, b.min_x, b.max_x);
  const int32_t *off = frame_offsets_ + macroblock_address * blocks_per_macroblock;
  const int32_t lo = off[0];
  const int32_t lp = pitch_[0];
  const int32_t L = 2 * lp;
  half[2 * (y & 1) + (x & 1)](rows, dst[0] + lo + (lp & dst_mask),
                              ref[0] + lo + (lp & ref_mask) + (y >> 1) * L + (x >> 1), L);
  const int32_t co = off[4];
  if (chroma_format == 1 || chroma_format == 2) {
    const int32_t cp = pitch_[1], Lc = 2 * cp, cx = x / 2;
    const int32_t cy = chroma_format == 1 ? y / 2 : y;
    const int32_t chroma_rows = chroma_format == 1 ? rows >> 1 : rows;
    const McRoutine r = half[4 + 2 * (cy & 1) + (cx & 1)];
    const int32_t so = co + (cp & ref_mask) + (cy >> 1) * Lc + (cx >> 1);
    const int32_t d = co + (cp & dst_mask);
    r(chroma_rows, dst[1] + d, ref[1] + so, Lc);
    r(chroma_rows, dst[2] + d, ref[2] + so, Lc);
  } else {
    const McRoutine r = half[2 * (y & 1) + (x & 1)];
    const int32_t so = co + (lp & ref_mask) + (y >> 1) * L + (x >> 1);
    const int32_t d = co + (lp & dst_mask);
    r(rows, dst[1] + d, ref[1] + so, L);
    r(rows, dst[2] + d, ref[2] + so, L);
  }
}

// Reads the vectors of each direction present, updates the predictors and predicts at once.
// motion_type 0 means no vector; in a frame picture 2 is frame prediction and 1 field prediction,
// in a field picture 1 is field prediction and 2 is 16x8, and the remaining value is dual prime.
// Predictors receive the vector as decoded, and only the copy used for fetching is limited, so
// that later vectors are still decoded from the right base.
bool Mpeg2SliceDecoder::decode_motion() {
  // The vectors are read on a local copy of the bit state, written back after the last.
  SliceBits b = bits;
  // decode_motion_code on the local state.
  const auto motion_code = [ this, &b ](int32_t r_size) __attribute__((always_inline)) {
    if (r_size < 0) {
      vector_error = true;
      r_size = 0;
    }
    return read_motion_code(b, r_size);
  };
  const VectorBounds &bounds = bounds_[macroblock_address];
  const int32_t min_y = bounds.min_y, max_y = bounds.max_y;
  // The bounds count half lines of the frame; a field has half as many lines, so a limit of 64
  // becomes 32.
  const int32_t field_min_y = min_y >> 1, field_max_y = max_y >> 1;
  const bool frame = picture_structure == PICTURE_STRUCTURE_FRAME;
  const McRoutine *const put = mc.routine;
  const McRoutine *const avg = mc.routine + 8;

  if (motion_type == 0) {
    forward.pmv[0][0] = forward.pmv[0][1] = forward.pmv[1][0] = forward.pmv[1][1] = 0;
    if (frame)
      predict_frame(forward.planes, current_planes, 0, 0, put);
    else
      predict_field(same_parity(forward), 0, current_planes, 0, 16, 0, 0, put);
  } else {
    // The first direction overwrites the destination; half then changes to avg, so a second
    // direction is averaged into the first.
    const McRoutine *half = put;
    for (int direction = 0; direction < 2; ++direction) {
      // Backward vectors are read in B pictures only; in a P picture the flag is passed over here
      // and fails the macroblock at the end.
      if (direction == 0 ? !(macroblock_type & MB_FORWARD)
                         : (picture_coding_type != PICTURE_TYPE_B || !(macroblock_type & MB_BACKWARD)))
        continue;
      MotionState &m = direction == 0 ? forward : backward;
      const int32_t rh = m.r_size < 0 ? 0 : m.r_size;
      const int32_t rv = m.r_size_vertical < 0 ? 0 : m.r_size_vertical;
      if (frame) {
        if (motion_type == 2) {
          const int32_t dx = motion_code(m.r_size);
          const int32_t dy = motion_code(m.r_size_vertical);
          const int32_t x = wrap_motion_vector(m.pmv[0][0] + dx, rh);
          int32_t y = wrap_motion_vector(m.pmv[0][1] + dy, rv);
          m.pmv[0][0] = m.pmv[1][0] = x;
          m.pmv[0][1] = m.pmv[1][1] = y;
          y = clamp_to(y, min_y, max_y);
          predict_frame(m.planes, current_planes, x, y, half);
        } else if (motion_type == 1) {
          for (int k = 0; k < 2; ++k) {
            b.refill();
            const int32_t s = static_cast<int32_t>(b.take_bit());
            const int32_t dx = motion_code(m.r_size);
            const int32_t dy = motion_code(m.r_size_vertical);
            const int32_t x = wrap_motion_vector(m.pmv[k][0] + dx, rh);
            // Frame pictures keep vertical predictors in frame units, so the predictor is halved
            // before the difference is added and the result doubled for storing: with a predictor
            // of 10 and a difference of 3, y is 5 + 3 = 8 and 16 is stored.
            int32_t y = wrap_motion_vector((m.pmv[k][1] >> 1) + dy, rv);
            m.pmv[k][0] = x;
            m.pmv[k][1] = 2 * y;
            y = clamp_to(y, field_min_y, field_max_y);
            // k is the field written, s the field read; negated they are the masks of
            // predict_field.
            predict_field(m.planes, -s, current_planes, -k, 8, x, y, half);
          }
        } else {
          // Dual prime.
          const int32_t dx = motion_code(m.r_size);
          const int32_t x = wrap_motion_vector(m.pmv[0][0] + dx, rh);
          // Each small dual prime difference follows the motion code of its own component, so
          // these reads cannot be regrouped.
          const int32_t dmv_x = read_dmvector(b);
          const int32_t dy = motion_code(m.r_size_vertical);
          int32_t y = wrap_motion_vector((m.pmv[0][1] >> 1) + dy, rv);
          const int32_t dmv_y = read_dmvector(b);
          m.pmv[0][0] = m.pmv[1][0] = x;
          m.pmv[0][1] = m.pmv[1][1] = 2 * y;
          y = clamp_to(y, field_min_y, field_max_y);
          // The opposite-parity vector is scaled by field distance, 1 or 3 halves. With the top
          // field first, the top field lies one field from the reference bottom field and the
          // bottom field three from the reference top field; x = 5 gives 3 and 8.
          const int32_t m_top = top_field_first ? 1 : 3;
          const int32_t m_bottom = top_field_first ? 3 : 1;
          // Each field is first written from the same parity, then averaged with the other. The -
          // 1 and + 1 correct for the vertical offset between the lines of the two fields.
          predict_field(m.planes, 0, current_planes, 0, 8, x, y, put);
          predict_field(m.planes, -1, current_planes, 0, 8, dual_prime_scaled(m_top, x) + dmv_x,
                        clamp_to(dual_prime_scaled(m_top, y) + dmv_y - 1, field_min_y, field_max_y), avg);
          predict_field(m.planes, -1, current_planes, -1, 8, x, y, put);
          predict_field(m.planes, 0, current_planes, -1, 8, dual_prime_scaled(m_bottom, x) + dmv_x,
                        clamp_to(dual_prime_scaled(m_bottom, y) + dmv_y + 1, field_min_y, field_max_y), avg);
        }
      } else {
        if (motion_type == 1) {
          b.refill();
          const int32_t s = static_cast<int32_t>(b.take_bit());
          const int32_t dx = motion_code(m.r_size);
          const int32_t dy = motion_code(m.r_size_vertical);
          const int32_t x = wrap_motion_vector(m.pmv[0][0] + dx, rh);
          int32_t y = wrap_motion_vector(m.pmv[0][1] + dy, rv);
          m.pmv[0][0] = m.pmv[1][0] = x;
          m.pmv[0][1] = m.pmv[1][1] = y;
          y = clamp_to(y, field_min_y, field_max_y);
          predict_field(s ? m.bottom_planes : m.planes, 0, current_planes, 0, 16, x, y, half);
        } else if (motion_type == 2) {
          // 16x8: the upper and the lower 8 lines of the macroblock, each with its own vector.
          for (int j = 0; j < 2; ++j) {
            b.refill();
            const int32_t s = static_cast<int32_t>(b.take_bit());
            const int32_t dx = motion_code(m.r_size);
            const int32_t dy = motion_code(m.r_size_vertical);
            const int32_t x = wrap_motion_vector(m.pmv[j][0] + dx, rh);
            int32_t y = wrap_motion_vector(m.pmv[j][1] + dy, rv);
            m.pmv[j][0] = x;
            m.pmv[j][1] = y;
            uint8_t *const *field_planes = s ? m.bottom_planes : m.planes;
            uint8_t *ref[3] = {field_planes[0], field_planes[1], field_planes[2]};
            uint8_t *dst[3] = {current_planes[0], current_planes[1], current_planes[2]};
            // The vertical bounds are for a full 16-line area. Each 8-line half may reach 8 lines,
            // or 16 half lines, further on the side where the other half would lie: with
            // field_max_y 40, the upper half keeps y = 50 and cuts 60 to 56.
            if (j == 0) {
              // The upper half lies eight field lines above the macroblock's bottom.
              y = y > field_max_y ? (y < field_max_y + 16 ? y : field_max_y + 16) : (y < field_min_y ? field_min_y : y);
            } else {
              // The lower half lies eight field lines below the macroblock's top.
              y = y < field_min_y ? (y > field_min_y - 16 ? y : field_min_y - 16) : (y > field_max_y ? field_max_y : y);
              // Eight field lines are 16 lines of the frame, and the pitch is that of the frame.
              const int32_t step[3] = {16 * pitch_[0], chroma_half_lines_ * pitch_[1], chroma_half_lines_ * pitch_[2]};
              for (int i = 0; i < 3; ++i) {
                ref[i] += step[i];
                dst[i] += step[i];
              }
            }
            predict_field(ref, 0, dst, 0, 8, x, y, half);
          }
        } else {
          // Dual prime: the same parity, then the other parity averaged in.
          const int32_t dx = motion_code(m.r_size);
          const int32_t x = wrap_motion_vector(m.pmv[0][0] + dx, rh);
          const int32_t dmv_x = read_dmvector(b);
          const int32_t dy = motion_code(m.r_size_vertical);
          // No halving here: in a field picture predictors and vectors are both in field lines.
          int32_t y = wrap_motion_vector(m.pmv[0][1] + dy, rv);
          const int32_t dmv_y = read_dmvector(b);
          m.pmv[0][0] = m.pmv[1][0] = x;
          m.pmv[0][1] = m.pmv[1][1] = y;
          y = clamp_to(y, field_min_y, field_max_y);
          // The reference of other parity is taken as one field away, hence the factor 1 below,
          // and e compensates the vertical offset between the two fields: + 1 for a bottom field,
          // - 1 for a top field.
          const int32_t e = bottom_field ? 1 : -1;
          predict_field(same_parity(m), 0, current_planes, 0, 16, x, y, put);
          predict_field(other_parity(m), 0, current_planes, 0, 16, dual_prime_scaled(1, x) + dmv_x,
                        clamp_to(dual_prime_scaled(1, y) + dmv_y + e, field_min_y, field_max_y), avg);
        }
      }
      half = avg;
    }
  }

  bits = b;
  reset_dc_predictors();
  if (picture_coding_type == PICTURE_TYPE_I) return false;
  if (picture_coding_type == PICTURE_TYPE_P && (macroblock_type & MB_BACKWARD)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Skipped macroblocks

void Mpeg2SliceDecoder::predict_skipped_p_frame(const McRoutine *half) {
  forward.pmv[0][0] = forward.pmv[0][1] = forward.pmv[1][0] = forward.pmv[1][1] = 0;
  predict_frame(forward.planes, current_planes, 0, 0, half);
}

void Mpeg2SliceDecoder::predict_skipped_p_field(const McRoutine *half) {
  forward.pmv[0][0] = forward.pmv[0][1] = forward.pmv[1][0] = forward.pmv[1][1] = 0;
  predict_field(same_parity(forward), 0, current_planes, 0, 16, 0, 0, half);
}

void Mpeg2SliceDecoder::predict_skipped_b_frame(MotionState &m, const McRoutine *half) {
  const VectorBounds &b = bounds_[macroblock_address];
  const int32_t y = clamp_to(m.pmv[0][1], b.min_y, b.max_y);
  m.pmv[0][1] = y;
  predict_frame(m.planes, current_planes, m.pmv[0][0], y, half);
}

void Mpeg2SliceDecoder::predict_skipped_b_field(MotionState &m, const McRoutine *half) {
  const VectorBounds &b = bounds_[macroblock_address];
  // The bounds are halved because this vector counts field lines; predict_field itself limits only
  // x.
  const int32_t y = clamp_to(m.pmv[0][1], b.min_y >> 1, b.max_y >> 1);
  m.pmv[0][1] = y;
  predict_field(same_parity(m), 0, current_planes, 0, 16, m.pmv[0][0], y, half);
}

// Predicts at least one macroblock before it tests the count, so it is to be called with a
// skip_count of 1 or more. The run also ends at slice_end_address: with 2 macroblocks left and a
// count of 5, two are predicted and the rest dropped.
bool Mpeg2SliceDecoder::skip_macroblocks() {
  reset_dc_predictors();
  if (picture_coding_type != PICTURE_TYPE_P && picture_coding_type != PICTURE_TYPE_B) return false;
  const bool frame = picture_structure == PICTURE_STRUCTURE_FRAME;
  const McRoutine *const put = mc.routine;
  const McRoutine *const avg = mc.routine + 8;
  for (;;) {
    if (picture_coding_type == PICTURE_TYPE_P) {
      if (frame)
        predict_skipped_p_frame(put);
      else
        predict_skipped_p_field(put);
    } else {
      const McRoutine *half = put;
      // macroblock_type is still that of the macroblock before the run, whose directions are
      // repeated; with neither flag set nothing is written.
      if (macroblock_type & MB_FORWARD) {
        if (frame)
          predict_skipped_b_frame(forward, half);
        else
          predict_skipped_b_field(forward, half);
        half = avg;
      }
      if (macroblock_type & MB_BACKWARD) {
        if (frame)
          predict_skipped_b_frame(backward, half);
        else
          predict_skipped_b_field(backward, half);
      }
    }
    ++macroblock_address;
    ++macroblock_count;
    if (macroblock_address >= slice_end_address) return true;
    if (--skip_count <= 0) return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Half width

Mpeg2HalfWidthSliceDecoder::Mpeg2HalfWidthSliceDecoder(VideoDecoder *decoder)
    : Mpeg2SliceDecoder(decoder),
      put_block_4x8_pair(choose_routine(PUT_BLOCK4X8_PAIR_FORMS, decoder ? decoder->cpu_features : 0)),
      put_block_4x8(put_block_4x8_mmx),
      add_block_4x8_pair(add_block_4x8_pair_mmx),
      add_block_4x8(add_block_4x8_mmx) {
  install_half_width_forms(decoder ? decoder->cpu_features : 0);
}

bool Mpeg2HalfWidthSliceDecoder::decode_intra_macroblock() { return decode_intra_blocks<true>(); }

void Mpeg2HalfWidthSliceDecoder::predict_frame(uint8_t *const ref[3], uint8_t *const dst[3], int32_t x, int32_t y,
                                               const McRoutine *half) {
  // Only the vector handed on is converted; the predictors stay in full-width units, so that
  // vector decoding is the same at both widths.
  Mpeg2SliceDecoder::predict_frame(ref, dst, half_width_vector(x), y, half);
}

void Mpeg2HalfWidthSliceDecoder::predict_field(uint8_t *const ref[3], int32_t ref_mask, uint8_t *const dst[3],
                                               int32_t dst_mask, int32_t rows, int32_t x, int32_t y,
                                               const McRoutine *half) {
  Mpeg2SliceDecoder::predict_field(ref, ref_mask, dst, dst_mask, rows, half_width_vector(x), y, half);
}

}  // namespace zelnar

#include "decoder/slice_decoder.h"

#include "decoder/decode_control.h"
#include "decoder/slice_header.h"
#include "decoder/video_decoder.h"
#include "platform/cpu_features.h"

namespace zelnar {

namespace {

SliceDecoderFactory g_slice_decoder_factory = create_slice_decoder;

}  // namespace

SliceDecoderFactory slice_decoder_factory() { return g_slice_decoder_factory; }

void set_slice_decoder_factory(SliceDecoderFactory factory) {
  g_slice_decoder_factory = factory ? factory : create_slice_decoder;
}

const int32_t BLOCK_BITS_6[6] = {32, 16, 8, 4, 2, 1};
const int32_t BLOCK_BITS_8[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const int32_t BLOCK_BITS_12[12] = {2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1};

SliceDecoder::SliceDecoder(VideoDecoder *video_decoder, int32_t class_flags)
    : decoder(video_decoder),
      header_parser(video_decoder ? video_decoder->header_parser : nullptr),
      clear_block(choose_routine(CLEAR_BLOCK_FORMS, video_decoder ? video_decoder->cpu_features : 0)),
      class_flags_(class_flags) {
  critical_section_init(&lock);
}

SliceDecoder::~SliceDecoder() { critical_section_delete(&lock); }

bool SliceDecoder::begin_picture() {
  const VideoDecoder *d = decoder;
  picture_coding_type = d->picture.picture_coding_type;
  picture_structure = d->coding.picture_structure;
  frame_pred_frame_dct = d->coding.frame_pred_frame_dct;
  q_scale_type = d->coding.q_scale_type;
  mb_width = d->mb_width;
  macroblocks_in_picture = d->mb_count;
  blocks_per_macroblock = d->blocks_per_macroblock;
  plane_of_block = d->plane_of_block;
  total_blocks = macroblocks_in_picture * blocks_per_macroblock;
  block_bits = BLOCK_BITS_6;
  luma_dc_reset = d->dc_predictor_reset;
  scan = d->scan;
  macroblock_count = 0;
  return true;
}

bool SliceDecoder::decode_slice(BitReader *slice_reader, int32_t code, int32_t *macroblock_counter) {
  CriticalSectionLock hold(&lock);
  macroblock_count = 0;
  reader = slice_reader;

  SliceHeaderFields header = {decoder->mpeg2 != 0, static_cast<uint32_t>(decoder->sequence.vertical_size), q_scale_type,
                              0, 0};
  const int32_t extension = parse_slice_header(slice_reader, &header);
  quantiser_scale_code = header.quantiser_scale_code;
  quantiser_scale = header.quantiser_scale;
  bits.load(slice_reader);

  // The first increment: a start code or a code that is not an increment is an error here, and
  // the caller's reader stays right after the slice header.
  bits.refill();
  if (!read_macroblock_address_increment(bits, &skip_count)) return false;
  const int32_t row = slice_row(code, extension);
  macroblock_address = row * mb_width + skip_count;
  slice_end_address = macroblocks_in_picture;
  if ((class_flags_ & SLICE_DECODER_MPEG2) && (row + 1) * mb_width < slice_end_address)
    slice_end_address = (row + 1) * mb_width;
  const int32_t first_address = macroblock_address;

  bool result = true;
  // Whether the slice's data ended right after its last macroblock. Data left over means that the
  // slice's macroblocks were not what the stream coded: a damaged slice that ran on to the end of
  // its row or of the picture, or that took garbage for the codes that end a slice.
  bool ended_cleanly = true;
  // Whether the macroblocks read bits past the end of the data (checked before the reader is set
  // back to the start of the last macroblock).
  bool ran_past_end = false;
  if (macroblock_address >= slice_end_address) {
    // The slice lies outside the picture (or starts beyond its own row): nothing is decoded.
  } else if (!reset_predictors()) {
    result = false;
  } else {
    for (;;) {
      const uint8_t *const macroblock_start = bits.next_byte;
      bits.refill();
      motion_type = 0;
      vector_error = false;
      uint32_t type = read_macroblock_type(bits, picture_coding_type);
      if (type == 0) {
        bits.next_byte = macroblock_start;
        result = false;
        break;
      }
      // After the refill at least 16 bits are valid: macroblock_type (6 at most), motion_type (2),
      // dct_type (1) and quantiser_scale_code (5) all fit.
      if (type & (MB_FORWARD | MB_BACKWARD)) {
        motion_type = (picture_structure == 3 && frame_pred_frame_dct == 1) ? 2 : static_cast<int32_t>(bits.take(2));
      }
      if ((type & (MB_INTRA | MB_PATTERN)) && picture_structure == 3 && frame_pred_frame_dct == 0) {
        if (bits.take_bit()) type |= MB_FIELD_DCT;
      }
      macroblock_type = type;
      if (type & MB_QUANT) read_quantiser_scale();
      store_macroblock_qscale();
      bool ok;
      if (type & MB_INTRA) {
        ok = decode_intra_macroblock();
      } else {
        ok = decode_motion() && (!(type & MB_PATTERN) || decode_coded_blocks());
      }
      if (!ok || vector_error) {
        bits.next_byte = macroblock_start;
        result = false;
        break;
      }
      ++macroblock_address;
      ++macroblock_count;
      if (macroblock_address >= slice_end_address) {
        ended_cleanly = bits.at_end_of_slice_data();
        break;
      }
      bits.refill();
      if (!read_macroblock_address_increment(bits, &skip_count)) {
        // The end of the slice: the reader goes back to the start of the macroblock just decoded,
        // which lies before the start code that ends the slice.
        ended_cleanly = bits.at_end_of_slice_data();
        ran_past_end = bits.consumed_past_end();
        bits.next_byte = macroblock_start;
        break;
      }
      if (skip_count != 0) {
        if (!skip_macroblocks()) {
          result = false;
          break;
        }
        if (macroblock_address >= slice_end_address) {
          ended_cleanly = bits.at_end_of_slice_data();
          break;
        }
      }
    }
  }

  // A slice whose data ran out before it ended (its unit cut short, as by the end of the stream in
  // the middle of a slice) decoded its last codes out of the zero bytes that stand in for what is
  // missing: it fails like a slice with an invalid code, even when its macroblocks came out whole.
  if (result && (ran_past_end || bits.consumed_past_end())) result = false;
  bits.store(slice_reader);
  cover_macroblocks(first_address, macroblock_address, ended_cleanly);
  *macroblock_counter += macroblock_count;
  macroblock_count = 0;
  return result;
}

void SliceDecoder::cover_macroblocks(int32_t first, int32_t end, bool ended_cleanly) {
  if (decoder && decoder->decode_control) decoder->decode_control->coverage.cover(first, end, ended_cleanly);
}

void SliceDecoder::fill_remaining_macroblocks() {
  CriticalSectionLock hold(&lock);
  macroblock_type = MB_INTRA;
  while (macroblock_address < macroblocks_in_picture) {
    store_macroblock_qscale();
    fill_macroblock();
    ++macroblock_address;
    ++macroblock_count;
  }
}

}  // namespace zelnar

/*
 * Turns the bits that follow a sequence, GOP or picture start code into decoder fields, and notes
 * in header_change which differences call for new geometry. The sequence and picture parsers first
 * set defaults, then read their fixed fields, then run the shared loop over extensions and user
 * data, whose values may replace those defaults; moving the loop earlier would undo what the
 * extensions set. The parsers share the decoder's one bit reader, so a call continues where the
 * last one stopped. The geometry peek instead repeats the size-related reads on a copy and leaves
 * the decoder untouched.
 */
#include "decoder/header_parser.h"

#include "decoder/bit_reader.h"
#include "decoder/decode_status.h"
#include "decoder/user_data.h"
#include "decoder/video_decoder.h"

namespace zelnar {

// Entry k is the raster index (row * 8 + column) of the k-th value in the stream: entry 2 is 8, so
// the third value belongs to row 1, column 0.
const uint8_t ZIGZAG_SCAN[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Same indexing as the zigzag table, but it runs down the columns first: 0, 8, 16, 24 are the top
// four rows of column 0.
const uint8_t ALTERNATE_SCAN[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                    41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                    51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Stored in raster order, not stream order, so it is copied index by index without a scan table.
// It is not symmetric (row 0 holds 26 at column 4, column 0 holds 22 at row 4), so swapping rows
// and columns would change it.
const uint16_t DEFAULT_INTRA_QUANTISER_MATRIX[64] = {8,  16, 19, 22, 26, 27, 29, 34,  //
                                                     16, 16, 22, 24, 27, 29, 34, 37,  //
                                                     19, 22, 26, 27, 29, 34, 34, 38,  //
                                                     22, 22, 26, 27, 29, 34, 37, 40,  //
                                                     22, 26, 27, 29, 32, 35, 40, 48,  //
                                                     26, 27, 29, 32, 35, 40, 48, 58,  //
                                                     26, 27, 29, 34, 38, 46, 56, 69,  //
                                                     27, 29, 35, 38, 46, 56, 69, 83};

namespace {

// Reads a field of up to 32 bits in pieces the reader's refill rule serves.
uint32_t read_field(BitReader *r, int32_t bits) {
  // An 18-bit field is read as 16 bits and then 2. Widths above 32 also work for skipping: the
  // upper bits fall out of value and only the reader's advance matters.
  uint32_t value = 0;
  while (bits > 0) {
    const int32_t n = bits > 16 ? 16 : bits;
    value = (value << n) | bit_reader_read_bits(r, n);
    bits -= n;
  }
  return value;
}

// No sign extension takes place: a field narrower than 32 bits comes out as zero or positive.
int32_t read_signed(BitReader *r, int32_t bits) { return static_cast<int32_t>(read_field(r, bits)); }

// Bits read from the start of the reader's range so far.
int64_t bits_consumed(const BitReader *r) {
  // The bytes fetched so far, in bits, less the 16 - refill_shift bits that are fetched but not
  // yet consumed. This gives the exact bit position, which a byte position cannot.
  return static_cast<int64_t>(r->next_byte - r->start) * 8 - (16 - r->refill_shift);
}

// True when n more bits lie inside the range.
bool bits_fit(const BitReader *r, int64_t n) {
  return bits_consumed(r) + n <= static_cast<int64_t>(r->end - r->start) * 8;
}

}  // namespace

bool peek_sequence_geometry(const BitReader &reader, SequenceGeometry *geometry) {
  // The same reads as parse_sequence_header and its extension loop, on a copy of the reader.
  BitReader copy = reader;
  BitReader *r = &copy;
  // The reader still stands at the start code, so 12 bytes are its 4 plus the 8 that
  // parse_sequence_header asks for: 62 bits of fixed fields and the two matrix flags.
  if (r->end - bit_reader_position(r) < 12) return false;
  bit_reader_skip_start_code(r);
  SequenceGeometry g;
  g.horizontal_size = read_signed(r, 12);
  g.vertical_size = read_signed(r, 12);
  // aspect_ratio_information, frame_rate_code, bit_rate_value, marker_bit, vbv_buffer_size_value,
  // constrained_parameters_flag
  read_field(r, 38);
  // Each matrix has its own flag, and the second flag comes after the first matrix, so a loaded
  // matrix must be stepped over to find it.
  for (int matrix = 0; matrix < 2; ++matrix) {
    if (bit_reader_read_bit(r) && bits_fit(r, 512)) read_field(r, 512);
  }
  if (r->end - bit_reader_position(r) >= 4) {
    for (;;) {
      const int32_t code = bit_reader_next_start_code(r);
      if (code == EXTENSION_START_CODE) {
        bit_reader_skip_start_code(r);
        // The next search for a start code passes over the rest of an extension that is left here.
        if (bit_reader_read_bits(r, 4) != 1) continue;  // only the sequence extension matters here
        // Set before the length check, as in parse_sequence_extension: a truncated extension still
        // marks the stream as MPEG-2.
        g.mpeg2 = true;
        if (r->end - bit_reader_position(r) < 6) continue;
        read_field(r, 8);  // profile_and_level_indication
        g.progressive_sequence = read_signed(r, 1);
        g.chroma_format = read_signed(r, 2);
        const int32_t horizontal_extension = read_signed(r, 2);
        const int32_t vertical_extension = read_signed(r, 2);
        // The extension supplies bits 12 and 13 of the size. The mask drops upper bits from an
        // earlier extension, so a repeated one replaces them instead of adding to them.
        g.horizontal_size = horizontal_extension * 4096 + (g.horizontal_size & 4095);
        g.vertical_size = vertical_extension * 4096 + (g.vertical_size & 4095);
      } else if (code == USER_DATA_START_CODE) {
        bit_reader_skip_start_code(r);
      } else {
        break;
      }
    }
  }
  *geometry = g;
  return true;
}

// Counts to the end of the reader's range, not to the next start code.
int32_t HeaderParser::remaining_bytes() const {
  const BitReader *r = decoder_->bit_reader;
  return static_cast<int32_t>(r->end - bit_reader_position(r));
}

// Reads a 64-value matrix (zigzag order in the stream) into raster order, when it fits in the
// unit. The matrix needs 512 bits from the reader's exact bit position, which is 65 bytes from
// the byte position when it starts inside a byte.
void HeaderParser::read_matrix(uint16_t *matrix, uint16_t *also) {
  // Matrices arrive in zigzag order even when the pictures use the alternate scan, so d->scan must
  // not be used here. The caller has to check first that 512 bits are left.
  BitReader *r = decoder_->bit_reader;
  for (int k = 0; k < 64; ++k) {
    const uint16_t value = static_cast<uint16_t>(bit_reader_read_bits(r, 8));
    matrix[ZIGZAG_SCAN[k]] = value;
    if (also) also[ZIGZAG_SCAN[k]] = value;
  }
}

bool HeaderParser::parse_sequence_header() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  // These hold unless a sequence extension follows. They are set before the length check, so a
  // header that is too short changes them too, while the stored sizes stay.
  d->sequence_extension.progressive_sequence = 1;
  d->sequence_extension.frame_rate_extension_n = 0;
  d->sequence_extension.frame_rate_extension_d = 0;
  d->mpeg2 = 0;
  if (remaining_bytes() < 8) return false;

  // The stored sizes include the extension bits of the last sequence extension; the size change
  // is judged on the full sizes once this header's own extension has been read.
  const int32_t old_horizontal = d->sequence.horizontal_size;
  const int32_t old_vertical = d->sequence.vertical_size;
  d->sequence.horizontal_size = read_signed(r, 12);
  d->sequence.vertical_size = read_signed(r, 12);
  d->sequence.aspect_ratio_information = read_signed(r, 4);
  d->sequence.frame_rate_code = read_signed(r, 4);
  d->sequence.bit_rate_value = read_signed(r, 18);
  bit_reader_skip_bit(r);  // marker_bit
  d->sequence.vbv_buffer_size_value = read_signed(r, 10);
  d->sequence.constrained_parameters_flag = read_signed(r, 1);

  // The flag is consumed even when the matrix does not fit; the default matrix is then used and
  // the matrix bits stay unread.
  if (bit_reader_read_bit(r) && bits_fit(r, 512)) {
    read_matrix(d->intra_quantiser_matrix, nullptr);
  } else {
    for (int i = 0; i < 64; ++i) d->intra_quantiser_matrix[i] = DEFAULT_INTRA_QUANTISER_MATRIX[i];
  }
  if (bit_reader_read_bit(r) && bits_fit(r, 512)) {
    read_matrix(d->non_intra_quantiser_matrix, nullptr);
  } else {
    for (int i = 0; i < 64; ++i) d->non_intra_quantiser_matrix[i] = 16;
  }
  // Chroma starts out with the luma matrices. This must come before the extension loop, where a
  // quant matrix extension may load other ones.
  for (int i = 0; i < 64; ++i) {
    d->chroma_intra_quantiser_matrix[i] = d->intra_quantiser_matrix[i];
    d->chroma_non_intra_quantiser_matrix[i] = d->non_intra_quantiser_matrix[i];
  }

  // Whole pictures per second by frame_rate_code; 23.976, 29.97 and 59.94 are rounded up to 24, 30
  // and 60. Codes marked -1 leave picture_rate as it was.
  static const int32_t rates[16] = {-1, 24, 24, 25, 30, 30, 50, 60, 60, -1, -1, -1, -1, -1, -1, -1};
  const int32_t rate = rates[d->sequence.frame_rate_code & 15];
  if (rate > 0) d->picture_rate = rate;

  // User data is reported from inside the extension loop, so its store is chosen and emptied
  // first.
  d->collect_store = 0;
  user_data_reset(&d->user_data_stores[0]);
  parse_extensions_and_user_data();

  // For a width of 4880, a repeated header first stores 784 (4880 - 4096) and its extension
  // restores 4880, so no change is flagged.
  if (d->sequence.horizontal_size != old_horizontal || d->sequence.vertical_size != old_vertical) {
    d->header_change |= HEADER_CHANGED_SIZE;
  }
  return true;
}

bool HeaderParser::parse_sequence_extension() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  d->mpeg2 = 1;
  // With the 4-bit identifier already read, the extension is 48 bits long, which is 6 bytes.
  if (remaining_bytes() < 6) return false;
  SequenceExtension &e = d->sequence_extension;
  e.profile_and_level_indication = read_signed(r, 8);
  e.progressive_sequence = read_signed(r, 1);
  const int32_t chroma_format = read_signed(r, 2);
  // Only flagged here; the planes are laid out anew later, when the decode control handles the
  // sequence change.
  if (chroma_format != e.chroma_format) d->header_change |= HEADER_CHANGED_CHROMA_FORMAT;
  e.chroma_format = chroma_format;
  e.horizontal_size_extension = read_signed(r, 2);
  e.vertical_size_extension = read_signed(r, 2);
  e.bit_rate_extension = read_signed(r, 12);
  bit_reader_skip_bit(r);  // marker_bit
  e.vbv_buffer_size_extension = read_signed(r, 8);
  e.low_delay = read_signed(r, 1);
  e.frame_rate_extension_n = read_signed(r, 2);
  e.frame_rate_extension_d = read_signed(r, 5);
  d->sequence.horizontal_size = e.horizontal_size_extension * 4096 + (d->sequence.horizontal_size & 4095);
  d->sequence.vertical_size = e.vertical_size_extension * 4096 + (d->sequence.vertical_size & 4095);
  // Rounded to the nearest whole rate, halves up.
  const int32_t n = e.frame_rate_extension_n + 1;
  const int32_t den = e.frame_rate_extension_d + 1;
  // A base rate of 25 with n = 1 and den = 2 gives (25 * 1 * 2 + 2) / 4 = 13 for an exact 12.5.
  // With both extension fields 0 the rate is unchanged: (30 * 2 + 1) / 2 = 30.
  d->picture_rate = (d->picture_rate * n * 2 + den) / (2 * den);
  d->report_sequence_extension(bit_reader_position(r));
  return true;
}

bool HeaderParser::parse_sequence_display_extension() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  // The longest form, with the colour fields and the identifier, takes 61 bits and so 8 bytes.
  if (remaining_bytes() < 8) return false;
  SequenceDisplayExtension &e = d->display_extension;
  e.video_format = read_signed(r, 3);
  e.colour_description = read_signed(r, 1);
  if (e.colour_description) {
    e.colour_primaries = read_signed(r, 8);
    e.transfer_characteristics = read_signed(r, 8);
    e.matrix_coefficients = read_signed(r, 8);
  }
  e.display_horizontal_size = read_signed(r, 14);
  bit_reader_skip_bit(r);  // marker_bit
  e.display_vertical_size = read_signed(r, 14);
  d->report_sequence_display_extension(bit_reader_position(r));
  return true;
}

bool HeaderParser::parse_quant_matrix_extension() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  QuantMatrixExtension &q = d->quant_matrix_extension;
  q.load_intra_quantiser_matrix = read_signed(r, 1);
  // A luma matrix also replaces the chroma one. The chroma flags come later in the stream, so a
  // chroma matrix in the same extension still has the last word.
  if (q.load_intra_quantiser_matrix && bits_fit(r, 512))
    read_matrix(d->intra_quantiser_matrix, d->chroma_intra_quantiser_matrix);
  q.load_non_intra_quantiser_matrix = read_signed(r, 1);
  if (q.load_non_intra_quantiser_matrix && bits_fit(r, 512)) {
    read_matrix(d->non_intra_quantiser_matrix, d->chroma_non_intra_quantiser_matrix);
  }
  q.load_chroma_intra_quantiser_matrix = read_signed(r, 1);
  if (q.load_chroma_intra_quantiser_matrix && bits_fit(r, 512)) read_matrix(d->chroma_intra_quantiser_matrix, nullptr);
  q.load_chroma_non_intra_quantiser_matrix = read_signed(r, 1);
  if (q.load_chroma_non_intra_quantiser_matrix && bits_fit(r, 512))
    read_matrix(d->chroma_non_intra_quantiser_matrix, nullptr);
  return true;
}

bool HeaderParser::parse_picture_coding_extension() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  // The identifier and the fields up to composite_display_flag take 34 bits, hence 5 bytes.
  if (remaining_bytes() < 5) return false;
  PictureCodingExtension &c = d->coding;
  // The f_codes are kept less one, as in the picture header, so a coded 1 is stored as 0.
  c.f_code[0][0] = read_signed(r, 4) - 1;
  c.f_code[0][1] = read_signed(r, 4) - 1;
  c.f_code[1][0] = read_signed(r, 4) - 1;
  c.f_code[1][1] = read_signed(r, 4) - 1;
  c.intra_dc_precision = read_signed(r, 2);
  const int32_t structure = read_signed(r, 2);
  // A switch between frame and field coding, or between top and bottom field, sets this flag. It
  // is not part of HEADER_CHANGED_LAYOUT: macroblock count and block tables are redone, but the
  // planes stay.
  if (structure != c.picture_structure) d->header_change |= HEADER_CHANGED_STRUCTURE;
  c.picture_structure = structure;
  c.top_field_first = read_signed(r, 1);
  c.frame_pred_frame_dct = read_signed(r, 1);
  c.concealment_motion_vectors = read_signed(r, 1);
  c.q_scale_type = read_signed(r, 1);
  c.intra_vlc_format = read_signed(r, 1);
  c.alternate_scan = read_signed(r, 1);
  // There is no branch for 0 because parse_picture_header has already put the zigzag scan in
  // place.
  if (c.alternate_scan) d->scan = ALTERNATE_SCAN;
  c.repeat_first_field = read_signed(r, 1);
  c.chroma_420_type = read_signed(r, 1);
  c.progressive_frame = read_signed(r, 1);
  c.composite_display_flag = read_signed(r, 1);
  if (c.composite_display_flag) {
    c.v_axis = read_signed(r, 1);
    c.field_sequence = read_signed(r, 3);
    c.sub_carrier = read_signed(r, 1);
    c.burst_amplitude = read_signed(r, 7);
    c.sub_carrier_phase = read_signed(r, 8);
  }
  return true;
}

void HeaderParser::parse_user_data() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  const uint8_t *start = bit_reader_position(r);
  // Without this step the search below would find this unit's own start code again. The reported
  // length still includes those 4 bytes.
  bit_reader_skip_start_code(r);
  int32_t length;
  if (bit_reader_next_start_code(r) >= 0) {
    length = static_cast<int32_t>(bit_reader_position(r) - start);
  } else {
    length = static_cast<int32_t>(r->end - start);
    const uint8_t *e = r->end;
    // The range may end in the first three bytes of the next start code, which are not user data:
    // 00 00 01 B2 41 42 00 00 01 is reported with length 6, not 9.
    if (e - start >= 3 && e[-3] == 0 && e[-2] == 0 && e[-1] == 1) length -= 3;
  }
  d->report_user_data(d->unit_code, start, length);
}

void HeaderParser::parse_extensions_and_user_data() {
  BitReader *r = decoder_->bit_reader;
  if (remaining_bytes() < 4) return;
  // Every pass steps over the start code it found, so the loop moves forward. It stops at the
  // first code of another kind, or when none is left. The parsers' results are ignored: after a
  // truncated extension the search simply goes on.
  for (;;) {
    const int32_t code = bit_reader_next_start_code(r);
    if (code == EXTENSION_START_CODE) {
      bit_reader_skip_start_code(r);
      switch (bit_reader_read_bits(r, 4)) {
        case 1:
          parse_sequence_extension();
          break;
        case 2:
          parse_sequence_display_extension();
          break;
        case 3:
          parse_quant_matrix_extension();
          break;
        case 8:
          parse_picture_coding_extension();
          break;
        case 9:
          bit_reader_skip_bits(r, 46);
          break;  // picture spatial scalable extension
        case 10:
          bit_reader_skip_bits(r, 23);
          break;  // picture temporal scalable extension
        default:
          break;  // 7 (picture display) and the scalable sequence extensions: nothing kept
      }
    } else if (code == USER_DATA_START_CODE) {
      parse_user_data();
    } else {
      return;
    }
  }
}

bool HeaderParser::parse_group_of_pictures_header(GopHeader *gop) {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  // The fields below take 27 bits. On failure the caller's GopHeader is left as it was.
  if (remaining_bytes() < 4) return false;
  gop->drop_frame_flag = read_signed(r, 1);
  gop->time_code_hours = read_signed(r, 5);
  gop->time_code_minutes = read_signed(r, 6);
  gop->marker_bit = read_signed(r, 1);
  gop->time_code_seconds = read_signed(r, 6);
  gop->time_code_pictures = read_signed(r, 6);
  gop->closed_gop = read_signed(r, 1);
  gop->broken_link = read_signed(r, 1);
  // Store 0 also serves sequence headers and some pictures, so it is emptied before this header's
  // user data arrives.
  d->collect_store = 0;
  user_data_reset(&d->user_data_stores[0]);
  parse_extensions_and_user_data();
  return true;
}

bool HeaderParser::parse_picture_header() {
  VideoDecoder *d = decoder_;
  BitReader *r = d->bit_reader;
  // Saved before the new type overwrites it. When the header proves too short, both fields hold
  // the old type.
  d->picture.previous_picture_coding_type = d->picture.picture_coding_type;
  // An MPEG-1 picture has no coding extension to set these three, so without the reset it would
  // inherit them from the picture before.
  d->scan = ZIGZAG_SCAN;
  d->coding.intra_dc_precision = 0;
  d->coding.q_scale_type = 0;
  if (remaining_bytes() < 4) return false;
  PictureHeader &p = d->picture;
  p.temporal_reference = read_signed(r, 10);
  p.picture_coding_type = read_signed(r, 3);
  p.vbv_delay = read_signed(r, 16);
  if (p.picture_coding_type == 2 || p.picture_coding_type == 3) {
    p.full_pel_forward_vector = read_signed(r, 1);
    p.forward_f_code = read_signed(r, 3) - 1;
  }
  if (p.picture_coding_type == 3) {
    p.full_pel_backward_vector = read_signed(r, 1);
    p.backward_f_code = read_signed(r, 3) - 1;
  }

  // The stores for the new picture; both fields of a frame share one store.
  const bool second_field = d->coding.picture_structure != PICTURE_STRUCTURE_FRAME && d->second_field_pending;
  // picture_structure still describes the previous picture here, since this one's coding extension
  // is read further down; together with second_field_pending it tells that a first field awaits
  // its partner. Swapping the stores again for the second field would split the frame's user data.
  if (!second_field) {
    // A B picture, or any picture in decode order, collects into and is output from the same
    // store.
    if (!d->display_order || p.picture_coding_type == PICTURE_TYPE_B) {
      d->collect_store = 0;
      d->output_store = 0;
    } else {
      // In display order a new reference sends out the previous one, so the stores trade places.
      // If newest is 1 and older is 2, the new picture collects into 2 while the previous
      // reference goes out with 1.
      const int32_t newest = d->newest_reference_store;
      d->newest_reference_store = d->older_reference_store;
      d->older_reference_store = newest;
      d->collect_store = d->newest_reference_store;
      d->output_store = d->older_reference_store;
    }
    user_data_reset(&d->user_data_stores[d->collect_store]);
  }

  // extra_information_picture: 9 bits per item while extra_bit_picture is 1, then the final 0.
  while (bit_reader_read_bit(r)) {
    // Ends the loop at the end of the data, where no further item can be complete.
    if (!bits_fit(r, 8)) break;
    bit_reader_skip_bits(r, 8);
  }
  // Runs after the store is chosen, so user data lands with this picture, and after the scan
  // default, which the coding extension may replace.
  parse_extensions_and_user_data();
  return true;
}

}  // namespace zelnar

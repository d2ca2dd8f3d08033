#include "decoder/slice_header.h"

#include "decoder/vlc_tables.h"

namespace zelnar {

int32_t parse_slice_header(BitReader *reader, SliceHeaderFields *fields) {
  bit_reader_refill(reader);
  int32_t extension = 0;
  if (slice_row_extended(fields->mpeg2, fields->vertical_size)) {
    extension = static_cast<int32_t>(reader->bit_buffer >> 29);
    bit_consume(reader->bit_buffer, reader->refill_shift, 3);
  }
  const int32_t code = static_cast<int32_t>(reader->bit_buffer >> 27);
  bit_consume(reader->bit_buffer, reader->refill_shift, 5);
  fields->quantiser_scale_code = code;
  fields->quantiser_scale = fields->q_scale_type == 1 ? NON_LINEAR_QUANTISER_SCALE[code] : 2 * code;
  // Every item that a 1 bit announces is 9 bits: the bit and 8 bits of information (for MPEG-2
  // the first is intra_slice_flag with intra_slice and 7 reserved bits). Past the end of the
  // data the reader supplies zero bits, so the loop always ends.
  bit_reader_refill(reader);
  while (reader->bit_buffer & 0x80000000u) {
    bit_consume(reader->bit_buffer, reader->refill_shift, 9);
    bit_reader_refill(reader);
  }
  bit_consume(reader->bit_buffer, reader->refill_shift, 1);
  return extension;
}

}  // namespace zelnar

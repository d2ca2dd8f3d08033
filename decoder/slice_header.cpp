#include "decoder/slice_header.h"

#include "decoder/decode_status.h"
#include "decoder/vlc_tables.h"

namespace zelnar {

namespace {

// The start code value at p (its four bytes lie in the data).
int32_t start_code_at(const uint8_t *p) { return 0x100 | p[3]; }

}  // namespace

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

SliceEnd seek_slice_end(BitReader *reader, const uint8_t *unit_end, UnitStartCodeScan scan) {
  const uint8_t *from = bit_reader_position(reader);
  if (from < reader->start) from = reader->start;
  if (unit_end != nullptr && from <= unit_end) {
    bit_reader_seek(reader, unit_end);
    return {start_code_at(unit_end), unit_end + 4};
  }
  if (from <= reader->end) {
    const uint32_t at = scan(from, static_cast<uint32_t>(reader->end - from));
    if (at != START_CODE_NOT_FOUND) {
      bit_reader_seek(reader, from + at);
      return {start_code_at(from + at), from + at + 4};
    }
  }
  // None follows: the byte search leaves the reader where it leaves it after the last start code it
  // passes over.
  bit_reader_seek(reader, from);
  int32_t code = bit_reader_next_start_code(reader);
  while (code == EXTENSION_START_CODE || code == USER_DATA_START_CODE) {
    bit_reader_seek(reader, bit_reader_position(reader) + 4);
    code = bit_reader_next_start_code(reader);
  }
  if (code == -1) return {-1, reader->end};
  const uint8_t *next = bit_reader_position(reader);
  return {code, reader->end - next > 4 ? next + 4 : reader->end};
}

}  // namespace zelnar

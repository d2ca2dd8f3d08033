#include "decoder/slice_header.h"

#include "decoder/decode_status.h"

namespace zelnar {

namespace {

// The start code value at p (its four bytes lie in the data).
int32_t start_code_at(const uint8_t *p) { return 0x100 | p[3]; }

}  // namespace

int32_t parse_slice_header(BitReader *reader, SliceHeaderFields *fields) {
  SliceBits bits;
  bits.load(reader);
  const int32_t extension =
      read_slice_header(bits, slice_row_extended(fields->mpeg2, fields->vertical_size), fields->q_scale_type,
                        &fields->quantiser_scale_code, &fields->quantiser_scale);
  bits.store(reader);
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

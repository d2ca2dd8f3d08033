// The slice header: the fields between a slice start code and the first macroblock; the row of the
// picture that a slice belongs to; and where a slice's bytes end. The row (with its extension on
// pictures of more than 2800 lines) and the end are found here alone, so the calling thread, the
// slice layer and the slice queue agree on both.
#ifndef ZELNAR_DECODER_SLICE_HEADER_H
#define ZELNAR_DECODER_SLICE_HEADER_H

#include <stdint.h>

#include "decoder/bit_reader.h"
#include "decoder/start_code_scan.h"

namespace zelnar {

// In MPEG-2 pictures taller than 2800 lines a slice's row is extended by the first three bits of its
// header (slice_vertical_position_extension): the one place that rule is decided.
inline bool slice_row_extended(bool mpeg2, uint32_t vertical_size) { return mpeg2 && vertical_size > 2800; }

// The row extension of the slice whose header begins at `header` (0 where rows are not extended or
// the header lies at or past `end`), as parse_slice_header reads it.
inline int32_t peek_slice_row_extension(const uint8_t *header, const uint8_t *end, bool extended) {
  return extended && header < end ? header[0] >> 5 : 0;
}

// The macroblock row (of the picture or field) of a slice: start code `code` (its low byte is
// slice_vertical_position) and the row extension of its header.
inline int32_t slice_row(int32_t code, int32_t extension) { return (extension << 7) + (code & 0xFF) - 1; }

// What the slice header depends on and what it yields.
struct SliceHeaderFields {
  // In: an MPEG-2 sequence (a sequence_extension was seen), its vertical_size, and the picture's
  // q_scale_type (0 linear, 1 non-linear; always 0 for MPEG-1).
  bool mpeg2;
  uint32_t vertical_size;
  int32_t q_scale_type;
  // Out: quantiser_scale_code and the multiplier it stands for (2 x the code, or the non-linear
  // scale at the code).
  int32_t quantiser_scale_code;
  int32_t quantiser_scale;
};

// Reads the slice header from the reader, which stands right after the slice start code:
// slice_vertical_position_extension (MPEG-2 pictures taller than 2800 lines), quantiser_scale_code,
// and the extra_bit_slice / extra_information_slice items (MPEG-2's intra_slice_flag, intra_slice
// and reserved bits among them, none of which is used), up to and including the final
// extra_bit_slice. Returns slice_vertical_position_extension (0 when absent); the reader stands
// on the first bit of the first macroblock.
int32_t parse_slice_header(BitReader *reader, SliceHeaderFields *fields);

// Where a slice ends: at the next start code that ends a unit, as the front end frames units (an
// extension or user data start code, which only a damaged slice holds, does not end it), on the
// calling thread and on the slice workers alike.
struct SliceEnd {
  int32_t code;        // that start code, -1 when the data ends first
  const uint8_t *end;  // one past the slice's bytes: the end of that start code, or of the data
};

// Moves the reader from its byte position (at the slice's header, or anywhere in the slice's bytes)
// to the start code that ends the slice, with an empty window, and returns it. `unit_end` is that
// start code when the framing already found it (the start code that ends the unit, which the
// front end's units end with; see VideoDecoder::unit_end), or null; it serves when it lies at or
// after the reader. Otherwise `scan` looks for it from the reader's byte position. When none
// follows, the reader stands where bit_reader_next_start_code leaves it (before the data's last
// bytes, which may begin a start code that later data completes) and the slice runs to the end of
// the data.
SliceEnd seek_slice_end(BitReader *reader, const uint8_t *unit_end, UnitStartCodeScan scan);

}  // namespace zelnar

#endif

// The header parser: sequence, GOP and picture headers with every extension and user data that
// follows them in the same unit, written into the decoder's header fields.
#ifndef ZELNAR_DECODER_HEADER_PARSER_H
#define ZELNAR_DECODER_HEADER_PARSER_H

#include <stdint.h>

#include "decoder/headers.h"
#include "platform/heap.h"

namespace zelnar {

class VideoDecoder;

// Scan orders: for each scan position, the raster position of the coefficient.
extern const uint8_t ZIGZAG_SCAN[64];
extern const uint8_t ALTERNATE_SCAN[64];
// The default intra quantiser matrix in raster order.
extern const uint16_t DEFAULT_INTRA_QUANTISER_MATRIX[64];

struct BitReader;

// What a sequence header says of the picture geometry: the sizes (with the size extension's
// bits), chroma_format and progressive_sequence (1 and 1 for MPEG-1), and whether a sequence
// extension follows (MPEG-2).
struct SequenceGeometry {
  int32_t horizontal_size = 0;
  int32_t vertical_size = 0;
  int32_t chroma_format = 1;
  int32_t progressive_sequence = 1;
  bool mpeg2 = false;
};

// Reads the geometry of the sequence header whose start code the reader stands on, from a copy of
// the reader: neither the reader nor any header field changes, and no event is raised. False when
// the unit is too short for the header's fixed part (the parse would fail too).
bool peek_sequence_geometry(const BitReader &reader, SequenceGeometry *geometry);

class HeaderParser : public HeapObject {
 public:
  explicit HeaderParser(VideoDecoder *decoder) : decoder_(decoder) {}

  // Each runs with the decoder's reader just after the header's start code. False only when the
  // unit is too short for the header's fixed part.
  bool parse_sequence_header();
  bool parse_group_of_pictures_header(GopHeader *gop);
  bool parse_picture_header();
  // The extension and user data loop that every header ends with; leaves the reader at the next
  // start code that is neither (or at the end of the data).
  void parse_extensions_and_user_data();

 private:
  bool parse_sequence_extension();
  bool parse_sequence_display_extension();
  bool parse_quant_matrix_extension();
  bool parse_picture_coding_extension();
  void parse_user_data();
  // Bytes from the reader's byte position to the end of the unit.
  int32_t remaining_bytes() const;
  void read_matrix(uint16_t *matrix, uint16_t *also);

  VideoDecoder *decoder_;
};

}  // namespace zelnar

#endif

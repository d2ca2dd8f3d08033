// A builder of hand-made streams for the picture-level tests: sequence, GOP, picture and slice
// units written with the harness's unit writers. Slices carry a payload the test chooses, so that
// a recording slice decoder can tell them apart.
#ifndef ZELNAR_TESTS_DECODER_STREAM_SCRIPT_H
#define ZELNAR_TESTS_DECODER_STREAM_SCRIPT_H

#include <stdint.h>

#include <vector>

#include "decoder/decoder_harness.h"

namespace zelnar {
namespace test {

struct PictureParams {
  int32_t structure = 3;
  int32_t progressive_frame = 1;
  int32_t repeat_first_field = 0;
  int32_t top_field_first = 1;
};

class StreamScript {
 public:
  StreamScript &seq(int32_t width, int32_t height, bool mpeg2 = true, int32_t progressive = 1, int32_t chroma = 1,
                    int32_t frame_rate_code = 3) {
    SequenceParams p;
    p.width = width & 4095;
    p.height = height & 4095;
    p.frame_rate_code = frame_rate_code;
    write_sequence_header(w, p);
    if (mpeg2) {
      SequenceExtensionParams e;
      e.progressive = progressive;
      e.chroma_format = chroma;
      e.h_ext = width >> 12;
      e.v_ext = height >> 12;
      write_sequence_extension(w, e);
    }
    mpeg2_ = mpeg2;
    return *this;
  }
  StreamScript &gop(int32_t closed, int32_t hours = 0, int32_t minutes = 0, int32_t seconds = 0, int32_t pictures = 0,
                    int32_t drop = 0) {
    write_gop(w, closed, 0, hours, minutes, seconds, pictures, drop);
    return *this;
  }
  // A picture header (with its coding extension for MPEG-2), without slices.
  StreamScript &pic(int32_t temporal_reference, int32_t type, const PictureParams &p = PictureParams()) {
    write_picture_header(w, temporal_reference, type);
    if (mpeg2_) {
      CodingExtensionParams c;
      c.structure = p.structure;
      c.progressive_frame = p.progressive_frame;
      c.repeat_first_field = p.repeat_first_field;
      c.top_field_first = p.top_field_first;
      write_coding_extension(w, c);
    }
    return *this;
  }
  // A slice of the given start code (0x01..0xAF) with the given payload bytes.
  StreamScript &slice(int32_t code, const std::vector<uint8_t> &payload) {
    w.start_code(static_cast<uint8_t>(code));
    w.bytes(payload);
    return *this;
  }
  // One slice of three payload bytes per row, rows 1..count.
  StreamScript &rows(int32_t count) {
    for (int32_t r = 1; r <= count; ++r) slice(r, {0x5A, 0xC3, 0x81});
    return *this;
  }
  StreamScript &end() {
    write_sequence_end(w);
    return *this;
  }
  const std::vector<uint8_t> &data() const { return w.data(); }

  BitWriter w;

 private:
  bool mpeg2_ = true;
};

}  // namespace test
}  // namespace zelnar

#endif

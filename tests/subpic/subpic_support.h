// Test-side tools for sub-picture streams: a stream wrapper, a DVD sub-picture unit builder with its
// own run-length encoder, and a plain model of the run-length decoder.
#ifndef ZELNAR_TESTS_SUBPIC_SUBPIC_SUPPORT_H
#define ZELNAR_TESTS_SUBPIC_SUBPIC_SUPPORT_H

#include <stdint.h>

#include <vector>

#include "subpic/subpic_decoder.h"
#include "zelnar.h"

namespace zelnar {
namespace test {

using Bytes = std::vector<uint8_t>;

// An open sub-picture stream, freed at the end of the scope.
class SubpicUnderTest {
 public:
  explicit SubpicUnderTest(bool pal = true, SubpicResolver resolver = nullptr);
  ~SubpicUnderTest();
  SubpicUnderTest(const SubpicUnderTest &) = delete;
  SubpicUnderTest &operator=(const SubpicUnderTest &) = delete;

  StreamObject *stream = nullptr;
  SubpicDecoder &decoder() const { return subpic_stream_of(stream)->decoder; }

  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) const {
    return stream->command(stream, value, id, argument, size);
  }
  int32_t push(const uint8_t *data, int32_t length) const { return stream->push(stream, data, length); }
  // Pushes every byte as a host does (the rest again whenever a push takes less); the number of
  // pushes that completed a unit.
  int push_all(const Bytes &data) const;
  void set_start(int64_t time) const;
  void set_time(int64_t time) const;
  int64_t last_end_time() const;
  // CMD_GET_FRAME into buffer; rect is filled in (its pointer set to buffer first).
  int32_t get_frame(uint8_t *buffer, SubpicRect *rect) const;
  void set_palette(const uint8_t palette[64]) const;
};

// A 2-bit picture: values 0-3, row after row.
struct TwoBitPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;
  uint8_t at(int x, int y) const { return values[y * width + x]; }
};

// Run-length codes of a DVD sub-picture line, the shortest code for each run; a run that reaches
// the end of the line is coded as "rest of line" when end_code is set (and always when it is longer
// than 255). Each line ends on a byte boundary.
Bytes encode_field(const TwoBitPicture &picture, int first_line, bool end_code = true);

// Commands of a control sequence (the list's 0xFF is added by assemble_unit).
Bytes cmd_area(int x1, int x2, int y1, int y2);
Bytes cmd_offsets(int top, int bottom);
Bytes cmd_colours(int v3, int v2, int v1, int v0);
Bytes cmd_contrasts(int v3, int v2, int v1, int v0);
Bytes cat(std::initializer_list<Bytes> parts);

struct ControlSequence {
  int delay = 0;
  Bytes commands;
};

// A unit: its 4-byte header, the data bytes from offset 4, then the chained control sequences (each
// pointing to the next; the last to itself).
Bytes assemble_unit(const Bytes &data, const std::vector<ControlSequence> &sequences);

// A whole unit for a picture at (x, y): both fields, colours and contrasts of values 3, 2, 1, 0,
// display on at delay 0 and off at delay `off_delay`.
Bytes picture_unit(const TwoBitPicture &picture, int x, int y, const uint8_t colours[4], const uint8_t contrasts[4],
                   int off_delay);

// The plain model of the run-length decoder (one nibble at a time from a vector of nibbles, zeros
// past the unit's bytes, runs written whole and cut at width x height).
Bytes model_decode(const Bytes &unit, int top, int bottom, int width, int height, const uint8_t pixel[4]);

}  // namespace test
}  // namespace zelnar

#endif

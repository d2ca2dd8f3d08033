// Run-length decoding of a sub-picture unit's two fields into one byte per pixel (palette index in
// the low nibble, contrast in the high nibble), and CMD_GET_FRAME.
#include <string.h>

#include "subpic/subpic_decoder.h"

namespace zelnar {

namespace {

// Reads a field's codes nibble by nibble, high nibble first. Nibbles past the unit's bytes read as
// zero: a field cut short ends each of its remaining lines with a run of pixel value 0.
class NibbleReader {
 public:
  NibbleReader(const SubpicUnit &unit, int32_t byte_offset)
      : bytes_(unit.bytes), limit_(unit.received), position_(byte_offset * 2) {}

  uint32_t at(int32_t ahead) const {
    const int32_t q = position_ + ahead;
    if ((q >> 1) >= limit_) return 0;
    const uint8_t b = bytes_[q >> 1];
    return (q & 1) ? b & 0xFu : b >> 4;
  }
  void skip(int32_t nibbles) { position_ += nibbles; }
  // Lines start on a byte boundary.
  void align() { position_ += position_ & 1; }

 private:
  const uint8_t *bytes_;
  int32_t limit_;
  int32_t position_;  // in nibbles from the unit's first byte
};

}  // namespace

int32_t subpic_decode_rle(int32_t unit_index, uint8_t *output, SubpicDecoder *decoder,
                          const SubpicDisplayState &state) {
  uint8_t *out = output != nullptr ? output : decoder->render_buffer;
  const int32_t width = state.x2 - state.x1 + 1;
  const int32_t height = state.y2 - state.y1 + 1;
  if (width <= 0 || height <= 0) return 0;
  const SubpicUnit &unit = decoder->units[unit_index];
  uint8_t pixel[4];
  for (int v = 0; v < 4; ++v) pixel[v] = static_cast<uint8_t>(state.colour[v] | (state.contrast[v] << 4));

  // A run that passes the end of its line is written whole and shifts the lines after it; nothing
  // is ever written past width x height bytes.
  const int32_t total = width * height;
  int32_t written = 0;
  NibbleReader field[2] = {NibbleReader(unit, state.top_offset), NibbleReader(unit, state.bottom_offset)};
  for (int32_t line = 0; line < height; ++line) {
    NibbleReader &r = field[line & 1];
    int32_t count = 0;
    while (count < width) {
      const uint32_t v = (r.at(0) << 4) | r.at(1);
      uint32_t n;
      if (v >= 0x40) {
        n = r.at(0);
        r.skip(1);
      } else if (v >= 0x10) {
        n = v;
        r.skip(2);
      } else if (v >= 0x04) {
        n = (v << 4) | r.at(2);
        r.skip(3);
      } else {
        n = (v << 8) | (r.at(2) << 4) | r.at(3);
        r.skip(4);
      }
      const int32_t run = v == 0 ? width - count : static_cast<int32_t>(n >> 2);
      const int32_t fill = run < total - written ? run : total - written;
      memset(out + written, pixel[n & 3], static_cast<size_t>(fill));
      written += fill;
      count += run;
    }
    r.align();
  }
  return 0;
}

int32_t subpic_get_frame(SubpicDecoder *decoder, uint8_t *rect) {
  uint8_t *buffer;
  memcpy(&buffer, rect + offsetof(SubpicRect, buffer), sizeof buffer);
  if (buffer == nullptr) return 1;
  SubpicDisplayState state;
  if (subpic_render_active(decoder, buffer, &state, decoder->current_time) != 0) return 1;
  const int32_t width = state.x2 - state.x1 + 1;
  const int32_t height = state.y2 - state.y1 + 1;
  memcpy(rect + offsetof(SubpicRect, width), &width, 4);
  memcpy(rect + offsetof(SubpicRect, height), &height, 4);
  memcpy(rect + offsetof(SubpicRect, pitch), &width, 4);
  memcpy(rect + offsetof(SubpicRect, x), &state.x1, 4);
  memcpy(rect + offsetof(SubpicRect, y), &state.y1, 4);
  return 0;
}

}  // namespace zelnar

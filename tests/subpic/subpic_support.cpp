/*
 * Drives a sub-picture stream through its command and push functions, and builds the units to feed
 * it. picture_unit is the top of the builder: encode_field codes the even and the odd lines apart,
 * the cmd_ helpers lay out command bytes, and assemble_unit adds the header, links and end bytes.
 * model_decode goes the other way with its own arithmetic, so a test can compare a decoder's
 * output with a result that shares no code with it.
 */
#include "subpic/subpic_support.h"

#include <string.h>

#include "support/bit_writer.h"

namespace zelnar {
namespace test {

SubpicUnderTest::SubpicUnderTest(bool pal, SubpicResolver resolver)
    : stream(open_Zelnar_Subpic_stream(resolver, pal ? 1 : 0)) {}

SubpicUnderTest::~SubpicUnderTest() {
  // The constructor keeps whatever the open call returns, and the other methods use the pointer
  // untested, so check stream before calling them.
  if (stream != nullptr) stream->free_stream(stream);
}

int SubpicUnderTest::push_all(const Bytes &data) const {
  int completed = 0;
  size_t at = 0;
  int idle = 0;
  // Four pushes in a row that take nothing end the loop, so a stream that stops accepting data
  // cannot hang the test. The result does not show that bytes were left over.
  while (at < data.size() && idle < 4) {
    const int32_t taken = push(data.data() + at, static_cast<int32_t>(data.size() - at));
    if (command(CMD_GET_STATUS) & SUBPIC_STATUS_UNIT) ++completed;
    idle = taken == 0 ? idle + 1 : 0;
    at += static_cast<size_t>(taken);
  }
  return completed;
}

void SubpicUnderTest::set_start(int64_t time) const { command(CMD_SET_UNIT_START_TIME, 0, &time, 8); }
void SubpicUnderTest::set_time(int64_t time) const { command(CMD_SET_CURRENT_TIME, 0, &time, 8); }

int64_t SubpicUnderTest::last_end_time() const {
  // The caller gets this preset back when the command writes nothing.
  int64_t time = 0x5A5A5A5A;
  command(CMD_GET_LAST_END_TIME, 0, &time, 8);
  return time;
}

int32_t SubpicUnderTest::get_frame(uint8_t *buffer, SubpicRect *rect) const {
  rect->buffer = buffer;
  return command(CMD_GET_FRAME, 0, rect, sizeof *rect);
}

void SubpicUnderTest::set_palette(const uint8_t palette[64]) const {
  // command takes a non-const pointer, so it is handed a local copy of the const palette.
  uint8_t copy[64];
  memcpy(copy, palette, 64);
  command(CMD_SET_PALETTE, 0, copy, 64);
}

namespace {

void put_run(BitWriter &w, int run, int value) {
  // Run and value form one number whose size picks the code length: run 5 of value 2 is 22,
  // written as 0x16 in 8 bits; run 16 of value 2 is 66, written as 0x042 in 12. The leading zeros
  // tell a reader the length. Runs must stop at 255, since 256 would give 0x0400, which reads as a
  // 12-bit code.
  const uint32_t n = static_cast<uint32_t>(run << 2 | value);
  if (run < 4) {
    w.bits(n, 4);
  } else if (run < 16) {
    w.bits(n, 8);
  } else if (run < 64) {
    w.bits(n, 12);
  } else {
    w.bits(n, 16);
  }
}

}  // namespace

Bytes encode_field(const TwoBitPicture &picture, int first_line, bool end_code) {
  BitWriter w;
  for (int y = first_line; y < picture.height; y += 2) {
    int x = 0;
    while (x < picture.width) {
      const int value = picture.at(x, y);
      int run = 1;
      while (x + run < picture.width && picture.at(x + run, y) == value) ++run;
      if (x + run == picture.width && (end_code || run > 255)) {
        w.bits(static_cast<uint32_t>(value), 16);  // rest of the line
      } else {
        // Only a run that stops short of the line's end can be split here: 300 becomes 255 and 45.
        int left = run;
        while (left > 0) {
          const int piece = left > 255 ? 255 : left;
          put_run(w, piece, value);
          left -= piece;
        }
      }
      x += run;
    }
    w.align();
  }
  return w.data();
}

// Each pair of 12-bit coordinates shares three bytes: x1 = 0x012 and x2 = 0x2CF give 01 22 CF.
// Coordinates must lie in 0..4095.
Bytes cmd_area(int x1, int x2, int y1, int y2) {
  return {0x05,
          static_cast<uint8_t>(x1 >> 4),
          static_cast<uint8_t>((x1 & 15) << 4 | x2 >> 8),
          static_cast<uint8_t>(x2),
          static_cast<uint8_t>(y1 >> 4),
          static_cast<uint8_t>((y1 & 15) << 4 | y2 >> 8),
          static_cast<uint8_t>(y2)};
}

Bytes cmd_offsets(int top, int bottom) {
  return {0x06, static_cast<uint8_t>(top >> 8), static_cast<uint8_t>(top), static_cast<uint8_t>(bottom >> 8),
          static_cast<uint8_t>(bottom)};
}

Bytes cmd_colours(int v3, int v2, int v1, int v0) {
  return {0x03, static_cast<uint8_t>(v3 << 4 | v2), static_cast<uint8_t>(v1 << 4 | v0)};
}

Bytes cmd_contrasts(int v3, int v2, int v1, int v0) {
  return {0x04, static_cast<uint8_t>(v3 << 4 | v2), static_cast<uint8_t>(v1 << 4 | v0)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes assemble_unit(const Bytes &data, const std::vector<ControlSequence> &sequences) {
  Bytes unit(4, 0);
  unit.insert(unit.end(), data.begin(), data.end());
  const size_t table = unit.size();
  for (size_t i = 0; i < sequences.size(); ++i) {
    const size_t here = unit.size();
    // Delay and link take 4 bytes and the closing 0xFF one more: a sequence at 14 with one command
    // byte puts the next at 20.
    const size_t next = here + 4 + sequences[i].commands.size() + 1;
    const size_t link = i + 1 < sequences.size() ? next : here;
    unit.push_back(static_cast<uint8_t>(sequences[i].delay >> 8));
    unit.push_back(static_cast<uint8_t>(sequences[i].delay));
    unit.push_back(static_cast<uint8_t>(link >> 8));
    unit.push_back(static_cast<uint8_t>(link));
    unit.insert(unit.end(), sequences[i].commands.begin(), sequences[i].commands.end());
    unit.push_back(0xFF);
  }
  // The header is filled in last, once the sizes are known. Its fields and the links hold 16 bits,
  // so a unit must stay below 65536 bytes.
  unit[0] = static_cast<uint8_t>(unit.size() >> 8);
  unit[1] = static_cast<uint8_t>(unit.size());
  unit[2] = static_cast<uint8_t>(table >> 8);
  unit[3] = static_cast<uint8_t>(table);
  return unit;
}

Bytes picture_unit(const TwoBitPicture &picture, int x, int y, const uint8_t colours[4], const uint8_t contrasts[4],
                   int off_delay) {
  const Bytes top = encode_field(picture, 0);
  const Bytes bottom = encode_field(picture, 1);
  const int top_offset = 4, bottom_offset = 4 + static_cast<int>(top.size());
  ControlSequence on{0, cat({{0x00},
                             cmd_colours(colours[3], colours[2], colours[1], colours[0]),
                             cmd_contrasts(contrasts[3], contrasts[2], contrasts[1], contrasts[0]),
                             cmd_area(x, x + picture.width - 1, y, y + picture.height - 1),
                             cmd_offsets(top_offset, bottom_offset)})};
  ControlSequence off{off_delay, {0x02}};
  return assemble_unit(cat({top, bottom}), {on, off});
}

Bytes model_decode(const Bytes &unit, int top, int bottom, int width, int height, const uint8_t pixel[4]) {
  Bytes out;
  if (width <= 0 || height <= 0) return out;
  const size_t total = static_cast<size_t>(width) * height;
  std::vector<int> nibbles;
  for (uint8_t b : unit) {
    nibbles.push_back(b >> 4);
    nibbles.push_back(b & 15);
  }
  auto nibble = [&](size_t q) { return q < nibbles.size() ? nibbles[q] : 0; };
  // The offsets count bytes but the positions count nibbles, hence the doubling. Even and odd
  // lines advance separate positions, one per field.
  size_t position[2] = {static_cast<size_t>(top) * 2, static_cast<size_t>(bottom) * 2};
  for (int line = 0; line < height; ++line) {
    size_t &q = position[line & 1];
    int count = 0;
    while (count < width) {
      // The code's length follows from the 16 bits at the position: 2 bits of run and 2 of value
      // after 0, 2, 4 or 6 zero bits; 8 zero bits start "rest of the line".
      uint32_t window = 0;
      for (int k = 0; k < 4; ++k) window = window << 4 | static_cast<uint32_t>(nibble(q + k));
      const int length = window >= 0x4000 ? 1 : window >= 0x1000 ? 2 : window >= 0x0400 ? 3 : 4;
      const uint32_t n = window >> (4 * (4 - length));
      q += static_cast<size_t>(length);
      // Every code moves count on, as one that is not "rest of the line" has a run of at least 1.
      // Past the unit's end the window is 0, so pixel[0] fills the line and the loop still ends.
      const int run = window < 0x0100 ? width - count : static_cast<int>(n >> 2);
      for (int k = 0; k < run && out.size() < total; ++k) out.push_back(pixel[n & 3]);
      count += run;
    }
    q += q & 1;
  }
  return out;
}

}  // namespace test
}  // namespace zelnar

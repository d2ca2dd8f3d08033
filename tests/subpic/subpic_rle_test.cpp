// Run-length decoding and CMD_GET_FRAME: the codes, the fields, the host's rect and buffer, against
// the plain model on encoded and on random coded data, and the limits on what is written.
#include <gtest/gtest.h>
#include <string.h>

#include "harness/random.h"
#include "subpic/subpic_support.h"
#include "support/guarded_pages.h"

namespace zelnar {
namespace {

using test::assemble_unit;
using test::Bytes;
using test::cat;
using test::cmd_area;
using test::cmd_colours;
using test::cmd_contrasts;
using test::cmd_offsets;
using test::ControlSequence;
using test::GuardedPages;
using test::Random;
using test::SubpicUnderTest;
using test::TwoBitPicture;

// A unit with the given coded bytes at offset 4 and one sequence that shows them: colours 0-3 for
// values 0-3, contrasts (0, 15, 15, 15), the area x1..x2, y1..y2.
Bytes coded_unit(const Bytes &data, int top, int bottom, int x1, int x2, int y1, int y2,
                 const Bytes &display = {0x01}) {
  return assemble_unit(data, {{0, cat({display, cmd_colours(3, 2, 1, 0), cmd_contrasts(15, 15, 15, 0),
                                       cmd_area(x1, x2, y1, y2), cmd_offsets(top, bottom)})}});
}

struct Rendered {
  int32_t result;
  SubpicRect rect;
  Bytes bytes;
};

// Pushes the unit, makes it visible and renders it into a buffer of `capacity` bytes filled with 0xCC.
Rendered render(const Bytes &unit, size_t capacity, bool pal = true) {
  SubpicUnderTest s(pal);
  s.set_start(0);
  s.push_all(unit);
  Rendered r;
  r.bytes.assign(capacity, 0xCC);
  memset(&r.rect, 0xAB, sizeof r.rect);
  r.result = s.get_frame(r.bytes.data(), &r.rect);
  return r;
}

TEST(SubpicRle, CodesOfEachLength) {
  struct Case {
    const char *what;
    Bytes line;
    int width;
    Bytes expected;  // rendered bytes of the line (colour v | contrast << 4)
  } cases[] = {
      // 0xD: run 3 of value 1; 0x0002: the rest of the line in value 2; the sixth nibble is skipped.
      {"nibble code, then rest of line", {0xD0, 0x00, 0x20}, 10, cat({Bytes(3, 0xF1), Bytes(7, 0xF2)})},
      {"8-bit code 0x1E: run 7 of value 2", {0x1E}, 7, Bytes(7, 0xF2)},
      {"12-bit code 0x041: run 16 of value 1", {0x04, 0x10}, 16, Bytes(16, 0xF1)},
      {"16-bit code 0x0103: run 64 of value 3", {0x01, 0x03}, 64, Bytes(64, 0xF3)},
      {"16-bit code 0x03FC: run 255 of value 0, contrast 0", {0x03, 0xFC}, 255, Bytes(255, 0x00)},
      // 0x4: run 1 of 0; 0xB: run 2 of 3; 0x2D: run 11 of 1; 0x068: run 26 of 0, ending mid-byte.
      {"mixed lengths",
       {0x4B, 0x2D, 0x06, 0x80},
       40,
       cat({Bytes(1, 0x00), Bytes(2, 0xF3), Bytes(11, 0xF1), Bytes(26, 0x00)})},
  };
  for (const Case &c : cases) {
    const Bytes unit = coded_unit(cat({c.line, c.line}), 4, 4, 100, 100 + c.width - 1, 50, 50);
    const Rendered r = render(unit, 2048);
    ASSERT_EQ(r.result, 0) << c.what;
    const uint8_t pixel[4] = {0x00, 0xF1, 0xF2, 0xF3};
    const Bytes model = test::model_decode(unit, 4, 4, c.width, 1, pixel);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + c.width), model) << c.what;
    EXPECT_EQ(model, c.expected) << c.what;
    EXPECT_EQ(r.bytes[c.width], 0xCC) << c.what << ": one line, width bytes";
  }
}

// Lines alternate between the fields: 0, 2, 4 from the top field's lines 1, 2, 3, and 1, 3 from the
// bottom field's; each line starts on a byte boundary of its field.
TEST(SubpicRle, FieldsAndRectangle) {
  const Bytes top = {0xD0, 0x00, 0x20,      // 3 x value 1, rest value 2 (ends mid-byte)
                     0x00, 0x03,            // the whole line value 3
                     0x00, 0x01};           // the whole line value 1
  const Bytes bottom = {0x00, 0x00,         // the whole line value 0 (contrast 0: byte 0x00)
                        0x2A, 0x00, 0x01};  // 0x2A: run 10 of value 2, the whole line
  const int top_offset = 4, bottom_offset = 4 + static_cast<int>(top.size());
  const Bytes unit = coded_unit(cat({top, bottom}), top_offset, bottom_offset, 7, 16, 33, 37);
  const Rendered r = render(unit, 64);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.rect.width, 10);
  EXPECT_EQ(r.rect.height, 5);
  EXPECT_EQ(r.rect.pitch, 10);
  EXPECT_EQ(r.rect.x, 7);
  EXPECT_EQ(r.rect.y, 33);
  uint32_t tail[4];
  memset(tail, 0xAB, sizeof tail);
  EXPECT_EQ(memcmp(r.rect.unused, tail, sizeof tail), 0) << "bytes 24-39 are neither read nor written";
  const Bytes expected = cat({Bytes(3, 0xF1), Bytes(7, 0xF2), Bytes(10, 0x00), Bytes(10, 0xF3), Bytes(10, 0xF2),
                              Bytes(10, 0xF1), Bytes(14, 0xCC)});
  EXPECT_EQ(r.bytes, expected);
}

TEST(SubpicRle, GetFrameResults) {
  const Bytes line = {0x00, 0x01};
  SubpicUnderTest s(true);
  uint8_t buffer[16];
  SubpicRect rect;
  memset(&rect, 0xAB, sizeof rect);
  const SubpicRect untouched = rect;
  EXPECT_EQ(s.get_frame(buffer, &rect), 1) << "no unit at all";
  rect.buffer = untouched.buffer;
  EXPECT_EQ(memcmp(&rect, &untouched, sizeof rect), 0);

  s.set_start(1000);
  s.push_all(coded_unit(line, 4, 4, 0, 3, 0, 1));
  s.set_time(999);
  memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(s.get_frame(buffer, &rect), 1) << "before the unit's start";
  rect.buffer = untouched.buffer;
  EXPECT_EQ(memcmp(&rect, &untouched, sizeof rect), 0);
  EXPECT_EQ(buffer[0], 0xCC);

  s.set_time(1000);
  EXPECT_EQ(s.get_frame(nullptr, &rect), 1) << "a null buffer, with a unit visible";
  EXPECT_EQ(s.get_frame(buffer, &rect), 0);
  EXPECT_EQ(rect.width, 4);
  EXPECT_EQ(rect.height, 2);
  EXPECT_EQ(Bytes(buffer, buffer + 9), cat({Bytes(8, 0xF1), Bytes(1, 0xCC)}));

  // A visible unit whose display is off: the rect is filled, the buffer keeps its bytes.
  SubpicUnderTest off(true);
  off.set_start(0);
  off.push_all(coded_unit(line, 4, 4, 20, 25, 2, 2, {0x02}));
  memset(buffer, 0xCC, sizeof buffer);
  memset(&rect, 0, sizeof rect);
  EXPECT_EQ(off.get_frame(buffer, &rect), 0);
  EXPECT_EQ(rect.width, 6);
  EXPECT_EQ(rect.height, 1);
  EXPECT_EQ(rect.x, 20);
  EXPECT_EQ(rect.y, 2);
  EXPECT_EQ(buffer[0], 0xCC);
}

// Random 2-bit pictures through the test's encoder and the stream: exactly the picture comes back.
TEST(SubpicRle, EncodedPicturesRoundTrip) {
  Random rng(0x5B1C);
  for (int iteration = 0; iteration < 60; ++iteration) {
    TwoBitPicture p;
    p.width = rng.range(1, 720);
    p.height = rng.range(1, 40);
    const int style = iteration % 3;  // noise, long runs, stripes
    for (int y = 0; y < p.height; ++y) {
      int value = rng.range(0, 3), left = 0;
      for (int x = 0; x < p.width; ++x) {
        if (style == 0) {
          value = rng.range(0, 3);
        } else if (left-- <= 0) {
          value = rng.range(0, 3);
          left = style == 1 ? rng.range(0, 400) : rng.range(0, 20);
        }
        p.values.push_back(static_cast<uint8_t>(value));
      }
    }
    const uint8_t colours[4] = {static_cast<uint8_t>(rng.range(0, 15)), static_cast<uint8_t>(rng.range(0, 15)),
                                static_cast<uint8_t>(rng.range(0, 15)), static_cast<uint8_t>(rng.range(0, 15))};
    const uint8_t contrasts[4] = {0, static_cast<uint8_t>(rng.range(0, 15)), 7, 15};
    const Bytes unit = test::picture_unit(p, rng.range(0, 300), rng.range(0, 500), colours, contrasts, 100);
    ASSERT_LE(unit.size(), 65535u);
    const size_t area = static_cast<size_t>(p.width) * p.height;
    const Rendered r = render(unit, area + 32);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.rect.width, p.width);
    ASSERT_EQ(r.rect.height, p.height);
    Bytes expected;
    for (uint8_t v : p.values) expected.push_back(static_cast<uint8_t>(colours[v] | contrasts[v] << 4));
    expected.resize(area + 32, 0xCC);
    ASSERT_EQ(r.bytes, expected) << "iteration " << iteration;
  }
}

// Random coded bytes (runs past line ends, fields cut short, offsets near or past the unit's end)
// against the model, into a buffer of exactly width x height bytes that ends at a guard page.
TEST(SubpicRle, RandomCodedDataMatchesTheModel) {
  GuardedPages pages(1);
  ASSERT_TRUE(pages.ok());
  const size_t page = GuardedPages::page_size();
  Random rng(0xC0DE);
  for (int iteration = 0; iteration < 400; ++iteration) {
    Bytes data(static_cast<size_t>(rng.range(0, 200)));
    for (uint8_t &b : data) b = rng.byte();
    // Bias towards short codes now and then so that lines hold several runs.
    if (iteration % 2) {
      for (uint8_t &b : data) b |= 0x44;
    }
    const int width = rng.range(1, 64), height = rng.range(1, 60);
    const int data_end = 4 + static_cast<int>(data.size());
    // The unit's control sequence takes 24 bytes behind the data: offsets reach past the unit too.
    const int top = rng.range(0, data_end + 40), bottom = rng.range(0, data_end + 40);
    const Bytes unit = coded_unit(data, top, bottom, 10, 10 + width - 1, 20, 20 + height - 1);
    const size_t area = static_cast<size_t>(width) * height;
    ASSERT_LE(area, page);
    SubpicUnderTest s(false);
    s.set_start(0);
    s.push_all(unit);
    uint8_t *buffer = pages.usable(0) + page - area;
    memset(pages.usable(0), 0xCC, page);
    SubpicRect rect;
    ASSERT_EQ(s.get_frame(buffer, &rect), 0);
    const uint8_t pixel[4] = {0x00, 0xF1, 0xF2, 0xF3};
    const Bytes model = test::model_decode(unit, top, bottom, width, height, pixel);
    ASSERT_EQ(model.size(), area);
    ASSERT_EQ(Bytes(buffer, buffer + area), model) << "iteration " << iteration;
    for (uint8_t *p = pages.usable(0); p < buffer; ++p) ASSERT_EQ(*p, 0xCC) << "written before the buffer";
  }
}

// Areas of more bytes than the render buffer keep the lines that fit, for CMD_GET_FRAME as well.
TEST(SubpicRle, LargeAreasAreCutToTheRenderBufferSize) {
  struct Case {
    bool pal;
    int x1, x2, y1, y2;
    int lines;
  } cases[] = {
      {false, 0, 1023, 0, 1023, SUBPIC_RENDER_BYTES_NTSC / 1024},
      {true, 0, 1023, 0, 1023, SUBPIC_RENDER_BYTES_PAL / 1024},
      {false, 0, 719, 0, 575, 480},
      {true, 0, 719, 0, 575, 576},  // fits exactly
      {true, 5, 724, 100, 1000, SUBPIC_RENDER_BYTES_PAL / 720},
  };
  for (const Case &c : cases) {
    const int width = c.x2 - c.x1 + 1;
    Bytes lines;  // every line of both fields: the rest of the line in value 1
    for (int i = 0; i < 600; ++i) lines.insert(lines.end(), {0x00, 0x01});
    const Bytes unit = coded_unit(lines, 4, 4, c.x1, c.x2, c.y1, c.y2);
    const size_t capacity = c.pal ? SUBPIC_RENDER_BYTES_PAL : SUBPIC_RENDER_BYTES_NTSC;
    const Rendered r = render(unit, capacity + 64, c.pal);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.rect.width, width);
    EXPECT_EQ(r.rect.height, c.lines);
    const size_t written = static_cast<size_t>(width) * c.lines;
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + written), Bytes(written, 0xF1));
    EXPECT_EQ(Bytes(r.bytes.begin() + written, r.bytes.end()), Bytes(capacity + 64 - written, 0xCC));
  }
}

}  // namespace
}  // namespace zelnar

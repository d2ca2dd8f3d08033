// Hostile units: valid units with bytes changed, cut short or lengthened, and units of random bytes
// with chains that loop or leave the unit, offsets past its end, areas of any size and runs past
// their lines. Whatever the bytes, the stream must read only the unit, write only the host's buffer
// (at most width x height bytes of it, never more than the render buffer holds) and the frame's
// rows, and return. Run under the AddressSanitizer build, every buffer here is an exact-size heap
// block, so one byte out of bounds stops the test.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "harness/random.h"
#include "subpic/subpic_support.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::ControlSequence;
using test::Random;
using test::SubpicUnderTest;

const char *const FOURCCS[] = {"I420", "YV12", "YUY2", "YUYV", "YuYv", "UYVY", "VUYA",
                               "BGR3", "BGR4", "BGRA", "R32C", "R555", "R565"};

Bytes random_commands(Random &rng) {
  Bytes list;
  const int count = rng.range(0, 8);
  for (int i = 0; i < count; ++i) {
    switch (rng.range(0, 8)) {
      case 0:
        list.push_back(static_cast<uint8_t>(rng.range(0, 2)));
        break;
      case 1:
        list.insert(list.end(), {0x03, rng.byte(), rng.byte()});
        break;
      case 2:
        list.insert(list.end(), {0x04, rng.byte(), rng.byte()});
        break;
      case 3: {
        // Areas from empty to 1024 x 1024, and inverted ones.
        const Bytes area =
            test::cmd_area(rng.range(0, 4095), rng.range(0, 1023), rng.range(0, 4095), rng.range(0, 1023));
        list.insert(list.end(), area.begin(), area.end());
        break;
      }
      case 4: {
        const Bytes offsets = test::cmd_offsets(rng.range(0, 65535), rng.range(0, 400));
        list.insert(list.end(), offsets.begin(), offsets.end());
        break;
      }
      case 5:
        list.insert(list.end(), {0x07, rng.byte(), rng.byte()});
        break;  // lengths past the unit
      case 6:
        list.push_back(rng.byte());
        break;
      default:
        list.insert(list.end(), {0x05, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F});
        break;
    }
  }
  return list;
}

// A unit of random coded bytes and a few sequences; then, half the time, damage: header words,
// next offsets and bytes overwritten, or the unit cut short or lengthened with stale bytes.
Bytes hostile_unit(Random &rng) {
  Bytes data(static_cast<size_t>(rng.range(0, 300)));
  for (uint8_t &b : data) b = rng.byte();
  std::vector<ControlSequence> sequences(static_cast<size_t>(rng.range(1, 4)));
  for (ControlSequence &s : sequences) {
    s.delay = rng.range(0, 65535);
    s.commands = random_commands(rng);
  }
  Bytes unit = test::assemble_unit(data, sequences);
  switch (rng.range(0, 7)) {
    case 0:  // size word: smaller than the header, or beyond the bytes
      unit[0] = rng.byte(), unit[1] = rng.byte();
      break;
    case 1:  // table offset anywhere
      unit[2] = rng.byte(), unit[3] = rng.byte();
      break;
    case 2: {  // a next offset that points back (a loop) or outside
      const size_t table = static_cast<size_t>(unit[2] << 8 | unit[3]);
      const uint16_t next = rng.range(0, 1) ? static_cast<uint16_t>(table) : static_cast<uint16_t>(rng.range(0, 65535));
      if (table + 3 < unit.size())
        unit[table + 2] = static_cast<uint8_t>(next >> 8), unit[table + 3] = static_cast<uint8_t>(next);
      break;
    }
    case 3:  // a command list without its 0xFF
      for (size_t i = static_cast<size_t>(unit[2] << 8 | unit[3]) + 4; i < unit.size(); ++i) {
        if (unit[i] == 0xFF) unit[i] = 0x09;
      }
      break;
    case 4:  // random bytes throughout
      for (int i = 0; i < 6; ++i)
        unit[static_cast<size_t>(rng.range(0, static_cast<int>(unit.size()) - 1))] = rng.byte();
      break;
    default:
      break;
  }
  return unit;
}

struct Frame {
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  OutputFrame frame;
};

// A frame of exact-size heap blocks for the FOURCC: width x height pixels, rows packed tight
// (chroma planes of half width and height for the planar formats).
Frame make_frame(const char *fourcc, int width, int height) {
  Frame f;
  memset(&f.frame, 0, sizeof f.frame);
  f.frame.width = width;
  f.frame.height = height;
  f.frame.fourcc = ZELNAR_FOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  const bool planar = fourcc[0] == 'I' || fourcc[1] == 'V';
  const int bpp = strncmp(fourcc, "BGR3", 4) == 0 ? 3
                  : strncmp(fourcc, "VUYA", 4) == 0 || strncmp(fourcc, "BGR4", 4) == 0 ||
                          strncmp(fourcc, "BGRA", 4) == 0 || strncmp(fourcc, "R32C", 4) == 0
                      ? 4
                  : planar ? 1
                           : 2;
  const int planes = planar ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    const int w = p == 0 ? width * bpp : width / 2, h = p == 0 ? height : height / 2;
    const size_t bytes = static_cast<size_t>(w) * h;
    f.blocks.emplace_back(new uint8_t[bytes > 0 ? bytes : 1]);
    memset(f.blocks.back().get(), 0x40, bytes > 0 ? bytes : 1);
    f.frame.plane[p] = f.blocks.back().get();
    f.frame.pitch[p] = w;
  }
  return f;
}

TEST(SubpicHostile, UnitsThatBreakTheFormat) {
  Random rng(0xBAD5EED);
  int shown = 0, blended_units = 0;  // how often the probes found something to draw
  for (int round = 0; round < 60; ++round) {
    const bool pal = round % 2 == 0;
    SubpicUnderTest s(pal);
    ASSERT_NE(s.stream, nullptr);
    const size_t render_bytes = pal ? SUBPIC_RENDER_BYTES_PAL : SUBPIC_RENDER_BYTES_NTSC;
    // Up to twelve units, so that the ring wraps and carried states pass between broken units.
    const int units = rng.range(1, 12);
    for (int u = 0; u < units; ++u) {
      s.set_start(rng.range(0, 3) == 0 ? -1 : rng.range(0, 2000000));
      const Bytes unit = hostile_unit(rng);
      // Pushed in random pieces; a cut-off unit takes the next one's bytes as its own.
      size_t at = 0;
      while (at < unit.size()) {
        const int32_t piece = rng.range(1, static_cast<int32_t>(unit.size() - at));
        const int32_t taken = s.push(unit.data() + at, piece);
        ASSERT_GE(taken, 0);
        ASSERT_LE(taken, piece);
        if (taken == 0) break;  // fewer than 4 bytes at the start of a unit
        at += static_cast<size_t>(taken);
      }
      const SubpicDecoder &d = s.decoder();
      ASSERT_TRUE(d.read_index >= 0 && d.read_index < SUBPIC_RING_UNITS);
      ASSERT_TRUE(d.write_index >= 0 && d.write_index < SUBPIC_RING_UNITS);
    }
    // The host's buffer: exactly as large as the render buffer, the most the stream ever writes.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[render_bytes]);
    for (int probe = 0; probe < 8; ++probe) {
      s.set_time(rng.range(0, 3) == 0 ? rng.range(-10, 10) : rng.range(0, 60000000));
      memset(buffer.get(), 0xCC, render_bytes);
      SubpicRect rect;
      memset(&rect, 0, sizeof rect);
      const int32_t result = s.get_frame(buffer.get(), &rect);
      ASSERT_TRUE(result == 0 || result == 1);
      if (result == 0 && rect.width > 0 && rect.height > 0) {
        const size_t area = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height);
        ASSERT_LE(area, render_bytes) << "round " << round;
        ++shown;
        for (size_t i = area; i < render_bytes; ++i) ASSERT_EQ(buffer[i], 0xCC) << "written past the area";
      }
      const char *fourcc = FOURCCS[rng.range(0, 12)];
      // Mostly frames smaller than the area, whose size clips it; now and then a frame that leaves
      // its width or height 0 and so takes the whole area: its planes hold every area coordinate.
      const bool unsized = rng.range(0, 7) == 0;
      Frame frame = unsized ? make_frame(fourcc, 1024, 1024) : make_frame(fourcc, rng.range(1, 96), rng.range(1, 72));
      if (unsized) (rng.range(0, 1) == 0 ? frame.frame.width : frame.frame.height) = 0;
      const int32_t blended = s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64);
      ASSERT_TRUE(blended == 0 || blended == 1);
      if (blended == 0) ++blended_units;
    }
    int64_t last = 0;
    ASSERT_EQ(s.command(CMD_GET_LAST_END_TIME, 0, &last, 8), 0);
  }
  EXPECT_GT(shown, 40);
  EXPECT_GT(blended_units, 40);
}

// A unit that is displayed over the whole largest area: 1024 x 1024 pixels, more than either
// render buffer. The host gets the lines that fit; a frame smaller than the area gets the part
// of the area inside it.
TEST(SubpicHostile, LargestAreaOnSmallFrames) {
  Bytes lines;
  for (int i = 0; i < 40; ++i) lines.insert(lines.end(), {0x00, 0x03, 0x11, 0x22});
  const Bytes unit = test::assemble_unit(lines, {{0, test::cat({{0x01},
                                                                test::cmd_colours(1, 2, 3, 4),
                                                                test::cmd_contrasts(15, 9, 3, 0),
                                                                test::cmd_area(0, 1023, 0, 1023),
                                                                test::cmd_offsets(4, 6)})}});
  for (const bool pal : {true, false}) {
    SubpicUnderTest s(pal);
    s.set_start(0);
    s.push_all(unit);
    s.set_time(0);
    for (const char *fourcc : FOURCCS) {
      for (const int size : {1, 2, 3, 17, 64}) {
        Frame frame = make_frame(fourcc, size, size + 1);
        EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 0) << fourcc;
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

// Blending onto host frames: every FOURCC against a plain model on random rendered bytes, areas
// that reach outside the frame, the worked values of the mixing rule, CMD_BLEND_FRAME's results,
// and the RGB table that follows the palette.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/fourcc.h"
#include "harness/random.h"
#include "subpic/subpic_support.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::fourcc_of;
using test::Random;
using test::SubpicUnderTest;

constexpr uint8_t GUARD = 0x5C;
constexpr size_t MARGIN = 256;

// A plane with untouchable margins around it; rows are `row_bytes` long, `pitch` apart (negative:
// the plane's row 0 is the last row in memory).
struct Plane {
  std::vector<uint8_t> memory;
  int32_t row_bytes = 0;
  int32_t rows = 0;
  int32_t pitch = 0;
  uint8_t *row0 = nullptr;

  void make(int32_t bytes, int32_t count, int32_t pad, bool upwards, Random &rng) {
    row_bytes = bytes;
    rows = count;
    const int32_t stride = bytes + pad;
    memory.assign(MARGIN * 2 + static_cast<size_t>(stride) * (count > 0 ? count : 1), GUARD);
    uint8_t *first = memory.data() + MARGIN;
    pitch = upwards ? -stride : stride;
    row0 = upwards ? first + static_cast<ptrdiff_t>(stride) * (count - 1) : first;
    for (int32_t r = 0; r < count; ++r) {
      for (int32_t i = 0; i < bytes; ++i) at(r)[i] = rng.byte();
    }
  }
  uint8_t *at(int32_t row) { return row0 + static_cast<ptrdiff_t>(row) * pitch; }
  // True when every byte outside rows 0..rows-1, bytes 0..row_bytes-1 still holds the guard value.
  bool guards_intact() const {
    std::vector<bool> inside(memory.size(), false);
    for (int32_t r = 0; r < rows; ++r) {
      const size_t start = static_cast<size_t>(row0 - memory.data()) + static_cast<ptrdiff_t>(r) * pitch;
      for (int32_t i = 0; i < row_bytes; ++i) inside[start + i] = true;
    }
    for (size_t i = 0; i < memory.size(); ++i) {
      if (!inside[i] && memory[i] != GUARD) return false;
    }
    return true;
  }
};

struct Format {
  const char *name;
  enum Kind { PLANAR_I420, PLANAR_YV12, PACKED_YUYV, PACKED_UYVY, VUYA, RGB24, RGB32, RGB555, RGB565 } kind;
};

const Format FORMATS[] = {
    {"I420", Format::PLANAR_I420}, {"YV12", Format::PLANAR_YV12}, {"YUY2", Format::PACKED_YUYV},
    {"YUYV", Format::PACKED_YUYV}, {"YuYv", Format::PACKED_YUYV}, {"UYVY", Format::PACKED_UYVY},
    {"VUYA", Format::VUYA},        {"BGR3", Format::RGB24},       {"BGR4", Format::RGB32},
    {"BGRA", Format::RGB32},       {"R32C", Format::RGB32},       {"R555", Format::RGB555},
    {"R565", Format::RGB565},
};

int bytes_per_pixel(Format::Kind kind) {
  switch (kind) {
    case Format::VUYA:
    case Format::RGB32:
      return 4;
    case Format::RGB24:
      return 3;
    default:
      return 2;
  }
}

// The host's frame: planes and the OutputFrame that describes them.
struct HostFrame {
  Plane plane[3];
  OutputFrame frame;

  HostFrame(const Format &format, int32_t width, int32_t height, bool upwards, Random &rng) {
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc_of(format.name);
    const bool planar = format.kind == Format::PLANAR_I420 || format.kind == Format::PLANAR_YV12;
    if (planar) {
      plane[0].make(width, height, 13, upwards, rng);
      plane[1].make(width / 2, height / 2, 7, upwards, rng);
      plane[2].make(width / 2, height / 2, 7, upwards, rng);
    } else {
      plane[0].make(width * bytes_per_pixel(format.kind), height, 9, upwards, rng);
    }
    for (int i = 0; i < 3; ++i) {
      frame.plane[i] = plane[i].row0;
      frame.pitch[i] = plane[i].pitch;
    }
    // Both chroma planes are addressed with the Cb plane's pitch: the Cr plane's own pitch field
    // holds a value that would show at once.
    if (format.kind == Format::PLANAR_I420) frame.pitch[2] = 3;
    if (format.kind == Format::PLANAR_YV12) frame.pitch[1] = 3;
  }
};

uint8_t model_mix(uint8_t old, uint8_t value, int c) {
  if (c == 15) return value;
  const int a = c + 1;
  return static_cast<uint8_t>(old * (16 - a) / 16 + a * value / 16);
}

// The plain model of the blend, on copies of the planes, with the clipping the library chose:
// a pixel is blended when its column and row lie inside the frame; a planar chroma sample when it
// lies inside chroma planes of half the frame's width and height; a packed 4:2:2 pair when both of
// its columns lie inside the row.
void model_blend(const Format &format, HostFrame &f, const uint8_t *rendered, const uint8_t palette[16][4],
                 const uint8_t rgb[16][4], int x1, int y1, int x2, int y2) {
  const int width = x2 - x1 + 1;
  const int fw = f.frame.width, fh = f.frame.height;
  for (int y = y1; y <= y2; ++y) {
    const uint8_t *line = rendered + (y - y1) * width;
    if (y >= fh) continue;
    switch (format.kind) {
      case Format::PLANAR_I420:
      case Format::PLANAR_YV12: {
        Plane &cb = f.plane[format.kind == Format::PLANAR_I420 ? 1 : 2];
        Plane &cr = f.plane[format.kind == Format::PLANAR_I420 ? 2 : 1];
        const int columns = width - (width & 1);
        for (int i = 0; i < columns; ++i) {
          const int x = x1 + i, c = line[i] >> 4;
          if (c == 0 || x >= fw) continue;
          const uint8_t *p = palette[line[i] & 15];
          f.plane[0].at(y)[x] = model_mix(f.plane[0].at(y)[x], p[1], c);
          if ((x >> 1) < fw / 2 && (y >> 1) < fh / 2) {
            cb.at(y >> 1)[x >> 1] = model_mix(cb.at(y >> 1)[x >> 1], p[2], c);
            cr.at(y >> 1)[x >> 1] = model_mix(cr.at(y >> 1)[x >> 1], p[3], c);
          }
        }
        break;
      }
      case Format::PACKED_YUYV:
      case Format::PACKED_UYVY: {
        const bool u = format.kind == Format::PACKED_UYVY;
        uint8_t *row = f.plane[0].at(y);
        for (int i = 0; i + 1 < width; i += 2) {
          const int x = x1 + i;
          if (x + 1 >= fw) continue;
          const int c0 = line[i] >> 4, c1 = line[i + 1] >> 4;
          const uint8_t *p0 = palette[line[i] & 15], *p1 = palette[line[i + 1] & 15];
          uint8_t *y0 = row + 2 * x + (u ? 1 : 0), *y1p = row + 2 * x + 2 + (u ? 1 : 0);
          uint8_t *g = row + 4 * (x / 2);
          uint8_t *cb = g + (u ? 0 : 1), *cr = g + (u ? 2 : 3);
          if (c0 > 0) {
            *y0 = model_mix(*y0, p0[1], c0);
            *cb = model_mix(*cb, p0[2], c0);
            *cr = model_mix(*cr, p0[3], c0);
            if (c1 > 0) *y1p = model_mix(*y1p, p1[1], c1);
          } else if (c1 > 0) {
            *y1p = model_mix(*y1p, p1[1], c1);
            *cb = model_mix(*cb, p1[2], c1);
            *cr = model_mix(*cr, p1[3], c1);
          }
        }
        break;
      }
      default: {
        uint8_t *row = f.plane[0].at(y);
        for (int i = 0; i < width; ++i) {
          const int x = x1 + i, c = line[i] >> 4;
          if (c == 0 || x >= fw) continue;
          const uint8_t *p = palette[line[i] & 15], *q = rgb[line[i] & 15];
          if (format.kind == Format::VUYA) {
            uint8_t *px = row + 4 * x;
            px[0] = model_mix(px[0], p[3], c);
            px[1] = model_mix(px[1], p[2], c);
            px[2] = model_mix(px[2], p[1], c);
          } else if (format.kind == Format::RGB24 || format.kind == Format::RGB32) {
            uint8_t *px = row + bytes_per_pixel(format.kind) * x;
            for (int k = 0; k < 3; ++k) px[k] = model_mix(px[k], q[1 + k], c);
          } else {
            uint8_t *px = row + 2 * x;
            const int word = px[0] | px[1] << 8;
            int r, g, b;
            if (format.kind == Format::RGB565) {
              r = (word >> 11) << 3, g = ((word >> 5) & 63) << 2, b = (word & 31) << 3;
              r = model_mix(r, q[1], c), g = model_mix(g, q[2], c), b = model_mix(b, q[3], c);
              const int out = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
              px[0] = out & 255, px[1] = out >> 8;
            } else {
              r = ((word >> 10) & 31) << 3, g = ((word >> 5) & 31) << 3, b = (word & 31) << 3;
              r = model_mix(r, q[1], c), g = model_mix(g, q[2], c), b = model_mix(b, q[3], c);
              const int out = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
              px[0] = out & 255, px[1] = out >> 8;
            }
          }
        }
      }
    }
  }
}

SubpicDisplayState area_state(int x1, int y1, int x2, int y2) {
  SubpicDisplayState s;
  memset(&s, 0, sizeof s);
  s.display = 1;
  s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
  return s;
}

void random_palette(SubpicUnderTest &s, Random &rng) {
  uint8_t palette[64];
  for (uint8_t &b : palette) b = rng.byte();
  s.set_palette(palette);
}

// Random rendered bytes (contrast 0 a quarter of the time, 15 a quarter, else 1-14) over random
// frames and areas; the library's blend and the model must leave the same bytes everywhere.
TEST(SubpicBlend, EveryFormatMatchesThePlainModel) {
  SubpicUnderTest s;
  ASSERT_NE(s.stream, nullptr);
  SubpicDecoder &d = s.decoder();
  Random rng(0xB1E4D);
  for (const Format &format : FORMATS) {
    for (int iteration = 0; iteration < 60; ++iteration) {
      random_palette(s, rng);
      const int32_t fw = rng.range(1, 70), fh = rng.range(1, 50);
      // Mostly inside the frame; now and then reaching past its right or bottom edge.
      const bool outside = iteration % 3 == 0;
      const int x1 = rng.range(0, fw - 1), y1 = rng.range(0, fh - 1);
      const int x2 = outside ? x1 + rng.range(0, 80) : rng.range(x1, fw - 1);
      const int y2 = outside ? y1 + rng.range(0, 60) : rng.range(y1, fh - 1);
      const int area = (x2 - x1 + 1) * (y2 - y1 + 1);
      for (int i = 0; i < area; ++i) {
        const int kind = rng.range(0, 3);
        const int contrast = kind == 0 ? 0 : kind == 1 ? 15 : rng.range(1, 14);
        d.render_buffer[i] = static_cast<uint8_t>(contrast << 4 | rng.range(0, 15));
      }
      const bool upwards = iteration % 4 == 1;
      Random frame_rng(rng.next());
      Random copy_rng = frame_rng;
      HostFrame library(format, fw, fh, upwards, frame_rng);
      HostFrame model(format, fw, fh, upwards, copy_rng);
      const SubpicDisplayState state = area_state(x1, y1, x2, y2);
      ASSERT_EQ(subpic_blend(library.frame, d, state), 0);
      model_blend(format, model, d.render_buffer, d.palette, d.rgb, x1, y1, x2, y2);
      const std::string what = std::string(format.name) + " frame " + std::to_string(fw) + "x" + std::to_string(fh) +
                               " area " + std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) +
                               "," + std::to_string(y2) + (upwards ? " upwards" : "");
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(library.plane[p].memory, model.plane[p].memory) << what << ", plane " << p;
        ASSERT_TRUE(library.plane[p].guards_intact()) << what << ", plane " << p;
      }
    }
  }
}

// Areas starting at an odd column in the packed 4:2:2 formats: the pair (x, x + 1) mixes the chroma
// of the group that holds column x, and its second luma sits in the next group.
TEST(SubpicBlend, PackedPairsFromAnOddColumn) {
  SubpicUnderTest s;
  SubpicDecoder &d = s.decoder();
  uint8_t palette[64] = {};
  palette[4 * 3 + 1] = 200, palette[4 * 3 + 2] = 50, palette[4 * 3 + 3] = 100;
  palette[4 * 5 + 1] = 20, palette[4 * 5 + 2] = 60, palette[4 * 5 + 3] = 70;
  s.set_palette(palette);
  d.render_buffer[0] = 0xF3;
  d.render_buffer[1] = 0xF5;
  uint8_t row[16];
  memset(row, 0x80, sizeof row);
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = 8, frame.height = 1, frame.fourcc = fourcc_of("YUY2");
  frame.plane[0] = row, frame.pitch[0] = 16;
  ASSERT_EQ(subpic_blend(frame, d, area_state(1, 0, 2, 0)), 0);
  // Column 1 is Y1 of group 0 (byte 2); column 2 is Y0 of group 1 (byte 4); chroma of group 0.
  const uint8_t expected[16] = {0x80, 50,   200,  100,  20,   0x80, 0x80, 0x80,
                                0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  EXPECT_EQ(Bytes(row, row + 16), Bytes(expected, expected + 16));
}

// The worked values of the mixing rule in every pixel layout that shows them.
TEST(SubpicBlend, MixingRuleValues) {
  SubpicUnderTest s;
  SubpicDecoder &d = s.decoder();
  struct Case {
    const char *fourcc;
    uint8_t rendered;    // colour | contrast << 4
    uint8_t palette[4];  // the entry of colour index 1: {-, Y, Cb, Cr}
    Bytes old_pixel;     // bytes of the frame pixel (or pixel pair) before
    Bytes new_pixel;     // and after
  } cases[] = {
      {"VUYA", 0x71, {0, 235, 128, 128}, {100, 110, 16, 77}, {114, 119, 125, 77}},
      {"VUYA", 0xE1, {0, 255, 255, 255}, {255, 255, 255, 9}, {254, 254, 254, 9}},
      {"VUYA", 0xF1, {0, 1, 2, 3}, {200, 200, 200, 200}, {3, 2, 1, 200}},
      {"YUY2", 0xF1, {0, 90, 91, 92}, {1, 2, 3, 4}, {90, 91, 3, 92}},
      {"UYVY", 0xF1, {0, 90, 91, 92}, {1, 2, 3, 4}, {91, 90, 92, 4}},
      // Colour 0 of the initial palette is black: (0, 0, 0) in RGB.
      {"R565", 0x70, {0, 16, 128, 128}, {0x00, 0xF8}, {0x00, 0x78}},
      {"R555", 0x70, {0, 16, 128, 128}, {0xFF, 0x7F}, {0xEF, 0x3D}},
      {"R565", 0x70, {0, 16, 128, 128}, {0xFF, 0xFF}, {0xEF, 0x7B}},
      {"BGR3", 0x00, {0, 200, 0, 0}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    uint8_t palette[64];
    s.command(CMD_GET_PALETTE, 0, palette, 64);
    memcpy(palette + 4, c.palette, 4);
    palette[0] = 0, palette[1] = 16, palette[2] = 128, palette[3] = 128;
    s.set_palette(palette);
    d.render_buffer[0] = c.rendered;
    d.render_buffer[1] = 0;
    Bytes pixel = c.old_pixel;
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = 2, frame.height = 1, frame.fourcc = fourcc_of(c.fourcc);
    frame.plane[0] = pixel.data(), frame.pitch[0] = static_cast<int32_t>(pixel.size());
    const int x2 = strcmp(c.fourcc, "YUY2") == 0 || strcmp(c.fourcc, "UYVY") == 0 ? 1 : 0;
    ASSERT_EQ(subpic_blend(frame, d, area_state(0, 0, x2, 0)), 0);
    EXPECT_EQ(pixel, c.new_pixel) << c.fourcc << " rendered 0x" << std::hex << int{c.rendered};
  }

  // "BGR4": an rgb entry of (200, 10, 20) under contrast 15 lands in bytes 0, 1, 2.
  memcpy(d.rgb[6], "\0\xC8\x0A\x14", 4);
  d.render_buffer[0] = 0xF6;
  uint8_t bgr4[4] = {1, 2, 3, 4};
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = 1, frame.height = 1, frame.fourcc = fourcc_of("BGR4");
  frame.plane[0] = bgr4, frame.pitch[0] = 4;
  subpic_blend(frame, d, area_state(0, 0, 0, 0));
  EXPECT_EQ(Bytes(bgr4, bgr4 + 4), (Bytes{200, 10, 20, 4}));
}

// Three columns in "I420": columns x1 and x1 + 1 are blended, x1 + 2 is passed over, and each row
// starts with its own first rendered byte; the chroma of a 2x2 block is mixed once per visible pixel.
TEST(SubpicBlend, PlanarOddWidthAndRepeatedChroma) {
  SubpicUnderTest s;
  SubpicDecoder &d = s.decoder();
  uint8_t palette[64] = {};
  for (int i = 0; i < 16; ++i) {
    palette[4 * i + 1] = static_cast<uint8_t>(10 * i);
    palette[4 * i + 2] = static_cast<uint8_t>(200 + i);
    palette[4 * i + 3] = static_cast<uint8_t>(16 + i);
  }
  s.set_palette(palette);
  const uint8_t rendered[6] = {0xF1, 0xF2, 0xF3, 0x74, 0x75, 0xF6};
  memcpy(d.render_buffer, rendered, sizeof rendered);
  uint8_t y_plane[4 * 2], cb[2], cr[2];
  memset(y_plane, 100, sizeof y_plane), memset(cb, 128, 2), memset(cr, 128, 2);
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = 4, frame.height = 2, frame.fourcc = fourcc_of("I420");
  frame.plane[0] = y_plane, frame.plane[1] = cb, frame.plane[2] = cr;
  frame.pitch[0] = 4, frame.pitch[1] = 2, frame.pitch[2] = 2;
  ASSERT_EQ(subpic_blend(frame, d, area_state(0, 0, 2, 1)), 0);
  EXPECT_EQ(Bytes(y_plane, y_plane + 8),
            (Bytes{10, 20, 100, 100, model_mix(100, 40, 7), model_mix(100, 50, 7), 100, 100}));
  // Chroma sample 0 is covered by four visible pixels: two opaque, then two of contrast 7.
  EXPECT_EQ(cb[0], model_mix(model_mix(202, 204, 7), 205, 7));
  EXPECT_EQ(cr[0], model_mix(model_mix(18, 20, 7), 21, 7));
  EXPECT_EQ(cb[1], 128);
  EXPECT_EQ(cr[1], 128);
}

// A FOURCC the blend does not serve, and frames without planes, leave everything untouched.
TEST(SubpicBlend, UnservedFormatsAndMissingPlanes) {
  SubpicUnderTest s;
  SubpicDecoder &d = s.decoder();
  memset(d.render_buffer, 0xF7, 64);
  for (const char *name : {"YV16", "EXTP", "NV12", "RGB3", "yuy2"}) {
    uint8_t plane[256];
    memset(plane, 0x33, sizeof plane);
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = 8, frame.height = 8, frame.fourcc = fourcc_of(name);
    frame.plane[0] = frame.plane[1] = frame.plane[2] = plane;
    frame.pitch[0] = frame.pitch[1] = frame.pitch[2] = 32;
    EXPECT_EQ(subpic_blend(frame, d, area_state(0, 0, 7, 7)), 0) << name;
    EXPECT_EQ(Bytes(plane, plane + 256), Bytes(256, 0x33)) << name;
  }
  for (const Format &format : FORMATS) {
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = 8, frame.height = 8, frame.fourcc = fourcc_of(format.name);
    frame.pitch[0] = frame.pitch[1] = frame.pitch[2] = 32;
    EXPECT_EQ(subpic_blend(frame, d, area_state(0, 0, 7, 7)), 0) << format.name << ": no planes";
  }
}

// CMD_BLEND_FRAME through the stream: no visible unit, a unit whose display is off, and a shown
// unit, whose blend equals the model's blend of the bytes that CMD_GET_FRAME renders.
TEST(SubpicBlend, BlendFrameCommand) {
  SubpicUnderTest s;
  test::TwoBitPicture picture;
  picture.width = 21, picture.height = 9;
  Random rng(77);
  for (int i = 0; i < picture.width * picture.height; ++i)
    picture.values.push_back(static_cast<uint8_t>(rng.range(0, 3)));
  const uint8_t colours[4] = {1, 7, 9, 0}, contrasts[4] = {0, 15, 6, 11};
  s.set_start(1000);
  s.push_all(test::picture_unit(picture, 5, 3, colours, contrasts, 50));
  const Format yuy2 = {"YUY2", Format::PACKED_YUYV};

  Random frame_rng(5);
  HostFrame before(yuy2, 32, 16, false, frame_rng);
  frame_rng = Random(5);
  HostFrame frame(yuy2, 32, 16, false, frame_rng);

  s.set_time(999);
  EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 1) << "before the start";
  EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 63), 0) << "bad size";
  EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, nullptr, 64), 0) << "null argument";
  const int64_t off = 1000 + subpic_frame_count(50, true) * subpic_frame_period(true);
  s.set_time(off);
  EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 0) << "display off";
  EXPECT_EQ(frame.plane[0].memory, before.plane[0].memory);

  s.set_time(1000);
  Bytes rendered(picture.width * picture.height);
  SubpicRect rect;
  ASSERT_EQ(s.get_frame(rendered.data(), &rect), 0);
  ASSERT_EQ(rect.width, picture.width);
  ASSERT_EQ(rect.height, picture.height);
  EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 0);
  model_blend(yuy2, before, rendered.data(), s.decoder().palette, s.decoder().rgb, 5, 3, 5 + 20, 3 + 8);
  EXPECT_EQ(frame.plane[0].memory, before.plane[0].memory);
}

// CMD_BLEND_FRAME reads the FOURCC, the planes and the pitches; a host may leave the frame's width or
// height 0. Such a frame gets the whole area, exactly as a frame of its real size that holds the
// area; a frame that gives both still has the area clipped to them.
TEST(SubpicBlend, FramesWithoutWidthOrHeightGetTheWholeArea) {
  SubpicUnderTest s;
  test::TwoBitPicture picture;
  picture.width = 23, picture.height = 11;
  Random rng(0x5A1E);
  for (int i = 0; i < picture.width * picture.height; ++i)
    picture.values.push_back(static_cast<uint8_t>(rng.range(0, 3)));
  const uint8_t colours[4] = {2, 7, 9, 14}, contrasts[4] = {0, 15, 6, 11};
  s.set_start(1000);
  s.push_all(test::picture_unit(picture, 6, 3, colours, contrasts, 50));
  s.set_time(1000);
  Bytes rendered(picture.width * picture.height);
  SubpicRect rect;
  ASSERT_EQ(s.get_frame(rendered.data(), &rect), 0);
  const int x1 = 6, y1 = 3, x2 = 6 + picture.width - 1, y2 = 3 + picture.height - 1;

  struct Size {
    int32_t width, height;
  };
  const Size given[] = {{0, 0}, {0, 20}, {40, 0}};
  for (const Format &format : FORMATS) {
    for (const Size &size : given) {
      Random frame_rng(9);
      HostFrame model(format, 40, 20, false, frame_rng);
      frame_rng = Random(9);
      HostFrame frame(format, 40, 20, false, frame_rng);
      frame.frame.width = size.width, frame.frame.height = size.height;
      EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 0);
      model_blend(format, model, rendered.data(), s.decoder().palette, s.decoder().rgb, x1, y1, x2, y2);
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(frame.plane[p].memory, model.plane[p].memory)
            << format.name << " given " << size.width << "x" << size.height << ", plane " << p;
      }
    }
    // A frame smaller than the area, with its size given: clipped, nothing outside its planes.
    Random frame_rng(10);
    HostFrame model(format, 16, 8, false, frame_rng);
    frame_rng = Random(10);
    HostFrame frame(format, 16, 8, false, frame_rng);
    EXPECT_EQ(s.command(CMD_BLEND_FRAME, 0, &frame.frame, 64), 0);
    model_blend(format, model, rendered.data(), s.decoder().palette, s.decoder().rgb, x1, y1, x2, y2);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(frame.plane[p].memory, model.plane[p].memory) << format.name << " clipped, plane " << p;
      EXPECT_TRUE(frame.plane[p].guards_intact()) << format.name << " clipped, plane " << p;
    }
  }
}

// The RGB table: the initial palette's values, clamping at both ends, truncation toward zero, and
// the same results whatever precision and rounding the host left the x87 unit in.
TEST(SubpicPalette, RgbTableFollowsThePalette) {
  SubpicUnderTest s;
  SubpicDecoder &d = s.decoder();
  for (int i = 0; i < 16; ++i) {
    const int v = i == 0 ? 0 : i == 7 ? 254 : i == 9 ? 186 : 130;
    EXPECT_EQ(Bytes(d.rgb[i], d.rgb[i] + 4),
              (Bytes{0, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}))
        << "entry " << i;
  }
  struct Case {
    uint8_t y, cb, cr;
    uint8_t r, g, b;
  } cases[] = {
      {235, 128, 240, 255, 163, 254},  // R clamped high
      {16, 240, 16, 0, 47, 226},       // R clamped low: 1.596 x -112 < 0
      {30, 128, 128, 16, 16, 16},      // 1.164 x 14 = 16.296
      {81, 90, 240, 254, 0, 0},        // 254.412; G and B below zero
      {128, 128, 128, 130, 130, 130},
  };
  for (const Case &c : cases) {
    uint8_t palette[64] = {};
    palette[4 * 3 + 0] = 0xEE;  // without meaning
    palette[4 * 3 + 1] = c.y, palette[4 * 3 + 2] = c.cb, palette[4 * 3 + 3] = c.cr;
    s.set_palette(palette);
    EXPECT_EQ(Bytes(d.rgb[3], d.rgb[3] + 4), (Bytes{0, c.r, c.g, c.b}))
        << int{c.y} << "," << int{c.cb} << "," << int{c.cr};
    uint8_t back[64];
    EXPECT_EQ(s.command(CMD_GET_PALETTE, 0, back, 64), 0);
    EXPECT_EQ(Bytes(back, back + 64), Bytes(palette, palette + 64));
  }

  Random rng(9);
  uint8_t palette[64];
  for (uint8_t &b : palette) b = rng.byte();
  s.set_palette(palette);
  uint8_t reference[16][4];
  memcpy(reference, d.rgb, sizeof reference);
  for (int i = 0; i < 16; ++i) {
    const double y = palette[4 * i + 1], cb = palette[4 * i + 2], cr = palette[4 * i + 3];
    const double l = 1.164 * (y - 16);
    const double rgb[3] = {l + 1.596 * (cr - 128), l - 0.813 * (cr - 128) - 0.391 * (cb - 128), l + 2.018 * (cb - 128)};
    for (int k = 0; k < 3; ++k) {
      const double clamped = rgb[k] < 0 ? 0 : rgb[k] > 255 ? 255 : trunc(rgb[k]);
      EXPECT_NEAR(d.rgb[i][1 + k], clamped, 1.0) << "entry " << i << " component " << k;
    }
  }
#if defined(__i386__)
  // Single precision, rounding toward minus infinity: the table must not change, and the host's
  // control word comes back as it was.
  uint16_t saved, lowered = 0, after = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(saved));
  lowered = static_cast<uint16_t>((saved & ~0x0F00u) | 0x0400u);
  __asm__ __volatile__("fldcw %0" ::"m"(lowered));
  s.set_palette(palette);
  __asm__ __volatile__("fnstcw %0" : "=m"(after));
  __asm__ __volatile__("fldcw %0" ::"m"(saved));
  EXPECT_EQ(after, lowered);
  EXPECT_EQ(memcmp(reference, d.rgb, sizeof reference), 0);
#endif
}

}  // namespace
}  // namespace zelnar

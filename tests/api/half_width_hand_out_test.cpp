// Pictures decoded at half width reach the host at half their coded width, rounded up, however wide
// the host's frame: the luma plane of such a picture is a whole number of 16 columns wide, and the
// columns right of the picture must not reach the host (a stripe of Y = 0 or black on the right of
// a host frame rounded up to 16 pixels). Streams of widths 720 (interlaced 4:2:0), 176 (4:2:2) and
// 174 (4:2:0), decoded with OPTION_HALF_WIDTH through the exports, go into frames 24 pixels wider
// than the picture, in every format of the full path (with and without deinterlacing) and of the
// quick path (a host that switches the option off keeps the half-width picture it holds; plain,
// two-field and interpolating modes and the 4:2:2 mode): each frame, filled with two canaries in
// turn, gets exactly the bytes of a frame of the picture's own width, and the columns written are
// counted.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "harness/fourcc.h"
#include "support/oracle.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::fourcc_of;
using test::StreamUnderTest;

struct Format {
  const char *fourcc;
  int bytes_per_pixel;  // of plane 0
  int planar;           // 0 packed, 420 or 422 (chroma rows: half or all of the luma rows)
  bool quick;           // the quick path writes it too
};
const Format FORMATS[] = {{"YV12", 1, 420, true}, {"I420", 1, 420, true}, {"YV16", 1, 422, false}, {"UYVY", 2, 0, true},
                          {"UyVy", 2, 0, false},  {"YUY2", 2, 0, true},   {"YUYV", 2, 0, true},    {"YuYv", 2, 0, true},
                          {"VUYA", 4, 0, true},   {"AYUV", 4, 0, false},  {"BGRA", 4, 0, true},    {"BGR4", 4, 0, true},
                          {"R32C", 4, 0, true},   {"ARGB", 4, 0, false},  {"BGR3", 3, 0, true},    {"R565", 2, 0, true},
                          {"R555", 2, 0, true}};

constexpr int WIDER = 24;  // columns of the host's frame beyond the picture's

// A host frame with room right of every row, filled with one byte.
struct CanaryFrame {
  const Format &format;
  int width, height;
  std::vector<uint8_t> planes[3];
  int pitches[3] = {0, 0, 0};
  int rows[3] = {0, 0, 0};

  CanaryFrame(const Format &f, int w, int h, uint8_t fill) : format(f), width(w), height(h) {
    const int count = f.planar != 0 ? 3 : 1;
    for (int k = 0; k < count; ++k) {
      const int row_bytes = k == 0 ? (w + WIDER) * f.bytes_per_pixel : (w + WIDER + 1) / 2;
      pitches[k] = (row_bytes + 64 + 15) / 16 * 16;
      rows[k] = k == 0 || f.planar == 422 ? h : (h + 1) / 2;
      planes[k].assign(static_cast<size_t>(pitches[k]) * rows[k], fill);
    }
  }
  OutputFrame descriptor() {
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc_of(format.fourcc);
    for (int k = 0; k < 3; ++k) {
      frame.plane[k] = planes[k].empty() ? nullptr : planes[k].data();
      frame.pitch[k] = pitches[k];
    }
    return frame;
  }
};

// What one get-frame wrote into a frame of the format, found with two canaries: per plane, its
// bytes row by row at the frame's pitch, with -1 where the library wrote nothing.
struct Written {
  std::vector<int16_t> bytes[3];
  int pitches[3] = {0, 0, 0};
  int columns[3] = {0, 0, 0};  // of the widest written row, in pixels (plane 0) or samples
};

Written take_frame(StreamUnderTest &s, const Format &f, int w, int h, int32_t value) {
  CanaryFrame a(f, w, h, 0xA5), b(f, w, h, 0x5A);
  OutputFrame fa = a.descriptor(), fb = b.descriptor();
  s.command(CMD_GET_FRAME, value, &fa, 64);
  s.command(CMD_GET_FRAME, value, &fb, 64);
  Written out;
  for (int k = 0; k < 3; ++k) {
    out.pitches[k] = a.pitches[k];
    out.bytes[k].assign(a.planes[k].size(), -1);
    const int unit = k == 0 ? f.bytes_per_pixel : 1;
    for (size_t i = 0; i < a.planes[k].size(); ++i) {
      if (a.planes[k][i] != b.planes[k][i]) continue;
      out.bytes[k][i] = a.planes[k][i];
      const int x = static_cast<int>(i % static_cast<size_t>(a.pitches[k]));
      out.columns[k] = std::max(out.columns[k], (x + unit) / unit);
    }
  }
  return out;
}

struct HalfWidthStream {
  const char *name;
  int width;
};

// Decodes the stream at half width and runs check on the stream after each of its first pictures.
template <class Check>
void on_half_width_pictures(const HalfWidthStream &stream, int pictures, Check check) {
  Bytes data;
  ASSERT_TRUE(test::read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + stream.name, &data));
  StreamUnderTest s(0, false);
  s.command(CMD_SET_OPTIONS, OPTION_HALF_WIDTH);
  s.command(CMD_START);
  int seen = 0;
  size_t pos = 0;
  while (pos < data.size() && seen < pictures) {
    pos += static_cast<size_t>(s.push(data.data() + pos, std::min<size_t>(4096, data.size() - pos)));
    if ((s.take_status() & STATUS_PICTURE_SHOWN) == 0) continue;
    const SequenceInfo *info = nullptr;
    s.command(CMD_GET_SEQUENCE_INFO, 0, &info, 4);
    ASSERT_EQ(info->horizontal_size, stream.width);
    check(s, info->horizontal_size, info->vertical_size);
    s.command(CMD_SET_OPTIONS, OPTION_HALF_WIDTH);
    if (testing::Test::HasFatalFailure()) return;
    ++seen;
  }
  EXPECT_EQ(seen, pictures) << stream.name;
}

const HalfWidthStream STREAMS[] = {
    {"mpeg2_interlaced_720x576.m2v", 720}, {"mpeg2_422_176x144.m2v", 176}, {"mpeg2_odd_174x142.m2v", 174}};

// The frame of the picture's own width and one wider: the same bytes, nothing right of them.
void expect_same_columns(const Written &own, const Written &wide, const std::string &what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(wide.columns[k], own.columns[k]) << what << ", plane " << k << ": columns written";
    const size_t rows = own.pitches[k] > 0 ? own.bytes[k].size() / static_cast<size_t>(own.pitches[k]) : 0;
    for (size_t r = 0; r < rows; ++r) {
      for (int x = 0; x < wide.pitches[k]; ++x) {
        const int got = wide.bytes[k][r * static_cast<size_t>(wide.pitches[k]) + static_cast<size_t>(x)];
        const int expected =
            x < own.pitches[k] ? own.bytes[k][r * static_cast<size_t>(own.pitches[k]) + static_cast<size_t>(x)] : -1;
        if (got != expected) {
          ADD_FAILURE() << what << ", plane " << k << " row " << r << " byte " << x << ": " << got << " where a frame"
                        << " of the picture's width has " << expected;
          return;
        }
      }
    }
  }
}

TEST(HalfWidthHandOut, TheFullPathWritesHalfTheCodedWidth) {
  for (const HalfWidthStream &stream : STREAMS) {
    on_half_width_pictures(stream, 2, [&](StreamUnderTest &s, int width, int height) {
      const int columns = (width + 1) / 2;
      for (int32_t deinterlace : {0, 0x100}) {
        s.command(CMD_SET_OPTIONS, OPTION_HALF_WIDTH | deinterlace);
        for (const Format &f : FORMATS) {
          const std::string what = std::string(stream.name) + ", " + f.fourcc + (deinterlace ? ", deinterlacing" : "");
          const Written own = take_frame(s, f, columns, height, 0);
          const Written wide = take_frame(s, f, columns + WIDER, height, 0);
          // A 4:2:0 picture has no "YV16" form: nothing is written.
          const bool written = !(f.planar == 422 && stream.width != 176);
          EXPECT_EQ(own.columns[0], written ? columns : 0) << what;
          if (f.planar != 0) {
            EXPECT_EQ(own.columns[1], written ? (columns + 1) / 2 : 0) << what;
          }
          expect_same_columns(own, wide, what);
        }
      }
    });
  }
}

// A host that switches half-width decoding off still holds the picture decoded at half width, and
// the get-frame command then takes the quick path with it.
TEST(HalfWidthHandOut, TheQuickPathWritesHalfOfTheHalfWidthPicture) {
  for (const HalfWidthStream &stream : STREAMS) {
    on_half_width_pictures(stream, 2, [&](StreamUnderTest &s, int width, int height) {
      const int columns = (width + 1) / 2;
      for (int32_t deinterlace : {0, 0x100}) {
        s.command(CMD_SET_OPTIONS, deinterlace);
        for (const Format &f : FORMATS) {
          if (!f.quick) continue;
          const std::string what =
              std::string(stream.name) + ", quick " + f.fourcc + (deinterlace ? ", deinterlacing" : "");
          // The interpolating mode of the packed and RGB formats writes the picture at its own size
          // from a 4:2:0 picture; everything else at half size.
          const bool full_size = deinterlace != 0 && f.planar == 0 && stream.width != 176;
          const int w = full_size ? columns : (columns + 1) / 2;
          const int h = full_size ? height : height / 2;
          for (int32_t value : {FRAME_QUICK, FRAME_QUICK | FRAME_ODD_FROM_TOP | FRAME_EVEN_FROM_BOTTOM}) {
            const Written own = take_frame(s, f, w, h, value);
            const Written wide = take_frame(s, f, w + WIDER, h, value);
            EXPECT_GT(own.columns[0], 0) << what;
            EXPECT_LE(own.columns[0], w) << what;
            expect_same_columns(own, wide, what);
          }
        }
      }
    });
  }
}

}  // namespace
}  // namespace zelnar

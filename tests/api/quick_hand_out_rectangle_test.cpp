// CMD_GET_FRAME with FRAME_QUICK writes every byte of the host's rectangle and nothing else, in every
// FOURCC of the quick path, every mode (QUICK_HALF, QUICK_HALF_FIELDS with every field choice,
// QUICK_FULL_INTERP, the half size of 4:2:2 pictures, and 4:4:4, which only the planar formats'
// luma plane takes) and every processor build, at every height from 1 to 9 and every width from 1
// to 35 (every count of rows of a last row group, every tail of the 16-pixel steps and of the planar
// runs) and at large odd sizes. Each frame is a window of a larger surface with canary bytes around
// its rows, handed out twice over different backgrounds: no byte outside the rows changes, no byte
// of the rectangle keeps its background, and the bytes are the model's ("I420", "YV12", "YUY2") or
// those of the plain build called on the same planes (every other format, whose pixel models the
// converter tests hold).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "api/test_picture.h"
#include "harness/canvas.h"
#include "harness/forms.h"
#include "harness/fourcc.h"
#include "platform/simd_state.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"

namespace zelnar {
namespace test {
namespace {

// The FOURCCs of the quick path that write into the frame, and their bytes per pixel (0: planar).
struct QuickFourcc {
  const char *code;
  int32_t bytes_per_pixel;
};
const QuickFourcc FOURCCS[] = {{"I420", 0}, {"YV12", 0}, {"VUYA", 4}, {"YUY2", 2}, {"YUYV", 2},
                               {"YuYv", 2}, {"UYVY", 2}, {"R32C", 4}, {"BGR4", 4}, {"BGRA", 4},
                               {"BGR3", 3}, {"R565", 2}, {"R555", 2}};

// A processor build, chosen by the stream's feature word, and what the processor needs to run it
// (the extended-MMX build ends with SFENCE, which the emulated processors have only with SSE).
struct BuildWord {
  const char *name;
  uint32_t features;
  uint32_t needs;
};
const BuildWord BUILDS[] = {{"plain", CPU_MMX, CPU_MMX},
                            {"3dnow", CPU_MMX | CPU_3DNOW, CPU_MMX | CPU_3DNOW},
                            {"mmxext", CPU_MMX | CPU_MMX_EXT, CPU_MMX | CPU_MMX_EXT | CPU_SSE}};

// The pictures: 4:2:0 progressive (QUICK_HALF) and interlaced (QUICK_HALF_FIELDS), with
// deinterlacing (QUICK_FULL_INTERP), 4:2:2 (half size whatever the mode) and 4:4:4.
struct PictureSetup {
  const char *name;
  int32_t chroma_format;
  bool progressive;
  int32_t options;
  int32_t mode;
};
const PictureSetup SETUPS[] = {{"4:2:0 progressive", 1, true, 0, QUICK_HALF},
                               {"4:2:0 interlaced", 1, false, 0, QUICK_HALF_FIELDS},
                               {"4:2:0 deinterlaced", 1, true, OPTION_DEINTERLACE, QUICK_FULL_INTERP},
                               {"4:2:2 interlaced", 2, false, 0, QUICK_HALF_FIELDS},
                               {"4:2:2 deinterlaced", 2, true, OPTION_DEINTERLACE, QUICK_FULL_INTERP},
                               {"4:4:4", 3, true, 0, QUICK_HALF}};

constexpr int32_t PICTURE_WIDTH = 720, PICTURE_HEIGHT = 576;

// The quick frame's planes: w x h pixels of plane 0, and for the planar formats two chroma planes
// of (w + 1) / 2 x (h + 1) / 2 bytes.
struct PlaneShape {
  int rows, row_bytes;
};
std::vector<PlaneShape> shapes_of(const QuickFourcc &f, int32_t w, int32_t h) {
  if (f.bytes_per_pixel != 0) return {{h, w * f.bytes_per_pixel}};
  const PlaneShape chroma = {(h + 1) / 2, (w + 1) / 2};
  return {{h, w}, chroma, chroma};
}

// A host frame as windows of larger surfaces: each plane a canvas of the frame's rows at an odd
// pitch, canary bytes around every row, the rows themselves filled with the background.
struct HostFrame {
  std::vector<std::unique_ptr<Canvas>> planes;
  OutputFrame frame{};
  HostFrame(const QuickFourcc &f, int32_t w, int32_t h, uint32_t background) {
    Random random(background);
    for (const PlaneShape &p : shapes_of(f, w, h)) {
      planes.emplace_back(new Canvas(p.rows, p.row_bytes, p.row_bytes + 13, 3, random));
      planes.back()->fill([&](int, int) { return random.byte(); });
    }
    frame.width = w, frame.height = h, frame.fourcc = fourcc_of(f.code);
    for (size_t i = 0; i < planes.size(); ++i) frame.plane[i] = planes[i]->data(), frame.pitch[i] = planes[i]->pitch();
  }
  std::vector<uint8_t> plane_bytes(size_t i) const { return planes[i]->area(); }
  ::testing::AssertionResult intact() const {
    for (size_t i = 0; i < planes.size(); ++i) {
      const ::testing::AssertionResult r = planes[i]->canaries_intact();
      if (!r) return ::testing::AssertionFailure() << "plane " << i << " written outside the frame: " << r.message();
    }
    return ::testing::AssertionSuccess();
  }
};

// The picture's planes as the model reads them.
SourceView view_of(const TestPicture &p) {
  return {p.y.data(), p.cb.data(), p.cr.data(), p.luma().pitch, p.chroma().pitch, p.chroma().pitch};
}

uint8_t mean_of(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// The planar frame's three planes: luma row r from the top field's row 2r (the mean with row 2r - 2
// when deinterlacing, from row 1 on), every second sample; chroma from every second 4:2:0 row (the
// same means), from every fourth 4:2:2 row (rows 8q and 8q + 2 for rows 2q and 2q + 1 with both
// fields), every second sample; no chroma from a 4:4:4 picture (empty planes here).
std::vector<std::vector<uint8_t>> planar_model(const SourceView &s, const PictureSetup &k, bool cb_first, int32_t w,
                                               int32_t h) {
  const bool interp = k.mode == QUICK_FULL_INTERP;
  std::vector<std::vector<uint8_t>> out(3);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const int here = s.at_y(2 * r, 2 * x);
      out[0].push_back(interp && r > 0 ? mean_of(s.at_y(2 * r - 2, 2 * x), here) : static_cast<uint8_t>(here));
    }
  }
  if (k.chroma_format == 3) return out;
  for (int p = 1; p < 3; ++p) {
    const bool cb = (p == 1) == cb_first;
    const uint8_t *plane = cb ? s.cb : s.cr;
    const int32_t pitch = cb ? s.cb_pitch : s.cr_pitch;
    for (int32_t q = 0; q < (h + 1) / 2; ++q) {
      for (int32_t x = 0; x < (w + 1) / 2; ++x) {
        if (k.chroma_format == 1) {
          const int here = s.at_c(plane, pitch, 2 * q, 2 * x);
          out[p].push_back(interp && q > 0 ? mean_of(s.at_c(plane, pitch, 2 * q - 2, 2 * x), here)
                                           : static_cast<uint8_t>(here));
        } else {
          const int32_t row = k.mode == QUICK_HALF_FIELDS ? 8 * (q / 2) + 2 * (q & 1) : 4 * q;
          out[p].push_back(static_cast<uint8_t>(s.at_c(plane, pitch, row, 2 * x)));
        }
      }
    }
  }
  return out;
}

// The converter member of a packed or RGB frame of this setup.
QuickMember member_of(const PictureSetup &k) {
  if (k.chroma_format == 2) return QUICK_MEMBER_HALF_422;
  if (k.mode == QUICK_FULL_INTERP) return QUICK_MEMBER_FULL_INTERP;
  return k.mode == QUICK_HALF_FIELDS ? QUICK_MEMBER_HALF_FIELDS : QUICK_MEMBER_HALF;
}

// "YUY2": the samples of the schedule's model, clamped to studio range.
std::vector<uint8_t> yuy2_model(const SourceView &s, const PictureSetup &k, int32_t w, int32_t h, uint32_t value) {
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const Pixel p = model_pixel(s, member_of(k), w, h, value, r, x);
      out.push_back(static_cast<uint8_t>(std::min(std::max(p.y, 16), 235)));
      out.push_back(static_cast<uint8_t>(std::min(std::max((x & 1) ? p.cr : p.cb, 16), 240)));
    }
  }
  return out;
}

// What the plain build writes into a tight frame of this format and size from the picture's planes.
std::vector<uint8_t> plain_build(const TestPicture &p, const PictureSetup &k, const QuickFourcc &f, int32_t w,
                                 int32_t h, uint32_t value) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * f.bytes_per_pixel * h);
  OutputFrame frame{};
  frame.width = w, frame.height = h, frame.fourcc = fourcc_of(f.code);
  frame.plane[0] = out.data(), frame.pitch[0] = w * f.bytes_per_pixel;
  const SourcePlanes planes = {p.picture->y, p.picture->cb, p.picture->cr};
  const SourcePitches pitches = {p.luma().pitch, p.chroma().pitch, p.chroma().pitch};
  const uint32_t plain = CPU_MMX;
  quick_convert_frame(&frame, &planes, &pitches, k.chroma_format, k.mode, value, &plain);
  clear_mmx_state();
  return out;
}

// The sizes: every height from 1 to 9 at every width from 1 to 35, and large odd ones up to the
// largest frame the picture serves (half its size, or its size in the interpolating mode).
std::vector<std::pair<int32_t, int32_t>> sizes_for(bool full_size) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (int32_t h = 1; h <= 9; ++h)
    for (int32_t w = 1; w <= 35; ++w) sizes.push_back({w, h});
  const int32_t scale = full_size ? 1 : 2;
  for (const auto &size : {std::make_pair(PICTURE_WIDTH / scale - 1, PICTURE_HEIGHT / scale - 1),
                           std::make_pair(PICTURE_WIDTH / scale, PICTURE_HEIGHT / scale - 2),
                           std::make_pair(177 / scale, 143 / scale), std::make_pair(101, 6), std::make_pair(47, 31)})
    sizes.push_back(size);
  return sizes;
}

class QuickHandOutRectangle : public testing::TestWithParam<BuildWord> {};

TEST_P(QuickHandOutRectangle, EveryByteOfTheRectangleAndNothingElse) {
  const BuildWord &build = GetParam();
  if (!can_run(build.name, build.needs)) return;
  for (size_t n = 0; n < sizeof SETUPS / sizeof SETUPS[0]; ++n) {
    const PictureSetup &k = SETUPS[n];
    StreamUnderTest s(OPEN_SINGLE_THREAD);
    s.fe->cpu_features = build.features;
    Random random(2300 + static_cast<uint32_t>(n));
    TestPicture p(s.decoder, PICTURE_WIDTH, PICTURE_HEIGHT, k.chroma_format, random, k.progressive);
    s.decoder->deliver(p.picture);
    s.command(CMD_SET_OPTIONS, k.options);
    const SourceView view = view_of(p);
    static const uint32_t FIELD_BITS[] = {0, FRAME_ODD_FROM_TOP, FRAME_EVEN_FROM_BOTTOM,
                                          FRAME_ODD_FROM_TOP | FRAME_EVEN_FROM_BOTTOM};
    int turn = 0;
    for (const QuickFourcc &f : FOURCCS) {
      const bool planar = f.bytes_per_pixel == 0;
      for (const auto &size : sizes_for(!planar && k.chroma_format == 1 && k.mode == QUICK_FULL_INTERP)) {
        const int32_t w = size.first, h = size.second;
        const uint32_t value = FRAME_QUICK | FIELD_BITS[turn++ % 4];
        SCOPED_TRACE(testing::Message() << build.name << ", " << k.name << ", " << f.code << " " << w << "x" << h
                                        << ", value 0x" << std::hex << value);
        HostFrame a(f, w, h, 1 + turn), b(f, w, h, 7000 + turn);
        const std::vector<uint8_t> background = a.plane_bytes(0);
        OutputFrame argument = a.frame;
        ASSERT_EQ(s.command(CMD_GET_FRAME, static_cast<int32_t>(value), &argument, 64), 0);
        argument = b.frame;
        ASSERT_EQ(s.command(CMD_GET_FRAME, static_cast<int32_t>(value), &argument, 64), 0);
        ASSERT_TRUE(a.intact());
        ASSERT_TRUE(b.intact());
        std::vector<std::vector<uint8_t>> want;
        if (planar) {
          want = planar_model(view, k, strcmp(f.code, "I420") == 0, w, h);
        } else if (k.chroma_format == 3) {
          want = {background};  // nothing written
        } else if (strcmp(f.code, "YUY2") == 0) {
          want = {yuy2_model(view, k, w, h, value)};
        } else {
          want = {plain_build(p, k, f, w, h, value)};
        }
        for (size_t i = 0; i < a.planes.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "plane " << i);
          if (planar && i > 0 && k.chroma_format == 3) {
            for (int r = 0; r < a.planes[i]->rows(); ++r)
              ASSERT_TRUE(a.planes[i]->row_untouched(r)) << "chroma from a 4:4:4 picture, row " << r;
            continue;
          }
          const std::vector<uint8_t> got = a.plane_bytes(i);
          if (k.chroma_format != 3 || planar) {
            ASSERT_EQ(first_difference(got, b.plane_bytes(i)), -1) << "a byte of the rectangle left unwritten";
          }
          ASSERT_EQ(first_difference(got, want[i]), -1) << "against the model";
        }
      }
    }
  }
}

std::string build_name(const testing::TestParamInfo<BuildWord> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Builds, QuickHandOutRectangle, testing::ValuesIn(BUILDS), build_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

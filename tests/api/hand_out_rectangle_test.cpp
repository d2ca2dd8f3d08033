// CMD_GET_FRAME on the full path writes exactly the host's rectangle and nothing else, at every
// processor level (forced by the CPUFeatures setting), on the calling thread and in column bands:
// frames that are windows of a larger surface (pitch and canaries right of, above and below the
// window) and frames whose rows end at an inaccessible page, for every FOURCC, odd and even widths
// that are no whole number of any level's step. And a host frame that lacks a plane its format needs
// gets nothing written, on both paths.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "api/test_picture.h"
#include "convert/convert_context.h"
#include "convert/convert_support.h"
#include "harness/fourcc.h"
#include "platform/cpu_features.h"
#include "platform/test_seams.h"
#include "support/guarded_pages.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace test {
namespace {

const char *const FOURCCS[] = {"YV12", "I420", "YV16", "UYVY", "UyVy", "YUY2", "YUYV", "YuYv", "VUYA",
                               "AYUV", "BGRA", "BGR4", "R32C", "ARGB", "BGR3", "R565", "R555"};

int format_of(const char *s) { return conv_format_index(fourcc_of(s)); }
bool planar(int format) { return format == CONV_FMT_YV12 || format == CONV_FMT_I420 || format == CONV_FMT_YV16; }

// The processor levels as a host forces them with the setting, and the converter level each gives.
struct Level {
  const char *setting;
  uint32_t needs;  // what the processor must have to run it
  int level;
};
const Level LEVELS[] = {{"cmov", 0, CONV_LEVEL_C},
                        {"mmx", CPU_MMX, CONV_LEVEL_MMX},
                        {"mmx mmxext", CPU_MMX | CPU_MMX_EXT, CONV_LEVEL_MMXEXT},
                        {"mmx mmxext sse sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2, CONV_LEVEL_SSE2}};

bool runnable(const Level &l) { return (processor_cpu_features() & l.needs) == l.needs; }

// A stream opened with the level's setting, on the calling thread or with four converter workers
// (the same bands on any machine).
struct LevelStream {
  std::unique_ptr<StreamUnderTest> s;
  LevelStream(const Level &level, bool banded) {
    ScopedProfile profile({{"CPUFeatures", level.setting}});
    s.reset(new StreamUnderTest(banded ? 0 : OPEN_SINGLE_THREAD));
    if (banded) {
      s->fe->thread_count = 4;
      s->fe->converter->state->worker_count = 4;
      s->fe->converter->state->band_work = 0;
    }
  }
};

// The pictures of the test: 4:2:0 and 4:2:2, progressive and interlaced (the frame and fields
// variants) and with deinterlacing on (the blend variant); 320 x 48 coded, so that every host width
// below makes bands of 128 and 172 or 173 pixels.
struct PictureSetup {
  int chroma_format;
  bool progressive;
  int32_t options;
};
const PictureSetup SETUPS[] = {{1, true, 0}, {1, false, 0}, {1, true, 0x100}, {2, false, 0}, {2, true, 0x100}};

struct Size {
  int width, height;
};
const Size SIZES[] = {{300, 40}, {301, 39}};

// The planes of a host frame: Y and two chroma planes for planar formats, one plane otherwise.
struct PlaneShape {
  int rows, row_bytes, pitch;
};
std::vector<PlaneShape> plane_shapes(int d, int width, int height, int pitch_pixels) {
  if (!planar(d)) {
    const int bpp = ConvertBitsPerPixel[d];
    return {{height, width * bpp / 8, pitch_pixels * bpp / 8}};
  }
  const int chroma_rows = d == CONV_FMT_YV16 ? height : (height + 1) / 2;
  const PlaneShape chroma = {chroma_rows, (width + 1) / 2, pitch_pixels / 2};
  return {{height, width, pitch_pixels}, chroma, chroma};
}

// A host frame as a window of a larger surface: each plane a canvas of the frame's rows, 64 pixels
// of pitch right of each row, canary bytes before the first and after the last row.
struct WindowFrame {
  std::vector<std::unique_ptr<Canvas>> planes;
  OutputFrame frame{};
  WindowFrame(const char *code, int width, int height, uint32_t background) {
    Random random(background);
    const int d = format_of(code);
    for (const PlaneShape &p : plane_shapes(d, width, height, 384)) {
      planes.emplace_back(new Canvas(p.rows, p.row_bytes, p.pitch, 0, random));
      planes.back()->fill([&](int, int) { return random.byte(); });  // the same bytes wherever the block lies
    }
    frame.width = width, frame.height = height, frame.fourcc = fourcc_of(code);
    for (size_t i = 0; i < planes.size(); ++i) frame.plane[i] = planes[i]->data(), frame.pitch[i] = planes[i]->pitch();
  }
  std::vector<uint8_t> rectangle() const {
    std::vector<uint8_t> out;
    for (const auto &p : planes) {
      const std::vector<uint8_t> a = p->area();
      out.insert(out.end(), a.begin(), a.end());
    }
    return out;
  }
  ::testing::AssertionResult intact() const {
    for (size_t i = 0; i < planes.size(); ++i)
      if (!planes[i]->canaries_intact())
        return ::testing::AssertionFailure() << "plane " << i << " written outside the frame";
    return ::testing::AssertionSuccess();
  }
};

int32_t get_frame(StreamUnderTest &s, const OutputFrame &frame, int32_t value = 0) {
  OutputFrame argument = frame;
  return s.command(CMD_GET_FRAME, value, &argument, 64);
}

// The source frame that the full path describes to the converter (for the level it chooses).
OutputFrame source_of(const TestPicture &p, int width, int height) {
  OutputFrame source{};
  source.width = width, source.height = height;
  source.fourcc = p.picture->chroma_format == 1 ? fourcc_of("YV12") : fourcc_of("YV16");
  source.plane[0] = p.picture->y, source.plane[1] = p.picture->cr, source.plane[2] = p.picture->cb;
  source.pitch[0] = p.luma().pitch;
  source.pitch[1] = source.pitch[2] = p.chroma().pitch;
  return source;
}

::testing::AssertionResult same_bytes(int d, const std::vector<uint8_t> &want, const std::vector<uint8_t> &got) {
  if (d == CONV_FMT_R32C ? r32c_equivalent(want, got) : want == got) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at byte " << first_difference(want, got);
}

TEST(HandOutRectangle, WindowsOfALargerSurfaceGetExactlyTheirRectangle) {
  std::map<std::string, std::vector<uint8_t>> plain;  // the plain level's rectangles
  for (const Level &level : LEVELS) {
    if (!runnable(level)) continue;
    for (bool banded : {false, true}) {
      LevelStream stream(level, banded);
      StreamUnderTest &s = *stream.s;
      for (size_t k = 0; k < sizeof SETUPS / sizeof SETUPS[0]; ++k) {
        const PictureSetup &setup = SETUPS[k];
        Random random(1600 + static_cast<uint32_t>(k));
        TestPicture p(s.decoder, 320, 40, setup.chroma_format, random, setup.progressive);
        s.decoder->deliver(p.picture);
        s.command(CMD_SET_OPTIONS, setup.options);
        for (const Size &size : SIZES) {
          for (const char *code : FOURCCS) {
            SCOPED_TRACE(testing::Message()
                         << "\"" << level.setting << "\"" << (banded ? " bands " : " ") << "chroma "
                         << setup.chroma_format << " progressive " << setup.progressive << " options 0x" << std::hex
                         << setup.options << std::dec << " " << code << " " << size.width << "x" << size.height);
            const int d = format_of(code);
            WindowFrame a(code, size.width, size.height, 1), b(code, size.width, size.height, 2);
            const OutputFrame source = source_of(p, size.width, size.height);
            ASSERT_EQ(conv_frame_level(s.fe->converter->state->cpu_features, &a.frame, &source), level.level);
            EXPECT_EQ(get_frame(s, a.frame), 0);
            EXPECT_EQ(get_frame(s, b.frame), 0);
            EXPECT_TRUE(a.intact());
            EXPECT_TRUE(b.intact());
            const std::vector<uint8_t> got = a.rectangle();
            if (setup.chroma_format == 1 && d == CONV_FMT_YV16) {
              EXPECT_EQ(got, WindowFrame(code, size.width, size.height, 1).rectangle())
                  << "4:2:0 into \"YV16\" writes nothing";
              continue;
            }
            ASSERT_EQ(first_difference(got, b.rectangle()), -1) << "bytes of the rectangle left unwritten";
            const std::string key = std::to_string(k) + code + std::to_string(size.width);
            if (level.level == CONV_LEVEL_C && !banded) plain[key] = got;
            ASSERT_EQ(plain.count(key), 1u);
            EXPECT_TRUE(same_bytes(d, plain[key], got)) << "against the plain level";
          }
        }
      }
    }
  }
}

// A host frame whose buffer ends with its last row: (height - 1) x pitch + width x bytes per pixel
// bytes, each plane ending at an inaccessible page. The plane pointers then have whatever
// alignment the size leaves, which decides the level; the first cases are those of the fault
// report (YUY2, width 300, pitch 608 at the MMX level and 640 at the MMX-extension level).
TEST(HandOutRectangle, FramesEndingAtTheirLastRowAreWrittenInPlace) {
  struct Case {
    const char *code;
    int width, pitch_pixels;
    int level;  // the setting's level, or -1 for every level
  };
  std::vector<Case> cases = {{"YUY2", 300, 304, CONV_LEVEL_MMX}, {"YUY2", 300, 320, CONV_LEVEL_MMXEXT}};
  for (const char *code : FOURCCS)
    for (int width : {296, 300, 301, 304}) cases.push_back({code, width, 384, -1});
  const int HEIGHT = 40;
  // The rows as the plain level writes them into a window of a surface, for every case.
  auto picture = [](StreamUnderTest &s) {
    Random random(77);
    std::unique_ptr<TestPicture> p(new TestPicture(s.decoder, 320, HEIGHT, 1, random, false));
    s.decoder->deliver(p->picture);
    return p;
  };
  std::vector<std::vector<uint8_t>> want;
  {
    LevelStream plain(LEVELS[0], false);
    const auto p = picture(*plain.s);
    for (const Case &c : cases) {
      WindowFrame reference(c.code, c.width, HEIGHT, 3);
      get_frame(*plain.s, reference.frame);
      want.push_back(reference.rectangle());
    }
  }
  for (const Level &level : LEVELS) {
    if (!runnable(level)) continue;
    for (bool banded : {false, true}) {
      LevelStream stream(level, banded);
      const auto p = picture(*stream.s);
      for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        if (c.level >= 0 && c.level != level.level) continue;
        SCOPED_TRACE(testing::Message() << c.code << " " << c.width << "x" << HEIGHT << " pitch " << c.pitch_pixels
                                        << " pixels, \"" << level.setting << "\"" << (banded ? ", bands" : ""));
        const int d = format_of(c.code);
        OutputFrame frame{};
        frame.width = c.width, frame.height = HEIGHT, frame.fourcc = fourcc_of(c.code);
        std::vector<std::unique_ptr<GuardedTail>> blocks;
        const std::vector<PlaneShape> shapes = plane_shapes(d, c.width, HEIGHT, c.pitch_pixels);
        for (size_t i = 0; i < shapes.size(); ++i) {
          const size_t bytes = static_cast<size_t>(shapes[i].rows - 1) * shapes[i].pitch + shapes[i].row_bytes;
          blocks.emplace_back(new GuardedTail(bytes));
          ASSERT_TRUE(blocks.back()->ok());
          frame.plane[i] = blocks.back()->end() - bytes;
          frame.pitch[i] = shapes[i].pitch;
          memset(frame.plane[i], 0xA5, bytes);
        }
        if (c.level >= 0) {
          const OutputFrame source = source_of(*p, c.width, HEIGHT);
          ASSERT_EQ(conv_frame_level(stream.s->fe->converter->state->cpu_features, &frame, &source), c.level);
        }
        EXPECT_EQ(get_frame(*stream.s, frame), 0);  // a byte written past the last row faults here
        std::vector<uint8_t> got;
        for (size_t i = 0; i < shapes.size(); ++i)
          for (int r = 0; r < shapes[i].rows; ++r)
            got.insert(got.end(), frame.plane[i] + r * shapes[i].pitch,
                       frame.plane[i] + r * shapes[i].pitch + shapes[i].row_bytes);
        if (d == CONV_FMT_YV16)  // from a 4:2:0 picture: nothing written
          EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0xA5));
        else
          EXPECT_TRUE(same_bytes(d, want[k], got));
      }
    }
  }
}

// A plane that the host's format needs and left null, with a real size: nothing is written into the
// other planes, on the full path and on the quick path, and the call returns as usual.
TEST(HandOutRectangle, FramesWithoutANeededPlaneGetNothing) {
  for (int32_t value : {0, FRAME_QUICK}) {
    for (bool banded : {false, true}) {
      StreamUnderTest s(banded ? 0 : OPEN_SINGLE_THREAD);
      if (banded) {
        s.fe->thread_count = 4;
        s.fe->converter->state->worker_count = 4;
        s.fe->converter->state->band_work = 0;
      }
      Random random(99);
      TestPicture p(s.decoder, 320, 48, 1, random, false);
      s.decoder->deliver(p.picture);
      for (const char *code : FOURCCS) {
        const int d = format_of(code);
        for (int missing = 0; missing < (planar(d) ? 3 : 1); ++missing) {
          SCOPED_TRACE(testing::Message()
                       << code << " without plane " << missing << ", value " << value << (banded ? ", bands" : ""));
          const bool quick = value == FRAME_QUICK;
          WindowFrame f(code, quick ? 150 : 300, quick ? 24 : 48, 5);
          const std::vector<uint8_t> before = f.rectangle();
          f.frame.plane[missing] = nullptr;
          EXPECT_EQ(get_frame(s, f.frame, value), 0);
          EXPECT_EQ(first_difference(before, f.rectangle()), -1);
          EXPECT_TRUE(f.intact());
        }
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

// The hand-out of the output picture to the host's frame (CMD_GET_FRAME and automatic delivery):
// what reaches the frame converter and the quick path, recorded by spies in their place, and what
// the real converters write for frames larger than the picture, with planes allocated to exactly
// the picture's size so that AddressSanitizer reports any read past them.
#include <gtest/gtest.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "api/test_picture.h"
#include "convert/convert_context.h"
#include "decoder/picture.h"
#include "harness/random.h"
#include "platform/simd_state.h"
#include "quick/quick_output.h"

namespace zelnar {
namespace {

using test::StreamUnderTest;
using test::TestPicture;

const uint32_t YV12 = ZELNAR_FOURCC('Y', 'V', '1', '2');
const uint32_t YV16 = ZELNAR_FOURCC('Y', 'V', '1', '6');
const uint32_t I420 = ZELNAR_FOURCC('I', '4', '2', '0');
const uint32_t YUY2 = ZELNAR_FOURCC('Y', 'U', 'Y', '2');
const uint32_t BGRA = ZELNAR_FOURCC('B', 'G', 'R', 'A');
const uint32_t EXTP = ZELNAR_FOURCC('E', 'X', 'T', 'P');

int32_t round_up(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

// The index of the first byte where a and b differ, or -1.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size()) return static_cast<long>(a.size() < b.size() ? a.size() : b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

// ---- Spies in place of the converters ----------------------------------------------------------

struct ConvertCall {
  ConvertContext *context;
  OutputFrame destination, source;
  uint32_t flags;
};
std::vector<ConvertCall> g_convert_calls;

int32_t spy_convert(ConvertContext *context, OutputFrame *destination, OutputFrame *source, uint32_t flags) {
  g_convert_calls.push_back({context, *destination, *source, flags});
  return 1;
}

struct QuickCall {
  OutputFrame frame;
  SourcePlanes planes;
  SourcePitches pitches;
  int32_t chroma_format, mode;
  uint32_t value;
  const uint32_t *cpu_features;
};
std::vector<QuickCall> g_quick_calls;

int32_t spy_quick(const OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                  int32_t chroma_format, int32_t mode, uint32_t value, const uint32_t *cpu_features) {
  g_quick_calls.push_back({*frame, *planes, *pitches, chroma_format, mode, value, cpu_features});
  return 0;
}

// A stream with the recording decoder and both spies installed.
struct SpiedStream : StreamUnderTest {
  SpiedStream(int32_t flags = 0) : StreamUnderTest(flags) {
    g_convert_calls.clear();
    g_quick_calls.clear();
    fe->converter->convert = spy_convert;
    fe->quick_output = spy_quick;
  }
  ~SpiedStream() { fe->converter->convert = convert_frame; }
  int32_t get_frame(const OutputFrame &frame, int32_t value) {
    OutputFrame copy = frame;
    return command(CMD_GET_FRAME, value, &copy, 64);
  }
};

OutputFrame host_frame(int32_t width, int32_t height, uint32_t fourcc) {
  OutputFrame f;
  memset(&f, 0, sizeof f);
  f.width = width;
  f.height = height;
  f.fourcc = fourcc;
  f.plane[0] = reinterpret_cast<uint8_t *>(0x10000);
  f.plane[1] = reinterpret_cast<uint8_t *>(0x20000);
  f.plane[2] = reinterpret_cast<uint8_t *>(0x30000);
  f.pitch[0] = 4000;
  f.pitch[1] = f.pitch[2] = 2000;
  f.unused12 = 0x12121212u;
  f.unused44[0] = 0x44444444u;
  return f;
}

// Every route and argument of the hand-out over chroma formats, picture kinds, option words, thread
// counts and get-frame values, for a frame that fits the picture.
TEST(FrameHandOut, TableOfRoutesAndArguments) {
  test::Random random(1108);
  SpiedStream s;
  s.fe->cpu_features = CPU_MMX | CPU_MMX_EXT;  // a processor with the quick path (the spies run nothing)
  const uint32_t options[] = {0, 0x100, 0x800, 0x1, 0x2, 0x10};
  const int32_t values[] = {0, 1, 0x11, 0x21, 0x12, 0xF1, 2};
  for (int32_t chroma_format : {1, 2, 3}) {
    for (bool progressive : {true, false}) {
      TestPicture p(s.decoder, 352, 288, chroma_format, random, progressive);
      s.decoder->deliver(p.picture);
      for (uint32_t option : options) {
        s.fe->option_word = option;
        for (int32_t threads : {1, 4}) {
          s.fe->thread_count = threads;
          for (int32_t value : values) {
            SCOPED_TRACE(testing::Message()
                         << "chroma " << chroma_format << " progressive " << progressive << " options 0x" << std::hex
                         << option << " threads " << threads << " value 0x" << value);
            g_convert_calls.clear();
            g_quick_calls.clear();
            const OutputFrame frame = host_frame(176, 144, YUY2);
            EXPECT_EQ(s.get_frame(frame, value), 0);
            const bool quick = (option & 3) == 0 && (value & 0xF) == 1;
            ASSERT_EQ(g_quick_calls.size(), quick ? 1u : 0u);
            ASSERT_EQ(g_convert_calls.size(), quick ? 0u : 1u);
            if (quick) {
              const QuickCall &q = g_quick_calls[0];
              EXPECT_EQ(memcmp(&q.frame, &frame, 64), 0) << "the host's frame, as it fits";
              EXPECT_EQ(q.planes.y, p.y.data());
              EXPECT_EQ(q.planes.cb, p.cb.data());
              EXPECT_EQ(q.planes.cr, p.cr.data());
              EXPECT_EQ(q.pitches.luma, p.luma().pitch);
              EXPECT_EQ(q.pitches.cb, p.chroma().pitch);
              EXPECT_EQ(q.pitches.cr, p.chroma().pitch);
              EXPECT_EQ(q.chroma_format, chroma_format);
              const int32_t mode = (option & 0xF00) ? QUICK_FULL_INTERP : progressive ? QUICK_HALF : QUICK_HALF_FIELDS;
              EXPECT_EQ(q.mode, mode);
              EXPECT_EQ(q.value, static_cast<uint32_t>(value)) << "the whole value";
              EXPECT_EQ(q.cpu_features, &s.fe->cpu_features);
            } else {
              const ConvertCall &c = g_convert_calls[0];
              EXPECT_EQ(c.context, s.fe->converter);
              EXPECT_EQ(memcmp(&c.destination, &frame, 64), 0) << "the host's frame, as it fits";
              OutputFrame source;
              memset(&source, 0, sizeof source);
              source.width = 176;
              source.height = 144;
              source.fourcc = chroma_format == 1 ? YV12 : chroma_format == 2 ? YV16 : 0;
              source.plane[0] = p.y.data();
              source.plane[1] = p.cr.data();
              source.plane[2] = p.cb.data();
              source.pitch[0] = p.luma().pitch;
              source.pitch[1] = source.pitch[2] = p.chroma().pitch;
              EXPECT_EQ(memcmp(&c.source, &source, 64), 0) << "source frame: Y, Cr, Cb; all else zero";
              const uint32_t flags = ((option & 0xF00) ? CONV_MODE_BLEND : 0u) |
                                     (progressive ? 0u : CONV_FLAG_INTERLACED) |
                                     (threads < 2 ? CONV_FLAG_SINGLE_THREAD : 0u);
              EXPECT_EQ(c.flags, flags);
            }
          }
        }
      }
    }
  }
}

TEST(FrameHandOut, SingleThreadStreamsConvertOnTheCallingThread) {
  test::Random random(3);
  SpiedStream s(OPEN_SINGLE_THREAD);
  EXPECT_EQ(s.fe->thread_count, 1);
  TestPicture p(s.decoder, 720, 576, 1, random);
  s.decoder->deliver(p.picture);
  s.get_frame(host_frame(720, 576, YV12), 0);
  ASSERT_EQ(g_convert_calls.size(), 1u);
  EXPECT_EQ(g_convert_calls[0].flags, CONV_FLAG_SINGLE_THREAD);
}

// A quick request takes the quick path on every processor with MMX, the MMX extensions or not (the
// plain build is MMX only, the 3DNow! build MMX and 3DNow!); without MMX only "EXTP" takes it, and
// every other format reaches neither path: nothing is written. A full-path request is the same on
// every processor.
TEST(FrameHandOut, QuickRequestsTakeTheQuickPathOnEveryProcessorWithMmx) {
  test::Random random(5);
  SpiedStream s;
  TestPicture p(s.decoder, 176, 144, 1, random);
  s.decoder->deliver(p.picture);
  const uint32_t with_mmx[] = {
      CPU_MMX, CPU_MMX | CPU_SSE2, CPU_MMX | CPU_3DNOW, CPU_MMX | CPU_MMX_EXT, CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT,
      0xF677};
  const uint32_t without_mmx[] = {0, CPU_DETECTED, CPU_MMX_EXT | CPU_SSE | CPU_SSE2 | 0x7, CPU_3DNOW | CPU_3DNOW_EXT,
                                  0xFFFFFFFFu & ~CPU_MMX};
  for (uint32_t fourcc : {I420, YV12, YUY2, BGRA, EXTP, ZELNAR_FOURCC('N', 'V', '1', '2')}) {
    for (bool mmx : {true, false}) {
      for (uint32_t features : mmx ? std::vector<uint32_t>(std::begin(with_mmx), std::end(with_mmx))
                                   : std::vector<uint32_t>(std::begin(without_mmx), std::end(without_mmx))) {
        SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char *>(&fourcc), 4) << " features 0x"
                                        << std::hex << features);
        s.fe->cpu_features = features;
        const bool quick = mmx || fourcc == EXTP;
        g_convert_calls.clear();
        g_quick_calls.clear();
        s.get_frame(host_frame(88, 72, fourcc), 0x11);
        EXPECT_EQ(g_quick_calls.size(), quick ? 1u : 0u);
        EXPECT_TRUE(g_convert_calls.empty()) << "a quick request never takes the full path";
        if (quick) {
          EXPECT_EQ(g_quick_calls[0].cpu_features, &s.fe->cpu_features);
        }
        g_quick_calls.clear();
        s.get_frame(host_frame(176, 144, fourcc), 0);
        EXPECT_TRUE(g_quick_calls.empty());
        EXPECT_EQ(g_convert_calls.size(), 1u);
      }
    }
  }
}

// A host frame larger than the picture is handed on at the size the picture's planes hold: the
// luma plane on the full path, and on the quick path the source area of its output (half the
// picture for the half-size outputs, all of it for the interpolating packed and RGB outputs of a
// 4:2:0 picture). Smaller frames and sizes of 0 or less pass unchanged; "EXTP" writes nothing here,
// so its frame passes as the host gave it.
TEST(FrameHandOut, FramesLargerThanThePictureAreClippedToIt) {
  test::Random random(9);
  SpiedStream s;
  s.fe->cpu_features = CPU_MMX | CPU_MMX_EXT;
  struct Case {
    int32_t chroma_format;
    uint32_t option;  // deinterlacing on or off
    uint32_t fourcc;
    int32_t value;  // 0 full path, 1 quick path
    int32_t width, height;
    int32_t want_width, want_height;
  } cases[] = {
      // full path: the luma plane (176 x 144 for a 170 x 140 picture)
      {1, 0, YV12, 0, 1000, 1000, 176, 144},
      {2, 0, YUY2, 0, 177, 100, 176, 100},
      {3, 0, BGRA, 0, 100, 145, 100, 144},
      {1, 0x100, I420, 0, 176, 144, 176, 144},
      {1, 0, YV12, 0, -5, 2000, -5, 144},
      // quick planar: always half size
      {1, 0, I420, 1, 1000, 1000, 88, 72},
      {1, 0x100, YV12, 1, 1000, 1000, 88, 72},
      {2, 0x100, I420, 1, 89, 73, 88, 72},
      {3, 0, YV12, 1, 400, 50, 88, 50},
      // quick packed: half size, but the interpolating mode of a 4:2:0 picture is full size;
      // a 4:2:2 picture is written at half size in every mode
      {1, 0, YUY2, 1, 1000, 1000, 88, 72},
      {1, 0x100, YUY2, 1, 1000, 1000, 176, 144},
      {1, 0x100, BGRA, 1, 150, 1000, 150, 144},
      {2, 0x100, YUY2, 1, 1000, 1000, 88, 72},
      {2, 0, BGRA, 1, 60, 1000, 60, 72},
      {1, 0, YUY2, 1, 0, -1, 0, -1},
      // the host's routine
      {1, 0, EXTP, 1, 5000, 5000, 5000, 5000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "chroma " << c.chroma_format << " option 0x" << std::hex << c.option << " value "
                                    << c.value << std::dec << " " << c.width << "x" << c.height);
    TestPicture p(s.decoder, 170, 140, c.chroma_format, random);
    s.decoder->deliver(p.picture);
    s.fe->option_word = c.option;
    g_convert_calls.clear();
    g_quick_calls.clear();
    OutputFrame frame = host_frame(c.width, c.height, c.fourcc);
    s.get_frame(frame, c.value);
    OutputFrame want = frame;
    want.width = c.want_width;
    want.height = c.want_height;
    if (c.value == 0) {
      ASSERT_EQ(g_convert_calls.size(), 1u);
      EXPECT_EQ(g_convert_calls[0].source.width, c.want_width);
      EXPECT_EQ(g_convert_calls[0].source.height, c.want_height);
      EXPECT_EQ(memcmp(&g_convert_calls[0].destination, &want, 64), 0);
    } else {
      ASSERT_EQ(g_quick_calls.size(), 1u);
      EXPECT_EQ(memcmp(&g_quick_calls[0].frame, &want, 64), 0)
          << g_quick_calls[0].frame.width << "x" << g_quick_calls[0].frame.height;
    }
  }
}

// The picture is described by its own chroma format, whatever the decoder has parsed since (a new
// sequence header may already announce another one), unless its planes are laid out for another
// format; then by the format its planes have.
TEST(FrameHandOut, ChromaFormatFollowsThePlanesOfThePicture) {
  test::Random random(12);
  SpiedStream s;
  s.fe->cpu_features = CPU_MMX | CPU_MMX_EXT;
  struct Case {
    int32_t laid_out, own, current, want;
  } cases[] = {{1, 1, 2, 1}, {2, 2, 1, 2}, {1, 1, 3, 1}, {3, 3, 1, 3}, {2, 2, 2, 2},
               {1, 2, 2, 1}, {2, 1, 1, 2}, {3, 1, 1, 3}, {3, 0, 1, 0}};
  for (const Case &c : cases) {
    TestPicture p(s.decoder, 176, 144, c.laid_out, random);
    p.picture->chroma_format = c.own;
    s.decoder->deliver(p.picture);
    s.decoder->sequence_extension.chroma_format = c.current;
    g_convert_calls.clear();
    g_quick_calls.clear();
    s.get_frame(host_frame(176, 144, YV12), 0);
    s.get_frame(host_frame(88, 72, YV12), 1);
    ASSERT_EQ(g_convert_calls.size(), 1u);
    ASSERT_EQ(g_quick_calls.size(), 1u);
    const uint32_t fourcc = c.want == 1 ? YV12 : c.want == 2 ? YV16 : 0;
    EXPECT_EQ(g_convert_calls[0].source.fourcc, fourcc) << c.laid_out << " " << c.own << " " << c.current;
    EXPECT_EQ(g_quick_calls[0].chroma_format, c.want) << c.laid_out << " " << c.own << " " << c.current;
  }
}

// Without an output picture, or with a skipped one, nothing reaches either path, on request or by
// automatic delivery.
TEST(FrameHandOut, NothingWithoutADecodedOutputPicture) {
  test::Random random(13);
  SpiedStream s;
  for (int32_t value : {0, 1}) s.get_frame(host_frame(176, 144, YV12), value);
  EXPECT_TRUE(g_convert_calls.empty());
  EXPECT_TRUE(g_quick_calls.empty());

  OutputFrame delivery = host_frame(176, 144, YV12);
  s.command(CMD_START, 0, &delivery, 64);
  TestPicture decoded(s.decoder, 176, 144, 1, random);
  s.decoder->deliver(decoded.picture);
  ASSERT_EQ(g_convert_calls.size(), 1u) << "automatic delivery";
  EXPECT_EQ(memcmp(&g_convert_calls[0].destination, &delivery, 64), 0);

  TestPicture skipped(s.decoder, 176, 144, 1, random);
  skipped.picture->skipped = 1;
  s.decoder->deliver(skipped.picture);
  for (int32_t value : {0, 1}) s.get_frame(host_frame(176, 144, YV12), value);
  EXPECT_EQ(g_convert_calls.size(), 1u);
  EXPECT_TRUE(g_quick_calls.empty());
  EXPECT_EQ(s.status() & STATUS_PICTURE_SHOWN, STATUS_PICTURE_SHOWN) << "from the decoded picture";
}

// ---- The real converters -------------------------------------------------------------------------

// A host frame of `width` x `height` in `fourcc`, its planes in one buffer filled with a pattern.
struct HostFrame {
  OutputFrame frame;
  std::vector<uint8_t> bytes;
  size_t size = 0;  // bytes of the planes, from plane 0 on (the buffer starts up to 15 bytes before)
  // The planes' bytes: two frames compare equal whatever the alignment of their buffers.
  std::vector<uint8_t> planes() const {
    const size_t offset = static_cast<size_t>(frame.plane[0] - bytes.data());
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
  }
  HostFrame(int32_t width, int32_t height, uint32_t fourcc, uint8_t fill) {
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    const bool planar = fourcc == YV12 || fourcc == I420 || fourcc == YV16;
    const int32_t bpp = planar ? 1 : fourcc == YUY2 ? 2 : 4;
    const int32_t pitch = round_up(width * bpp, 64);
    const int32_t chroma_rows = fourcc == YV16 ? height : (height + 1) / 2;
    const int32_t chroma_pitch = round_up((width + 1) / 2, 64);
    const size_t luma_bytes = static_cast<size_t>(pitch) * height;
    const size_t chroma_bytes = planar ? static_cast<size_t>(chroma_pitch) * chroma_rows : 0;
    size = luma_bytes + 2 * chroma_bytes;
    bytes.assign(size + 64, fill);
    uint8_t *base = bytes.data();
    base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
    frame.plane[0] = base;
    frame.pitch[0] = pitch;
    if (planar) {
      frame.plane[1] = base + luma_bytes;
      frame.plane[2] = base + luma_bytes + chroma_bytes;
      frame.pitch[1] = frame.pitch[2] = chroma_pitch;
    }
  }
};

// The host's frame written through the stream, against the same converter called directly with
// the picture's own size on an identical frame. The frame is larger than the picture on both
// paths; the planes hold exactly the picture, so a read past them shows under AddressSanitizer.
TEST(FrameHandOut, OversizeFramesAreWrittenAtThePictureSize) {
  test::Random random(17);
  StreamUnderTest s;
  ConvertContext *reference = create_convert_context(nullptr);
  ASSERT_NE(reference, nullptr);
  struct Case {
    int32_t width, height, chroma_format;
    bool progressive;
    uint32_t option;
    uint32_t fourcc;
    int32_t value;
  } cases[] = {
      {176, 144, 1, true, 0, YV12, 0},     {176, 144, 1, false, 0, I420, 0},     {170, 140, 1, true, 0x100, YUY2, 0},
      {176, 144, 2, false, 0, YV16, 0},    {176, 144, 2, true, 0, BGRA, 0},      {720, 576, 1, false, 0, YUY2, 0},
      {720, 576, 2, true, 0x100, I420, 0}, {704, 480, 1, true, 0, BGRA, 0},      {176, 144, 1, true, 0, I420, 1},
      {176, 144, 1, false, 0, YV12, 1},    {176, 144, 1, true, 0x100, I420, 1},  {176, 144, 2, false, 0, YV12, 1},
      {176, 144, 2, true, 0x100, I420, 1}, {720, 576, 2, false, 0x100, YV12, 1}, {176, 144, 3, true, 0, I420, 1},
  };
  for (const Case &c : cases) {
    for (int32_t threads : {1, 8}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " chroma " << c.chroma_format << " progressive "
                                      << c.progressive << " option 0x" << std::hex << c.option << " value " << c.value
                                      << std::dec << " threads " << threads);
      TestPicture p(s.decoder, c.width, c.height, c.chroma_format, random, c.progressive);
      s.decoder->deliver(p.picture);
      s.fe->option_word = c.option;
      s.fe->thread_count = threads;
      const int32_t host_width = p.luma().width + 200, host_height = p.luma().height + 100;
      HostFrame got(host_width, host_height, c.fourcc, 0x5A);
      HostFrame want(host_width, host_height, c.fourcc, 0x5A);
      OutputFrame argument = got.frame;
      s.command(CMD_GET_FRAME, c.value, &argument, 64);

      // The reference at the picture's size.
      OutputFrame clipped = want.frame;
      if (c.value == 0) {
        clipped.width = p.luma().width;
        clipped.height = p.luma().height;
        OutputFrame source;
        memset(&source, 0, sizeof source);
        source.width = clipped.width;
        source.height = clipped.height;
        source.fourcc = c.chroma_format == 1 ? YV12 : c.chroma_format == 2 ? YV16 : 0;
        source.plane[0] = p.y.data();
        source.plane[1] = p.cr.data();
        source.plane[2] = p.cb.data();
        source.pitch[0] = p.luma().pitch;
        source.pitch[1] = source.pitch[2] = p.chroma().pitch;
        const uint32_t flags = (c.option ? CONV_MODE_BLEND : 0u) | (c.progressive ? 0u : CONV_FLAG_INTERLACED) |
                               (threads < 2 ? CONV_FLAG_SINGLE_THREAD : 0u);
        convert_frame(reference, &clipped, &source, flags);
      } else {
        clipped.width = p.luma().width / 2;
        clipped.height = p.luma().height / 2;
        const SourcePlanes planes = {p.y.data(), p.cb.data(), p.cr.data()};
        const SourcePitches pitches = {p.luma().pitch, p.chroma().pitch, p.chroma().pitch};
        const int32_t mode = c.option ? QUICK_FULL_INTERP : c.progressive ? QUICK_HALF : QUICK_HALF_FIELDS;
        quick_convert_frame(&clipped, &planes, &pitches, c.chroma_format, mode, 1, &s.fe->cpu_features);
      }
      clear_mmx_state();
      EXPECT_EQ(first_difference(want.planes(), got.planes()), -1);
      // The picture is in the frame: the written area differs from the fill somewhere.
      EXPECT_NE(first_difference(got.planes(), std::vector<uint8_t>(got.size, 0x5A)), -1);
    }
  }
  destroy_convert_context(reference);
}

// A skipped output picture leaves the host's frame as it was, on both paths and by automatic
// delivery.
TEST(FrameHandOut, SkippedPicturesLeaveTheHostFrameUntouched) {
  test::Random random(19);
  StreamUnderTest s;
  HostFrame frame(176, 144, YV12, 0x33);
  const std::vector<uint8_t> before = frame.bytes;
  OutputFrame delivery = frame.frame;
  s.command(CMD_START, 0, &delivery, 64);
  TestPicture skipped(s.decoder, 176, 144, 1, random);
  skipped.picture->skipped = 1;
  s.decoder->deliver(skipped.picture);
  for (int32_t value : {0, 1, 0x11}) {
    OutputFrame argument = frame.frame;
    s.command(CMD_GET_FRAME, value, &argument, 64);
  }
  EXPECT_EQ(frame.bytes, before);

  // The next decoded picture is written into the same frame by automatic delivery.
  TestPicture decoded(s.decoder, 176, 144, 1, random);
  s.decoder->deliver(decoded.picture);
  EXPECT_NE(frame.bytes, before);
  EXPECT_EQ(memcmp(frame.frame.plane[0], decoded.y.data(), 176), 0) << "row 0 of the luma plane";
}

// ---- "EXTP" --------------------------------------------------------------------------------------

struct ExtpCall {
  OutputFrame frame;
  const OutputFrame *frame_pointer;
  SourcePlanes planes;
  SourcePitches pitches;
  int32_t chroma_format, mode;
  uint32_t features;
};
std::vector<ExtpCall> g_extp_calls;

int32_t ZELNAR_CALL extp_callback(OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *pitches,
                                  int32_t chroma_format, int32_t mode, uint32_t features) {
  g_extp_calls.push_back({*frame, frame, *planes, *pitches, chroma_format, mode, features});
  return 77;
}

// The pictures and option words of the "EXTP" tests, and the mode each gives.
struct ExtpCase {
  int32_t chroma_format;
  bool progressive;
  uint32_t option;
  int32_t value, mode;
};
const ExtpCase EXTP_CASES[] = {{1, true, 0, 1, QUICK_HALF},
                               {1, false, 0, 0x31, QUICK_HALF_FIELDS},
                               {2, false, 0x200, 1, QUICK_FULL_INTERP},
                               {1, true, 0x400, 1, QUICK_FULL_INTERP},
                               {3, true, 0, 0x11, QUICK_HALF}};

TEST(FrameHandOut, ExtpCallsTheHostRoutineOnceWithThePictureUnconverted) {
  test::Random random(23);
  StreamUnderTest s;
  ExtpCallback routine = extp_callback;
  for (const ExtpCase &c : EXTP_CASES) {
    SCOPED_TRACE(testing::Message() << "chroma " << c.chroma_format << " value 0x" << std::hex << c.value);
    TestPicture p(s.decoder, 352, 288, c.chroma_format, random, c.progressive);
    s.decoder->deliver(p.picture);
    s.fe->option_word = c.option;
    g_extp_calls.clear();
    OutputFrame frame = host_frame(9000, 7000, EXTP);
    frame.extp_cell = &routine;
    OutputFrame argument = frame;
    EXPECT_EQ(s.command(CMD_GET_FRAME, c.value, &argument, 64), 0) << "the routine's result reaches nobody";
    ASSERT_EQ(g_extp_calls.size(), 1u);
    const ExtpCall &call = g_extp_calls[0];
    EXPECT_EQ(memcmp(&call.frame, &frame, 64), 0) << "the host's frame as it gave it";
    EXPECT_EQ(call.frame_pointer, &argument) << "the host's own record";
    EXPECT_EQ(call.planes.y, p.y.data());
    EXPECT_EQ(call.planes.cb, p.cb.data());
    EXPECT_EQ(call.planes.cr, p.cr.data());
    EXPECT_EQ(call.pitches.luma, p.luma().pitch);
    EXPECT_EQ(call.pitches.cb, p.chroma().pitch);
    EXPECT_EQ(call.pitches.cr, p.chroma().pitch);
    EXPECT_EQ(call.chroma_format, c.chroma_format);
    EXPECT_EQ(call.mode, c.mode);
    EXPECT_EQ(call.features, s.fe->cpu_features) << "the word's value";
    EXPECT_EQ(memcmp(&argument, &frame, 64), 0) << "the host's record is not changed";
  }

  // A null cell, or a cell that holds null, calls nothing; and neither does the full path.
  TestPicture p(s.decoder, 352, 288, 1, random);
  s.decoder->deliver(p.picture);
  s.fe->option_word = 0;
  g_extp_calls.clear();
  ExtpCallback null_routine = nullptr;
  for (void *cell : {static_cast<void *>(nullptr), static_cast<void *>(&null_routine)}) {
    OutputFrame frame = host_frame(176, 144, EXTP);
    frame.extp_cell = cell;
    s.command(CMD_GET_FRAME, 1, &frame, 64);
  }
  OutputFrame full = host_frame(176, 144, EXTP);
  full.extp_cell = &routine;
  s.command(CMD_GET_FRAME, 0, &full, 64);
  EXPECT_TRUE(g_extp_calls.empty());
}

// The host's routine receives the host's own record, in both forms of the argument (the extended
// form puts it at offset 1, at an odd address), on every quick mode and chroma format: a host that
// finds its own data around the record (the container pattern) finds it, and what the routine
// writes into the record is there when CMD_GET_FRAME returns. The full path (value 0, or
// half-width decoding) calls nothing and leaves the record as it was.
struct HostFrameRecord {
  uint32_t magic;
  HostFrameRecord *self;
  OutputFrame frame;
  int32_t calls;
};
struct HostFrameRecordEx {
  uint32_t magic;
  HostFrameRecordEx *self;
  OutputFrameEx argument;
  int32_t calls;
};
constexpr uint32_t HOST_MAGIC = 0x484F5354u;
constexpr uint32_t HOST_MAGIC_EX = 0x48535458u;
int32_t g_container_misses = 0;

template <class Record>
Record *container_of_frame(OutputFrame *frame, size_t frame_offset) {
  return reinterpret_cast<Record *>(reinterpret_cast<uint8_t *>(frame) - frame_offset);
}

int32_t ZELNAR_CALL container_callback(OutputFrame *frame, const SourcePlanes *, const SourcePitches *, int32_t,
                                       int32_t mode, uint32_t) {
  // The word at offset 12 tells the routine which form of record its frame lies in.
  uint32_t form;
  memcpy(&form, reinterpret_cast<uint8_t *>(frame) + offsetof(OutputFrame, unused12), 4);
  int32_t *calls = nullptr;
  if (form == 64) {
    HostFrameRecord *record = container_of_frame<HostFrameRecord>(frame, offsetof(HostFrameRecord, frame));
    if (record->magic == HOST_MAGIC && record->self == record) calls = &record->calls;
  } else {
    HostFrameRecordEx *record = container_of_frame<HostFrameRecordEx>(
        frame, offsetof(HostFrameRecordEx, argument) + offsetof(OutputFrameEx, frame));
    if (record->magic == HOST_MAGIC_EX && record->self == record) calls = &record->calls;
  }
  if (calls == nullptr) {
    ++g_container_misses;
    return 0;
  }
  ++*calls;
  // The routine leaves its own words in the record, in the words the library does not read.
  const uint32_t left[2] = {0xC0DE0000u + static_cast<uint32_t>(mode), 0xC0DE00FFu};
  memcpy(reinterpret_cast<uint8_t *>(frame) + offsetof(OutputFrame, unused56), left, sizeof left);
  return 5;
}

TEST(FrameHandOut, ExtpReceivesTheHostsOwnRecordInBothForms) {
  test::Random random(1081);
  StreamUnderTest s;
  ExtpCallback routine = container_callback;
  g_container_misses = 0;
  auto extp_frame = [&](uint32_t form) {
    OutputFrame f = host_frame(360, 288, EXTP);
    f.unused12 = form;
    f.extp_cell = &routine;
    return f;
  };
  for (const ExtpCase &c : EXTP_CASES) {
    SCOPED_TRACE(testing::Message() << "chroma " << c.chroma_format << " value 0x" << std::hex << c.value);
    TestPicture p(s.decoder, 720, 576, c.chroma_format, random, c.progressive);
    s.decoder->deliver(p.picture);
    s.fe->option_word = c.option;
    const uint32_t left[2] = {0xC0DE0000u + static_cast<uint32_t>(c.mode), 0xC0DE00FFu};

    HostFrameRecord record;
    record.magic = HOST_MAGIC;
    record.self = &record;
    record.frame = extp_frame(64);
    record.calls = 0;
    EXPECT_EQ(s.command(CMD_GET_FRAME, c.value, &record.frame, 64), 0);
    EXPECT_EQ(record.calls, 1) << "the routine found its record from the frame pointer";
    EXPECT_EQ(memcmp(record.frame.unused56, left, sizeof left), 0) << "what the routine left in the record";

    HostFrameRecordEx ex;
    ex.magic = HOST_MAGIC_EX;
    ex.self = &ex;
    ex.argument.ignored = 0x5A;
    const OutputFrame frame = extp_frame(69);
    memcpy(reinterpret_cast<uint8_t *>(&ex.argument) + offsetof(OutputFrameEx, frame), &frame, sizeof frame);
    ex.argument.user_data = nullptr;
    ex.calls = 0;
    EXPECT_EQ(s.command(CMD_GET_FRAME, c.value, &ex.argument, 69), 0);
    EXPECT_EQ(ex.calls, 1) << "the routine found its record from the frame pointer (extended form)";
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(&ex.argument) + offsetof(OutputFrameEx, frame) +
                         offsetof(OutputFrame, unused56),
                     left, sizeof left),
              0)
        << "what the routine left in the extended record";
  }
  EXPECT_EQ(g_container_misses, 0) << "the routine never got a frame outside the host's records";

  // The full path knows no "EXTP": nothing is called, the record stays as it was.
  TestPicture p(s.decoder, 720, 576, 1, random);
  s.decoder->deliver(p.picture);
  for (uint32_t option : {0u, 1u}) {
    s.fe->option_word = option;
    HostFrameRecord record;
    record.magic = HOST_MAGIC;
    record.self = &record;
    record.frame = extp_frame(64);
    record.calls = 0;
    const OutputFrame before = record.frame;
    s.command(CMD_GET_FRAME, option == 0 ? 0 : 1, &record.frame, 64);
    EXPECT_EQ(record.calls, 0) << "option word " << option;
    EXPECT_EQ(memcmp(&record.frame, &before, 64), 0);
  }
}

}  // namespace
}  // namespace zelnar

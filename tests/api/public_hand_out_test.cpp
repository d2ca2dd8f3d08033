// The hand-out through the exports on real streams, end to end: automatic delivery after
// CMD_START with a frame writes the same pictures as CMD_GET_FRAME; the quick path's half-size
// I420 and YV12 pictures are the decoded pictures sampled as the quick path samples them
// (SourcePlanes, SourcePitches and the mode chosen from the picture and the option word); frames
// larger than the picture are clipped to its planes; and the quick path at every processor
// feature word: the picture the model gives in every format wherever the processor has MMX,
// nothing written where it has not, the host's "EXTP" routine called at every word.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/fourcc.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"
#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/scoped_profile.h"
#include "zelnar.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

std::string stream_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::vector<uint8_t> read_stream(const std::string &path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path, &bytes)) << path;
  return bytes;
}

void expect_same(const std::vector<DecodedPicture> &ours, const std::vector<DecodedPicture> &expected,
                 const std::string &what) {
  const ComparisonReport report = compare_sequences(ours, expected, exact_tolerance(), what, "expected");
  EXPECT_TRUE(report.passed()) << report.summary();
}

// What the quick path writes into a half-size planar frame of w x h from a decoded picture: luma
// row r from the top field's row 2r (averaged with row 2r - 2 below row 0 when deinterlacing),
// every second sample; chroma rows from every second 4:2:0 chroma row, from every fourth 4:2:2 row
// (rows 8q and 8q + 2 for output rows 2q and 2q + 1 when both fields are kept), every second
// sample. Every sample of the frame: w x h luma, (w + 1) / 2 x (h + 1) / 2 chroma.
DecodedPicture quick_model(const DecodedPicture &in, int w, int h, int mode) {
  DecodedPicture out = DecodedPicture::make(w, h, ChromaFormat::CHROMA_420, 0);
  const bool interp = mode == QUICK_FULL_INTERP;
  auto sample = [&](int plane, int row, int x) -> uint8_t {
    if (!interp || row == 0) return in.at(plane, 2 * x, row);
    return static_cast<uint8_t>((in.at(plane, 2 * x, row - 2) + in.at(plane, 2 * x, row) + 1) >> 1);
  };
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) out.row(0, r)[x] = sample(0, 2 * r, x);
  for (int p = 1; p < 3; ++p) {
    for (int k = 0; k < out.plane_height(p); ++k) {
      for (int x = 0; x < out.plane_width(p); ++x) {
        if (in.chroma == ChromaFormat::CHROMA_420) {
          out.row(p, k)[x] = sample(p, 2 * k, x);
        } else {
          const int row = mode == QUICK_HALF_FIELDS ? 8 * (k / 2) + 2 * (k & 1) : 4 * k;
          out.row(p, k)[x] = in.at(p, 2 * x, row);
        }
      }
    }
  }
  return out;
}

class PublicHandOut : public testing::TestWithParam<std::string> {};

TEST_P(PublicHandOut, AutomaticDeliveryWritesTheGetFramePictures) {
  const std::vector<uint8_t> bytes = read_stream(GetParam());
  PublicDecodeOptions options;
  const PublicDecode asked = public_decode(bytes, options);
  ASSERT_TRUE(asked.error.empty()) << asked.error;
  ASSERT_FALSE(asked.pictures.empty());
  options.automatic_delivery = true;
  const PublicDecode delivered = public_decode(bytes, options);
  ASSERT_TRUE(delivered.error.empty()) << delivered.error;
  expect_same(delivered.pictures, asked.pictures, "automatic delivery");
}

// The quick path on every mode it chooses: progressive and interlaced pictures with the option
// word 0 (QUICK_HALF, QUICK_HALF_FIELDS) and with deinterlacing (QUICK_FULL_INTERP), into I420
// and YV12 frames, on one thread and on the library's workers.
TEST_P(PublicHandOut, QuickPathSamplesTheDecodedPictures) {
  const std::vector<uint8_t> bytes = read_stream(GetParam());
  const LibraryDecode library = library_decode(bytes, LibraryDecodeOptions());
  ASSERT_TRUE(library.error.empty()) << library.error;
  const std::vector<DecodedPicture> decoded = library.decoded();
  ASSERT_FALSE(decoded.empty());
  std::vector<int> modes;  // the mode of each decoded picture with the option word 0
  for (const LibraryPicture &p : library.pictures)
    if (!p.skipped) modes.push_back(p.progressive_frame ? QUICK_HALF : QUICK_HALF_FIELDS);
  const int w = decoded[0].width / 2, h = decoded[0].height / 2;
  if (w == 0 || h == 0) GTEST_SKIP() << "too small for a half-size picture";
  for (bool deinterlace : {false, true}) {
    for (const char *fourcc : {"I420", "YV12"}) {
      SCOPED_TRACE(std::string(fourcc) + (deinterlace ? ", deinterlacing" : ""));
      PublicDecodeOptions options;
      options.fourcc = fourcc;
      options.frame_value = FRAME_QUICK;
      options.options = deinterlace ? 0x100 : 0;
      options.single_thread = deinterlace;
      const PublicDecode quick = public_decode(bytes, options);
      ASSERT_TRUE(quick.error.empty()) << quick.error;
      std::vector<DecodedPicture> expected;
      for (size_t i = 0; i < decoded.size(); ++i)
        expected.push_back(quick_model(decoded[i], w, h, deinterlace ? QUICK_FULL_INTERP : modes[i]));
      expect_same(quick.pictures, expected, "quick path");
    }
  }
}

std::vector<std::string> hand_out_streams() {
  std::vector<std::string> out;
  for (const std::string &path : fixture_streams()) {
    const std::string name = base_name(path);
    for (const char *wanted :
         {"mpeg1_odd_90x58.m1v", "mpeg2_progressive_352x288.m2v", "mpeg2_interlaced_bff_352x288.m2v",
          "mpeg2_422_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v", "mpeg2_odd_174x142.m2v",
          "mpeg2_odd_interlaced_176x120.m2v", "mpeg2enc_pulldown_352x480.m2v", "mpeg2_tiny_8x8.m2v"})
      if (name == wanted) out.push_back(path);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Streams, PublicHandOut, testing::ValuesIn(hand_out_streams()), stream_name);

// A host frame larger than the picture, on both paths: written as a frame of the largest size the
// picture's planes serve (the coded size, whole macroblocks, on the full path; half of it on the
// quick path), and the rest of the host's frame stays as it was, at every level of the frame
// converter. Under AddressSanitizer this also shows that nothing is read past the planes.
TEST(PublicHandOutSize, FramesLargerThanThePictureAreClippedToItsPlanes) {
  const std::vector<uint8_t> bytes = read_stream(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/mpeg2_odd_174x142.m2v");
  struct Case {
    const char *name;
    int32_t frame_value;
    int width, height;  // the clipped size: of the planes (176 x 144), or half of it
  };
  const Case cases[] = {{"full path", 0, 176, 144}, {"quick path", FRAME_QUICK, 88, 72}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PublicDecodeOptions options;
    options.frame_value = c.frame_value;
    options.width = c.width;
    options.height = c.height;
    const PublicDecode fitting = public_decode(bytes, options);
    ASSERT_TRUE(fitting.error.empty()) << fitting.error;
    options.width = 4 * c.width + 64;
    options.height = 3 * c.height + 32;
    const PublicDecode large = public_decode(bytes, options);
    ASSERT_TRUE(large.error.empty()) << large.error;
    ASSERT_EQ(large.pictures.size(), fitting.pictures.size());
    ASSERT_FALSE(large.pictures.empty());
    for (size_t i = 0; i < large.pictures.size(); ++i) {
      const DecodedPicture &big = large.pictures[i], &small = fitting.pictures[i];
      for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < big.plane_height(p); ++y) {
          for (int x = 0; x < big.plane_width(p); ++x) {
            const bool inside = x < small.plane_width(p) && y < small.plane_height(p);
            const uint8_t want = inside ? small.at(p, x, y) : 0;
            if (big.at(p, x, y) != want) {
              ADD_FAILURE() << "picture " << i << " plane " << p << " at " << x << "," << y << ": "
                            << int(big.at(p, x, y)) << ", expected " << int(want);
              return;
            }
          }
        }
      }
    }
  }
}

// ---- The quick path at every processor feature word ---------------------------------------------

// A "CPUFeatures" override (empty: detection) and the CPU_* bits the processor must have to decode
// and hand out at it: the decoder runs MMX code whatever the word says, its SSE2 forms need the MMX
// extensions and SSE as well, the 3DNow! words need 3DNow! (qemu-i386 -cpu phenom runs them), and
// the extended-MMX build ends with SFENCE, which the emulated Athlon without SSE rejects.
struct FeatureWords {
  const char *name;
  const char *words;
  uint32_t needs;
};

const FeatureWords FEATURE_WORDS[] = {
    {"detected", "", CPU_MMX},
    {"mmx", "mmx", CPU_MMX},                                                                    // plain build
    {"mmx_sse2", "mmx sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2},                       // plain build
    {"mmx_mmxext", "mmx mmxext", CPU_MMX | CPU_MMX_EXT | CPU_SSE},                              // extended-MMX build
    {"mmx_3dnow", "mmx 3dnow", CPU_MMX | CPU_3DNOW},                                            // 3DNow! build
    {"mmx_3dnow_3dnowext", "mmx 3dnow 3dnowext", CPU_MMX | CPU_3DNOW | CPU_MMX_EXT | CPU_SSE},  // extended-MMX
    {"sse2_without_mmx", "sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2},                   // no MMX in the word
    {"cmov_without_mmx", "cmov", CPU_MMX},                                                      // no MMX in the word
};

// The packed and RGB FOURCCs of the quick path and their bytes per pixel.
struct PackedFormat {
  const char *fourcc;
  int32_t bytes_per_pixel;
};
const PackedFormat PACKED_FORMATS[] = {{"YUY2", 2}, {"YUYV", 2}, {"YuYv", 2}, {"UYVY", 2}, {"VUYA", 4}, {"BGRA", 4},
                                       {"BGR4", 4}, {"R32C", 4}, {"BGR3", 3}, {"R565", 2}, {"R555", 2}};

// What the host's "EXTP" routine received.
struct ExtpRecord {
  int calls = 0;
  int32_t chroma_format = 0, mode = 0;
  uint32_t features = 0;
  std::vector<uint8_t> luma_row0;  // the first row of the picture it was handed
};
ExtpRecord g_extp;
int32_t g_extp_width = 0;

int32_t ZELNAR_CALL record_extp(OutputFrame *, const SourcePlanes *planes, const SourcePitches *, int32_t chroma_format,
                                int32_t mode, uint32_t features) {
  ++g_extp.calls;
  g_extp.chroma_format = chroma_format;
  g_extp.mode = mode;
  g_extp.features = features;
  g_extp.luma_row0.assign(planes->y, planes->y + g_extp_width);
  return 1;
}

// One shown picture handed out again: the get-frame value used, the bytes of every packed frame
// (in the order of PACKED_FORMATS) and what the "EXTP" routine received.
struct QuickHandOut {
  uint32_t value = 0;
  std::vector<std::vector<uint8_t>> frames;
  ExtpRecord extp;
};

// The size of a packed quick frame: the picture's own in the interpolating mode of a 4:2:0 picture,
// half of it otherwise.
void packed_size(const DecodedPicture &picture, bool deinterlace, int32_t *w, int32_t *h) {
  const bool full = deinterlace && picture.chroma == ChromaFormat::CHROMA_420;
  *w = full ? picture.width : picture.width / 2;
  *h = full ? picture.height : picture.height / 2;
}

// The model of a "YUY2" frame: the samples of the quick schedule's model, clamped to studio range.
std::vector<uint8_t> yuy2_model(const DecodedPicture &in, QuickMember member, int32_t w, int32_t h, uint32_t value) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * 2 * h, 0);
  const SourceView view = {in.planes[0].data(), in.planes[1].data(), in.planes[2].data(),
                           in.pitches[0],       in.pitches[1],       in.pitches[2]};
  for (int32_t r = 0; r < rows_written(h); ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const Pixel p = model_pixel(view, member, w, h, value, r, x);
      const int chroma = (x & 1) ? p.cr : p.cb;
      out[static_cast<size_t>(r) * w * 2 + 2 * x] = static_cast<uint8_t>(std::min(std::max(p.y, 16), 235));
      out[static_cast<size_t>(r) * w * 2 + 2 * x + 1] = static_cast<uint8_t>(std::min(std::max(chroma, 16), 240));
    }
  }
  return out;
}

// A host frame of w x h pixels of a packed format over `bytes`, which it sizes (zeros, tight rows).
OutputFrame packed_frame(const PackedFormat &format, int32_t w, int32_t h, std::vector<uint8_t> *bytes) {
  bytes->assign(static_cast<size_t>(w) * format.bytes_per_pixel * h, 0);
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = w;
  frame.height = h;
  frame.fourcc = fourcc_of(format.fourcc);
  frame.plane[0] = bytes->data();
  frame.pitch[0] = w * format.bytes_per_pixel;
  return frame;
}

// A packed frame written by the plain build called directly on the decoded picture.
std::vector<uint8_t> plain_build_frame(const DecodedPicture &in, const PackedFormat &format, int32_t mode, int32_t w,
                                       int32_t h, uint32_t value) {
  std::vector<uint8_t> out;
  const OutputFrame frame = packed_frame(format, w, h, &out);
  const SourcePlanes planes = {in.planes[0].data(), in.planes[1].data(), in.planes[2].data()};
  const SourcePitches pitches = {in.pitches[0], in.pitches[1], in.pitches[2]};
  const uint32_t plain = CPU_MMX;
  quick_convert_frame(&frame, &planes, &pitches, static_cast<int32_t>(in.chroma), mode, value, &plain);
  clear_mmx_state();
  return out;
}

class PublicQuickHandOut : public testing::TestWithParam<FeatureWords> {};

// Every shown picture of 4:2:0 progressive, 4:2:0 interlaced and 4:2:2 streams (odd sizes among
// them), with deinterlacing off and on, handed out through CMD_GET_FRAME in every quick format
// with the field bits changing from picture to picture. Where the word has MMX: "I420" and "YUY2"
// are the model's pictures of the decoded pictures, and every other format is what the plain build
// makes of them, whichever build the word chooses; where it has not, nothing is written. The host's
// "EXTP" routine is called once per request at every word, with the word, the mode and the
// picture.
TEST_P(PublicQuickHandOut, EveryFormatAtThisFeatureWord) {
  const FeatureWords &word = GetParam();
  if (!can_run(word.name, word.needs)) return;
  ScopedProfile profile({{"CPUFeatures", word.words}});
  const uint32_t features = detect_cpu_features();
  const bool mmx = (features & CPU_MMX) != 0;
  for (const char *name :
       {"mpeg1_odd_90x58.m1v", "mpeg2_odd_interlaced_176x120.m2v", "mpeg2_422_interlaced_176x144.m2v"}) {
    const std::vector<uint8_t> bytes = read_stream(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name);
    const LibraryDecode library = library_decode(bytes, LibraryDecodeOptions());
    ASSERT_TRUE(library.error.empty()) << library.error;
    const std::vector<DecodedPicture> decoded = library.decoded();
    ASSERT_FALSE(decoded.empty());
    std::vector<bool> progressive;
    for (const LibraryPicture &p : library.pictures)
      if (!p.skipped) progressive.push_back(p.progressive_frame);
    for (bool deinterlace : {false, true}) {
      SCOPED_TRACE(std::string(name) + (deinterlace ? ", deinterlacing" : ""));
      g_extp_width = decoded[0].width;
      std::vector<QuickHandOut> handed;
      PublicDecodeOptions options;
      options.fourcc = "I420";
      options.frame_value = FRAME_QUICK;
      options.options = deinterlace ? 0x100 : 0;
      options.after_shown = [&](StreamObject *stream) {
        static const uint32_t FIELD_BITS[] = {0, FRAME_ODD_FROM_TOP, FRAME_EVEN_FROM_BOTTOM,
                                              FRAME_ODD_FROM_TOP | FRAME_EVEN_FROM_BOTTOM};
        QuickHandOut out;
        out.value = FRAME_QUICK | FIELD_BITS[handed.size() % 4];
        int32_t w = 0, h = 0;
        packed_size(decoded[0], deinterlace, &w, &h);
        for (const PackedFormat &format : PACKED_FORMATS) {
          std::vector<uint8_t> frame_bytes;
          OutputFrame frame = packed_frame(format, w, h, &frame_bytes);
          stream->command(stream, static_cast<int32_t>(out.value), CMD_GET_FRAME, &frame, sizeof frame);
          out.frames.push_back(frame_bytes);
        }
        ExtpCallback routine = record_extp;
        OutputFrame frame;
        memset(&frame, 0, sizeof frame);
        frame.fourcc = fourcc_of("EXTP");
        frame.extp_cell = &routine;
        g_extp = ExtpRecord();
        stream->command(stream, static_cast<int32_t>(out.value), CMD_GET_FRAME, &frame, sizeof frame);
        out.extp = g_extp;
        handed.push_back(out);
      };
      const PublicDecode quick = public_decode(bytes, options);
      ASSERT_TRUE(quick.error.empty()) << quick.error;
      ASSERT_EQ(quick.pictures.size(), decoded.size());
      ASSERT_EQ(handed.size(), decoded.size());

      std::vector<DecodedPicture> planar;
      for (size_t i = 0; i < decoded.size(); ++i) {
        const int mode = deinterlace ? QUICK_FULL_INTERP : progressive[i] ? QUICK_HALF : QUICK_HALF_FIELDS;
        planar.push_back(
            mmx ? quick_model(decoded[i], decoded[i].width / 2, decoded[i].height / 2, mode)
                : DecodedPicture::make(decoded[i].width / 2, decoded[i].height / 2, ChromaFormat::CHROMA_420, 0));

        const DecodedPicture &in = decoded[i];
        const QuickHandOut &out = handed[i];
        SCOPED_TRACE(testing::Message() << "picture " << i << " value 0x" << std::hex << out.value);
        EXPECT_EQ(out.extp.calls, 1);
        EXPECT_EQ(out.extp.features, features);
        EXPECT_EQ(out.extp.chroma_format, static_cast<int32_t>(in.chroma));
        EXPECT_EQ(out.extp.mode, mode);
        EXPECT_TRUE(out.extp.luma_row0 == std::vector<uint8_t>(in.row(0, 0), in.row(0, 0) + in.width))
            << "the routine gets the decoded picture";

        int32_t w = 0, h = 0;
        packed_size(in, deinterlace, &w, &h);
        const QuickMember member = in.chroma == ChromaFormat::CHROMA_422 ? QUICK_MEMBER_HALF_422
                                   : mode == QUICK_FULL_INTERP           ? QUICK_MEMBER_FULL_INTERP
                                   : mode == QUICK_HALF_FIELDS           ? QUICK_MEMBER_HALF_FIELDS
                                                                         : QUICK_MEMBER_HALF;
        for (size_t f = 0; f < out.frames.size(); ++f) {
          const PackedFormat &format = PACKED_FORMATS[f];
          std::vector<uint8_t> want(out.frames[f].size(), 0);
          if (mmx) {
            want = strcmp(format.fourcc, "YUY2") == 0 ? yuy2_model(in, member, w, h, out.value)
                                                      : plain_build_frame(in, format, mode, w, h, out.value);
          }
          EXPECT_TRUE(out.frames[f] == want) << format.fourcc << (mmx ? "" : ": written without MMX");
          if (mmx && strcmp(format.fourcc, "YUYV") == 0) {
            EXPECT_TRUE(out.frames[f] == out.frames[0]) << "YUYV is YUY2";
          }
        }
        if (HasFailure()) return;
      }
      expect_same(quick.pictures, planar, "quick path, I420");
    }
  }
}

std::string words_name(const testing::TestParamInfo<FeatureWords> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Words, PublicQuickHandOut, testing::ValuesIn(FEATURE_WORDS), words_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

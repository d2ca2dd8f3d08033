// The hand-out through the exports on real streams, end to end: automatic delivery after
// CMD_START with a frame writes the same pictures as CMD_GET_FRAME; the quick path's half-size
// I420 and YV12 pictures are the decoded pictures sampled as the quick path samples them
// (SourcePlanes, SourcePitches and the mode chosen from the picture and the option word); frames
// larger than the picture are clipped to its planes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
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
// (rows 8q and 8q + 2 for output rows 2q and 2q + 1 when both fields are kept), h / 2 rows. The row
// routines write whole groups of four samples: of the w luma and (w rounded down to even) / 2
// chroma samples, the multiples of four. What it does not write stays zero.
DecodedPicture quick_model(const DecodedPicture &in, int w, int h, int mode) {
  DecodedPicture out = DecodedPicture::make(w, h, ChromaFormat::k420, 0);
  const bool interp = mode == QUICK_FULL_INTERP;
  auto sample = [&](int plane, int row, int x) -> uint8_t {
    if (!interp || row == 0) return in.at(plane, 2 * x, row);
    return static_cast<uint8_t>((in.at(plane, 2 * x, row - 2) + in.at(plane, 2 * x, row) + 1) >> 1);
  };
  const int luma_columns = 4 * ((2 * w) >> 3), chroma_columns = 4 * ((w & ~1) >> 3);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < luma_columns; ++x) out.row(0, r)[x] = sample(0, 2 * r, x);
  for (int p = 1; p < 3; ++p) {
    for (int k = 0; k < h / 2; ++k) {
      for (int x = 0; x < chroma_columns; ++x) {
        if (in.chroma == ChromaFormat::k420) {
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
    for (const char *wanted : {"mpeg1_odd_90x58.m1v", "mpeg2_progressive_352x288.m2v", "mpeg2_interlaced_bff_352x288.m2v",
                               "mpeg2_422_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v", "mpeg2_odd_174x142.m2v",
                               "mpeg2_odd_interlaced_176x120.m2v", "mpeg2enc_pulldown_352x480.m2v", "mpeg2_tiny_8x8.m2v"})
      if (name == wanted) out.push_back(path);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Streams, PublicHandOut, testing::ValuesIn(hand_out_streams()), stream_name);

// A host frame larger than the picture, on both paths: written as a frame of the largest size the
// picture's planes serve (the coded size, whole macroblocks, on the full path; half of it on the
// quick path), and the rest of the host's frame stays as it was, except that the frame converter's
// SIMD levels convert whole steps of up to 32 columns (the host's wide rows have room for them).
// Under AddressSanitizer this also shows that nothing is read past the planes.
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
            const int step = c.frame_value == 0 ? (p == 0 ? 32 : 16) : 1;
            const bool step_end = x < (small.plane_width(p) + step - 1) / step * step && y < small.plane_height(p);
            if (!inside && step_end) continue;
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

}  // namespace
}  // namespace test
}  // namespace zelnar

/*
 * Checks the comparison on pictures built from random samples: a sequence is copied, a known part
 * of the copy is changed, and the figures and positions from compare_sequences are asserted.
 * Separate cases cover the PSNR arithmetic, unequal counts and shapes, and sequences that are out
 * of step. The last test copies a picture out of padded, bottom-up memory and takes it through its
 * packed form and back.
 */
#include "support/picture_compare.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "harness/random.h"

namespace zelnar {
namespace test {
namespace {

DecodedPicture random_picture(int width, int height, ChromaFormat chroma, uint32_t seed) {
  Random random(seed);
  DecodedPicture picture = DecodedPicture::make(width, height, chroma);
  // Keep clear of 0 and 255 so that a test can move any sample either way.
  for (auto &plane : picture.planes)
    for (uint8_t &sample : plane) sample = static_cast<uint8_t>(random.range(16, 239));
  return picture;
}

// Each picture gets its own seed, so neighbours differ and a shift by one shows up as a fault.
std::vector<DecodedPicture> random_sequence(int count, int width, int height, ChromaFormat chroma) {
  std::vector<DecodedPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(random_picture(width, height, chroma, 100 + i));
  return pictures;
}

TEST(PictureCompare, IdenticalSequencesPassWithInfinitePsnr) {
  const auto a = random_sequence(3, 40, 24, ChromaFormat::CHROMA_420);
  const ComparisonReport report = compare_sequences(a, a, Tolerance(), "one", "two");
  EXPECT_TRUE(report.passed());
  EXPECT_EQ(report.compared, 3);
  EXPECT_EQ(report.max_difference, 0);
  for (double psnr : report.plane_min_psnr) EXPECT_TRUE(isinf(psnr));
  EXPECT_EQ(report.first_fault.picture, -1);
  EXPECT_EQ(report.summary(),
            "one vs two: 3 pictures compared (3 and 3), max difference 0, min PSNR Y inf Cb inf Cr inf dB: passed");
}

TEST(PictureCompare, PsnrOfAKnownError) {
  DecodedPicture a = DecodedPicture::make(16, 16, ChromaFormat::CHROMA_420, 100);
  DecodedPicture b = a;
  for (uint8_t &s : b.planes[0]) s = 101;             // mean squared error 1
  for (int i = 0; i < 16; ++i) b.planes[1][i] = 104;  // 16 of 64 samples off by 4: mean squared error 4
  // A mean squared error of 1 gives about 48.13 dB; 4 gives about 42.11 dB, since 10 * log10(4) is
  // about 6.02.
  EXPECT_NEAR(compare_plane(a, b, 0).psnr, 10 * log10(255.0 * 255.0), 1e-9);
  EXPECT_NEAR(compare_plane(a, b, 1).psnr, 10 * log10(255.0 * 255.0 / 4), 1e-9);
  EXPECT_EQ(compare_plane(a, b, 1).max_difference, 4);
  EXPECT_TRUE(isinf(compare_plane(a, b, 2).psnr));
}

// One sample of one picture moved: the report names the picture, plane, macroblock and sample.
TEST(PictureCompare, LocatesASingleWrongSample) {
  struct Case {
    ChromaFormat chroma;
    // x and y count samples of the plane itself, so the expected macroblock is x and y divided by
    // the plane's own macroblock size: 4:2:2 chroma (9, 20) gives 9 / 8 = 1 and 20 / 16 = 1.
    int plane, x, y, delta;
    bool passes;
    // Not checked in the cases that pass, because no fault is located there.
    int mb_x, mb_y;
  } cases[] = {
      {ChromaFormat::CHROMA_420, 0, 37, 20, 4, false, 2, 1},  // luma: 16x16 macroblocks
      {ChromaFormat::CHROMA_420, 2, 9, 3, -5, false, 1, 0},   // 4:2:0 chroma: 8x8 per macroblock
      {ChromaFormat::CHROMA_422, 1, 9, 20, 40, false, 1, 1},  // 4:2:2 chroma: 8 wide, 16 high
      {ChromaFormat::CHROMA_444, 1, 20, 40, 4, false, 1, 2},  // 4:4:4 chroma: 16x16
      {ChromaFormat::CHROMA_420, 0, 63, 47, 3, true, 3, 2},   // a difference of 3 is inside the tolerance
      {ChromaFormat::CHROMA_422, 2, 31, 47, -3, true, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << chroma_format_name(c.chroma) << " plane " << c.plane << " (" << c.x << ", "
                                    << c.y << ") by " << c.delta);
    const auto a = random_sequence(4, 64, 48, c.chroma);
    auto b = a;
    b[2].row(c.plane, c.y)[c.x] = static_cast<uint8_t>(b[2].at(c.plane, c.x, c.y) + c.delta);
    const ComparisonReport report = compare_sequences(a, b);
    EXPECT_EQ(report.passed(), c.passes);
    EXPECT_EQ(report.compared, 4);
    EXPECT_EQ(report.max_difference, abs(c.delta));
    EXPECT_EQ(report.plane_max_difference[c.plane], abs(c.delta));
    EXPECT_TRUE(report.problem.empty());
    if (c.passes) {
      EXPECT_EQ(report.first_fault.picture, -1);
      // One sample off by 3 among the 1536 of a 32x48 chroma plane still gives about 70.45 dB.
      EXPECT_GE(report.plane_min_psnr[c.plane], 55.0);
      continue;
    }
    EXPECT_EQ(report.failed, 1);
    const FaultLocation &f = report.first_fault;
    EXPECT_EQ(f.picture, 2);
    EXPECT_EQ(f.plane, c.plane);
    EXPECT_EQ(f.mb_x, c.mb_x);
    EXPECT_EQ(f.mb_y, c.mb_y);
    EXPECT_EQ(f.sample_x, c.x);
    EXPECT_EQ(f.sample_y, c.y);
    EXPECT_EQ(f.max_difference, abs(c.delta));
    EXPECT_NE(report.summary().find("first: picture 2, macroblock (" + std::to_string(c.mb_x) + ", " +
                                    std::to_string(c.mb_y) + ")"),
              std::string::npos)
        << report.summary();
  }
}

// Small differences everywhere in one macroblock: no sample is over the limit but the PSNR is
// too low; the fault is the macroblock with the largest error, not the first one with any.
TEST(PictureCompare, PsnrFailureWithoutALargeSamplePointsAtTheWorstMacroblock) {
  const auto a = random_sequence(2, 64, 48, ChromaFormat::CHROMA_420);
  auto b = a;
  b[1].row(0, 2)[3] = static_cast<uint8_t>(b[1].at(0, 3, 2) + 1);  // macroblock (0, 0): one sample
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) b[1].row(0, y)[x] = static_cast<uint8_t>(b[1].at(0, x, y) + 3);  // (1, 1)
  const ComparisonReport report = compare_sequences(a, b);
  EXPECT_FALSE(report.passed());
  // 3 equals the limit, so no sample counts as over it and the scan runs through the whole
  // picture.
  EXPECT_EQ(report.max_difference, 3);
  // The squared error is 256 * 9 + 1 = 2305 over 3072 luma samples, about 49.38 dB: under the
  // default 55 and over the 45 tried below.
  EXPECT_LT(report.plane_min_psnr[0], 55.0);
  EXPECT_EQ(report.first_fault.picture, 1);
  EXPECT_EQ(report.first_fault.plane, 0);
  // Macroblock (0, 0) has an error of 1 and is the first candidate; (1, 1) replaces it with 2304.
  EXPECT_EQ(report.first_fault.mb_x, 1);
  EXPECT_EQ(report.first_fault.mb_y, 1);
  EXPECT_EQ(report.first_fault.max_difference, 3);

  // A looser PSNR limit accepts the same pictures.
  Tolerance loose;
  loose.min_psnr = 45;
  EXPECT_TRUE(compare_sequences(a, b, loose).passed());
}

TEST(PictureCompare, DifferentCountsOrShapesFail) {
  const auto a = random_sequence(3, 32, 32, ChromaFormat::CHROMA_420);
  std::vector<DecodedPicture> shorter(a.begin(), a.begin() + 2);
  ComparisonReport report = compare_sequences(a, shorter, Tolerance(), "lib", "ref");
  EXPECT_FALSE(report.passed());
  EXPECT_EQ(report.compared, 2);
  EXPECT_EQ(report.failed, 0);
  EXPECT_EQ(report.problem, "picture counts differ: 3 in lib, 2 in ref");

  auto other = a;
  other[1] = random_picture(32, 32, ChromaFormat::CHROMA_422, 1);
  report = compare_sequences(a, other, Tolerance(), "lib", "ref");
  EXPECT_FALSE(report.passed());
  // Picture 0 was compared before the loop stopped at picture 1; picture 2 is not reached although
  // it is identical.
  EXPECT_EQ(report.compared, 1);
  EXPECT_EQ(report.problem, "picture 1 is 32x32 4:2:0 in lib but 32x32 4:2:2 in ref");

  other[1] = random_picture(32, 16, ChromaFormat::CHROMA_420, 1);
  EXPECT_EQ(compare_sequences(a, other, Tolerance(), "lib", "ref").problem,
            "picture 1 is 32x32 4:2:0 in lib but 32x16 4:2:0 in ref");
  // Equal counts of 0 and no problem make two empty sequences pass.
  EXPECT_TRUE(compare_sequences({}, {}).passed());
}

// A lost or an extra picture: the report says which neighbour the first faulty picture matches.
TEST(PictureCompare, NamesTheNeighbourThatALostPictureShiftsTo) {
  const auto full = random_sequence(5, 32, 32, ChromaFormat::CHROMA_420);
  auto lost = full;
  lost.erase(lost.begin() + 1);  // lost[1] is full[2]
  // lost[1] is compared with full[1] and fails; at distance 1 full[2] matches it.
  ComparisonReport report = compare_sequences(lost, full, Tolerance(), "lib", "ref");
  EXPECT_EQ(report.first_fault.picture, 1);
  EXPECT_EQ(report.shift_hint, "lib picture 1 matches ref picture 2");
  // With the arguments reversed, lib picture 1 does not match ref picture 2, which is full[3], so
  // the second branch of the search finds ref picture 1 in lib picture 2.
  report = compare_sequences(full, lost, Tolerance(), "lib", "ref");
  EXPECT_EQ(report.shift_hint, "ref picture 1 matches lib picture 2");
  EXPECT_NE(report.summary().find("ref picture 1 matches lib picture 2"), std::string::npos);

  auto swapped = full;
  std::swap(swapped[3], swapped[4]);
  report = compare_sequences(swapped, full, Tolerance(), "lib", "ref");
  // Both swapped positions fail but the counts agree, so the wrong order shows only through the
  // samples and the hint.
  EXPECT_EQ(report.failed, 2);
  EXPECT_EQ(report.first_fault.picture, 3);
  EXPECT_EQ(report.shift_hint, "lib picture 3 matches ref picture 4");
}

TEST(DecodedPicture, CopiesPlanesWithAnyPitch) {
  // A 5x3 4:2:0 picture stored bottom-up with padding: negative pitches.
  const int pitch[3] = {-8, -4, -4};
  // Odd sizes round up for chroma, so 5x3 has 3x2 chroma. Rows take 8 luma and 4 chroma bytes,
  // which leaves 3 and 1 bytes of padding.
  std::vector<uint8_t> y(8 * 3), cb(4 * 2), cr(4 * 2);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(100 + i), cr[i] = static_cast<uint8_t>(200 + i);
  // Each pointer names the top row, which is stored last: luma offset 16 is the third of the
  // 8-byte rows, and the pitch of -8 steps back from there.
  const uint8_t *planes[3] = {y.data() + 16, cb.data() + 4, cr.data() + 4};
  const DecodedPicture p = DecodedPicture::copy_from(5, 3, ChromaFormat::CHROMA_420, planes, pitch);
  EXPECT_EQ(p.plane_width(1), 3);
  EXPECT_EQ(p.plane_height(1), 2);
  EXPECT_EQ(p.at(0, 0, 0), 16);
  // Row 2 lies at 16 - 2 * 8 = 0, so x 4 reads the byte 4. In the same way Cb (2, 0) is byte 4 +
  // 2, with the value 106.
  EXPECT_EQ(p.at(0, 4, 2), 4);
  EXPECT_EQ(p.at(1, 2, 0), 106);
  EXPECT_EQ(p.at(2, 0, 1), 200);
  std::vector<uint8_t> packed;
  p.append_packed(&packed);
  EXPECT_EQ(packed.size(), DecodedPicture::packed_size(5, 3, ChromaFormat::CHROMA_420));
  EXPECT_EQ(packed.size(), 15u + 6u + 6u);
  const DecodedPicture back = DecodedPicture::from_packed(5, 3, ChromaFormat::CHROMA_420, packed.data());
  EXPECT_TRUE(compare_sequences({p}, {back}).passed());
  EXPECT_EQ(compare_sequences({p}, {back}).max_difference, 0);
}

}  // namespace
}  // namespace test
}  // namespace zelnar

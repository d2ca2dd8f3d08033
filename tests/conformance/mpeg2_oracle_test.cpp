// End-to-end comparison of the library's decode with two independent decoders (ffmpeg and
// mpeg2dec) on every test stream of tests/data and every conformance stream, MPEG-2 and MPEG-1
// alike (the MPEG-1 suites are at the end): the same
// pictures in the same order, and every plane of every picture close to both references. Each
// comparison prints one line per stream and reference: pictures compared, largest difference,
// lowest PSNR, and the first picture and macroblock that fail.
//
// Tolerances, measured on these streams:
// - Exact arithmetic (the reference inverse DCT and the exact motion-compensation set of the MMX
//   level): within the tolerance of two conforming decoders, at most 3 per sample and 55 dB. This
//   is the check of the decoding itself (tables, vectors, prediction, inverse quantisation).
// - Every processor level that "CPUFeatures" can force (MMX only, MMX extensions, SSE2, and
//   3DNow! under an emulated processor) uses its own integer inverse DCT, whose rounding (the
//   +15/+16 of the column pass, the forced low bits) drifts along long prediction chains: the MMX
//   level, whose prediction is exact, reaches 4 per sample and 52.8 dB on a P-only stream of 12
//   pictures. The MMX-extension and 3DNow! sets also approximate the prediction at the position
//   that is half a sample off in both directions (averages of averages, one of them decremented),
//   and the SSE2 set does so in its averaging slots; the MMX-extension level reaches 5 per sample
//   and 50.6 dB on a P-only stream with dual prime. So the levels are held to 4 per sample and
//   52 dB (MMX, SSE2) and 5 per sample and 50 dB (MMX extensions, 3DNow!): a real decoding fault
//   (a wrong vector, a lost macroblock, a wrong table entry) shows as differences of tens and PSNR
//   far below that.
// - The same decode through the exports (open, push, get-frame into an "I420" frame, "YV16" for
//   4:2:2 streams), at the processor level the library chooses itself and at the MMX level: the
//   level tolerance.
// - Half width against the full-width references averaged in column pairs: the half-width
//   inverse DCT drops the upper horizontal frequencies (it rings at hard edges by up to 90 on the
//   synthetic test pictures) and every fractional vector becomes a half-sample one, so only the
//   picture count and order and a floor of 15 dB per plane are checked there.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoder/decoder_harness.h"
#include "decoder/video_decoder.h"
#include "platform/cpu_features.h"
#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/public_decode.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

// The test and conformance streams of one kind: MPEG-2 (a sequence extension follows the first
// sequence header) or MPEG-1.
std::vector<std::string> streams_of_kind(bool mpeg2) {
  std::vector<std::string> out;
  std::vector<std::string> all = fixture_streams();
  for (const std::string &c : conformance_streams()) all.push_back(c);
  for (const std::string &path : all) {
    std::vector<uint8_t> bytes;
    StreamFacts facts;
    std::string error;
    if (!read_file(path, &bytes) || !read_stream_facts(bytes, &facts, &error)) continue;
    // The stream of D pictures, which the library refuses, has a test of its own.
    if (base_name(path) == "tcela-18-d-pict.m2v") continue;
    if (facts.mpeg2 == mpeg2) out.push_back(path);
  }
  return out;
}

struct Level {
  const char *name;
  const char *words;  // the "CPUFeatures" value
  uint32_t needs;     // processor bits that must be present to run it
  int max_difference;
  double min_psnr;
};

const Level LEVELS[] = {
    {"MMX", "mmx cmov", CPU_MMX, 4, 52.0},
    {"MMXExt", "mmx cmov sse", CPU_MMX | CPU_MMX_EXT | CPU_SSE, 5, 50.0},
    {"SSE2", "mmx cmov sse sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2, 4, 52.0},
};
const Level k3DNowLevel = {"3DNow", "mmx cmov mmxext 3dnow 3dnowext", CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT, 5, 50.0};

const Tolerance EXACT_TOLERANCE;  // 3 per sample, 55 dB
Tolerance level_tolerance(const Level &level) {
  Tolerance t;
  t.max_difference = level.max_difference;
  t.min_psnr = level.min_psnr;
  return t;
}
Tolerance half_width_tolerance() {
  Tolerance t;
  t.max_difference = 255;
  t.min_psnr = 15.0;
  return t;
}

struct Case {
  std::string stream;
  Level level;
};

// Printed by name: the default printer dumps the record's bytes, unused string storage included,
// which memcheck reports as reads of uninitialised memory.
void PrintTo(const Case &c, std::ostream *os) { *os << c.stream << " at " << c.level.name; }

std::string case_name(const testing::TestParamInfo<Case> &info) {
  std::string name = base_name(info.param.stream) + "_" + info.param.level.name;
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The library's decode at a level, forced through the profile override as a host would.
LibraryDecode decode_at(const std::string &path, const Level &level, const LibraryDecodeOptions &options) {
  ScopedProfile profile({{"CPUFeatures", level.words}});
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path, &bytes)) << path;
  return library_decode(bytes, options);
}

// Compares with both references; prints one line per reference.
void compare_with_references(const std::string &path, const std::vector<DecodedPicture> &ours, const std::string &label,
                             const Tolerance &tolerance, bool average_references) {
  for (ReferenceDecoder r : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC}) {
    const ReferenceDecode ref = reference_decode(path, r);
    ASSERT_TRUE(ref.ok) << ref.error;
    std::vector<DecodedPicture> expected = ref.pictures;
    if (average_references)
      for (DecodedPicture &p : expected) p = average_column_pairs(p);
    const ComparisonReport report = compare_sequences(ours, expected, tolerance, "zelnar", reference_decoder_name(r));
    printf("%s [%s] vs %s: %s\n", base_name(path).c_str(), label.c_str(), reference_decoder_name(r),
           report.summary().c_str());
    EXPECT_TRUE(report.passed()) << base_name(path) << " [" << label << "] vs " << reference_decoder_name(r) << ": "
                                 << report.summary();
  }
}

bool references_available(std::string *why) {
  for (ReferenceDecoder d : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC})
    if (!reference_decoder_available(d, why)) return false;
  return true;
}

void run_case(const Case &c, const LibraryDecodeOptions &options, const Tolerance &tolerance,
              const std::string &label) {
  std::string why;
  if (!references_available(&why)) GTEST_SKIP() << why;
  if ((processor_cpu_features() & c.level.needs) != c.level.needs)
    GTEST_SKIP() << "the processor lacks " << c.level.name;
  const LibraryDecode ours = decode_at(c.stream, c.level, options);
  ASSERT_TRUE(ours.error.empty()) << ours.error;
  for (const LibraryPicture &p : ours.pictures) EXPECT_FALSE(p.damaged) << base_name(c.stream) << ": a damaged picture";
  compare_with_references(c.stream, ours.decoded(), label, tolerance, options.half_width);
}

std::vector<Case> cases_at(std::initializer_list<Level> levels, bool mpeg2 = true) {
  std::vector<Case> cases;
  for (const std::string &s : streams_of_kind(mpeg2))
    for (const Level &l : levels) cases.push_back({s, l});
  return cases;
}

class Mpeg2Oracle : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2Oracle, MatchesFfmpegAndMpeg2dec) {
  run_case(GetParam(), LibraryDecodeOptions(), level_tolerance(GetParam().level), GetParam().level.name);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Oracle, testing::ValuesIn(cases_at({LEVELS[0], LEVELS[1], LEVELS[2]})),
                         case_name);

// Exact arithmetic: the reference inverse DCT with the exact prediction of the MMX level.
class Mpeg2OracleExact : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OracleExact, MatchesFfmpegAndMpeg2dec) {
  LibraryDecodeOptions options;
  options.reference_idct = true;
  Tolerance tolerance = EXACT_TOLERANCE;
  // An 8x8 picture has 4x4 chroma planes, where a single rounding step of 1 in a few samples
  // already gives 54 dB; its largest difference is 1.
  if (base_name(GetParam().stream) == "mpeg2_tiny_8x8.m2v") tolerance.min_psnr = 50.0;
  run_case(GetParam(), options, tolerance, "reference IDCT");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OracleExact, testing::ValuesIn(cases_at({LEVELS[0]})), case_name);

class Mpeg2OracleHalfWidth : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OracleHalfWidth, MatchesAveragedReferences) {
  LibraryDecodeOptions options;
  options.half_width = true;
  run_case(GetParam(), options, half_width_tolerance(), "half width");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OracleHalfWidth, testing::ValuesIn(cases_at({LEVELS[2]})), case_name);

// Decode order: the pictures leave as they are decoded, each B picture at once and each reference
// when the next reference comes (or at the end). Put back into display order by that rule, they
// are the references' pictures.
std::vector<DecodedPicture> display_order_of(const LibraryDecode &decode) {
  std::vector<DecodedPicture> out;
  const DecodedPicture *held = nullptr;
  for (const LibraryPicture &p : decode.pictures) {
    if (p.skipped) continue;
    if (p.type == 3) {
      out.push_back(p.picture);
    } else {
      if (held) out.push_back(*held);
      held = &p.picture;
    }
  }
  if (held) out.push_back(*held);
  return out;
}

class Mpeg2OracleDecodeOrder : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OracleDecodeOrder, MatchesFfmpegAfterReordering) {
  const Case &c = GetParam();
  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::FFMPEG, &why)) GTEST_SKIP() << why;
  if ((processor_cpu_features() & c.level.needs) != c.level.needs)
    GTEST_SKIP() << "the processor lacks " << c.level.name;
  LibraryDecodeOptions options;
  options.display_order = false;
  const LibraryDecode ours = decode_at(c.stream, c.level, options);
  ASSERT_TRUE(ours.error.empty()) << ours.error;
  const ReferenceDecode ref = reference_decode(c.stream, ReferenceDecoder::FFMPEG);
  ASSERT_TRUE(ref.ok) << ref.error;
  const ComparisonReport report =
      compare_sequences(display_order_of(ours), ref.pictures, level_tolerance(c.level), "zelnar", "ffmpeg");
  printf("%s [%s, decode order] vs ffmpeg: %s\n", base_name(c.stream).c_str(), c.level.name, report.summary().c_str());
  EXPECT_TRUE(report.passed()) << base_name(c.stream) << " in decode order: " << report.summary();
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OracleDecodeOrder, testing::ValuesIn(cases_at({LEVELS[2]})), case_name);

// Through the public interface, as a host decodes: the pictures the host's own frames receive,
// written by the frame converter, on as many threads as the library takes; at the processor level
// the library chooses itself, and forced to the MMX level (decoder and converter both).
// The level the library picks may be any of them: the widest tolerance of the levels.
const Level DEFAULT_LEVEL = {"default", "", 0, 5, 50.0};

class Mpeg2OraclePublicApi : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OraclePublicApi, MatchesFfmpegAndMpeg2dec) {
  const Case &c = GetParam();
  std::string why;
  if (!references_available(&why)) GTEST_SKIP() << why;
  if ((processor_cpu_features() & c.level.needs) != c.level.needs)
    GTEST_SKIP() << "the processor lacks " << c.level.name;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(c.stream, &bytes)) << c.stream;
  PublicDecode ours;
  if (c.level.words[0] != '\0') {
    ScopedProfile profile({{"CPUFeatures", c.level.words}});
    ours = public_decode(bytes, PublicDecodeOptions());
  } else {
    ours = public_decode(bytes, PublicDecodeOptions());
  }
  ASSERT_TRUE(ours.error.empty()) << ours.error;
  EXPECT_EQ(ours.damaged, 0) << base_name(c.stream) << ": damaged pictures";
  compare_with_references(c.stream, ours.pictures, std::string("public API, ") + c.level.name, level_tolerance(c.level),
                          false);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OraclePublicApi, testing::ValuesIn(cases_at({DEFAULT_LEVEL, LEVELS[0]})),
                         case_name);

// The 3DNow! level runs under an emulated processor (qemu-i386 -cpu phenom); natively it is
// skipped on processors without 3DNow!.
class Mpeg2Oracle3DNow : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2Oracle3DNow, MatchesFfmpegAndMpeg2dec) {
  run_case(GetParam(), LibraryDecodeOptions(), level_tolerance(GetParam().level), GetParam().level.name);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Oracle3DNow, testing::ValuesIn(cases_at({k3DNowLevel})), case_name);

// MPEG-1 streams (the fixtures and the MPEG-1 conformance stream), at the same levels and with the
// same tolerances as the MPEG-2 ones: the MPEG-1 inverse quantisation (odd, saturated), the
// escapes, the DC chain, the skipped macroblocks and the half-sample chroma vectors are all in the
// exact comparison.
class Mpeg1Oracle : public testing::TestWithParam<Case> {};

TEST_P(Mpeg1Oracle, MatchesFfmpegAndMpeg2dec) {
  run_case(GetParam(), LibraryDecodeOptions(), level_tolerance(GetParam().level), GetParam().level.name);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg1Oracle,
                         testing::ValuesIn(cases_at({LEVELS[0], LEVELS[1], LEVELS[2], k3DNowLevel}, false)), case_name);

class Mpeg1OracleExact : public testing::TestWithParam<Case> {};

TEST_P(Mpeg1OracleExact, MatchesFfmpegAndMpeg2dec) {
  LibraryDecodeOptions options;
  options.reference_idct = true;
  run_case(GetParam(), options, EXACT_TOLERANCE, "reference IDCT");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg1OracleExact, testing::ValuesIn(cases_at({LEVELS[0]}, false)), case_name);

class Mpeg1OracleHalfWidth : public testing::TestWithParam<Case> {};

TEST_P(Mpeg1OracleHalfWidth, MatchesAveragedReferences) {
  LibraryDecodeOptions options;
  options.half_width = true;
  run_case(GetParam(), options, half_width_tolerance(), "half width");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg1OracleHalfWidth, testing::ValuesIn(cases_at({LEVELS[0], LEVELS[2]}, false)),
                         case_name);

// Half width against the library's own full-width decode averaged in column pairs, plane by plane
// with floors measured on these streams. The half-width inverse DCT keeps only the lower four
// horizontal frequencies, so sharp vertical edges ring and the difference from the averaged full
// picture is large at edges (up to 160 per sample) while flat areas agree; and every luma vector
// is halved toward minus infinity, so prediction chains drift a little. Measured lowest PSNR of
// any picture: Y 31.6, Cb 28.5, Cr 25.3 dB on the synthetic fixtures (the red-blue colour bars of
// the test source put much of Cr's energy in the dropped frequencies), Y 24.3 dB on the
// conformance stream, which has fine detail and few pictures. A luma vector off by one half-width
// sample brings the fixtures' luma to 21.7-25.4 dB, so the luma floor is 29 dB on the fixtures
// (25.5 dB on the small odd-sized one, measured 28.0); the chroma floors are 3 dB below the
// measurement.
struct HalfWidthFloor {
  const char *stream;
  double plane[3];
};
const HalfWidthFloor HALF_WIDTH_FLOORS[] = {
    {"MEI.stream16v2.m2v", {22.0, 30.0, 37.0}},
    {"mpeg1_odd_90x58.m1v", {25.5, 27.0, 24.0}},  // measured 28.0 / 30.2 / 27.3; off-by-one vectors 22.7
    {nullptr, {29.0, 25.0, 22.0}},                // every other stream
};

class Mpeg1HalfWidth : public testing::TestWithParam<Case> {};

TEST_P(Mpeg1HalfWidth, CloseToTheFullDecodeAveraged) {
  const Case &c = GetParam();
  if ((processor_cpu_features() & c.level.needs) != c.level.needs)
    GTEST_SKIP() << "the processor lacks " << c.level.name;
  LibraryDecodeOptions options;
  const LibraryDecode full = decode_at(c.stream, c.level, options);
  options.half_width = true;
  const LibraryDecode half = decode_at(c.stream, c.level, options);
  ASSERT_TRUE(full.error.empty() && half.error.empty()) << full.error << half.error;
  const std::vector<DecodedPicture> a = half.decoded(), b = full.decoded();
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  const HalfWidthFloor *floor = HALF_WIDTH_FLOORS;
  while (floor->stream && base_name(c.stream) != floor->stream) ++floor;
  double lowest[3] = {1e9, 1e9, 1e9};
  for (size_t i = 0; i < a.size(); ++i) {
    const DecodedPicture averaged = average_column_pairs(b[i]);
    ASSERT_EQ(a[i].width, averaged.width);
    ASSERT_EQ(a[i].height, averaged.height);
    for (int p = 0; p < 3; ++p) {
      const double psnr = compare_plane(a[i], averaged, p).psnr;
      if (psnr < lowest[p]) lowest[p] = psnr;
      EXPECT_GE(psnr, floor->plane[p]) << "picture " << i << " plane " << p;
    }
  }
  printf("%s [%s] half width vs full averaged: lowest PSNR Y %.2f Cb %.2f Cr %.2f dB\n", base_name(c.stream).c_str(),
         c.level.name, lowest[0], lowest[1], lowest[2]);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg1HalfWidth, testing::ValuesIn(cases_at({LEVELS[0], LEVELS[2]}, false)),
                         case_name);

// The stream of D pictures: every picture is refused with DEC_BAD_PARAMETERS, its slices find no
// picture (DEC_NO_PICTURE), and nothing is output, at full and at half width.
TEST(Mpeg1DPictures, AreRefusedAsTheDecodeControlSays) {
  std::string path;
  for (const std::string &s : conformance_streams())
    if (base_name(s) == "tcela-18-d-pict.m2v") path = s;
  if (path.empty()) GTEST_SKIP() << "no conformance streams";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(path, &bytes));
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half width" : "full width");
    TestDecoder t;
    t.decoder->half_width = half;
    const std::vector<UnitResult> units = feed_units(t.decoder, bytes);
    int pictures = 0, refused = 0, slices = 0, slices_without_picture = 0;
    for (const UnitResult &u : units) {
      if (u.code == 0x100) {
        ++pictures;
        if (!u.ok && u.status == DEC_BAD_PARAMETERS) ++refused;
      } else if (u.code >= 0x101 && u.code <= 0x1AF) {
        ++slices;
        if (u.status == DEC_NO_PICTURE) ++slices_without_picture;
      }
    }
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(refused, pictures);
    EXPECT_GT(slices, 0);
    EXPECT_EQ(slices_without_picture, slices);
    EXPECT_TRUE(t.sink.delivered.empty()) << t.sink.delivered.size() << " pictures output";
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

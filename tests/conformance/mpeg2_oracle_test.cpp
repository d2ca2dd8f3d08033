// End-to-end comparison of the library's MPEG-2 decode with two independent decoders (ffmpeg and
// mpeg2dec) on every MPEG-2 test stream of tests/data and every MPEG-2 conformance stream: the same
// pictures in the same order, and every plane of every picture close to both references. Each
// comparison prints one line per stream and reference: pictures compared, largest difference,
// lowest PSNR, and the first picture and macroblock that fail.
//
// Tolerances, measured on these streams:
// - Exact arithmetic (the reference inverse DCT and the exact motion-compensation set of the MMX
//   level): within the tolerance of two conforming decoders, at most 3 per sample and 55 dB. This
//   is the check of the decoding itself (tables, vectors, prediction, inverse quantisation).
// - Every processor level that "CPUFeatures" can force (MMX only, MMX extensions, SSE2, and
//   3DNow! under an emulated processor): the integer inverse DCTs and the half-sample averaging
//   of the MMX-extension, SSE2 and 3DNow! motion-compensation sets (which round the two-way
//   half-sample position differently by design) drift along long prediction chains, by up to 5
//   per sample and 50.5 dB (a P-only stream of 12 pictures with dual prime). Those levels are held
//   to at most 6 per sample and 48 dB: a real decoding fault (a wrong vector, a lost macroblock,
//   a wrong table entry) shows as differences of tens and PSNR far below that.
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

#include "platform/cpu_features.h"
#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/public_decode.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

std::vector<std::string> mpeg2_streams() {
  std::vector<std::string> out;
  std::vector<std::string> all = fixture_streams();
  for (const std::string &c : conformance_streams()) all.push_back(c);
  for (const std::string &path : all) {
    std::vector<uint8_t> bytes;
    StreamFacts facts;
    std::string error;
    if (!read_file(path, &bytes) || !read_stream_facts(bytes, &facts, &error)) continue;
    if (facts.mpeg2) out.push_back(path);
  }
  return out;
}

struct Level {
  const char *name;
  const char *words;  // the "CPUFeatures" value
  uint32_t needs;     // processor bits that must be present to run it
};

const Level kLevels[] = {
    {"MMX", "mmx cmov", CPU_MMX},
    {"MMXExt", "mmx cmov sse", CPU_MMX | CPU_MMX_EXT | CPU_SSE},
    {"SSE2", "mmx cmov sse sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2},
};
const Level k3DNowLevel = {"3DNow", "mmx cmov mmxext 3dnow 3dnowext", CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT};

const Tolerance kExactTolerance;  // 3 per sample, 55 dB
Tolerance level_tolerance() {
  Tolerance t;
  t.max_difference = 6;
  t.min_psnr = 48.0;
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
  for (ReferenceDecoder r : {ReferenceDecoder::kFfmpeg, ReferenceDecoder::kMpeg2dec}) {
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
  for (ReferenceDecoder d : {ReferenceDecoder::kFfmpeg, ReferenceDecoder::kMpeg2dec})
    if (!reference_decoder_available(d, why)) return false;
  return true;
}

void run_case(const Case &c, const LibraryDecodeOptions &options, const Tolerance &tolerance, const std::string &label) {
  std::string why;
  if (!references_available(&why)) GTEST_SKIP() << why;
  if ((processor_cpu_features() & c.level.needs) != c.level.needs) GTEST_SKIP() << "the processor lacks " << c.level.name;
  const LibraryDecode ours = decode_at(c.stream, c.level, options);
  ASSERT_TRUE(ours.error.empty()) << ours.error;
  for (const LibraryPicture &p : ours.pictures) EXPECT_FALSE(p.damaged) << base_name(c.stream) << ": a damaged picture";
  compare_with_references(c.stream, ours.decoded(), label, tolerance, options.half_width);
}

std::vector<Case> cases_at(std::initializer_list<Level> levels) {
  std::vector<Case> cases;
  for (const std::string &s : mpeg2_streams())
    for (const Level &l : levels) cases.push_back({s, l});
  return cases;
}

class Mpeg2Oracle : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2Oracle, MatchesFfmpegAndMpeg2dec) {
  run_case(GetParam(), LibraryDecodeOptions(), level_tolerance(), GetParam().level.name);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Oracle, testing::ValuesIn(cases_at({kLevels[0], kLevels[1], kLevels[2]})),
                         case_name);

// Exact arithmetic: the reference inverse DCT with the exact prediction of the MMX level.
class Mpeg2OracleExact : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OracleExact, MatchesFfmpegAndMpeg2dec) {
  LibraryDecodeOptions options;
  options.reference_idct = true;
  Tolerance tolerance = kExactTolerance;
  // An 8x8 picture has 4x4 chroma planes, where a single rounding step of 1 in a few samples
  // already gives 54 dB; its largest difference is 1.
  if (base_name(GetParam().stream) == "mpeg2_tiny_8x8.m2v") tolerance.min_psnr = 50.0;
  run_case(GetParam(), options, tolerance, "reference IDCT");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OracleExact, testing::ValuesIn(cases_at({kLevels[0]})), case_name);

class Mpeg2OracleHalfWidth : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OracleHalfWidth, MatchesAveragedReferences) {
  LibraryDecodeOptions options;
  options.half_width = true;
  run_case(GetParam(), options, half_width_tolerance(), "half width");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OracleHalfWidth, testing::ValuesIn(cases_at({kLevels[2]})), case_name);

// Through the public interface, as a host decodes: the pictures the host's own frames receive,
// written by the frame converter, on as many threads as the library takes; at the processor level
// the library chooses itself, and forced to the MMX level (decoder and converter both).
const Level kDefaultLevel = {"default", "", 0};

class Mpeg2OraclePublicApi : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2OraclePublicApi, MatchesFfmpegAndMpeg2dec) {
  const Case &c = GetParam();
  std::string why;
  if (!references_available(&why)) GTEST_SKIP() << why;
  if ((processor_cpu_features() & c.level.needs) != c.level.needs) GTEST_SKIP() << "the processor lacks " << c.level.name;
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
  compare_with_references(c.stream, ours.pictures, std::string("public API, ") + c.level.name, level_tolerance(), false);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2OraclePublicApi, testing::ValuesIn(cases_at({kDefaultLevel, kLevels[0]})),
                         case_name);

// The 3DNow! level runs under an emulated processor (qemu-i386 -cpu phenom), which is slow: a
// small set of streams that still covers field pictures, dual prime, 16x8, 4:2:2, odd sizes and
// frame pictures with field prediction.
class Mpeg2Oracle3DNow : public testing::TestWithParam<Case> {};

TEST_P(Mpeg2Oracle3DNow, MatchesFfmpegAndMpeg2dec) {
  run_case(GetParam(), LibraryDecodeOptions(), level_tolerance(), GetParam().level.name);
}

std::vector<Case> cases_3dnow() {
  const char *names[] = {"mpeg2_all_tools_interlaced_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v",
                         "mpeg2enc_dualprime_352x288.m2v", "mpeg2_odd_174x142.m2v", "sony-ct1.m2v",
                         "Tek8-422-16x8inBpics.m2v"};
  std::vector<Case> cases;
  for (const std::string &s : mpeg2_streams())
    for (const char *n : names)
      if (base_name(s) == n) cases.push_back({s, k3DNowLevel});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Oracle3DNow, testing::ValuesIn(cases_3dnow()), case_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

// The two reference decoders must agree, within the tolerance of two conforming decoders, on
// every test stream of tests/data and every conformance stream: a check of the fixtures (an
// encoder fault or a damaged file shows here first) and of the oracle that the decoder's own
// comparison tests stand on.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

std::vector<std::string> streams_to_check() {
  std::vector<std::string> streams = fixture_streams();
  for (const std::string &path : conformance_streams()) {
    // D pictures: neither reference decodes them (the library refuses them too).
    if (base_name(path) == "tcela-18-d-pict.m2v") continue;
    streams.push_back(path);
  }
  return streams;
}

class ReferenceAgreement : public testing::TestWithParam<std::string> {};

TEST_P(ReferenceAgreement, FfmpegAndMpeg2decAgree) {
  std::string why;
  for (ReferenceDecoder d : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC})
    if (!reference_decoder_available(d, &why)) GTEST_SKIP() << why;
  const ReferenceDecode ffmpeg = reference_decode(GetParam(), ReferenceDecoder::FFMPEG);
  ASSERT_TRUE(ffmpeg.ok) << ffmpeg.error;
  const ReferenceDecode mpeg2dec = reference_decode(GetParam(), ReferenceDecoder::MPEG2DEC);
  ASSERT_TRUE(mpeg2dec.ok) << mpeg2dec.error;
  ASSERT_FALSE(ffmpeg.pictures.empty());
  const ComparisonReport report =
      compare_sequences(ffmpeg.pictures, mpeg2dec.pictures, Tolerance(), "ffmpeg", "mpeg2dec");
  printf("%s: %s\n", base_name(GetParam()).c_str(), report.summary().c_str());
  EXPECT_TRUE(report.passed()) << report.summary();
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, ReferenceAgreement, testing::ValuesIn(streams_to_check()), test_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

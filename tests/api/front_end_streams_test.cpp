// Real streams pushed in pieces cut at random points: the units the front end hands to the decoder
// are exactly those that an independent splitter finds in the stream, in order, each once.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "harness/random.h"
#include "support/file_bytes.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::read_file;
using test::StreamUnderTest;

std::vector<std::string> stream_files() {
  std::vector<std::string> files;
  const std::string folders[] = {std::string(ZELNAR_SHARED_DIR) + "/conformance",
                                 std::string(ZELNAR_SOURCE_DIR) + "/tests/data"};
  for (const std::string &folder : folders) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().string();
      if (name.size() > 4 &&
          (name.compare(name.size() - 4, 4, ".m2v") == 0 || name.compare(name.size() - 4, 4, ".m1v") == 0)) {
        files.push_back(name);
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FrontEndStreams, UnitsHandedToTheDecoderAreThoseOfAnIndependentSplitter) {
  const std::vector<std::string> files = stream_files();
  if (files.empty()) GTEST_SKIP() << "no stream files";
  test::Random random(0x5EED);
  for (const std::string &file : files) {
    const Bytes stream = read_file(file);
    ASSERT_FALSE(stream.empty()) << file;
    struct Round {
      size_t start;  // the stream is entered here (mid-unit: the front end resynchronises)
      int32_t max_piece;
    } rounds[] = {{0, 64}, {static_cast<size_t>(random.range(1, 5000)) % stream.size(), 20000}};
    for (const Round &round : rounds) {
      SCOPED_TRACE(testing::Message() << file << " from " << round.start << ", pieces up to " << round.max_piece);
      const Bytes data(stream.begin() + static_cast<long>(round.start), stream.end());
      std::vector<Bytes> expected = test::split_units(data);
      ASSERT_FALSE(expected.empty());
      if (expected.back()[3] != 0xB7) expected.push_back(test::unit(0xB7, {}));

      StreamUnderTest s;
      s.command(CMD_START);
      // Room for the largest picture the decoder could meet, as a sequence header would ask.
      s.decoder->sequence.vbv_buffer_size_value = 1023;
      s.push_all(data, [&] { return random.range(1, round.max_piece); });
      if (HasFatalFailure()) return;
      s.drain_all();

      std::vector<Bytes> offered;
      for (const test::OfferedUnit &u : s.decoder->offers) offered.push_back(u.bytes);
      ASSERT_EQ(offered.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(offered[i], expected[i]) << "unit " << i << " of " << expected.size();
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

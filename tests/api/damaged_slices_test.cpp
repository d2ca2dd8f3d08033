// Damaged slices through the exports, on one thread (OPEN_SINGLE_THREAD) and on the library's
// slice workers: the same pictures byte for byte, with the same damage marks. The damage sits
// inside slices that another slice follows, near their ends or in bursts that run up to the next
// start code, so that a damaged slice's codes run on into that start code; every slice must still
// be decoded from its own bytes only, and the slice after it from its own, whichever thread decodes
// them. Further cases: a picture's last slice that fails early, and an extension or user data
// start code written into a slice (it does not end the unit, so it is part of the slice on either
// thread). The streams have several slices per macroblock row (the slices of one row go to one
// worker together) or one slice per row (the next slice goes to another worker).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/random.h"
#include "platform/threads.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

bool is_slice_code(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

// The offsets of the start codes that end units (extension and user data start codes do not).
std::vector<size_t> unit_starts(const Bytes &data) {
  std::vector<size_t> out;
  for (size_t offset : start_code_offsets(data))
    if (data[offset + 3] != 0xB5 && data[offset + 3] != 0xB2) out.push_back(offset);
  return out;
}

// The stream up to a picture or sequence header that lies at or after limit bytes and after at
// least `pictures` picture headers (a field pair counts two).
Bytes first_pictures(const Bytes &data, int pictures, size_t limit) {
  int seen = 0;
  for (size_t offset : start_code_offsets(data)) {
    const uint8_t code = data[offset + 3];
    if (offset >= limit && seen >= pictures && (code == 0x00 || code == 0xB3))
      return Bytes(data.begin(), data.begin() + offset);
    if (code == 0x00) ++seen;
  }
  return data;
}

// A slice: the bytes after its start code, up to the next start code.
struct SliceSpan {
  size_t begin, end;
};

// The slices that another slice follows, or (followed_by_slice false) those that another unit
// follows: the last slice of a picture.
std::vector<SliceSpan> slices(const Bytes &data, bool followed_by_slice) {
  std::vector<SliceSpan> out;
  const std::vector<size_t> codes = start_code_offsets(data);
  for (size_t k = 0; k + 1 < codes.size(); ++k) {
    const size_t begin = codes[k] + 4, end = codes[k + 1];
    if (is_slice_code(data[codes[k] + 3]) && is_slice_code(data[end + 3]) == followed_by_slice && end > begin + 2)
      out.push_back({begin, end});
  }
  return out;
}

enum class Damage {
  BYTE_AT_THE_END,   // one byte among the last eight before the next start code
  BYTE_ANYWHERE,     // one byte anywhere after the slice's first two
  BURST_TO_THE_END,  // random bytes from inside the slice up to the next start code
  CODE_INSIDE,       // an extension or user data start code written into the slice
  // Random bytes in the first half of a picture's last slice: when the slice fails there, its rest
  // lies in front of the header that closes the picture.
  LAST_SLICE_FAILS,
};

const char *damage_name(Damage d) {
  switch (d) {
    case Damage::BYTE_AT_THE_END:
      return "a byte at the end";
    case Damage::BYTE_ANYWHERE:
      return "a byte anywhere";
    case Damage::BURST_TO_THE_END:
      return "a burst up to the next start code";
    case Damage::CODE_INSIDE:
      return "an extension or user data start code inside";
    case Damage::LAST_SLICE_FAILS:
      return "a burst early in a picture's last slice";
  }
  return "";
}

struct DamagePlan {
  Damage kind;
  int slices;  // slices damaged so
};

// Damages slices of the stream by the plans. Damage that would add or remove a start code that
// ends a unit is drawn again: the units stay the same, only their contents change.
Bytes damaged(const Bytes &clean, const std::vector<DamagePlan> &plans, Random *random) {
  const std::vector<size_t> units = unit_starts(clean);
  Bytes out = clean;
  for (const DamagePlan &plan : plans) {
    const std::vector<SliceSpan> spans = slices(clean, plan.kind != Damage::LAST_SLICE_FAILS);
    if (spans.empty()) continue;
    for (int n = 0; n < plan.slices; ++n) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        const SliceSpan &s = spans[static_cast<size_t>(random->range(0, static_cast<int32_t>(spans.size()) - 1))];
        const int32_t length = static_cast<int32_t>(s.end - s.begin);
        Bytes trial = out;
        // One byte changed, or random bytes written over [from, to).
        auto change_byte = [&](size_t at) { trial[at] = static_cast<uint8_t>(trial[at] ^ random->range(1, 255)); };
        auto scramble = [&](size_t from, size_t to) {
          for (size_t i = from; i < to; ++i) trial[i] = random->byte();
        };
        switch (plan.kind) {
          case Damage::BYTE_AT_THE_END:
            change_byte(s.end - static_cast<size_t>(random->range(1, std::min(length - 2, 8))));
            break;
          case Damage::BYTE_ANYWHERE:
            change_byte(s.end - static_cast<size_t>(random->range(1, length - 2)));
            break;
          case Damage::BURST_TO_THE_END:
            scramble(s.end - static_cast<size_t>(random->range(2, std::min(length - 1, 300))), s.end);
            break;
          case Damage::LAST_SLICE_FAILS: {
            const size_t from = s.begin + static_cast<size_t>(random->range(2, std::max(length / 2, 2)));
            scramble(from, std::min(from + static_cast<size_t>(random->range(4, 16)), s.end));
            break;
          }
          case Damage::CODE_INSIDE: {
            const size_t at = s.begin + static_cast<size_t>(random->range(2, std::max(length - 4, 2)));
            const uint8_t code[4] = {0x00, 0x00, 0x01, static_cast<uint8_t>(random->range(0, 1) ? 0xB5 : 0xB2)};
            if (at + 4 <= s.end) std::copy(code, code + 4, trial.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          }
        }
        if (unit_starts(trial) == units && trial != out) {
          out.swap(trial);
          break;
        }
      }
    }
  }
  return out;
}

// Decodes on one thread and on the workers; both must give the same pictures and marks. Returns
// the one-thread decode.
PublicDecode expect_one_and_many_agree(const Bytes &data, size_t piece) {
  PublicDecodeOptions options;
  options.piece = piece;
  options.single_thread = true;
  const PublicDecode one = public_decode(data, options);
  options.single_thread = false;
  const PublicDecode many = public_decode(data, options);
  EXPECT_TRUE(one.error.empty()) << one.error;
  EXPECT_TRUE(many.error.empty()) << many.error;
  const ComparisonReport report =
      compare_sequences(many.pictures, one.pictures, exact_tolerance(), "workers", "one thread");
  EXPECT_TRUE(report.passed()) << report.summary();
  EXPECT_EQ(many.marked, one.marked);
  EXPECT_EQ(many.output, one.output);
  return one;
}

bool have_workers() { return processor_count() > 1; }

// The case that showed the fault: one byte of a slice of a B picture whose row holds several
// slices. With workers the damaged slice ran on into the next slice of its row and took columns
// 13 to 21 of row 3 with it; now both decodes lose only what the damaged slice itself holds.
TEST(DamagedSlices, OneChangedByteCostsTheSameOnEveryThread) {
  if (!have_workers()) GTEST_SKIP() << "one processor: no slice workers";
  Bytes clean;
  ASSERT_TRUE(read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/mpeg2_slices_352x288.m2v", &clean));
  ASSERT_GT(clean.size(), 66964u);
  Bytes data = clean;
  data[66964] = 0x3C;
  const PublicDecode one = expect_one_and_many_agree(data, 65536);
  PublicDecodeOptions options;
  options.single_thread = true;
  const PublicDecode reference = public_decode(clean, options);
  Tolerance near;
  near.max_difference = 255;
  near.min_psnr = 60.0;
  const ComparisonReport report = compare_sequences(one.pictures, reference.pictures, near, "damaged", "clean");
  EXPECT_TRUE(report.passed()) << report.summary();
}

// A row cut into more slices than it has macroblocks, as damage that adds slice start codes can
// cut it: in the first picture, the slices of one row are followed by those of the next row with
// their start codes changed to the row's own, so that the row holds twice its macroblocks' worth
// of slices and the later ones overwrite the earlier ones. Every slice of such a row is decoded,
// on the workers as on the calling thread.
TEST(DamagedSlices, MoreSlicesInARowThanMacroblocks) {
  if (!have_workers()) GTEST_SKIP() << "one processor: no slice workers";
  Bytes clean;
  ASSERT_TRUE(read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/mpeg2_slice_per_macroblock_176x144.m2v", &clean));
  const std::vector<size_t> codes = start_code_offsets(clean);
  // The slices of rows 3 and 4 (start codes 0x03 and 0x04) of the first picture.
  std::vector<size_t> row3, row4;
  size_t after_row4 = 0;
  int pictures = 0;
  for (size_t k = 0; k < codes.size() && after_row4 == 0; ++k) {
    const uint8_t code = clean[codes[k] + 3];
    if (code == 0x00) ++pictures;
    if (pictures != 1) continue;
    if (code == 0x03) row3.push_back(k);
    if (code == 0x04) row4.push_back(k);
    if (!row4.empty() && code != 0x04) after_row4 = k;
  }
  ASSERT_EQ(row3.size(), 11u) << "one slice per macroblock";
  ASSERT_EQ(row4.size(), 11u);
  ASSERT_EQ(row4.front(), row3.back() + 1);
  Bytes data(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(codes[row4.front()]));
  Bytes foreign(clean.begin() + static_cast<std::ptrdiff_t>(codes[row4.front()]),
                clean.begin() + static_cast<std::ptrdiff_t>(codes[after_row4]));
  for (size_t offset : start_code_offsets(foreign))
    if (foreign[offset + 3] == 0x04) foreign[offset + 3] = 0x03;
  data.insert(data.end(), foreign.begin(), foreign.end());
  data.insert(data.end(), clean.begin() + static_cast<std::ptrdiff_t>(codes[row4.front()]), clean.end());
  for (const size_t piece : {size_t(65536), size_t(700)}) {
    SCOPED_TRACE(testing::Message() << "pushes of " << piece);
    const PublicDecode one = expect_one_and_many_agree(data, piece);
    ASSERT_FALSE(one.marked.empty());
    EXPECT_TRUE(one.marked[0]) << "a row decoded twice";
  }
}

class DamagedSlicesStreams : public testing::TestWithParam<std::string> {};

TEST_P(DamagedSlicesStreams, OneThreadAndWorkersAgree) {
  if (!have_workers()) GTEST_SKIP() << "one processor: no slice workers";
  Bytes whole;
  ASSERT_TRUE(read_file(GetParam(), &whole));
  const Bytes clean = first_pictures(whole, 4, 160000);
  ASSERT_FALSE(slices(clean, true).empty());
  const struct {
    std::vector<DamagePlan> plans;
    size_t piece;  // bytes per push
  } cases[] = {
      {{{Damage::BYTE_AT_THE_END, 6}}, 65536},
      {{{Damage::BYTE_AT_THE_END, 6}}, 1500},
      {{{Damage::BYTE_ANYWHERE, 6}}, 65536},
      {{{Damage::BURST_TO_THE_END, 3}}, 4096},
      {{{Damage::BURST_TO_THE_END, 6}}, 65536},
      {{{Damage::CODE_INSIDE, 4}}, 65536},
      // Slices after a failed one that left its rest in front of a header.
      {{{Damage::LAST_SLICE_FAILS, 2}, {Damage::BURST_TO_THE_END, 4}}, 65536},
      {{{Damage::LAST_SLICE_FAILS, 2}, {Damage::BYTE_AT_THE_END, 6}}, 1500},
  };
  PublicDecodeOptions options;
  options.single_thread = true;
  const PublicDecode reference = public_decode(clean, options);
  ASSERT_FALSE(reference.pictures.empty());
  Random random(0x5EEDu + static_cast<uint32_t>(clean.size()));
  int changed = 0;
  for (const auto &c : cases) {
    for (int variant = 0; variant < 2; ++variant) {
      testing::Message what;
      for (const DamagePlan &plan : c.plans) what << damage_name(plan.kind) << " in " << plan.slices << " slices, ";
      SCOPED_TRACE(what << "pushes of " << c.piece << ", variant " << variant);
      const PublicDecode one = expect_one_and_many_agree(damaged(clean, c.plans, &random), c.piece);
      if (!compare_sequences(one.pictures, reference.pictures, exact_tolerance()).passed()) ++changed;
    }
  }
  // The damage reaches the pictures.
  EXPECT_GT(changed, 0);
}

// MPEG-2 streams with slices that other slices follow: the fixtures with several slices per row,
// two with one slice per row, and the conformance streams.
std::vector<std::string> streams() {
  std::vector<std::string> list;
  const std::string data = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/";
  for (const char *name : {"mpeg2_slices_352x288.m2v", "mpeg2_slice_per_macroblock_176x144.m2v",
                           "mpeg2_interlaced_352x288.m2v", "mpeg2_422_176x144.m2v"})
    list.push_back(data + name);
  for (const std::string &path : conformance_streams()) {
    Bytes bytes;
    StreamFacts facts;
    std::string error;
    if (read_file(path, &bytes) && read_stream_facts(bytes, &facts, &error) && facts.mpeg2 &&
        !slices(bytes, true).empty())
      list.push_back(path);
  }
  return list;
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedSlicesStreams, testing::ValuesIn(streams()), test_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

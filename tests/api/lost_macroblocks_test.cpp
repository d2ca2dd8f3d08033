// Lost and garbled macroblocks through the exports: real streams with the slices of one macroblock
// row taken out of one picture or field, or with random bytes written over the end of a slice, are
// decoded as a host decodes them, on the calling thread and on the slice workers. The oracle is the
// same stream decoded whole: every picture that differs from that decode must carry the damage
// mark, and the marks of a dropped row are also given case by case (the picture that lost the row
// and the pictures predicted from it). Only the padding rows below the displayed height may be
// missing without a mark, as long as nothing predicts from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/random.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

bool is_slice_code(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

// The stream without the slices of macroblock row `row` that follow picture header number
// `header` (counted from 0; each field has its own header). Rows here are below 175, so a slice's
// start code names its row.
Bytes drop_row(const Bytes &stream, int header, int row) {
  Bytes out;
  int headers = -1;
  for (const Bytes &u : split_units(stream)) {
    if (u[3] == 0x00) ++headers;
    if (headers == header && is_slice_code(u[3]) && u[3] == row + 1) continue;
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// The stream without the slices of macroblock row `row` in every picture.
Bytes drop_row_everywhere(const Bytes &stream, int row) {
  Bytes out;
  for (const Bytes &u : split_units(stream))
    if (!(is_slice_code(u[3]) && u[3] == row + 1)) out.insert(out.end(), u.begin(), u.end());
  return out;
}

// The marks as text: '.' for a picture without the damage mark, 'D' for one with it.
std::string marks(const PublicDecode &d) {
  std::string text;
  for (bool marked : d.marked) text += marked ? 'D' : '.';
  return text;
}

// The pictures of `damaged` that differ from the whole decode but carry no mark, as text.
std::string unmarked_differences(const PublicDecode &whole, const PublicDecode &damaged) {
  std::string text;
  if (whole.pictures.size() != damaged.pictures.size())
    return "picture counts differ: " + std::to_string(whole.pictures.size()) + " and " +
           std::to_string(damaged.pictures.size());
  for (size_t i = 0; i < damaged.pictures.size(); ++i)
    if (!damaged.marked[i] && !same_samples(whole.pictures[i], damaged.pictures[i]))
      text += (text.empty() ? "pictures differ without the damage mark: " : ", ") + std::to_string(i);
  return text;
}

// A stream of tests/data, or of the shared conformance folder (empty when it is not there).
Bytes load(const std::string &name, bool conformance) {
  Bytes bytes;
  if (!conformance) {
    read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name, &bytes);
    return bytes;
  }
  for (const std::string &path : conformance_streams())
    if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
      read_file(path, &bytes);
  return bytes;
}

PublicDecodeOptions decode_order(bool single_thread) {
  PublicDecodeOptions options;
  options.display_order = false;
  options.single_thread = single_thread;
  return options;
}

struct DroppedRow {
  const char *what;
  const char *stream;
  bool conformance;  // the stream is in the shared conformance folder
  int header;        // picture header (fields counted one by one) whose slices of the row go
  int row;
  const char *marks;  // of every output picture in decode order
};

// mpeg2_interlaced_720x576: 4:2:0 interlaced frames I P B B P B, 36 rows, no padding row.
// mpeg2_all_tools_interlaced_176x144 (4:2:0) and mpeg2_422_interlaced_176x144 (4:2:2): interlaced
// frames I P B B P B B P B B P B of 144 lines, coded as 10 rows: row 9 is padding.
// tcela-8-fp-dp: 4:2:0 field pairs I P P P, 15 rows per field. Tek8-422-16x8inBpics: 4:2:2 field
// pairs I (its second field a P field) P B B, 16 rows per field.
const DroppedRow DROPPED_ROWS[] = {
    {"first row of the I picture", "mpeg2_interlaced_720x576.m2v", false, 0, 0, "DDDDDD"},
    {"row 5 of the I picture", "mpeg2_interlaced_720x576.m2v", false, 0, 5, "DDDDDD"},
    {"last row of the I picture", "mpeg2_interlaced_720x576.m2v", false, 0, 35, "DDDDDD"},
    {"middle row of a B picture", "mpeg2_interlaced_720x576.m2v", false, 2, 17, "..D..."},
    {"last row of the last P picture", "mpeg2_interlaced_720x576.m2v", false, 4, 35, "....DD"},
    {"4:2:0, last row above the padding of a B picture", "mpeg2_all_tools_interlaced_176x144.m2v", false, 3, 8,
     "...D........"},
    {"4:2:0, padding row of a B picture", "mpeg2_all_tools_interlaced_176x144.m2v", false, 3, 9, "............"},
    {"4:2:0, padding row of the I picture, which the next pictures predict from",
     "mpeg2_all_tools_interlaced_176x144.m2v", false, 0, 9, ".DDDDDDDDDDD"},
    {"4:2:2, first row of a P picture", "mpeg2_422_interlaced_176x144.m2v", false, 1, 0, ".DDDDDDDDDDD"},
    {"4:2:2, middle row of a B picture", "mpeg2_422_interlaced_176x144.m2v", false, 2, 4, "..D........."},
    {"4:2:2, last row above the padding of the I picture", "mpeg2_422_interlaced_176x144.m2v", false, 0, 8,
     "DDDDDDDDDDDD"},
    {"4:2:2, padding row of a P picture", "mpeg2_422_interlaced_176x144.m2v", false, 4, 9, ".....DDDDDDD"},
    {"4:2:2, padding row of a B picture", "mpeg2_422_interlaced_176x144.m2v", false, 5, 9, "............"},
    {"4:2:0 fields, first row of the first field of the I picture", "tcela-8-fp-dp.m2v", true, 0, 0, "DDDD"},
    {"4:2:0 fields, last row of the second field of the I picture", "tcela-8-fp-dp.m2v", true, 1, 14, "DDDD"},
    {"4:2:0 fields, middle row of the first field of a P picture", "tcela-8-fp-dp.m2v", true, 4, 7, "..DD"},
    {"4:2:0 fields, middle row of the second field of the last P picture", "tcela-8-fp-dp.m2v", true, 7, 7, "...D"},
    {"4:2:2 fields, first row of the P field of the I picture", "Tek8-422-16x8inBpics.m2v", true, 1, 0, "DDDD"},
    {"4:2:2 fields, last row of the first field of the P picture", "Tek8-422-16x8inBpics.m2v", true, 2, 15, ".DDD"},
    {"4:2:2 fields, middle row of the first field of a B picture", "Tek8-422-16x8inBpics.m2v", true, 4, 8, "..D."},
    {"4:2:2 fields, last row of the second field of a B picture", "Tek8-422-16x8inBpics.m2v", true, 7, 15, "...D"},
};

TEST(LostMacroblocks, DroppedRowsAreMarked) {
  int run = 0;
  for (const DroppedRow &c : DROPPED_ROWS) {
    SCOPED_TRACE(c.what);
    const Bytes stream = load(c.stream, c.conformance);
    if (stream.empty()) {
      ASSERT_TRUE(c.conformance) << c.stream;
      continue;
    }
    ++run;
    const Bytes damaged = drop_row(stream, c.header, c.row);
    ASSERT_LT(damaged.size(), stream.size()) << "no slice of the row was found";
    for (bool single_thread : {true, false}) {
      SCOPED_TRACE(single_thread ? "on the calling thread" : "on the slice workers");
      const PublicDecode whole = public_decode(stream, decode_order(single_thread));
      const PublicDecode d = public_decode(damaged, decode_order(single_thread));
      ASSERT_TRUE(whole.error.empty() && d.error.empty()) << whole.error << d.error;
      EXPECT_EQ(whole.damaged, 0) << "the whole stream is not damaged";
      EXPECT_EQ(marks(d), c.marks);
      EXPECT_EQ(unmarked_differences(whole, d), "");
    }
  }
  EXPECT_GT(run, 0);
}

// A stream whose pictures never code the padding row: nothing is lost, nothing is marked (the
// encoder of such a stream never predicts from lines it did not code).
TEST(LostMacroblocks, PaddingRowThatNoPictureCodes) {
  for (const char *name : {"mpeg2_all_tools_interlaced_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v"}) {
    SCOPED_TRACE(name);
    const Bytes stream = load(name, false);
    ASSERT_FALSE(stream.empty());
    const Bytes without = drop_row_everywhere(stream, 9);
    ASSERT_LT(without.size(), stream.size());
    for (bool single_thread : {true, false}) {
      const PublicDecode d = public_decode(without, decode_order(single_thread));
      ASSERT_TRUE(d.error.empty()) << d.error;
      EXPECT_EQ(d.pictures.size(), 12u);
      EXPECT_EQ(marks(d), "............") << (single_thread ? "calling thread" : "workers");
    }
  }
}

// Bursts of 70 to 560 random bytes written over the end of one slice (up to the next start code),
// as transmission errors leave them, in a stream of several slices per row. Such a slice either
// fails, or decodes garbage: it ends early (macroblocks missing), runs on over the macroblocks of
// the next slices of its row (which decode them again), or runs on to the end of its row and stops
// there with exactly its own count while its data goes on. Whatever it does, every picture that
// comes out different from the whole decode carries the mark.
TEST(LostMacroblocks, BurstsOverTheEndOfASlice) {
  const Bytes stream = load("mpeg2_slices_352x288.m2v", false);
  ASSERT_FALSE(stream.empty());
  struct SliceAt {
    size_t offset, length;
  };
  std::vector<SliceAt> slices;
  size_t offset = 0;
  const std::vector<Bytes> units = split_units(stream);
  for (const Bytes &u : units) {
    if (is_slice_code(u[3]) && u.size() > 80) slices.push_back({offset, u.size()});
    offset += u.size();
  }
  ASSERT_EQ(offset, stream.size());
  ASSERT_GT(slices.size(), 100u);
  const PublicDecode whole[2] = {public_decode(stream, decode_order(true)), public_decode(stream, decode_order(false))};
  int changed = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Random random(seed * 0x9E3779B9u);
    const SliceAt &s = slices[static_cast<size_t>(random.range(0, static_cast<int32_t>(slices.size()) - 1))];
    // The burst leaves the start code and the first bytes of the slice header alone.
    const size_t length = std::min<size_t>(static_cast<size_t>(random.range(70, 560)), s.length - 8);
    Bytes damaged = stream;
    for (size_t i = s.offset + s.length - length; i < s.offset + s.length; ++i) {
      damaged[i] = random.byte();
      // No start code prefix inside the burst.
      if (damaged[i] <= 1 && damaged[i - 1] == 0 && damaged[i - 2] == 0) damaged[i] = 0x5A;
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << length << " bytes over the end of the slice at "
                                    << s.offset);
    for (int single_thread = 1; single_thread >= 0; --single_thread) {
      const PublicDecode d = public_decode(damaged, decode_order(single_thread != 0));
      ASSERT_TRUE(d.error.empty()) << d.error;
      EXPECT_EQ(unmarked_differences(whole[1 - single_thread], d), "")
          << (single_thread ? "on the calling thread" : "on the slice workers") << ", marks " << marks(d);
      if (single_thread && d.damaged > 0) ++changed;
    }
  }
  EXPECT_GT(changed, 30) << "most bursts change pictures";
}

}  // namespace
}  // namespace test
}  // namespace zelnar

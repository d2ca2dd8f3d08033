// The coverage map of a picture's macroblocks: which rows hold displayed lines, and when the
// marks of the slices make a picture or field complete.
#include "decoder/macroblock_coverage.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/random.h"

namespace zelnar {
namespace {

TEST(MacroblockCoverage, ContentRows) {
  struct Case {
    const char *name;
    int32_t vertical_size, structure, rows, content;
  } cases[] = {
      {"720 lines, interlaced frame: row 45 is padding", 720, 3, 46, 45},
      {"720 lines, progressive frame", 720, 3, 45, 45},
      {"576 lines, interlaced frame", 576, 3, 36, 36},
      {"1080 lines: the last row holds 8 displayed lines", 1080, 3, 68, 68},
      {"144 lines, interlaced frame: row 9 is padding", 144, 3, 10, 9},
      {"720 lines, top field", 720, 1, 23, 23},
      {"720 lines, bottom field", 720, 2, 23, 23},
      {"97 lines, top field: its last row starts at line 96", 97, 1, 4, 4},
      {"97 lines, bottom field: its last row would start at line 97", 97, 2, 4, 3},
      {"1 line, bottom field", 1, 2, 1, 0},
      {"a progressive frame coded in fields of 22 whole rows", 720, 1, 22, 22},
  };
  for (const Case &c : cases)
    EXPECT_EQ(content_macroblock_rows(c.vertical_size, c.structure, c.rows), c.content) << c.name;
}

// A picture of 3 rows of 4 macroblocks whose last row is padding: marks given as one slice each
// (first, end, clean end).
TEST(MacroblockCoverage, Completeness) {
  struct Slice {
    int32_t first, end;
    bool clean;
  };
  struct Case {
    const char *name;
    std::vector<Slice> slices;
    bool content, padding;
  } cases[] = {
      {"every row once", {{0, 4, true}, {4, 8, true}, {8, 12, true}}, true, true},
      {"rows in several slices", {{0, 1, true}, {1, 4, true}, {4, 12, true}}, true, true},
      {"the padding row missing", {{0, 8, true}}, true, false},
      {"part of the padding row missing", {{0, 10, true}}, true, false},
      {"a content row missing", {{0, 4, true}, {8, 12, true}}, false, true},
      {"one macroblock missing", {{0, 5, true}, {6, 12, true}}, false, true},
      {"a macroblock covered twice", {{0, 6, true}, {5, 12, true}}, false, true},
      {"a row covered twice makes up for a lost one", {{0, 4, true}, {0, 4, true}, {8, 12, true}}, false, true},
      {"a slice whose data went on", {{0, 4, true}, {4, 8, false}, {8, 12, true}}, false, true},
      {"the padding row covered twice", {{0, 12, true}, {10, 12, true}}, false, true},
      {"the padding row by a slice whose data went on", {{0, 8, true}, {8, 12, false}}, false, true},
      {"marks outside the picture are dropped", {{-3, 12, true}, {12, 20, true}}, true, true},
  };
  MacroblockCoverage coverage;
  ASSERT_TRUE(coverage.allocate(4, 3));
  for (const Case &c : cases) {
    coverage.begin(4, 3, 2);
    for (const Slice &s : c.slices) coverage.cover(s.first, s.end, s.clean);
    EXPECT_EQ(coverage.content_complete(), c.content) << c.name;
    EXPECT_EQ(coverage.padding_complete(), c.padding) << c.name;
  }
}

// Rows of many words: slices that start and end on either side of word boundaries, one
// macroblock left out at either end of a word, an overlap of one macroblock across a boundary.
TEST(MacroblockCoverage, RowsOfSeveralWords) {
  MacroblockCoverage coverage;
  ASSERT_TRUE(coverage.allocate(1024, 2));
  for (int32_t width : {1, 31, 32, 33, 45, 64, 65, 120, 1024}) {
    SCOPED_TRACE(width);
    // Row 1 in slices of 1, 2, 3 ... macroblocks.
    coverage.begin(width, 2, 2);
    coverage.cover(0, width, true);
    for (int32_t first = width, n = 1; first < 2 * width; first += n, ++n) coverage.cover(first, first + n, true);
    EXPECT_TRUE(coverage.content_complete());
    for (int32_t missing : {0, 30, 31, 32, 33, width - 1}) {
      if (missing < 0 || missing >= width) continue;
      coverage.begin(width, 2, 2);
      coverage.cover(0, width + missing, true);
      coverage.cover(width + missing + 1, 2 * width, true);
      EXPECT_FALSE(coverage.content_complete()) << "missing " << missing;
      EXPECT_EQ(coverage.at(width + missing), MACROBLOCK_NOT_COVERED);
      EXPECT_EQ(coverage.at(width + missing - 1), MACROBLOCK_COVERED);
    }
    if (width > 32) {
      coverage.begin(width, 2, 2);
      coverage.cover(0, 33, true);
      coverage.cover(32, 2 * width, true);
      EXPECT_FALSE(coverage.content_complete()) << "macroblock 32 twice";
      EXPECT_EQ(coverage.at(0), MACROBLOCK_IN_DOUBT);
      EXPECT_EQ(coverage.at(width), MACROBLOCK_COVERED) << "the doubt is the first row's";
    }
  }
}

// A run marked as lying in a given row leaves the map as the same run marked by address: runs
// within one word, across words, beyond their row's end, outside the picture, starting in another
// row than the one given, clean or not, and twice.
TEST(MacroblockCoverage, RunsOfAKnownRowMarkAsAnyRun) {
  test::Random random(0xC0BE);
  MacroblockCoverage by_address, by_row;
  ASSERT_TRUE(by_address.allocate(100, 6));
  ASSERT_TRUE(by_row.allocate(100, 6));
  for (int round = 0; round < 400; ++round) {
    const int32_t width = random.range(1, 100), rows = random.range(1, 6);
    const int32_t content = random.range(0, rows);
    by_address.begin(width, rows, content);
    by_row.begin(width, rows, content);
    for (int slice = 0; slice < 12; ++slice) {
      const int32_t row = random.range(-1, rows);
      // Mostly runs in their row, some that leave it or start elsewhere.
      const int32_t first = row * width + random.range(random.next() % 8 == 0 ? -width : 0, width);
      const int32_t end =
          first + random.range(random.next() % 8 == 0 ? -2 : 0, random.next() % 6 == 0 ? 2 * width : 40);
      const bool clean = random.next() % 5 != 0;
      by_address.cover(first, end, clean);
      by_row.cover_in_row(row, first, end, clean);
    }
    SCOPED_TRACE(round);
    for (int32_t address = -1; address <= width * rows; ++address)
      ASSERT_EQ(by_row.at(address), by_address.at(address)) << "macroblock " << address;
    EXPECT_EQ(by_row.content_complete(), by_address.content_complete());
    EXPECT_EQ(by_row.padding_complete(), by_address.padding_complete());
  }
}

TEST(MacroblockCoverage, EveryPictureStartsUncovered) {
  MacroblockCoverage coverage;
  ASSERT_TRUE(coverage.allocate(4, 3));
  coverage.begin(4, 3, 3);
  coverage.cover(0, 12, true);
  EXPECT_TRUE(coverage.content_complete());
  EXPECT_EQ(coverage.at(11), MACROBLOCK_COVERED);
  // The next field of 1 row: nothing of the last picture counts.
  coverage.begin(4, 1, 1);
  EXPECT_FALSE(coverage.content_complete());
  EXPECT_EQ(coverage.at(0), MACROBLOCK_NOT_COVERED);
  EXPECT_EQ(coverage.at(4), MACROBLOCK_NOT_COVERED) << "outside the field";
}

TEST(MacroblockCoverage, AMapTooSmallNeverCompletes) {
  MacroblockCoverage coverage;
  coverage.begin(4, 3, 3);  // never allocated
  coverage.cover(0, 12, true);
  EXPECT_FALSE(coverage.content_complete());
  ASSERT_TRUE(coverage.allocate(4, 2));
  coverage.begin(4, 3, 3);
  coverage.cover(0, 12, true);
  EXPECT_FALSE(coverage.content_complete());
  // The map grows when asked for more and keeps its size when asked for less.
  ASSERT_TRUE(coverage.allocate(4, 3));
  ASSERT_TRUE(coverage.allocate(4, 1));
  coverage.begin(4, 3, 3);
  coverage.cover(0, 12, true);
  EXPECT_TRUE(coverage.content_complete());
}

}  // namespace
}  // namespace zelnar

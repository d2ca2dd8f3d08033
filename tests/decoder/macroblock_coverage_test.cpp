// The coverage map of a picture's macroblocks: which rows hold displayed lines, and when the
// marks of the slices make a picture or field complete.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/macroblock_coverage.h"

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
  for (const Case &c : cases) EXPECT_EQ(content_macroblock_rows(c.vertical_size, c.structure, c.rows), c.content) << c.name;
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
  ASSERT_TRUE(coverage.allocate(16));
  for (const Case &c : cases) {
    coverage.begin(4, 3, 2);
    for (const Slice &s : c.slices) coverage.cover(s.first, s.end, s.clean);
    EXPECT_EQ(coverage.content_complete(), c.content) << c.name;
    EXPECT_EQ(coverage.padding_complete(), c.padding) << c.name;
  }
}

TEST(MacroblockCoverage, EveryPictureStartsUncovered) {
  MacroblockCoverage coverage;
  ASSERT_TRUE(coverage.allocate(12));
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
  ASSERT_TRUE(coverage.allocate(8));
  coverage.begin(4, 3, 3);
  coverage.cover(0, 12, true);
  EXPECT_FALSE(coverage.content_complete());
  // The map grows when asked for more and keeps its size when asked for less.
  ASSERT_TRUE(coverage.allocate(12));
  ASSERT_TRUE(coverage.allocate(4));
  coverage.begin(4, 3, 3);
  coverage.cover(0, 12, true);
  EXPECT_TRUE(coverage.content_complete());
}

}  // namespace
}  // namespace zelnar

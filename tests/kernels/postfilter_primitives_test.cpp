/*
 * Checks the postfilter routines against plain integer models defined here. A randomized
 * comparison fills a plane, copies it, runs the routine on one copy and the model on the other,
 * then compares the return values and every byte of both planes, so a stray write outside the
 * window fails just as a wrong sample does. Further tests use hand-made lines that sit on or
 * beside a threshold. MMX registers share storage with the x87 stack, which is why
 * clear_mmx_state() follows the routine calls. Tests that need PAVGB or CMOV ask runnable() first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "harness/random.h"
#include "kernels/postfilter_primitives.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

using test::Random;

// Every requested bit has to be present: for kCmov, a processor with MMX but no CMOV does not
// count as runnable.
bool runnable(uint32_t bits) { return (processor_cpu_features() & bits) == bits; }
constexpr uint32_t kPavgb = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t kCmov = CPU_MMX | CPU_CMOV;

// A plane of 24 rows with a pitch that is not a multiple of 8, and the window's v0 of the first line
// well inside it, so every byte a routine must not touch is a canary.
struct Plane {
  // 44 is 4 modulo 8, so successive lines alternate between two alignments. The window starts at
  // byte 6 * 44 + 11 = 275, and its ten lines take rows 6..15, which leaves margin rows above and
  // below.
  static constexpr int kPitch = 44, kRows = 24;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * kRows);
  uint8_t *at(int row, int column) { return bytes.data() + row * kPitch + column; }
  uint8_t *window() { return at(6, 11); }  // v0 of the first line
};

// Rounds halves up as PAVGB does: avg(1, 2) is 2. Nested calls round at each level, so the nesting
// order in the dering model affects its result.
int avg(int a, int b) { return (a + b + 1) >> 1; }

// ----- Scalar models, from the filters' definitions. A line is v[0..9].

void default_model(int v[10], int qp) {
  const int d = v[4] - v[5];
  const int a0 = 2 * v[3] - 5 * v[4] + 5 * v[5] - 2 * v[6];
  const int a1 = 2 * v[1] - 5 * v[2] + 5 * v[3] - 2 * v[4];
  const int a2 = 2 * v[5] - 5 * v[6] + 5 * v[7] - 2 * v[8];
  // With qp 0 the limit is 0, so this returns for any line and leaves it unchanged.
  if (abs(a0) >= 8 * qp) return;
  // a1 and a2 measure the same pattern on either side of the edge. Only the part of a0 that
  // exceeds the smaller of them is corrected, so texture that is present on both sides is not
  // taken for a block edge.
  const int m = std::min(abs(a1), abs(a2));
  const int c = (5 * std::max(abs(a0) - m, 0) + 32) >> 6;
  // Capping the step at half the difference keeps v4 and v5 from crossing, so both stay between
  // their old values and need no clamp to 0..255.
  const int h = abs(d) >> 1;
  if (d > 0 && a0 < 0) {
    const int step = std::min(c, h);
    v[4] -= step;
    v[5] += step;
  } else if (d < 0 && a0 > 0) {
    const int step = std::min(c, h);
    v[4] += step;
    v[5] -= step;
  }
}

void dc_model(int v[10], int qp, bool inclusive) {
  // The two DC filters differ at equality: with qp 10, a difference of exactly 10 is close only
  // when inclusive is set.
  auto close = [&](int a, int b) { return inclusive ? abs(a - b) <= qp : abs(a - b) < qp; };
  const int p0 = close(v[0], v[1]) ? v[0] : v[1];
  const int p9 = close(v[8], v[9]) ? v[9] : v[8];
  // Positions beyond v1..v8 read the padding value of their side, so the nine-tap sum never
  // indexes outside the line. The original v0 or v9 takes part only when it was chosen as padding.
  auto x = [&](int m) { return m < 1 ? p0 : (m > 8 ? p9 : v[m]); };
  // Results are collected apart from the input because each sum needs unfiltered neighbours;
  // writing v[n] at once would feed filtered samples into the next sums.
  int out[10];
  for (int n = 1; n <= 8; ++n) {
    // The weights 1, 1, 2, 2, 4, 2, 2, 1, 1 add up to 16, so with + 8 and >> 4 this is a rounded
    // mean that leaves a constant line unchanged.
    out[n] = (x(n - 4) + x(n - 3) + 2 * x(n - 2) + 2 * x(n - 1) + 4 * x(n) + 2 * x(n + 1) + 2 * x(n + 2) + x(n + 3) +
              x(n + 4) + 8) >> 4;
  }
  for (int n = 1; n <= 8; ++n) v[n] = out[n];
}

// Applies a line model to the lines of a window: rows (vertical edge, 4 lines) or columns (8).
template <class Model>
void on_lines(Plane &plane, bool rows, Model model) {
  const int lines = rows ? 4 : 8;
  for (int l = 0; l < lines; ++l) {
    int v[10];
    // Returns a reference so that one accessor serves both the load and the store. For rows, i
    // moves along a row; otherwise i moves down the pitch and l picks the column.
    auto sample = [&](int i) -> uint8_t & { return rows ? plane.window()[l * Plane::kPitch + i] : plane.window()[i * Plane::kPitch + l]; };
    for (int i = 0; i < 10; ++i) v[i] = sample(i);
    model(v);
    for (int i = 0; i < 10; ++i) sample(i) = static_cast<uint8_t>(v[i]);
  }
}

int flat_count(Plane &plane, bool rows) {
  int count = 0;
  for (int l = 0; l < (rows ? 4 : 8); ++l) {
    // Seven pairs per line, v1-v2 up to v7-v8, give at most 28 for rows and 56 for columns. v0 and
    // v9 are never read.
    for (int i = 1; i <= 7; ++i) {
      const uint8_t *w = plane.window();
      const int a = rows ? w[l * Plane::kPitch + i] : w[i * Plane::kPitch + l];
      const int b = rows ? w[l * Plane::kPitch + i + 1] : w[(i + 1) * Plane::kPitch + l];
      count += abs(a - b) <= 1;
    }
  }
  return count;
}

// Works in two passes: horizontal averages and dark counts for rows 0..9, then a vertical
// combination for rows 1..8. It therefore reads one sample beyond the 8x8 block on every side but
// writes only inside it.
void dering_model(Plane &plane, int qp) {
  uint8_t *p = plane.window();
  auto s = [&](int r, int c) { return static_cast<int>(p[r * Plane::kPitch + c]); };
  int high = 0, low = 255;
  for (int r = 1; r <= 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      high = std::max(high, s(r, c));
      low = std::min(low, s(r, c));
    }
  }
  if (high - low < 20) return;
  // The mid level rounds up and samples equal to it count as dark: for 120 and 100 it is 110, for
  // 200 and 50 it is 125.
  const int thr = (high + low + 1) >> 1;
  int h[10][8], k[10][8];
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 8; ++c) {
      h[r][c] = avg(avg(s(r, c - 1), s(r, c + 1)), s(r, c));
      k[r][c] = (s(r, c - 1) <= thr) + (s(r, c) <= thr) + (s(r, c + 1) <= thr);
    }
  }
  const int limit = std::min(2 * qp, 255);
  int out[10][8];
  for (int r = 1; r <= 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      int f = avg(avg(h[r - 1][c], h[r + 1][c]), h[r][c]);
      // Limits the change to 2 * qp either way and to the byte range. With qp 10, a sample of 100
      // can end up only within 80..120.
      f = std::max(f, std::max(s(r, c) - limit, 0));
      f = std::min(f, std::min(s(r, c) + limit, 255));
      // Smooths only where at most two of the nine samples around the position are dark; with
      // three or more the original value stays.
      out[r][c] = k[r - 1][c] + k[r][c] + k[r + 1][c] <= 2 ? f : s(r, c);
    }
  }
  for (int r = 1; r <= 8; ++r) {
    for (int c = 0; c < 8; ++c) p[r * Plane::kPitch + c] = static_cast<uint8_t>(out[r][c]);
  }
}

// ----- Contents: every kind drives some branch of the filters.

void fill(Plane &plane, int kind, Random &random) {
  const int base = random.range(0, 255);
  for (int r = 0; r < Plane::kRows; ++r) {
    for (int c = 0; c < Plane::kPitch; ++c) {
      int v;
      switch (kind) {
        case 0: v = random.byte(); break;                                   // noise
        case 1: v = base + random.range(-1, 1); break;                      // flat
        case 2: v = base + random.range(-2, 2); break;                      // nearly flat
        // Diagonal stripes eight samples wide, so steps of about 40 cross the window at varying
        // positions in both directions.
        case 3: v = ((c + r) % 16 < 8 ? base : base + 40) + random.range(-3, 3); break;  // edges
        default: v = (random.next() & 1) ? 0 : 255;                          // extremes
      }
      // The clamp matters when base is near an end of the range: 255 + 40 would otherwise wrap to
      // a dark value in the cast.
      plane.bytes[r * Plane::kPitch + c] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
    }
  }
}

int random_qp(Random &random) {
  // About a quarter of the draws take one of these, which brings in qp 0 and values far above the
  // usual range.
  const int special[] = {0, 1, 31, 112, 127};
  return random.next() % 4 == 0 ? special[random.next() % 5] : random.range(1, 40);
}

template <class Run, class Model>
void compare_on_planes(const char *name, Run run, Model model) {
  // The fixed seed makes a failing round repeat exactly, so the round and qp in the message are
  // enough to find it again.
  Random random(0x9F11);
  for (int round = 0; round < 3000; ++round) {
    Plane plane, expected;
    fill(plane, round % 5, random);
    // The copy has to be taken before run(), which may modify the plane in place; the model must
    // start from the same input.
    expected = plane;
    const int qp = random_qp(random);
    const int result = run(plane, qp);
    clear_mmx_state();
    const int expected_result = model(expected, qp);
    ASSERT_EQ(result, expected_result) << name << " round " << round << " qp " << qp;
    ASSERT_EQ(plane.bytes, expected.bytes) << name << " round " << round << " qp " << qp;
  }
}

TEST(PostFilterPrimitives, FlatnessTestsMatchTheirModels) {
  compare_on_planes("postfilter_flat_rows", [](Plane &p, int) { return postfilter_flat_rows(p.window(), Plane::kPitch); },
                    [](Plane &p, int) { return flat_count(p, true) >= 20 ? 1 : 0; });
  compare_on_planes("postfilter_flat_columns",
                    [](Plane &p, int) { return postfilter_flat_columns(p.window(), Plane::kPitch); },
                    [](Plane &p, int) { return flat_count(p, false) > 40 ? 1 : 0; });
}

TEST(PostFilterPrimitives, EdgeFiltersMatchTheirModels) {
  // The filters have no result to compare, so the comma operator supplies 0 on both sides and only
  // the plane contents decide.
  compare_on_planes(
      "deblock_default_horizontal_edge",
      [](Plane &p, int qp) { return deblock_default_horizontal_edge(p.window(), Plane::kPitch, qp), 0; },
      [](Plane &p, int qp) { return on_lines(p, false, [qp](int v[10]) { default_model(v, qp); }), 0; });
  compare_on_planes(
      "deblock_dc_horizontal_edge",
      [](Plane &p, int qp) { return deblock_dc_horizontal_edge(p.window(), Plane::kPitch, qp), 0; },
      [](Plane &p, int qp) { return on_lines(p, false, [qp](int v[10]) { dc_model(v, qp, true); }), 0; });
  compare_on_planes(
      "deblock_dc_allowed_horizontal_edge",
      [](Plane &p, int qp) { return deblock_dc_allowed_horizontal_edge(p.window(), Plane::kPitch, qp); },
      [](Plane &p, int qp) {
        // Only v1 and v8 are compared, in all eight columns; a single column over the limit
        // refuses the filter.
        for (int c = 0; c < 8; ++c) {
          if (abs(p.window()[Plane::kPitch + c] - p.window()[8 * Plane::kPitch + c]) > 2 * qp) return 0;
        }
        return 1;
      });
  // Only the vertical-edge filter depends on CMOV, so the comparisons above still run on a
  // processor without it.
  if (!runnable(kCmov)) return;
  compare_on_planes(
      "deblock_dc_vertical_edge",
      [](Plane &p, int qp) { return deblock_dc_vertical_edge(p.window(), Plane::kPitch, qp), 0; },
      [](Plane &p, int qp) { return on_lines(p, true, [qp](int v[10]) { dc_model(v, qp, false); }), 0; });
}

TEST(PostFilterPrimitives, DeringMatchesItsModel) {
  if (!runnable(kPavgb)) GTEST_SKIP() << "dering_block needs PAVGB";
  compare_on_planes("dering_block", [](Plane &p, int qp) { return dering_block(p.window(), Plane::kPitch, qp), 0; },
                    [](Plane &p, int qp) { return dering_model(p, qp), 0; });
}

TEST(PostFilterPrimitives, CopyRows4CopiesPitchRoundedToWords) {
  Random random(0xC0B7);
  for (int pitch : {32, 36, 44, 64, 736}) {
    // Both buffers get different random contents and 8 spare bytes at the end, so writing past the
    // fourth row shows up as a difference.
    std::vector<uint8_t> source(4 * pitch + 8), destination(4 * pitch + 8), expected;
    for (uint8_t &b : source) b = random.byte();
    for (uint8_t &b : destination) b = random.byte();
    expected = destination;
    for (int r = 0; r < 4; ++r) memcpy(&expected[r * pitch], &source[r * pitch], 4 * (pitch >> 2));
    copy_rows4(source.data(), destination.data(), pitch);
    clear_mmx_state();
    EXPECT_EQ(destination, expected) << "pitch " << pitch;
  }
  // A pitch that is not a multiple of 4 copies only whole words of each row.
  std::vector<uint8_t> source(4 * 38, 7), destination(4 * 38, 0);
  copy_rows4(source.data(), destination.data(), 38);
  clear_mmx_state();
  // 38 >> 2 is 9 words, or 36 bytes, so the last two bytes of each row keep their 0.
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 38; ++i) ASSERT_EQ(destination[r * 38 + i], i < 36 ? 7 : 0) << r << " " << i;
  }
}

// ----- The worked values.

// Sets line l of the window (a row for a vertical edge, a column for a horizontal one).
void set_line(Plane &plane, bool rows, int l, const int v[10]) {
  for (int i = 0; i < 10; ++i) {
    (rows ? plane.window()[l * Plane::kPitch + i] : plane.window()[i * Plane::kPitch + l]) = static_cast<uint8_t>(v[i]);
  }
}
std::vector<int> get_line(Plane &plane, bool rows, int l) {
  std::vector<int> v(10);
  for (int i = 0; i < 10; ++i) v[i] = rows ? plane.window()[l * Plane::kPitch + i] : plane.window()[i * Plane::kPitch + l];
  return v;
}

TEST(PostFilterPrimitives, FlatnessThresholds) {
  // Lines whose first n pairs (counted over all lines) differ by 0 or 1 and the rest by 2; v0 and v9
  // are equal to their neighbours, so counting them would move the result.
  auto make = [](Plane &plane, bool rows, int lines, int qualifying) {
    int left = qualifying;
    for (int l = 0; l < lines; ++l) {
      int v[10];
      v[1] = 50;
      for (int i = 1; i <= 7; ++i) {
        const int step = left > 0 ? (i & 1) : 2;
        if (left > 0) --left;
        v[i + 1] = v[i] + step;
      }
      v[0] = v[1];
      v[9] = v[8];
      set_line(plane, rows, l, v);
    }
  };
  Plane plane;
  for (auto [qualifying, result] : {std::pair<int, int>{20, 1}, {19, 0}, {28, 1}, {0, 0}}) {
    make(plane, true, 4, qualifying);
    EXPECT_EQ(postfilter_flat_rows(plane.window(), Plane::kPitch), result) << qualifying << " pairs";
  }
  for (auto [qualifying, result] : {std::pair<int, int>{41, 1}, {40, 0}, {56, 1}}) {
    make(plane, false, 8, qualifying);
    EXPECT_EQ(postfilter_flat_columns(plane.window(), Plane::kPitch), result) << qualifying << " pairs";
  }
  clear_mmx_state();
}

TEST(PostFilterPrimitives, DcOffsetFilterWorkedValues) {
  const int step[10] = {100, 100, 100, 100, 100, 110, 110, 110, 110, 110};
  // For v4 the weights over the 100s add up to 10 and over the 110s to 6: (1000 + 660 + 8) >> 4 =
  // 104.
  const std::vector<int> smoothed = {100, 101, 101, 103, 104, 106, 108, 109, 109, 110};
  for (int far_end : {110, 130}) {  // |v8 - v9| = 20 pads with v8: the same result
    int line[10];
    memcpy(line, step, sizeof line);
    line[9] = far_end;
    std::vector<int> expected = smoothed;
    expected[9] = far_end;
    Plane plane;
    for (int l = 0; l < 8; ++l) set_line(plane, false, l, line);
    deblock_dc_horizontal_edge(plane.window(), Plane::kPitch, 5);
    if (runnable(kCmov)) {
      for (int l = 0; l < 4; ++l) set_line(plane, true, l, line);  // rows 6..9 above the columns
      Plane rows_plane;
      for (int l = 0; l < 4; ++l) set_line(rows_plane, true, l, line);
      deblock_dc_vertical_edge(rows_plane.window(), Plane::kPitch, 5);
      for (int l = 0; l < 4; ++l) EXPECT_EQ(get_line(rows_plane, true, l), expected) << "vertical edge, v9 " << far_end;
    }
    clear_mmx_state();
  }
  Plane plane;
  int line[10];
  memcpy(line, step, sizeof line);
  for (int l = 0; l < 8; ++l) set_line(plane, false, l, line);
  deblock_dc_horizontal_edge(plane.window(), Plane::kPitch, 5);
  clear_mmx_state();
  for (int l = 0; l < 8; ++l) EXPECT_EQ(get_line(plane, false, l), smoothed) << "horizontal edge";

  // |v0 - v1| equal to qp: the vertical-edge filter pads with v1, the horizontal-edge one with v0.
  const int edge[10] = {90, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  int vertical[10], horizontal[10];
  memcpy(vertical, edge, sizeof edge);
  memcpy(horizontal, edge, sizeof edge);
  dc_model(vertical, 10, false);
  dc_model(horizontal, 10, true);
  EXPECT_EQ(vertical[1], 100);  // padded with v1 = 100: nothing moves
  // With v0 = 90 as padding, weight 6 falls on it: (540 + 1000 + 8) >> 4 = 96.
  EXPECT_LT(horizontal[1], 100);
  Plane h_plane, v_plane;
  for (int l = 0; l < 8; ++l) set_line(h_plane, false, l, edge);
  deblock_dc_horizontal_edge(h_plane.window(), Plane::kPitch, 10);
  EXPECT_EQ(get_line(h_plane, false, 3), std::vector<int>(horizontal, horizontal + 10));
  if (runnable(kCmov)) {
    for (int l = 0; l < 4; ++l) set_line(v_plane, true, l, edge);
    deblock_dc_vertical_edge(v_plane.window(), Plane::kPitch, 10);
    EXPECT_EQ(get_line(v_plane, true, 2), std::vector<int>(vertical, vertical + 10));
  }
  clear_mmx_state();
}

TEST(PostFilterPrimitives, DefaultFilterWorkedValues) {
  struct Case {
    int line[10];
    int qp;
    int v4, v5;
  } cases[] = {
      {{100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 10, 105, 115},  // a0 = 60, c = 5
      {{100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 2, 100, 120},   // |a0| = 60 >= 16
      {{100, 100, 100, 100, 100, 101, 101, 101, 101, 101}, 10, 100, 101},  // differ by 1
      {{100, 100, 100, 130, 100, 120, 90, 120, 120, 120}, 20, 100, 120},   // step and a0 the same way
  };
  for (const Case &c : cases) {
    Plane plane;
    for (int l = 0; l < 8; ++l) set_line(plane, false, l, c.line);
    deblock_default_horizontal_edge(plane.window(), Plane::kPitch, c.qp);
    clear_mmx_state();
    const std::vector<int> got = get_line(plane, false, 5);
    EXPECT_EQ(got[4], c.v4) << "qp " << c.qp;
    EXPECT_EQ(got[5], c.v5) << "qp " << c.qp;
  }
}

TEST(PostFilterPrimitives, DcAllowedIsInclusive) {
  Plane plane;
  const int qp = 9;
  for (int c = 0; c < 8; ++c) {
    plane.window()[Plane::kPitch + c] = static_cast<uint8_t>(100 + c);
    // Alternating signs put the difference at exactly +18 and -18, so the test covers the limit in
    // both directions.
    plane.window()[8 * Plane::kPitch + c] = static_cast<uint8_t>(100 + c + (c % 2 ? 2 * qp : -2 * qp));
  }
  EXPECT_EQ(deblock_dc_allowed_horizontal_edge(plane.window(), Plane::kPitch, qp), 1);
  // Column 7 already lies 18 above its partner, so one more makes 19 and this column alone must
  // turn the answer to 0.
  plane.window()[8 * Plane::kPitch + 7] += 1;
  EXPECT_EQ(deblock_dc_allowed_horizontal_edge(plane.window(), Plane::kPitch, qp), 0);
  clear_mmx_state();
}

TEST(PostFilterPrimitives, DeringSpanAndNeighbourhood) {
  if (!runnable(kPavgb)) GTEST_SKIP() << "dering_block needs PAVGB";
  // A bright block with one dark sample: a span of 19 leaves it alone; with 20 the bright samples
  // next to the dark one (one dark sample in their neighbourhood) are smoothed toward it.
  for (int span : {19, 20}) {
    Plane plane;
    memset(plane.bytes.data(), 120, plane.bytes.size());
    plane.window()[4 * Plane::kPitch + 3] = static_cast<uint8_t>(120 - span);
    const Plane before = plane;
    dering_block(plane.window(), Plane::kPitch, 10);
    clear_mmx_state();
    if (span == 19) {
      EXPECT_EQ(plane.bytes, before.bytes);
    } else {
      // The row average through the dark sample is 110, so this position becomes avg(avg(120,
      // 110), 120) = 118, well within the limit of 20.
      EXPECT_LT(plane.window()[3 * Plane::kPitch + 3], 120);
      Plane model = before;
      dering_model(model, 10);
      EXPECT_EQ(plane.bytes, model.bytes);
    }
  }
  // Dark samples (at or below the mid level) everywhere but one bright column: every 3x3
  // neighbourhood holds at least three dark samples, so nothing changes.
  Plane plane;
  for (int r = 0; r < Plane::kRows; ++r) {
    // Column 15 of the plane is column 4 of the window. Even there, six of the nine samples are
    // dark.
    for (int c = 0; c < Plane::kPitch; ++c) plane.bytes[r * Plane::kPitch + c] = static_cast<uint8_t>(c == 15 ? 200 : 50);
  }
  const Plane before = plane;
  dering_block(plane.window(), Plane::kPitch, 30);
  clear_mmx_state();
  EXPECT_EQ(plane.bytes, before.bytes);
}

}  // namespace
}  // namespace zelnar

// The post-filter primitives: every form against the plain form byte for byte on windows made to
// sit near each decision (flatness counts, padding tests, the 8 qp limit, the deringing range), and
// the worked values of each filter on every form.
#include "kernels/post_filter_primitives.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "harness/forms.h"
#include "harness/random.h"

namespace zelnar {
namespace {

using test::FormName;
using test::Random;

// A plane of random content around the window, so stores outside the window and reads that
// should not matter show as differences between forms.
struct Window {
  static constexpr int32_t ROWS = 14;
  int32_t pitch;
  std::vector<uint8_t> bytes;
  // The window's first sample: row 2, column 3 (room for column -1 and for 8 more rows).
  int32_t origin() const { return 2 * pitch + 3; }
  uint8_t *p() { return bytes.data() + origin(); }
  uint8_t &at(int32_t row, int32_t column) { return bytes[origin() + row * pitch + column]; }
};

// Sample patterns that reach each branch of the filters.
enum Pattern { NOISE, RAMP, STEP, NEAR_FLAT, EXTREMES, PATTERN_COUNT };

Window make_window(Random &random, Pattern pattern, int32_t pitch) {
  Window w;
  w.pitch = pitch;
  w.bytes.resize(static_cast<size_t>(Window::ROWS * pitch));
  const int32_t base = random.range(0, 255);
  const int32_t step = random.range(-60, 60);
  const int32_t direction = random.range(0, 1);  // step across rows or across columns
  for (int32_t i = 0; i < static_cast<int32_t>(w.bytes.size()); ++i) {
    const int32_t row = i / pitch - 2, column = i % pitch - 3;
    const int32_t along = direction ? row : column;
    int32_t v = 0;
    switch (pattern) {
      case NOISE:
        v = random.byte();
        break;
      case RAMP:
        v = base + along * random.range(-3, 3);
        break;
      case STEP:
        v = base + (along >= 5 ? step : 0) + random.range(-2, 2);
        break;
      case NEAR_FLAT:
        v = base + random.range(-1, 1) * (random.range(0, 9) == 0 ? 2 : 1) + along / 4;
        break;
      default:
        v = random.range(0, 3) == 0 ? 255 : (random.range(0, 2) == 0 ? 0 : base);
    }
    w.bytes[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  return w;
}

int32_t random_qp(Random &random) {
  switch (random.range(0, 3)) {
    case 0:
      return random.range(0, 255);
    case 1:
      return random.range(0, 8);
    default:
      return random.range(1, 40);
  }
}

constexpr int ROUNDS = 4000;

// Runs `call` on the same window with the plain form and with the form under test, and compares
// the results and every byte of the plane.
template <class Routine, class Call>
void compare_with_plain(const KernelForm<Routine> *table, const KernelForm<Routine> &form, uint32_t seed, Call call) {
  test::check_form(form, {seed, ROUNDS}, [&](test::FormRound &r) {
    const Pattern pattern = static_cast<Pattern>(r.round % PATTERN_COUNT);
    Window expected = make_window(r.random, pattern, r.random.range(12, 48));
    Window actual = expected;
    const int32_t qp = random_qp(r.random);
    const int32_t want = r.reference([&] { return call(table[0].routine, expected, qp); });
    const int32_t got = r.call([&] { return call(form.routine, actual, qp); });
    ASSERT_EQ(got, want) << "qp " << qp;
    ASSERT_TRUE(test::same_bytes(actual.bytes, expected.bytes)) << "qp " << qp << " pitch " << actual.pitch;
  });
}

class FlatRows : public testing::TestWithParam<KernelForm<PostFilterFlatRoutine>> {};
TEST_P(FlatRows, MatchesPlainForm) {
  compare_with_plain(POSTFILTER_FLAT_ROWS_FORMS, GetParam(), 0xF1A7,
                     [](PostFilterFlatRoutine r, Window &w, int32_t) { return r(w.p(), w.pitch); });
}
INSTANTIATE_TEST_SUITE_P(Forms, FlatRows, testing::ValuesIn(POSTFILTER_FLAT_ROWS_FORMS), FormName());

class FlatColumns : public testing::TestWithParam<KernelForm<PostFilterFlatRoutine>> {};
TEST_P(FlatColumns, MatchesPlainForm) {
  compare_with_plain(POSTFILTER_FLAT_COLUMNS_FORMS, GetParam(), 0xF1A8,
                     [](PostFilterFlatRoutine r, Window &w, int32_t) { return r(w.p(), w.pitch); });
}
INSTANTIATE_TEST_SUITE_P(Forms, FlatColumns, testing::ValuesIn(POSTFILTER_FLAT_COLUMNS_FORMS), FormName());

class EdgeFilter : public testing::TestWithParam<KernelForm<PostFilterEdgeRoutine>> {};
TEST_P(EdgeFilter, MatchesPlainForm) {
  const KernelForm<PostFilterEdgeRoutine> *tables[] = {DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS,
                                                       DEBLOCK_DC_VERTICAL_EDGE_FORMS, DEBLOCK_DC_HORIZONTAL_EDGE_FORMS,
                                                       DERING_BLOCK_FORMS};
  for (const KernelForm<PostFilterEdgeRoutine> *table : tables) {
    if (table[1].routine != GetParam().routine && table[0].routine != GetParam().routine) continue;
    compare_with_plain(table, GetParam(), 0xED6E, [](PostFilterEdgeRoutine r, Window &w, int32_t qp) {
      r(w.p(), w.pitch, qp);
      return 0;
    });
  }
}
INSTANTIATE_TEST_SUITE_P(DefaultHorizontal, EdgeFilter, testing::ValuesIn(DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS),
                         FormName());
INSTANTIATE_TEST_SUITE_P(DcVertical, EdgeFilter, testing::ValuesIn(DEBLOCK_DC_VERTICAL_EDGE_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(DcHorizontal, EdgeFilter, testing::ValuesIn(DEBLOCK_DC_HORIZONTAL_EDGE_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Dering, EdgeFilter, testing::ValuesIn(DERING_BLOCK_FORMS), FormName());

class DcAllowed : public testing::TestWithParam<KernelForm<PostFilterTestRoutine>> {};
TEST_P(DcAllowed, MatchesPlainForm) {
  compare_with_plain(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS, GetParam(), 0xA110,
                     [](PostFilterTestRoutine r, Window &w, int32_t qp) { return r(w.p(), w.pitch, qp); });
}
INSTANTIATE_TEST_SUITE_P(Forms, DcAllowed, testing::ValuesIn(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS), FormName());

class CopyRows4 : public testing::TestWithParam<KernelForm<PostFilterCopyRoutine>> {};
TEST_P(CopyRows4, CopiesWholeWordsOfFourRows) {
  const auto &form = GetParam();
  // One round per pitch, 0 to 70.
  test::check_form(form, {0xC0B1, 71}, [&](test::FormRound &r) {
    const int32_t pitch = r.round;
    std::vector<uint8_t> source(6 * 72 + 8), destination(source.size());
    for (uint8_t &b : source) b = r.random.byte();
    for (uint8_t &b : destination) b = r.random.byte();
    std::vector<uint8_t> expected = destination;
    for (int32_t row = 0; row < 4; ++row) {
      for (int32_t i = 0; i < 4 * (pitch >> 2); ++i) expected[3 + row * pitch + i] = source[5 + row * pitch + i];
    }
    r.call([&] { form.routine(source.data() + 5, destination.data() + 3, pitch); });
    ASSERT_TRUE(test::same_bytes(destination, expected)) << "pitch " << pitch;
  });
}
INSTANTIATE_TEST_SUITE_P(Forms, CopyRows4, testing::ValuesIn(COPY_ROWS4_FORMS), FormName());

// ---- Worked values, on every form ------------------------------------------------------------

// A window whose lines across the edge all hold `line`.
Window uniform_window(const std::vector<int32_t> &line, bool across_rows) {
  Window w;
  w.pitch = 24;
  w.bytes.assign(Window::ROWS * w.pitch, 77);
  for (int32_t k = 0; k < 8; ++k) {
    for (int32_t i = 0; i < 10; ++i) {
      if (across_rows) {
        w.at(k < 4 ? k : 0, i) = static_cast<uint8_t>(line[i]);  // 4 rows of a vertical edge
      } else {
        w.at(i, k) = static_cast<uint8_t>(line[i]);  // 8 columns of a horizontal edge
      }
    }
  }
  return w;
}

std::vector<int32_t> line_of(Window &w, bool across_rows, int32_t k) {
  std::vector<int32_t> line;
  for (int32_t i = 0; i < 10; ++i) line.push_back(across_rows ? w.at(k, i) : w.at(i, k));
  return line;
}

TEST(PostFilterPrimitives, FlatnessCountsAtTheirLimits) {
  // Lines whose first `flat` pairs of (v1, v2) .. (v7, v8) differ by 1 and the rest by 2 (which
  // never counts), spread over the lines of the window.
  auto make = [](int32_t flat, int32_t lines, bool across_rows) {
    Window w;
    w.pitch = 20;
    w.bytes.assign(Window::ROWS * w.pitch, 0);
    int32_t left = flat;
    for (int32_t k = 0; k < lines; ++k) {
      int32_t v = 100;
      for (int32_t i = 0; i < 10; ++i) {
        (across_rows ? w.at(k, i) : w.at(i, k)) = static_cast<uint8_t>(v);
        if (i >= 1 && i < 8) {
          if (left > 0) {
            v += (i & 1) ? 1 : -1;
            --left;
          } else {
            v += 2;
          }
        } else {
          v += 50;  // v0 and v9 are not looked at
        }
      }
    }
    return w;
  };
  test::check_each_form(POSTFILTER_FLAT_ROWS_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    for (int32_t flat : {19, 20, 28}) {
      Window w = make(flat, 4, true);
      EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch); }), flat >= 20 ? 1 : 0) << form.name << " " << flat;
    }
  });
  test::check_each_form(POSTFILTER_FLAT_COLUMNS_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    for (int32_t flat : {40, 41, 56}) {
      Window w = make(flat, 8, false);
      EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch); }), flat > 40 ? 1 : 0) << form.name << " " << flat;
    }
  });
}

TEST(PostFilterPrimitives, DcOffsetFilterWorkedLine) {
  const std::vector<int32_t> expected = {100, 101, 101, 103, 104, 106, 108, 109, 109, 110};
  struct Edge {
    const KernelForm<PostFilterEdgeRoutine> *table;
    bool across_rows;
  } edges[] = {{DEBLOCK_DC_VERTICAL_EDGE_FORMS, true}, {DEBLOCK_DC_HORIZONTAL_EDGE_FORMS, false}};
  for (const Edge &edge : edges) {
    test::check_each_form(edge.table, 2, {1}, [&](const auto &form, test::FormRound &r) {
      for (int32_t v9 : {110, 130}) {
        // With v9 = 130, |v8 - v9| = 20 pads with v8: the same result.
        Window w = uniform_window({100, 100, 100, 100, 100, 110, 110, 110, 110, v9}, edge.across_rows);
        r.call([&] { form.routine(w.p(), w.pitch, 5); });
        std::vector<int32_t> want = expected;
        want[9] = v9;
        for (int32_t k = 0; k < (edge.across_rows ? 4 : 8); ++k)
          EXPECT_EQ(line_of(w, edge.across_rows, k), want) << form.name;
      }
    });
  }
}

TEST(PostFilterPrimitives, DcOffsetPaddingAtQpItself) {
  // |v0 - v1| = qp: across a vertical edge the line is padded with v1, across a horizontal edge with
  // v0. v0 = 90 against v1 .. v9 = 100, qp 10: padding with v0 lowers v1 .. v4.
  test::check_each_form(DEBLOCK_DC_VERTICAL_EDGE_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    Window w = uniform_window({90, 100, 100, 100, 100, 100, 100, 100, 100, 100}, true);
    r.call([&] { form.routine(w.p(), w.pitch, 10); });
    EXPECT_EQ(line_of(w, true, 0), (std::vector<int32_t>{90, 100, 100, 100, 100, 100, 100, 100, 100, 100}))
        << form.name;
  });
  test::check_each_form(DEBLOCK_DC_HORIZONTAL_EDGE_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    Window w = uniform_window({90, 100, 100, 100, 100, 100, 100, 100, 100, 100}, false);
    r.call([&] { form.routine(w.p(), w.pitch, 10); });
    // v1 = (6 * 90 + 10 * 100 + 8) >> 4 = 96, v2 = (4 * 90 + 12 * 100 + 8) >> 4 = 98, v3 and v4 99.
    EXPECT_EQ(line_of(w, false, 3), (std::vector<int32_t>{90, 96, 98, 99, 99, 100, 100, 100, 100, 100})) << form.name;
  });
}

TEST(PostFilterPrimitives, DefaultFilterWorkedSteps) {
  struct Case {
    std::vector<int32_t> line;
    int32_t qp;
    int32_t v4, v5;
  } cases[] = {
      {{100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 10, 105, 115},  // a0 = 60, c = 5, h = 10
      {{100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 2, 100, 120},   // |a0| >= 8 qp
      {{100, 100, 100, 100, 100, 101, 101, 101, 101, 101}, 10, 100, 101},  // differ by 1
      {{100, 100, 100, 80, 100, 104, 120, 120, 120, 120}, 40, 100, 104},   // step and a0 (-60) the same way
      {{120, 120, 120, 120, 120, 100, 100, 100, 100, 100}, 10, 115, 105},  // the mirror image
  };
  for (const Case &c : cases) {
    test::check_each_form(DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
      Window w = uniform_window(c.line, false);
      r.call([&] { form.routine(w.p(), w.pitch, c.qp); });
      std::vector<int32_t> want = c.line;
      want[4] = c.v4;
      want[5] = c.v5;
      for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(line_of(w, false, k), want) << form.name << " qp " << c.qp;
    });
  }
}

TEST(PostFilterPrimitives, DcAllowedAtTwiceQp) {
  test::check_each_form(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    for (int32_t difference : {20, 21}) {
      Window w = uniform_window({0, 100, 0, 0, 0, 0, 0, 0, 100 + difference, 0}, false);
      EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch, 10); }), difference <= 20 ? 1 : 0) << form.name;
      // One column out of limits is enough to refuse.
      w.at(8, 6) = 100;
      w.at(1, 6) = 100;
      EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch, 10); }), difference <= 20 ? 1 : 0) << form.name;
      w.at(8, 6) = 200;
      EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch, 10); }), 0) << form.name;
    }
    // 2 qp saturates: qp 200 allows the full range.
    Window w = uniform_window({0, 0, 0, 0, 0, 0, 0, 0, 255, 0}, false);
    EXPECT_EQ(r.call([&] { return form.routine(w.p(), w.pitch, 200); }), 1) << form.name;
  });
}

TEST(PostFilterPrimitives, DeringNeedsARangeOfTwenty) {
  // Bright samples of 100 .. 104 around one dark sample of 104 - span: a range of 19 leaves the
  // block alone, a range of 20 smooths the bright samples.
  test::check_each_form(DERING_BLOCK_FORMS, 2, {1}, [&](const auto &form, test::FormRound &r) {
    for (int32_t span : {19, 20}) {
      Window w;
      w.pitch = 24;
      w.bytes.resize(Window::ROWS * w.pitch);
      Random random(11);
      for (uint8_t &b : w.bytes) b = static_cast<uint8_t>(100 + random.range(0, 4));
      w.at(1, 0) = 104;
      w.at(8, 7) = static_cast<uint8_t>(104 - span);
      const Window before = w;
      r.call([&] { form.routine(w.p(), w.pitch, 3); });
      if (span == 19) {
        EXPECT_EQ(w.bytes, before.bytes) << form.name;
      } else {
        EXPECT_NE(w.bytes, before.bytes) << form.name;
      }
    }
  });
}

TEST(PostFilterPrimitives, DeringKeepsDarkNeighbourhoodsAndLimitsTheMove) {
  // A bright noisy block with a dark 3x3 corner. A sample with three or more samples at or below the
  // block's mid level in its 3x3 neighbourhood keeps its value; the others move by at most 2 qp.
  test::check_each_form(DERING_BLOCK_FORMS, 2, {1}, [&](const auto &form, test::FormRound &round) {
    for (int32_t qp : {1, 2, 6}) {
      Window w;
      w.pitch = 24;
      Random random(7 + qp);
      w.bytes.resize(Window::ROWS * w.pitch);
      for (uint8_t &b : w.bytes) b = static_cast<uint8_t>(180 + random.range(-12, 12));
      for (int32_t r = 1; r <= 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) w.at(r, c) = 20;
      }
      Window before = w;
      int32_t high = 0, low = 255;
      for (int32_t r = 1; r <= 8; ++r) {
        for (int32_t c = 0; c < 8; ++c)
          high = std::max<int32_t>(high, w.at(r, c)), low = std::min<int32_t>(low, w.at(r, c));
      }
      const int32_t mid = (high + low + 1) >> 1;
      round.call([&] { form.routine(w.p(), w.pitch, qp); });
      int32_t changed = 0;
      for (int32_t r = -2; r < 12; ++r) {
        for (int32_t c = -3; c < w.pitch - 3; ++c) {
          const int32_t was = before.at(r, c), now = w.at(r, c);
          const bool in_block = r >= 1 && r <= 8 && c >= 0 && c < 8;
          if (!in_block) {
            EXPECT_EQ(now, was) << form.name << " wrote outside the block at " << r << "," << c;
            continue;
          }
          int32_t dark = 0;
          for (int32_t dr = -1; dr <= 1; ++dr) {
            for (int32_t dc = -1; dc <= 1; ++dc) dark += before.at(r + dr, c + dc) <= mid;
          }
          if (dark >= 3) {
            EXPECT_EQ(now, was) << form.name << " " << r << "," << c;
          }
          EXPECT_LE(std::abs(now - was), 2 * qp) << form.name;
          changed += now != was;
        }
      }
      EXPECT_GT(changed, 10) << form.name;
    }
  });
}

}  // namespace
}  // namespace zelnar

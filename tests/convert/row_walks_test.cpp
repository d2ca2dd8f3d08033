// The row maps of every packed-output template: which source rows feed each output row, in which
// order, through which line helper; checked against the worked plans and, for every height, for
// writing each row exactly once from rows inside the planes.
#include "convert/row_walks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zelnar {
namespace {

using walk::Style;

// One output row as a walk requested it. The vectors hold source row numbers in argument order,
// and their sizes follow the kind: one luma and one chroma row for 'd', two and two for 'b', four
// and four for 'i', one and six for 'f'.
struct Event {
  char kind;  // 'd' direct, 'b' blend, 'i' interp, 'f' filter
  int row;
  std::vector<int> luma, chroma;
  int set = 0;  // coefficient set of a filtered row
  bool fields = false;
};

// A writer that records what a walk asks for.
struct Recorder {
  // Kept in call order with duplicates, so both the write order and a row written twice stay
  // visible.
  std::vector<Event> events;
  void direct(int32_t r, int32_t luma, int32_t chroma) { events.push_back({'d', r, {luma}, {chroma}}); }
  void blend(int32_t r, int32_t la, int32_t lb, int32_t ca, int32_t cb) {
    events.push_back({'b', r, {la, lb}, {ca, cb}});
  }
  void interp(int32_t r, const int32_t *l, const int32_t *c) {
    events.push_back({'i', r, {l[0], l[1], l[2], l[3]}, {c[0], c[1], c[2], c[3]}});
  }
  void filter(int32_t r, int32_t luma, const int32_t *c, const uint16_t *set, bool fields) {
    Event e{'f', r, {luma}, {c[0], c[1], c[2], c[3], c[4], c[5]}};
    // Turns the coefficient pointer into an index, so that tests can compare small numbers: a
    // pointer two sets into the table gives 2. The subtraction needs a pointer into
    // ChromaUpsampleCoefficients itself.
    e.set = static_cast<int>((set - ChromaUpsampleCoefficients) / CHROMA_SET_WORDS);
    e.fields = fields;
    events.push_back(e);
  }
  // Finds the first event of a row, so a second write of the same row goes unnoticed here; the
  // test over every height counts the writes.
  const Event &at(int r) const {
    for (const Event &e : events)
      if (e.row == r) return e;
    // Static because a reference to it is returned. The failure is not fatal, so the caller goes
    // on to compare against these empty vectors.
    static const Event none{'?', -1, {}, {}};
    ADD_FAILURE() << "row " << r << " not written";
    return none;
  }
  std::vector<int> order() const {
    std::vector<int> rows;
    for (const Event &e : events) rows.push_back(e.row);
    return rows;
  }
};

// The YV16 templates must stay in front: the test over every height takes each value up to
// YV16_INTERP as having full-height chroma.
enum class Template {
  YV16_ROWS,
  YV16_SWAP,
  YV16_BLEND,
  YV16_INTERP,
  YV12_FRAME,
  YV12_FIELDS,
  YV12_SWAP,
  YV12_BLEND,
  YV12_INTERP,
  YV12_FILTER,
  YV12_FILTER_FIELDS
};

// Runs one walk into a fresh recorder. Both interpolations use field_select and style, the two
// filters use style alone, and the other templates ignore both.
Recorder run(Template t, int h, int field_select = 0, Style style = Style::RGB) {
  Recorder w;
  switch (t) {
    case Template::YV16_ROWS:
      walk::yv16_rows(w, h);
      break;
    case Template::YV16_SWAP:
      walk::yv16_swap(w, h);
      break;
    case Template::YV16_BLEND:
      walk::yv16_blend(w, h);
      break;
    case Template::YV16_INTERP:
      walk::yv16_interp(w, h, field_select, style);
      break;
    case Template::YV12_FRAME:
      walk::yv12_frame(w, h);
      break;
    case Template::YV12_FIELDS:
      walk::yv12_fields(w, h);
      break;
    case Template::YV12_SWAP:
      walk::yv12_swap(w, h);
      break;
    case Template::YV12_BLEND:
      walk::yv12_blend(w, h);
      break;
    case Template::YV12_INTERP:
      walk::yv12_interp(w, h, field_select, style);
      break;
    case Template::YV12_FILTER:
      walk::yv12_filter(w, h, style);
      break;
    case Template::YV12_FILTER_FIELDS:
      walk::yv12_filter_fields(w, h, style);
      break;
  }
  return w;
}

using V = std::vector<int>;

TEST(RowWalks, Yv12FieldsAndSwap) {
  Recorder f = run(Template::YV12_FIELDS, 6);
  // Four rows at a time go out as the even pair, then the odd pair: 0, 2, 1, 3. The two rows left
  // over at height 6 follow in plain order and share chroma row 2, because three chroma rows leave
  // no row 3 for the odd field.
  EXPECT_EQ(f.order(), (V{0, 2, 1, 3, 4, 5}));
  const int chroma6[] = {0, 1, 0, 1, 2, 2};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(f.at(r).chroma, V{chroma6[r]}) << r;
  f = run(Template::YV12_FIELDS, 8);
  const int chroma8[] = {0, 1, 0, 1, 2, 3, 2, 3};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(f.at(r).chroma, V{chroma8[r]}) << r;
  EXPECT_EQ(run(Template::YV12_FIELDS, 5).at(4).chroma, V{2});  // an odd last row: its own chroma row

  Recorder s = run(Template::YV12_SWAP, 6);
  // The source rows are still taken in the order 0, 2, 1, 3, 4, 5, but each lands on its partner
  // row. Output row r therefore has luma r ^ 1 and the chroma that the fields walk gives row r ^
  // 1: output row 2 shows luma 3 with chroma 1.
  EXPECT_EQ(s.order(), (V{1, 3, 0, 2, 5, 4}));
  const int luma6[] = {1, 0, 3, 2, 5, 4}, chroma_s6[] = {1, 0, 1, 0, 2, 2};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(s.at(r).luma, V{luma6[r]}) << r;
    EXPECT_EQ(s.at(r).chroma, V{chroma_s6[r]}) << r;
  }
  s = run(Template::YV12_SWAP, 8);
  const int luma8[] = {1, 0, 3, 2, 5, 4, 7, 6}, chroma_s8[] = {1, 0, 1, 0, 3, 2, 3, 2};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(s.at(r).luma, V{luma8[r]});
    EXPECT_EQ(s.at(r).chroma, V{chroma_s8[r]});
  }
  s = run(Template::YV12_SWAP, 5);
  // Row 4 has no partner to swap with at height 5, so it keeps its own luma.
  EXPECT_EQ(s.at(4).luma, V{4});
  EXPECT_EQ(s.at(4).chroma, V{2});
}

TEST(RowWalks, Yv12FrameAndYv16RowsAndSwap) {
  Recorder f = run(Template::YV12_FRAME, 6);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(f.at(r).chroma, V{r / 2});
  EXPECT_EQ(run(Template::YV12_FRAME, 5).at(4).chroma, V{2});  // odd last row: the last chroma row, its own
  Recorder rows = run(Template::YV16_ROWS, 5);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(rows.at(r).luma, V{r});
    EXPECT_EQ(rows.at(r).chroma, V{r});
  }
  Recorder s = run(Template::YV16_SWAP, 6);
  const int luma[] = {1, 0, 3, 2, 5, 4};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(s.at(r).luma, V{luma[r]});
    EXPECT_EQ(s.at(r).chroma, V{luma[r]});
  }
  EXPECT_EQ(run(Template::YV16_SWAP, 5).at(4).luma, V{4});
}

TEST(RowWalks, Blends) {
  Recorder b = run(Template::YV12_BLEND, 8);
  EXPECT_EQ(b.at(0).kind, 'd');
  // Entry r - 1 belongs to output row r. Each pair is the chroma that the fields walk gives luma
  // rows r - 1 and r, in that order: row 4 blends luma 3 and 4, whose chroma rows are 1 and 2, and
  // row 2 has {1, 0} rather than {0, 1}.
  const V chroma[] = {{0, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 2}, {2, 3}};
  for (int r = 1; r < 8; ++r) {
    EXPECT_EQ(b.at(r).kind, 'b');
    EXPECT_EQ(b.at(r).luma, (V{r - 1, r}));
    EXPECT_EQ(b.at(r).chroma, chroma[r - 1]) << r;
  }
  Recorder b16 = run(Template::YV16_BLEND, 3);
  EXPECT_EQ(b16.at(0).kind, 'd');
  EXPECT_EQ(b16.at(1).luma, (V{0, 1}));
  EXPECT_EQ(b16.at(2).chroma, (V{1, 2}));
  // A single row has no row above it to blend with, and must still be written once.
  EXPECT_EQ(run(Template::YV16_BLEND, 1).events.size(), 1u);
}

// Rebuilt rows of a field interpolation: row -> (luma taps, chroma taps).
using Plan = std::map<int, std::pair<V, V>>;

// Checks just the rows listed in the plan. An empty chroma list means that the chroma taps are not
// compared, not that the row has none.
void expect_plan(const Recorder &w, const Plan &plan, const char *what) {
  for (const auto &entry : plan) {
    const Event &e = w.at(entry.first);
    EXPECT_EQ(e.kind, 'i') << what << " row " << entry.first;
    EXPECT_EQ(e.luma, entry.second.first) << what << " row " << entry.first;
    if (!entry.second.second.empty()) {
      EXPECT_EQ(e.chroma, entry.second.second) << what << " row " << entry.first;
    }
  }
}

TEST(RowWalks, Yv16InterpolationRgb) {
  // With the first field kept, odd row r is rebuilt from rows r - 3, r - 1, r + 1 and r + 3: row 3
  // reads 0, 2, 4, 6. Below the field the last kept row repeats, so row 9 reads 6, 8, 8, 8. Row 1
  // is a case of its own: it doubles both neighbours and does not reach row 4.
  Recorder w = run(Template::YV16_INTERP, 10, 0, Style::RGB);
  expect_plan(w,
              {{1, {{0, 0, 2, 2}, {0, 0, 2, 2}}},
               {3, {{0, 2, 4, 6}, {}}},
               {5, {{2, 4, 6, 8}, {}}},
               {7, {{4, 6, 8, 8}, {}}},
               {9, {{6, 8, 8, 8}, {6, 8, 8, 8}}}},
              "first field");
  // With the second field kept, the RGB plan at 10 rows stops its taps at row 7. Row 9 is copied
  // to the output but feeds no rebuilt row, so row 6 reads 3, 5, 7, 7.
  w = run(Template::YV16_INTERP, 10, 1, Style::RGB);
  expect_plan(
      w, {{2, {{1, 1, 3, 3}, {}}}, {4, {{1, 3, 5, 7}, {}}}, {6, {{3, 5, 7, 7}, {}}}, {8, {{5, 7, 7, 7}, {5, 7, 7, 7}}}},
      "second field");
  // Row 0 lies above the first row of the kept field, so it is copied instead of rebuilt.
  for (int r : {0, 1, 3, 5, 7, 9}) EXPECT_EQ(w.at(r).kind, 'd') << r;
  // At 8 rows the lower taps stop at row 7.
  expect_plan(run(Template::YV16_INTERP, 8, 1, Style::RGB), {{6, {{3, 5, 7, 7}, {}}}}, "8 rows");
}

TEST(RowWalks, Yv16InterpolationYuv) {
  Recorder w = run(Template::YV16_INTERP, 12, 0, Style::YUV);
  expect_plan(w,
              {{1, {{0, 0, 2, 2}, {}}},
               {3, {{0, 2, 4, 6}, {}}},
               {5, {{2, 4, 6, 8}, {}}},
               {7, {{4, 6, 8, 10}, {}}},
               {9, {{6, 8, 10, 10}, {}}},
               {11, {{8, 10, 10, 10}, {8, 10, 10, 10}}}},
              "first field");
  EXPECT_EQ(w.order(), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  w = run(Template::YV16_INTERP, 12, 1, Style::YUV);
  expect_plan(w,
              {{2, {{1, 1, 3, 3}, {}}},
               {4, {{1, 3, 5, 7}, {}}},
               {6, {{3, 5, 7, 9}, {}}},
               {8, {{5, 7, 9, 11}, {}}},
               {10, {{7, 9, 11, 11}, {}}}},
              "second field");
  // From row 4 on, the kept row below a rebuilt row is written before it: 5 then 4, 7 then 6.
  EXPECT_EQ(w.order(), (V{0, 1, 2, 3, 5, 4, 7, 6, 9, 8, 11, 10}));
  EXPECT_EQ(w.at(0).kind, 'd');
  // Row 8 belongs to the kept field, yet row 7 stops its taps at row 6.
  w = run(Template::YV16_INTERP, 9, 0, Style::YUV);
  expect_plan(w, {{7, {{4, 6, 6, 6}, {}}}}, "9 rows");
  EXPECT_EQ(w.at(8).kind, 'd');  // past the plan: a kept row as it is
}

TEST(RowWalks, Yv12InterpolationYuv) {
  // The 16-row plan, both fields.
  Recorder w = run(Template::YV12_INTERP, 16, 0, Style::YUV);
  expect_plan(w,
              {{1, {{0, 0, 2, 2}, {0, 0, 2, 2}}},
               {3, {{0, 2, 4, 6}, {0, 0, 2, 2}}},
               {5, {{2, 4, 6, 8}, {0, 2, 4, 6}}},
               {7, {{4, 6, 8, 10}, {0, 2, 4, 6}}},
               {9, {{6, 8, 10, 12}, {2, 4, 6, 6}}},
               {11, {{8, 10, 12, 14}, {2, 4, 6, 6}}},
               {13, {{10, 12, 14, 14}, {4, 6, 6, 6}}},
               {15, {{12, 14, 14, 14}, {4, 6, 6, 6}}}},
              "first field");
  // Kept rows take chroma of their own field, two luma rows to each chroma row: rows 4 and 6 both
  // use 4 / 4 * 2 = 2.
  for (int r = 0; r < 16; r += 2) EXPECT_EQ(w.at(r).chroma, V{r / 4 * 2}) << r;
  w = run(Template::YV12_INTERP, 16, 1, Style::YUV);
  expect_plan(w,
              {{2, {{1, 1, 3, 3}, {1, 1, 1, 1}}},
               {4, {{1, 3, 5, 7}, {1, 1, 3, 3}}},
               {6, {{3, 5, 7, 9}, {1, 1, 3, 3}}},
               {8, {{5, 7, 9, 11}, {1, 3, 5, 7}}},
               {10, {{7, 9, 11, 13}, {1, 3, 5, 7}}},
               {12, {{9, 11, 13, 15}, {3, 5, 7, 7}}},
               {14, {{11, 13, 15, 15}, {3, 5, 7, 7}}}},
              "second field");
  // Row 0 is copied with chroma row 0, although the taps of the rebuilt rows come from the odd
  // chroma rows.
  EXPECT_EQ(w.at(0).chroma, V{0});
  for (int r = 1; r < 16; r += 2) EXPECT_EQ(w.at(r).chroma, V{r / 4 * 2 + 1}) << r;
  // The kept row goes first only from row 8 on here, not from row 4 as in the YV16 walk.
  EXPECT_EQ(w.order(), (V{0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 11, 10, 13, 12, 15, 14}));
  // 18 rows: the plan covers 16, chroma row 8 is never a tap.
  w = run(Template::YV12_INTERP, 18, 0, Style::YUV);
  expect_plan(w, {{13, {{10, 12, 14, 14}, {4, 6, 6, 6}}}, {15, {{12, 14, 14, 14}, {4, 6, 6, 6}}}}, "18 rows");
}

TEST(RowWalks, Yv12InterpolationRgb) {
  Recorder w = run(Template::YV12_INTERP, 20, 0, Style::RGB);
  expect_plan(w,
              {{15, {{12, 14, 16, 18}, {4, 6, 8, 8}}},
               {17, {{14, 16, 18, 18}, {6, 8, 8, 8}}},
               {19, {{16, 18, 18, 18}, {6, 8, 8, 8}}}},
              "first field");
  // As in YV16, the second-field RGB plan ends before the last kept row: at 20 rows the luma taps
  // stop at 17, not 19, and the chroma taps at 7, not 9.
  w = run(Template::YV12_INTERP, 20, 1, Style::RGB);
  expect_plan(w,
              {{2, {{1, 1, 3, 3}, {1, 1, 1, 1}}},
               {4, {{1, 3, 5, 7}, {1, 1, 3, 3}}},
               {6, {{3, 5, 7, 9}, {1, 1, 3, 3}}},
               {14, {{11, 13, 15, 17}, {3, 5, 7, 7}}},
               {16, {{13, 15, 17, 17}, {5, 7, 7, 7}}},
               {18, {{15, 17, 17, 17}, {5, 7, 7, 7}}}},
              "second field");
  EXPECT_EQ(w.at(0).chroma, V{0});
  EXPECT_EQ(w.at(1).chroma, V{1});
  // At 16 rows the chroma taps stop at the last chroma row.
  expect_plan(run(Template::YV12_INTERP, 16, 1, Style::RGB), {{12, {{9, 11, 13, 13}, {3, 5, 7, 7}}}}, "16 rows");
}

TEST(RowWalks, Filters) {
  // Even rows list chroma rows r / 2 - 3 to r / 2 + 2 upwards, odd rows r / 2 + 3 to r / 2 - 2
  // downwards, so one coefficient set serves both by mirroring. Numbers outside the plane are
  // clamped, except the first tap of rows 0, 2 and 4, which is 1: row 4 starts at 2 - 3 = -1.
  const V rgb8[] = {{1, 0, 0, 0, 1, 2}, {3, 2, 1, 0, 0, 0}, {1, 0, 0, 1, 2, 3}, {3, 3, 2, 1, 0, 0},
                    {1, 0, 1, 2, 3, 3}, {3, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 3, 3}, {3, 3, 3, 3, 2, 1}};
  Recorder w = run(Template::YV12_FILTER, 8, 0, Style::RGB);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(w.at(r).chroma, rgb8[r]) << r;
    EXPECT_EQ(w.at(r).luma, V{r});
    EXPECT_EQ(w.at(r).set, 0);
    EXPECT_FALSE(w.at(r).fields);
  }
  w = run(Template::YV12_FILTER, 8, 0, Style::YUV);
  // The YUV plan clamps that first tap to 0 as well.
  EXPECT_EQ(w.at(0).chroma, (V{0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(w.at(1).chroma, (V{3, 2, 1, 0, 0, 0}));
  EXPECT_EQ(w.at(4).chroma, (V{0, 0, 1, 2, 3, 3}));
  EXPECT_EQ(w.at(6).chroma, (V{0, 1, 2, 3, 3, 3}));
  EXPECT_EQ(w.at(7).chroma, (V{3, 3, 3, 3, 2, 1}));
  // Two rows have a single chroma row, so the first tap of 1 must not appear here: it would lie
  // outside the plane.
  w = run(Template::YV12_FILTER, 2, 0, Style::RGB);
  EXPECT_EQ(w.at(0).chroma, (V{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.at(1).chroma, (V{0, 0, 0, 0, 0, 0}));

  for (Style style : {Style::RGB, Style::YUV}) {
    w = run(Template::YV12_FILTER_FIELDS, 16, 0, style);
    // Even rows use even chroma rows and odd rows use odd ones, so the fields do not mix, even
    // where taps repeat at an edge.
    EXPECT_EQ(w.at(0).chroma, (V{0, 0, 0, 0, 2, 4}));
    EXPECT_EQ(w.at(1).chroma, (V{5, 3, 1, 1, 1, 1}));
    EXPECT_EQ(w.at(2).chroma, (V{0, 0, 0, 2, 4, 6}));
    EXPECT_EQ(w.at(3).chroma, (V{7, 5, 3, 1, 1, 1}));
    EXPECT_EQ(w.at(14).chroma, (V{2, 4, 6, 6, 6, 6}));
    EXPECT_EQ(w.at(15).chroma, (V{7, 7, 7, 7, 5, 3}));
    EXPECT_TRUE(w.at(0).fields);
    // Two chroma rows leave one for each field, and it fills all six taps.
    w = run(Template::YV12_FILTER_FIELDS, 4, 0, style);
    EXPECT_EQ(w.at(0).chroma, (V{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.at(2).chroma, (V{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.at(1).chroma, (V{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(w.at(3).chroma, (V{1, 1, 1, 1, 1, 1}));
  }
  // The RGB per-field filter uses set 0 throughout; the YUV one set 1 next to a field's own chroma
  // row and set 2 between two of them.
  w = run(Template::YV12_FILTER_FIELDS, 8, 0, Style::RGB);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(w.at(r).set, 0);
  w = run(Template::YV12_FILTER_FIELDS, 8, 0, Style::YUV);
  const int sets[] = {1, 2, 2, 1, 1, 2, 2, 1};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(w.at(r).set, sets[r]) << r;
}

// Every template at every height: each row written once, only rows inside the planes named.
TEST(RowWalks, EveryHeightWritesEachRowOnceInsideThePlanes) {
  const Template all[] = {Template::YV16_ROWS,   Template::YV16_SWAP,         Template::YV16_BLEND,
                          Template::YV16_INTERP, Template::YV12_FRAME,        Template::YV12_FIELDS,
                          Template::YV12_SWAP,   Template::YV12_BLEND,        Template::YV12_INTERP,
                          Template::YV12_FILTER, Template::YV12_FILTER_FIELDS};
  for (Template t : all) {
    const bool yv16 = t <= Template::YV16_INTERP;
    // Heights of zero and below must write nothing: rows is then 0, and any event fails the range
    // check.
    for (int h = -2; h <= 70; ++h) {
      for (int fs : {0, 1}) {
        for (Style style : {Style::RGB, Style::YUV}) {
          const Recorder w = run(t, h, fs, style);
          const int rows = h > 0 ? h : 0;
          const int chroma_rows = yv16 ? rows : chroma_count(rows);
          std::vector<int> written(rows, 0);
          for (const Event &e : w.events) {
            // Must come before the count below: a failed ASSERT leaves the test, so written is not
            // indexed out of range.
            ASSERT_TRUE(e.row >= 0 && e.row < rows) << int(t) << " h " << h << " row " << e.row;
            ++written[e.row];
            for (int l : e.luma)
              ASSERT_TRUE(l >= 0 && l < rows) << int(t) << " h " << h << " row " << e.row << " luma " << l;
            for (int c : e.chroma)
              ASSERT_TRUE(c >= 0 && c < chroma_rows)
                  << int(t) << " h " << h << " fs " << fs << " row " << e.row << " chroma " << c;
          }
          // Catches a row left out as well as one written twice.
          for (int r = 0; r < rows; ++r)
            ASSERT_EQ(written[r], 1) << int(t) << " h " << h << " fs " << fs << " row " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

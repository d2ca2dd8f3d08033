// The post-filter driver: which primitive it calls where and with which quantiser (through a table
// of recording primitives), that filtering into a spare leaves the source untouched and gives the
// bytes of filtering in place, and that the plain and the MMX-extension tables filter a picture
// alike.
#include "decoder/post_filter.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "harness/forms.h"
#include "harness/random.h"
#include "platform/simd_state.h"
#include "zelnar.h"

namespace zelnar {
namespace {

using test::Random;

// The three planes of a 4:2:0 picture with the pitches of the decoder's plane layout, and one
// quantiser byte per macroblock.
struct TestPicture {
  int32_t mb_width, mb_height, luma_pitch, chroma_pitch;
  std::vector<uint8_t> plane[3];
  std::vector<uint8_t> quantiser;
  TestPicture(int32_t width_in_mbs, int32_t height_in_mbs)
      : mb_width(width_in_mbs),
        mb_height(height_in_mbs),
        luma_pitch((16 * width_in_mbs + 31) & ~31),
        chroma_pitch((8 * width_in_mbs + 31) & ~31) {
    plane[0].resize(luma_pitch * 16 * mb_height);
    plane[1].resize(chroma_pitch * 8 * mb_height);
    plane[2].resize(chroma_pitch * 8 * mb_height);
    quantiser.resize(mb_width * mb_height);
  }
  int32_t pitch(int k) const { return k == 0 ? luma_pitch : chroma_pitch; }
  int32_t rows(int k) const { return k == 0 ? 16 * mb_height : 8 * mb_height; }
  uint8_t *const *planes() {
    pointers[0] = plane[0].data();
    pointers[1] = plane[1].data();
    pointers[2] = plane[2].data();
    return pointers;
  }
  const uint8_t *const *const_planes() { return const_cast<const uint8_t *const *>(planes()); }
  uint8_t *pointers[3];
};

// Blocky content with noise and ringing-like detail: constant 8x8 blocks with steps between them,
// and now and then a bright or dark spot, so every branch of the filters is taken.
void fill_blocky(TestPicture &picture, Random &random) {
  for (int k = 0; k < 3; ++k) {
    const int32_t pitch = picture.pitch(k);
    std::vector<int32_t> block_level((pitch / 8 + 1) * (picture.rows(k) / 8 + 1));
    for (int32_t &level : block_level) level = random.range(40, 215);
    for (int32_t r = 0; r < picture.rows(k); ++r) {
      for (int32_t c = 0; c < pitch; ++c) {
        int32_t v = block_level[(r / 8) * (pitch / 8 + 1) + c / 8];
        const int32_t kind = random.range(0, 99);
        if (kind < 40)
          v += random.range(-1, 1);
        else if (kind < 43)
          v += random.range(-90, 90);
        picture.plane[k][r * pitch + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  for (uint8_t &q : picture.quantiser) q = static_cast<uint8_t>(random.range(1, 31));
}

PostFilterRoutines table_for(uint32_t features) {
  PostFilterRoutines table;
  init_post_filter_routines(&table, features);
  return table;
}

const uint32_t MMX_EXT_FEATURES = CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_CMOV;

// ---- A table of recording primitives --------------------------------------------------------

// One call: the primitive, the plane and the (row, column) of its pointer inside the plane (-1, -1
// for a pointer outside every plane), its pitch and qp.
struct Call {
  std::string primitive;
  int plane;
  int32_t row, column, pitch, qp;
};

struct Recorder {
  std::vector<Call> calls;
  const TestPicture *source = nullptr;
  const TestPicture *destination = nullptr;
  int flat_answer = 1;  // what the flatness tests answer
  void record(const char *name, const uint8_t *p, int32_t pitch, int32_t qp) {
    for (const TestPicture *picture : {destination, source}) {
      for (int k = 0; k < 3; ++k) {
        const uint8_t *base = picture->plane[k].data();
        if (p >= base && p < base + picture->plane[k].size()) {
          const int32_t offset = static_cast<int32_t>(p - base);
          calls.push_back({name, picture == source && source != destination ? k + 3 : k, offset / picture->pitch(k),
                           offset % picture->pitch(k), pitch, qp});
          return;
        }
      }
    }
    calls.push_back({name, -1, -1, -1, pitch, qp});
  }
};
Recorder *g_recorder = nullptr;

PostFilterRoutines recording_table() {
  PostFilterRoutines t;
  t.postfilter_flat_rows = [](const uint8_t *p, int32_t pitch) {
    g_recorder->record("flat_rows", p, pitch, -1);
    return static_cast<int32_t>(g_recorder->flat_answer);
  };
  t.postfilter_flat_columns = [](const uint8_t *p, int32_t pitch) {
    g_recorder->record("flat_columns", p, pitch, -1);
    return static_cast<int32_t>(g_recorder->flat_answer);
  };
  t.deblock_default_horizontal_edge = [](uint8_t *p, int32_t pitch, int32_t qp) {
    g_recorder->record("default_h", p, pitch, qp);
  };
  t.deblock_dc_vertical_edge = [](uint8_t *p, int32_t pitch, int32_t qp) { g_recorder->record("dc_v", p, pitch, qp); };
  t.deblock_dc_horizontal_edge = [](uint8_t *p, int32_t pitch, int32_t qp) {
    g_recorder->record("dc_h", p, pitch, qp);
  };
  t.deblock_dc_allowed_horizontal_edge = [](const uint8_t *p, int32_t pitch, int32_t qp) {
    g_recorder->record("allowed_h", p, pitch, qp);
    return static_cast<int32_t>(1);
  };
  t.dering_block = [](uint8_t *p, int32_t pitch, int32_t qp) { g_recorder->record("dering", p, pitch, qp); };
  t.copy_rows4 = [](const uint8_t *s, uint8_t *d, int32_t pitch) {
    g_recorder->record("copy_from", s, pitch, -1);
    g_recorder->record("copy_to", d, pitch, -1);
  };
  return t;
}

// The quantiser byte of macroblock `index` in record_walk.
int32_t qp_of(int32_t index) { return 10 + index % 200; }

// Runs the driver on flat pictures (so the vertical DC-offset test allows the filter) with
// a quantiser byte of its own for each macroblock, and returns the calls.
std::vector<Call> record_walk(int32_t mb_width, int32_t mb_height, int32_t luma_height, uint32_t flags, bool in_place,
                              int flat_answer = 1) {
  TestPicture source(mb_width, mb_height), spare(mb_width, mb_height);
  for (size_t i = 0; i < source.quantiser.size(); ++i)
    source.quantiser[i] = static_cast<uint8_t>(qp_of(static_cast<int32_t>(i)));
  for (int k = 0; k < 3; ++k) memset(spare.plane[k].data(), 100, spare.plane[k].size());
  Recorder recorder;
  recorder.source = &source;
  recorder.destination = in_place ? &source : &spare;
  recorder.flat_answer = flat_answer;
  g_recorder = &recorder;
  const PostFilterRoutines table = recording_table();
  TestPicture &destination = in_place ? source : spare;
  post_filter_picture(&table, source.const_planes(), destination.planes(), source.luma_pitch, source.chroma_pitch,
                      luma_height, source.quantiser.data(), mb_width, flags | (in_place ? POSTFILTER_IN_PLACE : 0));
  g_recorder = nullptr;
  return recorder.calls;
}

std::vector<Call> only(const std::vector<Call> &calls, const std::string &primitive, int plane) {
  std::vector<Call> out;
  for (const Call &c : calls) {
    if (c.primitive == primitive && c.plane == plane) out.push_back(c);
  }
  return out;
}

std::set<std::tuple<int32_t, int32_t, int32_t>> places(const std::vector<Call> &calls) {
  std::set<std::tuple<int32_t, int32_t, int32_t>> out;
  for (const Call &c : calls) out.insert({c.row, c.column, c.qp});
  return out;
}

TEST(PostFilterDriver, WalksTheEdgesOfA720x576Picture) {
  const std::vector<Call> calls = record_walk(45, 36, 576, POSTFILTER_ALL, true);
  size_t edge_blocks = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const bool luma = plane == 0;
    const int32_t width = luma ? 720 : 360, height = luma ? 576 : 288, pitch = luma ? 736 : 384, shift = luma ? 4 : 3;
    // Vertical edges: every band of 4 rows, columns 8 .. width - 8, the macroblock right of the edge.
    std::set<std::tuple<int32_t, int32_t, int32_t>> expected;
    for (int32_t y = 0; y < height; y += 4) {
      for (int32_t c = 8; c < width; c += 8) expected.insert({y, c - 5, qp_of((y >> shift) * 45 + (c >> shift))});
    }
    const std::vector<Call> vertical = only(calls, "dc_v", plane);
    EXPECT_EQ(places(vertical), expected) << "plane " << plane;
    EXPECT_EQ(vertical.size(), expected.size());
    for (const Call &c : vertical) ASSERT_EQ(c.pitch, pitch);
    // Horizontal edges at rows 8, 16, ... height - 8, window from five rows above.
    expected.clear();
    for (int32_t edge = 8; edge < height; edge += 8) {
      for (int32_t c = 0; c < width; c += 8) expected.insert({edge - 5, c, qp_of((edge >> shift) * 45 + (c >> shift))});
    }
    EXPECT_EQ(places(only(calls, "dc_h", plane)), expected) << "plane " << plane;
    // Deringing: every 8-column block of bands 12, 20, ... below height - 9; the edge blocks are
    // filtered in a copy (pitch 16, outside the planes).
    expected.clear();
    for (int32_t y = 12; y < height - 9; y += 8) {
      for (int32_t c = 8; c + 8 < width; c += 8) expected.insert({y, c, qp_of(((y + 4) >> shift) * 45 + (c >> shift))});
    }
    EXPECT_EQ(places(only(calls, "dering", plane)), expected) << "plane " << plane;
    for (int32_t y = 12; y < height - 9; y += 8) edge_blocks += 2;
  }
  size_t edge_copies = 0;
  for (const Call &c : only(calls, "dering", -1)) edge_copies += c.pitch == 16;
  EXPECT_EQ(edge_copies, edge_blocks) << "the first and last block of every band, in a copy";
  EXPECT_TRUE(only(calls, "copy_to", 0).empty()) << "in place: no copy";
}

TEST(PostFilterDriver, CopiesEachRowOnceBeforeAnythingReadsIt) {
  for (int32_t luma_height : {48, 44, 30, 270}) {
    const int32_t mb_height = (luma_height + 15) / 16;
    const std::vector<Call> calls = record_walk(3, mb_height, luma_height, POSTFILTER_ALL, false);
    for (int plane = 0; plane < 3; ++plane) {
      const int32_t height = plane == 0 ? luma_height : luma_height >> 1;
      int32_t copied = 0;
      for (const Call &c : calls) {
        if (c.plane == plane + 3) {
          ASSERT_EQ(c.primitive, "copy_from") << "the source is only read by the copy";
          continue;
        }
        if (c.plane != plane) continue;
        if (c.primitive == "copy_to") {
          ASSERT_EQ(c.column, 0);
          ASSERT_EQ(c.row, copied) << "bands in order, each once";
          copied += 4;
          continue;
        }
        // The rows the primitive reads: 10 for the horizontal-edge and deringing windows, 4 else.
        const bool tall = c.primitive != "flat_rows" && c.primitive != "dc_v";
        ASSERT_LE(c.row + (tall ? 10 : 4), copied)
            << c.primitive << " at row " << c.row << " before its rows were copied";
      }
      EXPECT_EQ(copied, (height + 3) & ~3) << "every band of plane " << plane << " reaches the destination";
    }
  }
}

TEST(PostFilterDriver, SmallPlanesAndTheFirstHorizontalEdge) {
  struct Case {
    int32_t mb_width, mb_height, luma_height;
    size_t luma_vertical, chroma_vertical, luma_horizontal, chroma_horizontal, luma_dering, chroma_dering;
  } cases[] = {
      // One macroblock: chroma is 8 columns wide (no vertical edge) and 8 rows high.
      {1, 1, 16, 4 * 1, 0, 1 * 2, 0, 0, 0},
      // 12 rows: no horizontal edge (the first is at row 8, filtered in band 12), no deringing.
      {2, 1, 12, 3 * 3, 2 * 1, 0, 0, 0, 0},
      // 13 rows: the edge at row 8; chroma has 6 rows.
      {2, 1, 13, 4 * 3, 2 * 1, 4, 0, 0, 0},
      // 32 rows: luma edges at 8, 16, 24; deringing bands 12 and 20 (4 blocks each); chroma 16 rows:
      // the edge at 8, no deringing (12 is not below 16 - 9).
      {2, 2, 32, 8 * 3, 4 * 1, 3 * 4, 1 * 2, 2 * 4, 0},
  };
  for (const Case &c : cases) {
    const std::vector<Call> calls = record_walk(c.mb_width, c.mb_height, c.luma_height, POSTFILTER_ALL, true);
    const std::string where = std::to_string(c.mb_width) + "x" + std::to_string(c.luma_height);
    EXPECT_EQ(only(calls, "dc_v", 0).size(), c.luma_vertical) << where;
    EXPECT_EQ(only(calls, "dc_v", 1).size(), c.chroma_vertical) << where;
    EXPECT_EQ(only(calls, "dc_h", 0).size(), c.luma_horizontal) << where;
    EXPECT_EQ(only(calls, "dc_h", 2).size(), c.chroma_horizontal) << where;
    // The edge blocks are filtered in a copy outside the planes: count all deringing calls.
    const size_t dering = only(calls, "dering", 0).size() + only(calls, "dering", 1).size() +
                          only(calls, "dering", 2).size() + only(calls, "dering", -1).size();
    EXPECT_EQ(dering, c.luma_dering + 2 * c.chroma_dering) << where;
    if (c.luma_horizontal) {
      EXPECT_EQ(only(calls, "dc_h", 0)[0].row, 3) << "the edge at row 8, window from row 3";
    }
  }
}

TEST(PostFilterDriver, FlagsChooseThePasses) {
  const struct {
    uint32_t flags;
    const char *primitive;
    int plane;
  } passes[] = {{POSTFILTER_LUMA_VERT_EDGES, "flat_rows", 0},   {POSTFILTER_LUMA_HORZ_EDGES, "flat_columns", 0},
                {POSTFILTER_CHROMA_VERT_EDGES, "flat_rows", 1}, {POSTFILTER_CHROMA_HORZ_EDGES, "flat_columns", 2},
                {POSTFILTER_LUMA_DERING, "dering", 0},          {POSTFILTER_CHROMA_DERING, "dering", 1}};
  for (const auto &pass : passes) {
    const std::vector<Call> calls = record_walk(4, 3, 48, pass.flags, true, 0);
    EXPECT_FALSE(only(calls, pass.primitive, pass.plane).empty()) << pass.flags;
    for (const Call &c : calls) {
      const bool luma_flags = (pass.flags & 0x13) != 0;
      if (c.plane >= 0) {
        EXPECT_EQ(c.plane == 0, luma_flags) << pass.flags << " " << c.primitive;
      }
    }
    // Not flat: the default filters run (the vertical one in plain code, which the table does not see).
    if (pass.flags == POSTFILTER_LUMA_HORZ_EDGES) {
      EXPECT_FALSE(only(calls, "default_h", 0).empty());
    }
  }
  EXPECT_TRUE(record_walk(4, 3, 48, 0, false).size() > 0) << "without flags the planes are still copied";
  for (const Call &c : record_walk(4, 3, 48, 0, false))
    EXPECT_TRUE(c.primitive == "copy_from" || c.primitive == "copy_to");
}

// ---- The real primitives ---------------------------------------------------------------------

class PostFilterPicture : public testing::TestWithParam<uint32_t> {};

// Filtering into a spare: the source keeps every byte; the spare receives whole rows (the bytes
// between the width and the pitch included) and exactly the bytes of filtering in place; and the
// MMX-extension table gives the bytes of the plain one.
TEST_P(PostFilterPicture, SpareEqualsInPlaceAndSourceStays) {
  const uint32_t features = GetParam();
  if (!test::can_run(features == 0 ? "plain post-filter" : "MMX-extension post-filter", features)) return;
  const PostFilterRoutines table = table_for(features);
  const PostFilterRoutines plain = table_for(0);
  Random random(0x5EA7 + features);
  const struct {
    int32_t mb_width, mb_height, luma_height;
  } sizes[] = {{45, 36, 576}, {22, 18, 288}, {7, 5, 70}, {1, 2, 20}, {3, 3, 45}};
  for (const auto &size : sizes) {
    for (uint32_t flags : {POSTFILTER_ALL, POSTFILTER_LUMA_DERING | POSTFILTER_CHROMA_DERING,
                           POSTFILTER_LUMA_VERT_EDGES | POSTFILTER_CHROMA_HORZ_EDGES}) {
      TestPicture source(size.mb_width, size.mb_height);
      fill_blocky(source, random);
      const TestPicture original = source;
      TestPicture spare(size.mb_width, size.mb_height);
      for (int k = 0; k < 3; ++k) {
        for (uint8_t &b : spare.plane[k]) b = random.byte();
      }
      const TestPicture stale = spare;
      post_filter_picture(&table, source.const_planes(), spare.planes(), source.luma_pitch, source.chroma_pitch,
                          size.luma_height, source.quantiser.data(), size.mb_width, flags);
      TestPicture in_place = original;
      post_filter_picture(&plain, in_place.const_planes(), in_place.planes(), in_place.luma_pitch,
                          in_place.chroma_pitch, size.luma_height, in_place.quantiser.data(), size.mb_width,
                          flags | POSTFILTER_IN_PLACE);
      clear_mmx_state();
      const std::string where =
          std::to_string(size.mb_width) + "x" + std::to_string(size.luma_height) + " flags " + std::to_string(flags);
      bool filtered = false;
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(source.plane[k], original.plane[k]) << "the source changed, plane " << k << ", " << where;
        const int32_t rows = ((k == 0 ? size.luma_height : size.luma_height >> 1) + 3) & ~3;
        const size_t bytes = static_cast<size_t>(rows) * source.pitch(k);
        ASSERT_EQ(0, memcmp(spare.plane[k].data(), in_place.plane[k].data(), bytes)) << "plane " << k << ", " << where;
        ASSERT_EQ(0,
                  memcmp(spare.plane[k].data() + bytes, stale.plane[k].data() + bytes, spare.plane[k].size() - bytes))
            << "rows below the bands were written, plane " << k << ", " << where;
        filtered = filtered || memcmp(in_place.plane[k].data(), original.plane[k].data(), bytes) != 0;
      }
      // The smallest picture has no deringing band and few edges: it may come out unchanged.
      if (size.mb_width > 1) {
        EXPECT_TRUE(filtered) << where;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Tables, PostFilterPicture, testing::Values(0u, MMX_EXT_FEATURES),
                         [](const testing::TestParamInfo<uint32_t> &info) { return info.param ? "mmxext" : "plain"; });

TEST(PostFilterDriver, InitChoosesFormsByProcessor) {
  const PostFilterRoutines plain = table_for(0);
  EXPECT_EQ(plain.dering_block, dering_block_c);
  EXPECT_EQ(plain.copy_rows4, copy_rows4_c);
  EXPECT_EQ(plain.postfilter_flat_rows, postfilter_flat_rows_c);
  const PostFilterRoutines ext = table_for(MMX_EXT_FEATURES);
  EXPECT_EQ(ext.postfilter_flat_rows, postfilter_flat_rows_mmxext);
  EXPECT_EQ(ext.postfilter_flat_columns, postfilter_flat_columns_mmxext);
  EXPECT_EQ(ext.deblock_default_horizontal_edge, deblock_default_horizontal_edge_mmxext);
  EXPECT_EQ(ext.deblock_dc_vertical_edge, deblock_dc_vertical_edge_mmxext);
  EXPECT_EQ(ext.deblock_dc_horizontal_edge, deblock_dc_horizontal_edge_mmxext);
  EXPECT_EQ(ext.deblock_dc_allowed_horizontal_edge, deblock_dc_allowed_horizontal_edge_mmxext);
  EXPECT_EQ(ext.dering_block, dering_block_mmxext);
  EXPECT_EQ(ext.copy_rows4, copy_rows4_mmx);
  // The Athlon's extensions give the same instructions, and no SSE is needed.
  for (uint32_t features :
       {uint32_t{CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT | CPU_CMOV}, uint32_t{CPU_MMX | CPU_MMX_EXT | CPU_CMOV}}) {
    EXPECT_EQ(table_for(features).dering_block, dering_block_mmxext) << features;
    EXPECT_EQ(table_for(features).deblock_dc_vertical_edge, deblock_dc_vertical_edge_mmxext) << features;
  }
  // Without the averaging instruction, or without conditional moves, the plain forms run: the
  // MMX-extension code must not be executed there.
  for (uint32_t features :
       {uint32_t{CPU_MMX}, uint32_t{CPU_MMX | CPU_3DNOW | CPU_CMOV}, uint32_t{CPU_MMX | CPU_MMX_EXT}}) {
    EXPECT_EQ(table_for(features).dering_block, dering_block_c) << features;
    EXPECT_EQ(table_for(features).deblock_dc_vertical_edge, deblock_dc_vertical_edge_c) << features;
  }
}

// ---- The plain helpers of the vertical-edge pass ---------------------------------------------

TEST(PostFilterDriver, DefaultVerticalEqualsTheHorizontalFilterTransposed) {
  Random random(0xDEF0);
  for (int round = 0; round < 5000; ++round) {
    uint8_t rows[4][10], columns[10][8];
    const int32_t base = random.range(0, 255), step = random.range(-80, 80);
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t i = 0; i < 10; ++i) {
        const int32_t v = base + (i >= 5 ? step : 0) + random.range(-4, 4) * (round % 3);
        rows[r][i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
    memset(columns, 0, sizeof columns);
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t i = 0; i < 10; ++i) columns[i][r] = rows[r][i];
    }
    const int32_t qp = random.range(0, 40);
    deblock_default_vertical_edge(&rows[0][0], 10, qp);
    deblock_default_horizontal_edge_c(&columns[0][0], 8, qp);
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(rows[r][i], columns[i][r]) << "round " << round;
    }
  }
}

TEST(PostFilterDriver, FlatEdgeWithEndsTwoQpApart) {
  // Lines 0 .. 9 across the edge: v1 .. v8 climb by 1 except one pair, so v8 - v1 = 6 = 2 qp with
  // qp 3. Across a vertical edge the strict test refuses the DC-offset filter and the edge stays;
  // across a horizontal edge the inclusive test allows it.
  const uint8_t line[10] = {100, 100, 101, 102, 103, 103, 104, 105, 106, 106};
  const PostFilterRoutines table = table_for(0);
  {
    uint8_t plane[4 * 16];
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t c = 0; c < 16; ++c) plane[r * 16 + c] = c < 3 ? 100 : (c < 13 ? line[c - 3] : 106);
    }
    uint8_t before[sizeof plane];
    memcpy(before, plane, sizeof plane);
    const uint8_t qp[1] = {3};
    deblock_vertical_edges(&table, plane, 16, 16, qp, false);
    EXPECT_EQ(0, memcmp(plane, before, sizeof plane));
    EXPECT_EQ(deblock_dc_allowed_vertical_edge(plane + 3, 4), 1) << "with qp 4 the ends are close enough";
  }
  {
    uint8_t plane[16 * 8];
    for (int32_t r = 0; r < 16; ++r) {
      for (int32_t c = 0; c < 8; ++c) plane[r * 8 + c] = r < 3 ? 100 : (r < 13 ? line[r - 3] : 106);
    }
    uint8_t before[sizeof plane];
    memcpy(before, plane, sizeof plane);
    const uint8_t qp[1] = {3};
    deblock_horizontal_edges(&table, plane + 8 * 8, 8, 8, qp, false);
    EXPECT_NE(0, memcmp(plane, before, sizeof plane));
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(plane[3 * 8 + c], 100) << "v0 is not written";
  }
}

}  // namespace
}  // namespace zelnar

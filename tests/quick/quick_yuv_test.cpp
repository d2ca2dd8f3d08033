// The packed-YUV quick converters: every member of every build against a scalar model of the row
// schedules and pixel rules and against its plain twin byte for byte, on random planes cut to the
// exact rows and columns the schedule may read, with canary bytes around every destination row; the
// same inside guarded pages; worked row maps on labelled rows; the pixel table of uniform areas;
// average_rows; and what quick_convert_frame makes of the packed-YUV FOURCCs.
//
// The tests of one member are named by it (Members/QuickYuvMember.*/quick_yuy2_half_3dnow), so the
// 3DNow! and MMX-extension runners select theirs with *3dnow* and *mmxext*.
#include "quick/quick_yuv.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/fourcc.h"
#include "harness/random.h"
#include "platform/simd_state.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"
#include "support/guarded_pages.h"

namespace zelnar {

namespace {

using namespace test;  // the schedule model (quick/quick_member_model.h) and its buffers

// ---- The model ----------------------------------------------------------------------------------

uint8_t clamp_luma(int v) { return static_cast<uint8_t>(std::min(std::max(v, 16), 235)); }
uint8_t clamp_chroma(int v) { return static_cast<uint8_t>(std::min(std::max(v, 16), 240)); }

// The bytes of output pixel x in a format.
int pack_pixel(const QuickMemberRecord &member, const Pixel &p, int32_t x, uint8_t *out) {
  const std::string format = member.format;
  if (format == "vuya") {
    out[0] = static_cast<uint8_t>(p.cr), out[1] = static_cast<uint8_t>(p.cb), out[2] = static_cast<uint8_t>(p.y);
    out[3] = 255;
    return 4;
  }
  const bool clamp = format != "yuyv_lc";
  const uint8_t luma = clamp ? clamp_luma(p.y) : static_cast<uint8_t>(p.y);
  const uint8_t chroma = static_cast<uint8_t>((x & 1) ? p.cr : p.cb);
  const uint8_t c = clamp ? clamp_chroma(chroma) : chroma;
  if (format == "uyvy") {
    out[0] = c, out[1] = luma;
  } else {
    out[0] = luma, out[1] = c;
  }
  return 2;
}

const MemberList MEMBERS = {QUICK_YUV_CONVERTERS, QUICK_YUV_CONVERTER_COUNT, pack_pixel};

class QuickYuvMember : public ::testing::TestWithParam<QuickMemberRecord> {};

TEST_P(QuickYuvMember, MatchesModelAndPlainTwinOverSizesPitchesAndValues) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_size_sweep(MEMBERS, c, 0x5A17);
}

TEST_P(QuickYuvMember, PictureSizesWidestOutputsAndClippedWidths) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_picture_sizes(MEMBERS, c, 0x7720);
}

// The converters read only the source bytes the schedule names and write only the rows' exact
// bytes: every plane ends (then starts) at the edge of an inaccessible page.
TEST_P(QuickYuvMember, StaysInsideGuardedPages) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_guarded_pages(c);
}

std::vector<QuickMemberRecord> all_members() {
  return std::vector<QuickMemberRecord>(QUICK_YUV_CONVERTERS, QUICK_YUV_CONVERTERS + QUICK_YUV_CONVERTER_COUNT);
}
INSTANTIATE_TEST_SUITE_P(Members, QuickYuvMember, ::testing::ValuesIn(all_members()), MemberName());

// ---- Worked row maps on labelled rows -----------------------------------------------------------

// Every byte of luma row r holds r + 20 and every byte of chroma row r holds r + 100 in Cb and
// r + 150 in Cr, so each output pixel of the unclamped "YuYv" tells the rows it came from.
struct LabelledPicture {
  static constexpr int32_t W = 16, ROWS = 32;
  std::vector<uint8_t> y = std::vector<uint8_t>(2 * W * ROWS), cb = std::vector<uint8_t>(W * ROWS),
                       cr = std::vector<uint8_t>(W * ROWS);
  LabelledPicture() {
    for (int32_t r = 0; r < ROWS; ++r) {
      memset(&y[r * 2 * W], r + 20, 2 * W);
      memset(&cb[r * W], r + 100, W);
      memset(&cr[r * W], r + 150, W);
    }
  }
  // Output (luma, Cb) of rows 0 .. height - 1 of a YuYv member, 8 pixels wide; -1 for unwritten.
  std::vector<std::pair<int, int>> rows(QuickConverter routine, QuickFieldsConverter fields, int32_t height,
                                        uint32_t value = 0) {
    const SourcePlanes planes = {y.data(), cb.data(), cr.data()};
    const SourcePitches pitches = {2 * W, W, W};
    std::vector<uint8_t> out(16 * height, 0xEE);
    if (fields) {
      fields(out.data(), 16, &pitches, &planes, 8, height, value);
    } else {
      routine(out.data(), 16, &pitches, &planes, 8, height);
    }
    clear_mmx_state();
    std::vector<std::pair<int, int>> result;
    for (int32_t r = 0; r < height; ++r) {
      const uint8_t *row = &out[16 * r];
      if (row[0] == 0xEE) {
        result.push_back({-1, -1});
        continue;
      }
      for (int i = 0; i < 16; i += 4) {
        EXPECT_EQ(row[i], row[0]);
        EXPECT_EQ(row[i + 2], row[0]);
        EXPECT_EQ(row[i + 3], row[1] + 50) << "row " << r << ": Cr from another row than Cb";
      }
      result.push_back({row[0] - 20, row[1] - 100});
    }
    return result;
  }
};

// Rows as (luma row, chroma row); a mean of two labelled rows a and b (a + 2 = b) reads as b - 0.5
// rounded up, which is b: expressed below with the labels the means produce.
using RowMap = std::vector<std::pair<int, int>>;

TEST(QuickYuvRowMaps, HalfReadsTheTopField) {
  LabelledPicture p;
  // Height 5: rows 0 to 3 from luma rows 0, 2, 4, 6 and chroma rows 0, 0, 2, 2; row 4, the first row
  // of a pair the frame cuts short, from luma row 8 and chroma row 4.
  EXPECT_EQ(p.rows(quick_yuyv_lc_half_plain, nullptr, 5), (RowMap{{0, 0}, {2, 0}, {4, 2}, {6, 2}, {8, 4}}));
  EXPECT_EQ(p.rows(quick_yuyv_lc_half_plain, nullptr, 1), (RowMap{{0, 0}}));
  EXPECT_EQ(p.rows(quick_yuyv_lc_half_plain, nullptr, 0), (RowMap{}));
}

TEST(QuickYuvRowMaps, HalfFieldsByValue) {
  LabelledPicture p;
  const struct {
    uint32_t value;
    RowMap rows;
  } cases[] = {
      {0x00, {{0, 0}, {1, 1}, {4, 0}, {5, 1}, {8, 4}, {9, 5}, {12, 4}, {13, 5}, {16, 8}, {17, 9}}},
      {0x10, {{0, 0}, {0, 0}, {4, 0}, {4, 0}, {8, 4}, {8, 4}, {12, 4}, {12, 4}, {16, 8}, {16, 8}}},
      {0x20, {{1, 1}, {1, 1}, {5, 1}, {5, 1}, {9, 5}, {9, 5}, {13, 5}, {13, 5}, {17, 9}, {17, 9}}},
      {0x30, {{1, 1}, {0, 0}, {5, 1}, {4, 0}, {9, 5}, {8, 4}, {13, 5}, {12, 4}, {17, 9}, {16, 8}}},
      {0xFFFFFFFFu, {{1, 1}, {0, 0}, {5, 1}, {4, 0}, {9, 5}, {8, 4}, {13, 5}, {12, 4}, {17, 9}, {16, 8}}},
  };
  // Height 10: two whole groups of four rows, then the first rows of both passes' third pairs.
  for (const auto &c : cases) {
    EXPECT_EQ(p.rows(nullptr, quick_yuyv_lc_half_fields_plain, 10, c.value), c.rows) << "value " << c.value;
  }
  // Heights below one group: the rows of the first group that the frame has.
  EXPECT_EQ(p.rows(nullptr, quick_yuyv_lc_half_fields_plain, 3, 0), (RowMap{{0, 0}, {1, 1}, {4, 0}}));
  EXPECT_EQ(p.rows(nullptr, quick_yuyv_lc_half_fields_plain, 3, 0x20), (RowMap{{1, 1}, {1, 1}, {5, 1}}));
  EXPECT_EQ(p.rows(nullptr, quick_yuyv_lc_half_fields_plain, 1, 0x30), (RowMap{{1, 1}}));
}

TEST(QuickYuvRowMaps, FullInterpAveragesTopFieldRows) {
  LabelledPicture p;
  // mean(Y(0), Y(2)) of labels 20 and 22 is 21, which reads as luma row 1: the averaged rows show as
  // the odd row between their two sources.
  EXPECT_EQ(p.rows(quick_yuyv_lc_full_interp_plain, nullptr, 8),
            (RowMap{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {6, 2}}));
  // Height 14: three whole groups, the third the last whole one (its own rows for the ones below),
  // then two rows of a last group that has no luma row 14: both from luma row 12, chroma row 6.
  EXPECT_EQ(p.rows(quick_yuyv_lc_full_interp_plain, nullptr, 14), (RowMap{{0, 0},
                                                                          {1, 0},
                                                                          {2, 1},
                                                                          {3, 1},
                                                                          {4, 2},
                                                                          {5, 2},
                                                                          {6, 3},
                                                                          {7, 3},
                                                                          {8, 4},
                                                                          {9, 4},
                                                                          {10, 4},
                                                                          {10, 4},
                                                                          {12, 6},
                                                                          {12, 6}}));
  // Height 7: the first group is the last whole one; the three rows after it take luma rows 4, the
  // mean of 4 and 6, and 6, all with chroma row 2 (no chroma row 4 below the frame's height).
  EXPECT_EQ(p.rows(quick_yuyv_lc_full_interp_plain, nullptr, 7),
            (RowMap{{0, 0}, {1, 0}, {2, 0}, {2, 0}, {4, 2}, {5, 2}, {6, 2}}));
  EXPECT_EQ(p.rows(quick_yuyv_lc_full_interp_plain, nullptr, 3), (RowMap{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(p.rows(quick_yuyv_lc_full_interp_plain, nullptr, 1), (RowMap{{0, 0}}));
}

TEST(QuickYuvRowMaps, Half422ReadsEvenRowsOfEveryPlane) {
  LabelledPicture p;
  EXPECT_EQ(p.rows(quick_yuyv_lc_half_422_plain, nullptr, 5), (RowMap{{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}));
}

// ---- Pixel stages on uniform areas --------------------------------------------------------------

TEST(QuickYuvStages, UniformAreasInEveryFormatModeAndBuild) {
  const struct {
    uint8_t y, cb, cr;
    uint8_t yuy2[4], yuyv_lc[4], uyvy[4], vuya[4];
  } cases[] = {
      {16, 128, 128, {16, 128, 16, 128}, {16, 128, 16, 128}, {128, 16, 128, 16}, {128, 128, 16, 255}},
      {0, 0, 255, {16, 16, 16, 240}, {0, 0, 0, 255}, {16, 16, 240, 16}, {255, 0, 0, 255}},
      {255, 255, 0, {235, 240, 235, 16}, {255, 255, 255, 0}, {240, 235, 16, 235}, {0, 255, 255, 255}},
      {235, 240, 16, {235, 240, 235, 16}, {235, 240, 235, 16}, {240, 235, 16, 235}, {16, 240, 235, 255}},
      {236, 241, 15, {235, 240, 235, 16}, {236, 241, 236, 15}, {240, 235, 16, 235}, {15, 241, 236, 255}},
      {100, 60, 200, {100, 60, 100, 200}, {100, 60, 100, 200}, {60, 100, 200, 100}, {200, 60, 100, 255}},
      {17, 17, 239, {17, 17, 17, 239}, {17, 17, 17, 239}, {17, 17, 239, 17}, {239, 17, 17, 255}},
  };
  for (const auto &k : cases) {
    std::vector<uint8_t> y(64 * 16, k.y), cb(32 * 16, k.cb), cr(32 * 16, k.cr);
    const SourcePlanes planes = {y.data(), cb.data(), cr.data()};
    const SourcePitches pitches = {64, 32, 32};
    for (const QuickMemberRecord &c : QUICK_YUV_CONVERTERS) {
      if (!runs_here(c)) continue;
      const std::string format = c.format;
      const uint8_t *want = format == "yuy2"      ? k.yuy2
                            : format == "yuyv_lc" ? k.yuyv_lc
                            : format == "uyvy"    ? k.uyvy
                                                  : k.vuya;
      std::vector<uint8_t> out(4 * 24 * 4, 0);
      run(c, out.data(), 4 * 24, pitches, planes, 24, 4, 0);
      clear_mmx_state();
      for (int32_t i = 0; i < 24 * c.bytes_per_pixel; ++i) {
        ASSERT_EQ(out[i], want[i % 4]) << c.name << " Y " << int(k.y) << " Cb " << int(k.cb) << " Cr " << int(k.cr)
                                       << " byte " << i;
      }
    }
  }
}

// ---- average_rows -------------------------------------------------------------------------------

TEST(QuickAverageRows, RoundedMeansInPlaceAndNothingForEmptyCounts) {
  const uint8_t a[] = {10, 10, 0, 254, 0, 255, 7};
  const uint8_t b[] = {11, 12, 255, 255, 1, 255, 7};
  const uint8_t want[] = {11, 11, 128, 255, 1, 255, 7};
  uint8_t out[8];
  memset(out, 0xAB, sizeof out);
  average_rows(out, a, b, 7);
  EXPECT_EQ(memcmp(out, want, 7), 0);
  EXPECT_EQ(out[7], 0xAB);

  uint8_t in_place[7];
  memcpy(in_place, a, 7);
  average_rows(in_place, in_place, b, 7);
  EXPECT_EQ(memcmp(in_place, want, 7), 0);

  for (int32_t n : {0, -1, -100}) {
    memset(out, 0xAB, sizeof out);
    average_rows(out, a, b, n);
    EXPECT_EQ(out[0], 0xAB) << n;
  }
}

// ---- Through quick_convert_frame ----------------------------------------------------------------

struct Picture {
  int32_t w, rows;
  std::vector<uint8_t> y, cb, cr;
  Picture(int32_t width, int32_t height, Random &random)
      : w(width), rows(height), y(width * height), cb(width / 2 * height), cr(width / 2 * height) {
    for (auto *plane : {&y, &cb, &cr}) {
      for (uint8_t &b : *plane) b = random.byte();
    }
  }
  SourcePlanes planes() const { return {y.data(), cb.data(), cr.data()}; }
  SourcePitches pitches() const { return {w, w / 2, w / 2}; }
};

std::vector<uint8_t> convert(const Picture &p, const char *code, int32_t width, int32_t height, int32_t bpp,
                             int32_t chroma_format, int32_t mode, uint32_t value, uint32_t features) {
  std::vector<uint8_t> out(static_cast<size_t>(width * bpp * height + 64), 0x5C);
  OutputFrame frame = {};
  frame.width = width;
  frame.height = height;
  frame.fourcc = fourcc_of(code);
  frame.plane[0] = out.data();
  frame.pitch[0] = width * bpp;
  const SourcePlanes planes = p.planes();
  const SourcePitches pitches = p.pitches();
  quick_convert_frame(&frame, &planes, &pitches, chroma_format, mode, value, &features);
  clear_mmx_state();
  return out;
}

const uint32_t PLAIN = CPU_MMX;

bool runs_quick_path() { return (processor_cpu_features() & CPU_MMX) != 0; }

TEST(QuickYuvDispatch, FourccsModesAndChromaFormats) {
  if (!runs_quick_path()) GTEST_SKIP() << "needs MMX";
  Random random(0xD15);
  const Picture p(64, 32, random);
  // "YUYV" is "YUY2"; "YuYv" is "YUY2" without the clamp.
  for (int32_t mode : {0, 1, 2}) {
    const int32_t w = mode == 2 ? 64 : 32, h = mode == 2 ? 32 : 16;
    const std::vector<uint8_t> yuy2 = convert(p, "YUY2", w, h, 2, 1, mode, 0, PLAIN);
    EXPECT_EQ(convert(p, "YUYV", w, h, 2, 1, mode, 0, PLAIN), yuy2) << mode;
    std::vector<uint8_t> lc = convert(p, "YuYv", w, h, 2, 1, mode, 0, PLAIN);
    EXPECT_NE(lc, yuy2) << "random bytes fall outside the studio range";
    for (size_t i = 0; i < static_cast<size_t>(w * 2 * h); ++i) {
      lc[i] = (i & 1) ? clamp_chroma(lc[i]) : clamp_luma(lc[i]);
    }
    EXPECT_EQ(lc, yuy2) << mode;
  }
  // A 4:2:2 source: the half_422 picture whatever the mode, and the value plays no part.
  for (const char *code : {"VUYA", "YUY2", "YuYv", "UYVY"}) {
    const int32_t bpp = code[0] == 'V' ? 4 : 2;
    const std::vector<uint8_t> base = convert(p, code, 32, 16, bpp, 2, QUICK_HALF, 0, PLAIN);
    EXPECT_EQ(convert(p, code, 32, 16, bpp, 2, QUICK_HALF_FIELDS, 0x30, PLAIN), base) << code;
    EXPECT_EQ(convert(p, code, 32, 16, bpp, 2, QUICK_FULL_INTERP, 0x10, PLAIN), base) << code;
    // Mode 3 on 4:2:0 is QUICK_HALF; 4:4:4 and unknown chroma formats write nothing.
    EXPECT_EQ(convert(p, code, 32, 16, bpp, 1, 3, 0, PLAIN), convert(p, code, 32, 16, bpp, 1, QUICK_HALF, 0, PLAIN));
    const std::vector<uint8_t> untouched(32 * bpp * 16 + 64, 0x5C);
    EXPECT_EQ(convert(p, code, 32, 16, bpp, 3, QUICK_HALF, 0, PLAIN), untouched) << code;
    EXPECT_EQ(convert(p, code, 32, 16, bpp, 0, QUICK_HALF, 0, PLAIN), untouched) << code;
  }
}

// Every feature word gives the same bytes (the builds differ in memory hints only).
TEST(QuickYuvDispatch, EveryBuildTheProcessorRunsWritesTheSameBytes) {
  if (!runs_quick_path()) GTEST_SKIP() << "needs MMX";
  Random random(0xB1D);
  const Picture p(96, 48, random);
  std::vector<uint32_t> words = {0, 0x20, 0x400, 0x2020};
  if (processor_cpu_features() & CPU_MMX_EXT) words.insert(words.end(), {0x200, 0x280});
  if (processor_cpu_features() & CPU_3DNOW) words.push_back(0x80);
  if (processor_cpu_features() & CPU_3DNOW_EXT) words.push_back(0x100);
  for (const char *code : {"VUYA", "YUY2", "YuYv", "UYVY"}) {
    const int32_t bpp = code[0] == 'V' ? 4 : 2;
    for (int32_t chroma_format : {1, 2}) {
      for (int32_t mode : {0, 1, 2}) {
        const int32_t w = mode == 2 && chroma_format == 1 ? 90 : 45, h = mode == 2 && chroma_format == 1 ? 48 : 24;
        const std::vector<uint8_t> plain = convert(p, code, w, h, bpp, chroma_format, mode, 0x20, 0);
        for (uint32_t word : words) {
          EXPECT_EQ(convert(p, code, w, h, bpp, chroma_format, mode, 0x20, word), plain)
              << code << " chroma_format " << chroma_format << " mode " << mode << " features 0x" << std::hex << word;
        }
      }
    }
  }
}

// A host frame wider than a mode's buffers gets the first pixels of each row, up to the limit, and
// nothing past them; a negative width gets nothing.
TEST(QuickYuvDispatch, WideFramesAreClippedToTheBuffers) {
  if (!runs_quick_path()) GTEST_SKIP() << "needs MMX";
  Random random(0x3D3);
  const Picture p(4096, 16, random);
  const struct {
    int32_t chroma_format, mode, limit;
  } cases[] = {{1, QUICK_HALF, 970}, {1, QUICK_HALF_FIELDS, 970}, {1, QUICK_FULL_INTERP, 1941}, {2, QUICK_HALF, 976}};
  for (const auto &k : cases) {
    for (const char *code : {"VUYA", "YUY2"}) {
      const int32_t bpp = code[0] == 'V' ? 4 : 2;
      const std::vector<uint8_t> wide = convert(p, code, 2048, 4, bpp, k.chroma_format, k.mode, 0, PLAIN);
      const std::vector<uint8_t> exact = convert(p, code, k.limit, 4, bpp, k.chroma_format, k.mode, 0, PLAIN);
      for (int32_t r = 0; r < 4; ++r) {
        const uint8_t *row = &wide[r * 2048 * bpp];
        EXPECT_EQ(memcmp(row, &exact[r * k.limit * bpp], k.limit * bpp), 0) << code << " row " << r;
        EXPECT_TRUE(std::all_of(row + k.limit * bpp, row + 2048 * bpp, [](uint8_t b) { return b == 0x5C; }))
            << code << " mode " << k.mode << " row " << r << ": bytes past the limit written";
      }
      const std::vector<uint8_t> untouched(static_cast<size_t>(64), 0x5C);
      OutputFrame frame = {};
      std::vector<uint8_t> out(64, 0x5C);
      frame.width = -16;
      frame.height = 4;
      frame.fourcc = fourcc_of(code);
      frame.plane[0] = out.data();
      frame.pitch[0] = 16;
      const SourcePlanes planes = p.planes();
      const SourcePitches pitches = p.pitches();
      quick_convert_frame(&frame, &planes, &pitches, k.chroma_format, k.mode, 0, &PLAIN);
      clear_mmx_state();
      EXPECT_EQ(out, untouched) << code;
    }
  }
}

// The dispatch hands no converter a width its buffers cannot hold, whatever family it calls.
int32_t g_spy_width = 0;
int g_spy_calls = 0;
void width_spy(uint8_t *, int32_t, const SourcePitches *, const SourcePlanes *, int32_t width, int32_t) {
  ++g_spy_calls;
  g_spy_width = width;
}
void width_spy_fields(uint8_t *, int32_t, const SourcePitches *, const SourcePlanes *, int32_t width, int32_t,
                      uint32_t) {
  ++g_spy_calls;
  g_spy_width = width;
}

TEST(QuickYuvDispatch, ConvertersNeverGetWidthsBeyondTheirBuffers) {
  const QuickConverterFamily spies = {{width_spy, width_spy, width_spy},
                                      {width_spy_fields, width_spy_fields, width_spy_fields},
                                      {width_spy, width_spy, width_spy},
                                      {width_spy, width_spy, width_spy}};
  const QuickFormat formats[] = {{fourcc_of("SPY "), QUICK_OUTPUT_CONVERTER, &spies}};
  const struct {
    int32_t chroma_format, mode, width, expected;  // -1: no call
  } cases[] = {
      {1, QUICK_HALF, 970, 970},
      {1, QUICK_HALF, 971, 970},
      {1, QUICK_HALF_FIELDS, 5000, 970},
      {1, QUICK_FULL_INTERP, 1941, 1941},
      {1, QUICK_FULL_INTERP, 1942, 1941},
      {2, QUICK_FULL_INTERP, 1000, 976},
      {2, QUICK_HALF, 976, 976},
      {1, QUICK_HALF, 0, 0},
      {1, QUICK_HALF, -1, -1},
      {2, QUICK_HALF_FIELDS, -100, -1},
      {1, 3, 0x7FFFFFFF, 970},
  };
  for (const auto &k : cases) {
    OutputFrame frame = {};
    frame.width = k.width;
    frame.height = 4;
    frame.fourcc = fourcc_of("SPY ");
    uint8_t unused;
    frame.plane[0] = &unused;  // the spies write nothing, but a frame without plane 0 calls no converter
    const SourcePlanes planes = {nullptr, nullptr, nullptr};
    const SourcePitches pitches = {0, 0, 0};
    for (uint32_t features : {0u, 0x80u, 0x200u}) {
      g_spy_calls = 0;
      g_spy_width = -12345;
      quick_dispatch(formats, 1, &frame, &planes, &pitches, k.chroma_format, k.mode, 0, &features);
      if (k.expected < 0) {
        EXPECT_EQ(g_spy_calls, 0) << "width " << k.width;
      } else {
        EXPECT_EQ(g_spy_calls, 1) << "width " << k.width;
        EXPECT_EQ(g_spy_width, k.expected) << "chroma_format " << k.chroma_format << " mode " << k.mode;
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

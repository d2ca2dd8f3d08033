// The R565 quick converters' own cases: the colour tables and constant block against their
// formulas, the colour stage against worked values, where the bias falls in every mode, the rows of
// the top field, the field bits, every build that runs here on the same pictures, and the dispatch.
// Every member against the row schedule model and its plain twin is in quick_rgb16_test.cpp.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/mmx_state.h"
#include "harness/random.h"
#include "platform/simd_state.h"
#include "quick/average_rows.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"
#include "quick/quick_rgb16.h"
#include "quick/quick_test_support.h"
#include "quick/r565_colour_tables.h"
#include "quick/rgb16_model.h"
#include "support/guarded_pages.h"

namespace zelnar {
namespace {

using test::CanaryPlane;
using test::ExactPlane;
using test::Random;
using test::x87_tag_word;

// ---- The colour model (quick/rgb16_model.h) ------------------------------------------------------

using Bgr = test::Rgb16Levels;
Bgr model_levels(int y, int cb, int cr, bool biased) { return test::model_levels(test::RGB16_R565, y, cb, cr, biased); }

uint8_t avg(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// ---- The tables ---------------------------------------------------------------------------------

TEST(R565ColourTables, RowsFollowTheirFormulas) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const int green = static_cast<int>(floor(74.5208 * (v - 16) + 30.93));
    const int red = v <= 16 ? green + 1 : green;
    const bool blue_up = v == 91 || v == 139 || v == 187 || v == 210 || v == 235;
    EXPECT_EQ(Y_TO_RGB16_TABLE[v][0], blue_up ? red + 1 : red);
    EXPECT_EQ(Y_TO_RGB16_TABLE[v][1], green);
    EXPECT_EQ(Y_TO_RGB16_TABLE[v][2], red);
    EXPECT_EQ(CB_TO_RGB16_TABLE[v][0], static_cast<int>(trunc(129.1115 * (v - 128) + 1)));
    EXPECT_EQ(CB_TO_RGB16_TABLE[v][1], static_cast<int>(floor(-25.0724 * (v - 128))));
    EXPECT_EQ(CB_TO_RGB16_TABLE[v][2], 0);
    EXPECT_EQ(CR_TO_RGB16_TABLE[v][0], 0);
    EXPECT_EQ(CR_TO_RGB16_TABLE[v][1], static_cast<int>(floor(-52.0299 * (v - 128))));
    EXPECT_EQ(CR_TO_RGB16_TABLE[v][2], static_cast<int>(trunc(102.1516 * (v - 128) + 1)));
    for (const Rgb16Table *t : {&Y_TO_RGB16_TABLE, &CB_TO_RGB16_TABLE, &CR_TO_RGB16_TABLE}) EXPECT_EQ((*t)[v][3], 0);
  }
}

TEST(R565ColourTables, TellingRows) {
  struct Row {
    const Rgb16Table *table;
    int index, b, g, r;
  } const rows[] = {
      {&Y_TO_RGB16_TABLE, 0, -1161, -1162, -1161},
      {&Y_TO_RGB16_TABLE, 1, -1086, -1087, -1086},
      {&Y_TO_RGB16_TABLE, 16, 31, 30, 31},
      {&Y_TO_RGB16_TABLE, 17, 105, 105, 105},
      {&Y_TO_RGB16_TABLE, 91, 5620, 5619, 5619},
      {&Y_TO_RGB16_TABLE, 128, 8377, 8377, 8377},
      {&Y_TO_RGB16_TABLE, 210, 14488, 14487, 14487},
      {&Y_TO_RGB16_TABLE, 235, 16351, 16350, 16350},
      {&Y_TO_RGB16_TABLE, 240, 16723, 16723, 16723},
      {&Y_TO_RGB16_TABLE, 255, 17841, 17841, 17841},
      {&CB_TO_RGB16_TABLE, 0, -16525, 3209, 0},
      {&CB_TO_RGB16_TABLE, 1, -16396, 3184, 0},
      {&CB_TO_RGB16_TABLE, 16, -14459, 2808, 0},
      {&CB_TO_RGB16_TABLE, 127, -128, 25, 0},
      {&CB_TO_RGB16_TABLE, 128, 1, 0, 0},
      {&CB_TO_RGB16_TABLE, 129, 130, -26, 0},
      {&CB_TO_RGB16_TABLE, 240, 14461, -2809, 0},
      {&CB_TO_RGB16_TABLE, 255, 16398, -3185, 0},
      {&CR_TO_RGB16_TABLE, 0, 0, 6659, -13074},
      {&CR_TO_RGB16_TABLE, 1, 0, 6607, -12972},
      {&CR_TO_RGB16_TABLE, 16, 0, 5827, -11439},
      {&CR_TO_RGB16_TABLE, 127, 0, 52, -101},
      {&CR_TO_RGB16_TABLE, 128, 0, 0, 1},
      {&CR_TO_RGB16_TABLE, 129, 0, -53, 103},
      {&CR_TO_RGB16_TABLE, 240, 0, -5828, 11441},
      {&CR_TO_RGB16_TABLE, 255, 0, -6608, 12974},
  };
  for (const Row &row : rows) {
    const int16_t *lanes = (*row.table)[row.index];
    EXPECT_EQ(lanes[0], row.b) << row.index;
    EXPECT_EQ(lanes[1], row.g) << row.index;
    EXPECT_EQ(lanes[2], row.r) << row.index;
    EXPECT_EQ(lanes[3], 0) << row.index;
  }
  const uint8_t red[8] = {0, 0, 0xF8, 0, 0, 0, 0xF8, 0}, green[8] = {0, 0xFC, 0, 0, 0, 0xFC, 0, 0},
                blue[8] = {0xF8, 0, 0, 0, 0xF8, 0, 0, 0};
  const int16_t bias[4] = {127, 63, 127, 0};
  EXPECT_EQ(memcmp(RGB16_CONSTANT_BLOCK.odd_pixel_bias, bias, 8), 0);
  EXPECT_EQ(memcmp(RGB16_CONSTANT_BLOCK.red_mask, red, 8), 0);
  EXPECT_EQ(memcmp(RGB16_CONSTANT_BLOCK.green_mask, green, 8), 0);
  EXPECT_EQ(memcmp(RGB16_CONSTANT_BLOCK.blue_mask, blue, 8), 0);
}

TEST(AverageRows, RoundsUpAndAllowsOverlap) {
  Random random(0xA11);
  for (int32_t n : {-3, 0, 1, 7, 8, 33}) {
    std::vector<uint8_t> a(40), b(40);
    for (auto &v : a) v = random.byte();
    for (auto &v : b) v = random.byte();
    std::vector<uint8_t> dst(40, 0xEE);
    average_rows(dst.data(), a.data(), b.data(), n);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(dst[i], i < n ? avg(a[i], b[i]) : 0xEE) << n << " " << i;
    std::vector<uint8_t> in_place = a;
    average_rows(in_place.data(), in_place.data(), b.data(), n);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(in_place[i], i < n ? avg(a[i], b[i]) : a[i]);
    std::vector<uint8_t> same(40);
    average_rows(same.data(), a.data(), a.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(same[i], a[i]);
  }
  const uint8_t x[2] = {255, 0}, y[2] = {254, 1};
  uint8_t out[2];
  average_rows(out, x, y, 2);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 1);
}

// ---- The converters, as one list ------------------------------------------------------------------

using Converter = QuickMemberRecord;

std::vector<Converter> all_converters() {
  std::vector<Converter> list;
  for (const Converter &c : QUICK_RGB16_CONVERTERS) {
    if (strcmp(c.format, "r565") == 0) list.push_back(test::runnable(c));
  }
  return list;
}

std::vector<Converter> converters_of(QuickMember mode) {
  std::vector<Converter> list;
  for (const Converter &c : all_converters()) {
    if (c.member == mode) list.push_back(c);
  }
  return list;
}

const Converter &plain_of(QuickMember mode) {
  static const std::vector<Converter> list = all_converters();
  for (const Converter &c : list) {
    if (c.member == mode && c.build == QUICK_BUILD_PLAIN) return c;
  }
  return list[0];
}

void run(const Converter &c, uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
         int32_t width, int32_t height, uint32_t value) {
  test::run(c, dst, dst_pitch, *pitches, *planes, width, height, value);
}

// Source pictures cut to the rows and bytes a mode reads (quick/quick_member_model.h), at the given
// pitches.
struct Picture {
  ExactPlane y, cb, cr;
  SourcePlanes planes;
  SourcePitches pitches;
  Picture(const test::Extent &e, int32_t luma_pitch, int32_t cb_pitch, int32_t cr_pitch, Random &random)
      : y(e.luma_rows, e.luma_bytes, luma_pitch, random),
        cb(e.chroma_rows, e.chroma_bytes, cb_pitch, random),
        cr(e.chroma_rows, e.chroma_bytes, cr_pitch, random) {
    planes = {y.row0(), cb.row0(), cr.row0()};
    pitches = {luma_pitch, cb_pitch, cr_pitch};
  }
};

// The extent of every field a half_fields call may read, whatever its value.
test::Extent reach_of(QuickMember mode, int32_t width, int32_t h) { return test::source_extent(mode, width, h, 0x20); }

std::string describe(const Converter &c, int32_t w, int32_t h, int32_t dst_pitch, const SourcePitches &p,
                     uint32_t value) {
  char text[200];
  snprintf(text, sizeof text, "%s width %d height %d dst pitch %d pitches %d/%d/%d value 0x%x", c.name, w, h, dst_pitch,
           p.luma, p.cb, p.cr, value);
  return text;
}

class R565Converters : public testing::TestWithParam<Converter> {};
class R565Half422Converters : public testing::TestWithParam<Converter> {};
class R565FullInterpConverters : public testing::TestWithParam<Converter> {};
class R565FieldsConverters : public testing::TestWithParam<Converter> {};

// Worked colour values: a picture of one pixel pair, flat in Y, Cb and Cr, through the 4:2:2
// converter, whose bias falls on the second pixel of each pair.
TEST_P(R565Half422Converters, WorkedColourValues) {
  const Converter &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  struct Case {
    int y, cb, cr;
    Bgr plain, biased;
    uint16_t plain_pixel, biased_pixel;
  } const cases[] = {
      {16, 128, 128, {0, 0, 0}, {2, 1, 2}, 0x0000, 0x0000},
      {235, 128, 128, {255, 255, 255}, {255, 255, 255}, 0xFFFF, 0xFFFF},
      {128, 128, 128, {130, 130, 130}, {132, 131, 132}, 0x8410, 0x8410},
      {22, 128, 128, {7, 7, 7}, {9, 8, 9}, 0x0020, 0x0841},
      {81, 90, 240, {0, 0, 254}, {1, 0, 255}, 0xF800, 0xF800},
      {145, 54, 34, {1, 255, 0}, {3, 255, 2}, 0x07E0, 0x07E0},
      {41, 240, 110, {255, 0, 0}, {255, 1, 2}, 0x001F, 0x001F},
      {200, 100, 180, {158, 183, 255}, {160, 184, 255}, 0xFDB3, 0xFDD4},
      // The blue lane wraps when luma and Cb are both above their nominal ranges.
      {255, 255, 128, {0, 229, 255}, {0, 229, 255}, 0xFF20, 0xFF20},
      {255, 243, 128, {255, 233, 255}, {0, 234, 255}, 0xFF5F, 0xFF40},
      {235, 240, 128, {255, 211, 255}, {255, 212, 255}, 0xFE9F, 0xFEBF},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "(" << k.y << ", " << k.cb << ", " << k.cr << ")");
    const Bgr plain = model_levels(k.y, k.cb, k.cr, false), biased = model_levels(k.y, k.cb, k.cr, true);
    EXPECT_EQ(plain.b, k.plain.b);
    EXPECT_EQ(plain.g, k.plain.g);
    EXPECT_EQ(plain.r, k.plain.r);
    EXPECT_EQ(biased.b, k.biased.b);
    EXPECT_EQ(biased.g, k.biased.g);
    EXPECT_EQ(biased.r, k.biased.r);
    EXPECT_EQ(test::model_pixel(test::RGB16_R565, k.y, k.cb, k.cr, false), k.plain_pixel);
    EXPECT_EQ(test::model_pixel(test::RGB16_R565, k.y, k.cb, k.cr, true), k.biased_pixel);
    const uint8_t y[4] = {uint8_t(k.y), uint8_t(k.y), uint8_t(k.y), uint8_t(k.y)};
    const uint8_t cb[2] = {uint8_t(k.cb), uint8_t(k.cb)}, cr[2] = {uint8_t(k.cr), uint8_t(k.cr)};
    const SourcePlanes planes = {y, cb, cr};
    const SourcePitches pitches = {4, 2, 2};
    uint16_t out[3] = {0xAAAA, 0xAAAA, 0xAAAA};
    run(c, reinterpret_cast<uint8_t *>(out), 6, &pitches, &planes, 2, 1, 0);
    EXPECT_EQ(out[0], k.plain_pixel);
    EXPECT_EQ(out[1], k.biased_pixel);
    EXPECT_EQ(out[2], 0xAAAA);
  }
  // (236, 255, 128): blue 0 on both pixels.
  EXPECT_EQ(model_levels(236, 255, 128, false).b, 0);
  EXPECT_EQ(model_levels(236, 255, 128, true).b, 0);
  // (200, 100, 180): the lane sums before the shift.
  EXPECT_EQ(Y_TO_RGB16_TABLE[200][0] + CB_TO_RGB16_TABLE[100][0] + CR_TO_RGB16_TABLE[180][0], 10128);
  EXPECT_EQ(Y_TO_RGB16_TABLE[200][1] + CB_TO_RGB16_TABLE[100][1] + CR_TO_RGB16_TABLE[180][1], 11738);
  EXPECT_EQ(Y_TO_RGB16_TABLE[200][2] + CB_TO_RGB16_TABLE[100][2] + CR_TO_RGB16_TABLE[180][2], 19054);
}

// A flat picture (luma 22, chroma 128) shows where the bias falls in each mode: 0x0020 unbiased,
// 0x0841 biased.
TEST_P(R565Converters, BiasPattern) {
  const Converter &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const int32_t w = 20, h = 8;
  const std::vector<uint8_t> luma(4 * w * 2 * h, 22), chroma(4 * w * 2 * h, 128);
  const SourcePlanes planes = {luma.data(), chroma.data(), chroma.data()};
  const SourcePitches pitches = {2 * w, w, w};
  std::vector<uint16_t> out(w * h, 0);
  run(c, reinterpret_cast<uint8_t *>(out.data()), 2 * w, &pitches, &planes, w, h, 0);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      // half and full_interp: a checkerboard; half_fields: two rows odd, two rows even; half_422: the
      // odd columns of every row.
      bool biased = ((x + r) & 1) != 0;
      if (c.member == QUICK_MEMBER_HALF_FIELDS) biased = ((r & 3) < 2) == ((x & 1) != 0);
      if (c.member == QUICK_MEMBER_HALF_422) biased = (x & 1) != 0;
      EXPECT_EQ(out[r * w + x], biased ? 0x0841 : 0x0020) << c.name << " row " << r << " column " << x;
    }
  }
}

// The full-size case of the design: luma rows 0, 2, 4, 6 hold 22, 128, 22, 128 and the odd rows
// 255; the last row repeats luma row 6 rather than averaging it with row 8.
TEST_P(R565FullInterpConverters, RowsOfTheTopField) {
  const Converter &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const int32_t w = 16, h = 8;
  std::vector<uint8_t> luma(w * 9);
  for (int r = 0; r < 9; ++r) memset(&luma[r * w], r & 1 ? 255 : (r & 2 ? 128 : 22), w);
  const std::vector<uint8_t> chroma(w * 5, 128);
  const SourcePlanes planes = {luma.data(), chroma.data(), chroma.data()};
  const SourcePitches pitches = {w, w / 2, w / 2};
  std::vector<uint16_t> out(w * h, 0);
  run(c, reinterpret_cast<uint8_t *>(out.data()), 2 * w, &pitches, &planes, w, h, 0);
  auto fields = [](uint16_t p) { return std::vector<int>{p & 31, (p >> 5) & 63, p >> 11}; };
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t p = out[r * w + x];
      if (r == 0 || r == 4) {
        EXPECT_EQ(p, ((x + r) & 1) ? 0x0841 : 0x0020) << r << " " << x;
      } else if (r == 1 || r == 3 || r == 5) {
        EXPECT_EQ(fields(p), (std::vector<int>{8, 17, 8})) << r << " " << x;
      } else {
        EXPECT_EQ(fields(p), (std::vector<int>{16, 32, 16})) << r << " " << x;
      }
    }
  }
}

// Field values: the fields each pass reads, and bits other than the two field bits ignored.
TEST_P(R565FieldsConverters, FieldValues) {
  const Converter &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  Random random(0xF1E1D);
  const int32_t w = 24, h = 8;
  const test::Extent reach = reach_of(c.member, w, h);
  Picture pic(reach, reach.luma_bytes, reach.chroma_bytes, reach.chroma_bytes, random);
  auto convert = [&](uint32_t value) {
    std::vector<uint8_t> out(2 * w * h);
    run(c, out.data(), 2 * w, &pic.pitches, &pic.planes, w, h, value);
    return out;
  };
  auto row = [&](const std::vector<uint8_t> &out, int r) {
    return std::vector<uint8_t>(out.begin() + 2 * w * r, out.begin() + 2 * w * (r + 1));
  };
  EXPECT_EQ(convert(0xFFFFFFCFu), convert(0));
  EXPECT_EQ(convert(0x30 | 0x4000), convert(0x30));
  for (uint32_t value : {uint32_t(FRAME_ODD_FROM_TOP), uint32_t(FRAME_EVEN_FROM_BOTTOM)}) {
    const std::vector<uint8_t> out = convert(value);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(row(out, 4 * s), row(out, 4 * s + 1)) << value;
      EXPECT_EQ(row(out, 4 * s + 2), row(out, 4 * s + 3)) << value;
    }
  }
  // Both bits: the fields change places, so rows 0 and 1 of value 0x30 are rows 1 and 0 of value 0.
  const std::vector<uint8_t> swapped = convert(0x30), straight = convert(0);
  EXPECT_NE(row(straight, 0), row(straight, 1));
  EXPECT_EQ(row(swapped, 0), row(straight, 1));
  EXPECT_EQ(row(swapped, 1), row(straight, 0));
}

// Every build of every mode that runs here on the same random pictures: Cb and Cr pitches of
// their own (signs included), odd widths, tails, widths past the widest row and the field values of
// interest. The emulated Phenom runs all three builds; a build this processor lacks is left out,
// unless ZELNAR_EXPECT_CPU_BITS promises its bits.
TEST(R565Builds, Plain3DNowAndMmxextWriteTheSameBytes) {
  if (!test::can_run("R565 plain build", CPU_MMX)) return;
  Random random(0x3B1D);
  const uint32_t values[] = {0, FRAME_ODD_FROM_TOP, FRAME_EVEN_FROM_BOTTOM, 0x30, 0xFFFFFFCFu, 0xFFFFFFFFu};
  for (QuickMember mode :
       {QUICK_MEMBER_HALF, QUICK_MEMBER_HALF_FIELDS, QUICK_MEMBER_FULL_INTERP, QUICK_MEMBER_HALF_422}) {
    std::vector<Converter> builds;
    for (const Converter &c : converters_of(mode)) {
      if (test::can_run_form(c, false)) builds.push_back(c);  // a failure where the runner promises its bits
    }
    for (int i = 0; i < 40; ++i) {
      const int32_t width = i == 0 ? test::max_width(mode) + 9 : i == 1 ? test::max_width(mode) : random.range(1, 90);
      const int32_t height = random.range(4, 13);  // every mode writes rows
      const test::Extent reach = reach_of(mode, width, height);
      const int32_t sign = i & 1 ? -1 : 1;
      Picture pic(reach, sign * (reach.luma_bytes + random.range(0, 9)),
                  (i & 2 ? -sign : sign) * (reach.chroma_bytes + random.range(0, 9)),
                  (i & 4 ? -sign : sign) * (reach.chroma_bytes + random.range(10, 19)), random);
      const uint32_t value = values[i % 6];
      const CanaryPlane canvas(height, 2 * width, (i & 8 ? -1 : 1) * (2 * width + 6), random);
      std::vector<CanaryPlane> outputs(builds.size(), canvas);
      for (size_t b = 0; b < builds.size(); ++b) {
        run(builds[b], outputs[b].row0(), outputs[b].pitch(), &pic.pitches, &pic.planes, width, height, value);
        ASSERT_EQ(x87_tag_word(), 0xFFFF) << builds[b].name;
        ASSERT_EQ(outputs[b].bytes, outputs[0].bytes)
            << describe(builds[b], width, height, canvas.pitch(), pic.pitches, value) << " against " << builds[0].name;
      }
      ASSERT_NE(outputs[0].bytes, canvas.bytes) << "the builds wrote nothing";
    }
  }
}

std::string converter_name(const testing::TestParamInfo<Converter> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Builds, R565Converters, testing::ValuesIn(all_converters()), converter_name);
INSTANTIATE_TEST_SUITE_P(Builds, R565Half422Converters, testing::ValuesIn(converters_of(QUICK_MEMBER_HALF_422)),
                         converter_name);
INSTANTIATE_TEST_SUITE_P(Builds, R565FullInterpConverters, testing::ValuesIn(converters_of(QUICK_MEMBER_FULL_INTERP)),
                         converter_name);
INSTANTIATE_TEST_SUITE_P(Builds, R565FieldsConverters, testing::ValuesIn(converters_of(QUICK_MEMBER_HALF_FIELDS)),
                         converter_name);

// ---- Through the dispatch ------------------------------------------------------------------------

// "R565" reaches the converter of its chroma format and mode in the build the feature word picks,
// and writes nothing for a picture of any other chroma format.
TEST(R565Dispatch, QuickConvertFrameRunsTheConverter) {
  struct Case {
    int32_t chroma_format, mode;
    int expect;  // Mode, or -1 for no output
  } const cases[] = {
      {1, QUICK_HALF, QUICK_MEMBER_HALF},
      {1, QUICK_HALF_FIELDS, QUICK_MEMBER_HALF_FIELDS},
      {1, QUICK_FULL_INTERP, QUICK_MEMBER_FULL_INTERP},
      {2, QUICK_HALF, QUICK_MEMBER_HALF_422},
      {2, QUICK_HALF_FIELDS, QUICK_MEMBER_HALF_422},
      {2, QUICK_FULL_INTERP, QUICK_MEMBER_HALF_422},
      {3, QUICK_HALF, -1},
      {0, QUICK_FULL_INTERP, -1},
  };
  if (!test::can_run("R565 dispatch", CPU_MMX)) return;
  const uint32_t feature_words[] = {CPU_MMX, CPU_MMX | CPU_3DNOW, CPU_MMX | CPU_MMX_EXT};
  Random random(0xD15);
  const int32_t w = 40, h = 12;
  const test::Extent reach = {4 * h, 2 * w, 4 * h, w};
  Picture pic(reach, 2 * w + 8, w + 8, w + 16, random);
  for (const Case &k : cases) {
    for (uint32_t features : feature_words) {
      if ((features & CPU_3DNOW) && (processor_cpu_features() & CPU_3DNOW) == 0) continue;
      if ((features & CPU_MMX_EXT) && (processor_cpu_features() & CPU_MMX_EXT) == 0) continue;
      // The extended-MMX members that end with SFENCE need SSE under the emulator (test_bits).
      const bool fenced = (features & CPU_MMX_EXT) && k.expect >= 0 && k.expect != QUICK_MEMBER_HALF_422;
      if (fenced && (processor_cpu_features() & CPU_SSE) == 0) continue;
      SCOPED_TRACE(testing::Message() << "chroma " << k.chroma_format << " mode " << k.mode << " features 0x"
                                      << std::hex << features);
      CanaryPlane got(h, 2 * w, 2 * w + 10, random);
      std::vector<uint8_t> expected = got.bytes;
      if (k.expect >= 0) {
        CanaryPlane model = got;
        run(plain_of(static_cast<QuickMember>(k.expect)), model.row0(), model.pitch(), &pic.pitches, &pic.planes, w, h,
            0x21);
        expected = model.bytes;
      }
      OutputFrame frame;
      memset(&frame, 0, sizeof frame);
      frame.width = w;
      frame.height = h;
      frame.fourcc = ZELNAR_FOURCC('R', '5', '6', '5');
      frame.plane[0] = got.row0();
      frame.pitch[0] = got.pitch();
      EXPECT_EQ(quick_convert_frame(&frame, &pic.planes, &pic.pitches, k.chroma_format, k.mode, 0x21, &features), 0);
      EXPECT_EQ(x87_tag_word(), 0xFFFF);
      EXPECT_EQ(got.bytes, expected);
    }
  }
}

// A host frame wider than a mode's widest row gets that many pixels per row and no more: the rest of
// each row, and every source column past them, is left alone.
TEST(R565Dispatch, WideFramesAreClippedToTheWidestRow) {
  if (!test::can_run("R565 dispatch", CPU_MMX)) return;
  struct Case {
    int32_t chroma_format, mode;
    QuickMember converter;
  } const cases[] = {{1, QUICK_HALF, QUICK_MEMBER_HALF},
                     {1, QUICK_HALF_FIELDS, QUICK_MEMBER_HALF_FIELDS},
                     {1, QUICK_FULL_INTERP, QUICK_MEMBER_FULL_INTERP},
                     {2, QUICK_HALF, QUICK_MEMBER_HALF_422}};
  Random random(0x1DE);
  for (const Case &k : cases) {
    const int32_t widest = test::max_width(k.converter);
    const int32_t width = widest + 75, h = 8;
    const test::Extent reach = reach_of(k.converter, width, h);  // the clipped reach: exact-size planes
    Picture pic(reach, reach.luma_bytes, reach.chroma_bytes, reach.chroma_bytes, random);
    CanaryPlane got(h, 2 * width, 2 * width, random);
    CanaryPlane expected = got;
    run(plain_of(k.converter), expected.row0(), expected.pitch(), &pic.pitches, &pic.planes, widest, h, 0);
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = h;
    frame.fourcc = ZELNAR_FOURCC('R', '5', '6', '5');
    frame.plane[0] = got.row0();
    frame.pitch[0] = got.pitch();
    const uint32_t features = CPU_MMX;
    quick_convert_frame(&frame, &pic.planes, &pic.pitches, k.chroma_format, k.mode, 0, &features);
    EXPECT_EQ(got.bytes, expected.bytes) << "widest row " << widest;
  }
}

}  // namespace
}  // namespace zelnar

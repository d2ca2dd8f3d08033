// The quick 16-bit RGB converters ("R565" and "R555", every mode and build): the colour tables, the
// pixel model against worked values, every member against the row schedule model
// (quick/quick_member_model.h) with the pixel model (quick/rgb16_model.h) and against its plain twin
// byte for byte, the same inside guarded pages, flat pictures with worked pixel values, worked rows,
// the MMX state after each call, and the dispatch of "R555".
//
// The tests of one member are named by it (Members/QuickRgb16Member.*/quick_r555_half_3dnow), so the
// 3DNow! and MMX-extension runners select theirs with *3dnow* and *mmxext*.
#include "quick/quick_rgb16.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/random.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"
#include "quick/average_rows.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"
#include "quick/rgb16/rgb16_tables.h"
#include "quick/rgb16_model.h"

namespace zelnar {
namespace {

using namespace test;  // the schedule model (quick/quick_member_model.h) and its buffers

// ---- Colour tables ----------------------------------------------------------------------------

TEST(Rgb16Tables, TellingEntries) {
  struct Row {
    int s;
    int16_t y[3], cb[3], cr[3];
  } const rows[] = {
      {0, {-1161, -1162, -1161}, {-16525, 3209, 0}, {0, 6659, -13074}},
      {1, {-1086, -1087, -1086}, {-16396, 3184, 0}, {0, 6607, -12972}},
      {15, {-43, -44, -43}, {-14588, 2833, 0}, {0, 5879, -11542}},
      {16, {31, 30, 31}, {-14459, 2808, 0}, {0, 5827, -11439}},
      {17, {105, 105, 105}, {-14330, 2783, 0}, {0, 5775, -11337}},
      {127, {8302, 8302, 8302}, {-128, 25, 0}, {0, 52, -101}},
      {128, {8377, 8377, 8377}, {1, 0, 0}, {0, 0, 1}},
      {129, {8451, 8451, 8451}, {130, -26, 0}, {0, -53, 103}},
      {235, {16351, 16350, 16350}, {13815, -2683, 0}, {0, -5568, 10931}},
      {236, {16425, 16425, 16425}, {13945, -2708, 0}, {0, -5620, 11033}},
      {240, {16723, 16723, 16723}, {14461, -2809, 0}, {0, -5828, 11441}},
      {255, {17841, 17841, 17841}, {16398, -3185, 0}, {0, -6608, 12974}},
  };
  for (const Row &r : rows) {
    for (int lane = 0; lane < 3; ++lane) {
      EXPECT_EQ(Y_TO_RGB16_TABLE.entry[r.s][lane], r.y[lane]) << "Y " << r.s << " lane " << lane;
      EXPECT_EQ(CB_TO_RGB16_TABLE.entry[r.s][lane], r.cb[lane]) << "Cb " << r.s << " lane " << lane;
      EXPECT_EQ(CR_TO_RGB16_TABLE.entry[r.s][lane], r.cr[lane]) << "Cr " << r.s << " lane " << lane;
    }
  }
  // The luma blue lane's own coefficient shows at these values only.
  const int16_t y91[3] = {5620, 5619, 5619}, y139[3] = {9197, 9196, 9196}, y210[3] = {14488, 14487, 14487};
  const int16_t y90[3] = {5545, 5545, 5545};
  for (int lane = 0; lane < 3; ++lane) {
    EXPECT_EQ(Y_TO_RGB16_TABLE.entry[91][lane], y91[lane]);
    EXPECT_EQ(Y_TO_RGB16_TABLE.entry[139][lane], y139[lane]);
    EXPECT_EQ(Y_TO_RGB16_TABLE.entry[210][lane], y210[lane]);
    EXPECT_EQ(Y_TO_RGB16_TABLE.entry[90][lane], y90[lane]);
  }
}

TEST(Rgb16Tables, ZeroLanesAndSteps) {
  for (int s = 0; s < 256; ++s) {
    EXPECT_EQ(Y_TO_RGB16_TABLE.entry[s][3], 0) << s;
    EXPECT_EQ(CB_TO_RGB16_TABLE.entry[s][3], 0) << s;
    EXPECT_EQ(CR_TO_RGB16_TABLE.entry[s][3], 0) << s;
    EXPECT_EQ(CB_TO_RGB16_TABLE.entry[s][RGB16_RED], 0) << s;
    EXPECT_EQ(CR_TO_RGB16_TABLE.entry[s][RGB16_BLUE], 0) << s;
    const int16_t *y = Y_TO_RGB16_TABLE.entry[s];
    const int blue_excess = y[RGB16_BLUE] - y[RGB16_RED];
    const bool blue_above = s == 91 || s == 139 || s == 187 || s == 210 || s == 235;
    EXPECT_EQ(blue_excess, blue_above ? 1 : 0) << s;
    EXPECT_EQ(y[RGB16_RED] - y[RGB16_GREEN], s <= 16 ? 1 : 0) << s;
    if (s == 0) continue;
    const int16_t *py = Y_TO_RGB16_TABLE.entry[s - 1];
    for (int lane = 0; lane < 3; ++lane) {
      const int step = y[lane] - py[lane];
      EXPECT_TRUE(step == 74 || step == 75) << s << " lane " << lane;
    }
    const int cb_blue = CB_TO_RGB16_TABLE.entry[s][RGB16_BLUE] - CB_TO_RGB16_TABLE.entry[s - 1][RGB16_BLUE];
    const int cb_green = CB_TO_RGB16_TABLE.entry[s][RGB16_GREEN] - CB_TO_RGB16_TABLE.entry[s - 1][RGB16_GREEN];
    const int cr_green = CR_TO_RGB16_TABLE.entry[s][RGB16_GREEN] - CR_TO_RGB16_TABLE.entry[s - 1][RGB16_GREEN];
    const int cr_red = CR_TO_RGB16_TABLE.entry[s][RGB16_RED] - CR_TO_RGB16_TABLE.entry[s - 1][RGB16_RED];
    EXPECT_TRUE(cb_blue == 129 || cb_blue == 130) << s;
    EXPECT_TRUE(cb_green == -25 || cb_green == -26) << s;
    EXPECT_TRUE(cr_green == -52 || cr_green == -53) << s;
    EXPECT_TRUE(cr_red == 102 || cr_red == 103) << s;
  }
}

// ---- Worked pixels (the model against the worked values; the members meet them below) ---------

struct Colour {
  uint8_t y, cb, cr;
  uint16_t r555_plain, r555_biased, r565_plain, r565_biased;
};
const Colour COLOURS[] = {
    {100, 110, 150, 0x4147, 0x4167, 0x82A7, 0x82C7},  // the bias shows in blue and green
    {128, 128, 128, 0x4210, 0x4210, 0x8410, 0x8410},  // bit 15 of R565 kept
    {235, 255, 128, 0x7F3F, 0x7F20, 0xFE7F, 0xFE60},  // blue wraps on the biased pixel only
    {255, 255, 128, 0x7F80, 0x7F80, 0xFF20, 0xFF20},  // blue wraps on both
    {235, 128, 128, 0x7FFF, 0x7FFF, 0xFFFF, 0xFFFF},  // white
    {16, 128, 128, 0x0000, 0x0000, 0x0000, 0x0000},   // black
    {32, 128, 128, 0x0842, 0x0842, 0x1082, 0x10A2},   // only the 6-bit green sees the bias
    {19, 128, 128, 0x0000, 0x0000, 0x0000, 0x0020},  {81, 90, 240, 0x7C00, 0x7C00, 0xF800, 0xF800},  // studio red
    {145, 54, 34, 0x03E0, 0x03E0, 0x07E0, 0x07E0},                                                   // studio green
    {41, 240, 110, 0x001F, 0x001F, 0x001F, 0x001F},                                                  // studio blue
};

TEST(Rgb16Model, WorkedPixels) {
  for (const Colour &c : COLOURS) {
    SCOPED_TRACE(testing::Message() << int(c.y) << " " << int(c.cb) << " " << int(c.cr));
    EXPECT_EQ(test::model_pixel(RGB16_R555, c.y, c.cb, c.cr, false), c.r555_plain);
    EXPECT_EQ(test::model_pixel(RGB16_R555, c.y, c.cb, c.cr, true), c.r555_biased);
    EXPECT_EQ(test::model_pixel(RGB16_R565, c.y, c.cb, c.cr, false), c.r565_plain);
    EXPECT_EQ(test::model_pixel(RGB16_R565, c.y, c.cb, c.cr, true), c.r565_biased);
  }
  // The bias moves the wrap threshold: luma 234 wraps only with the bias.
  EXPECT_EQ(test::model_pixel(RGB16_R555, 234, 255, 128, true), 0x7F20);
  EXPECT_EQ(test::model_pixel(RGB16_R555, 234, 255, 128, false) & 0x1F, 0x1F);
}

TEST(AverageRows, RoundsUpAndWritesExactlyCount) {
  const uint8_t a[] = {100, 0, 254, 7, 9};
  const uint8_t b[] = {103, 255, 255, 7, 9};
  uint8_t out[6] = {1, 1, 1, 1, 1, 1};
  average_rows(out, a, b, 4);
  const uint8_t expected[6] = {102, 128, 255, 7, 1, 1};
  EXPECT_EQ(memcmp(out, expected, 6), 0);
  average_rows(out, a, b, 0);
  average_rows(out, a, b, -3);
  EXPECT_EQ(memcmp(out, expected, 6), 0);
  average_rows(out, a, a, 5);
  EXPECT_EQ(memcmp(out, a, 5), 0);
}

// ---- Every member against the model -------------------------------------------------------------

const MemberList MEMBERS = {QUICK_RGB16_CONVERTERS, QUICK_RGB16_CONVERTER_COUNT, pack_rgb16};

class QuickRgb16Member : public testing::TestWithParam<QuickMemberRecord> {};

TEST_P(QuickRgb16Member, MatchesModelAndPlainTwinOverSizesPitchesAndValues) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  check_size_sweep(MEMBERS, m, 0x1616);
}

TEST_P(QuickRgb16Member, PictureSizesWidestOutputsAndClippedWidths) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  check_picture_sizes(MEMBERS, m, 0x7716);
}

TEST_P(QuickRgb16Member, StaysInsideGuardedPages) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  check_guarded_pages(m);
}

// Flat pictures: every row holds its two worked pixels, the unbiased one first where the row puts
// the bias on the right pixel, the biased one first where it puts it on the left.
TEST_P(QuickRgb16Member, FlatPicturesGiveTheWorkedPixels) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  const int32_t width = 21;  // one 16-pixel step and an odd tail
  const int32_t height = 8;
  for (const Colour &c : COLOURS) {
    SCOPED_TRACE(testing::Message() << int(c.y) << " " << int(c.cb) << " " << int(c.cr));
    std::vector<uint8_t> y(64 * 16, c.y), cb(32 * 16, c.cb), cr(32 * 16, c.cr);
    const SourcePlanes planes = {y.data(), cb.data(), cr.data()};
    const SourcePitches pitches = {64, 32, 32};
    for (uint32_t value : {0x01u, 0x11u, 0x21u, 0x31u}) {
      std::vector<uint8_t> out(2 * width * height, 0xEE);
      run(m, out.data(), 2 * width, pitches, planes, width, height, value);
      const uint16_t plain_pixel = rgb16_format_of(m) == RGB16_R565 ? c.r565_plain : c.r555_plain;
      const uint16_t biased_pixel = rgb16_format_of(m) == RGB16_R565 ? c.r565_biased : c.r555_biased;
      for (int32_t row = 0; row < height; ++row) {
        bool bias_right = true;
        if (m.member == QUICK_MEMBER_HALF || m.member == QUICK_MEMBER_FULL_INTERP) bias_right = (row & 1) == 0;
        if (m.member == QUICK_MEMBER_HALF_FIELDS) bias_right = (row & 2) == 0;
        for (int32_t x = 0; x < width; ++x) {
          const bool biased = bias_right == ((x & 1) != 0);
          const uint16_t pixel = biased ? biased_pixel : plain_pixel;
          const uint16_t got = static_cast<uint16_t>(out[2 * (row * width + x)] | out[2 * (row * width + x) + 1] << 8);
          ASSERT_EQ(got, pixel) << "row " << row << " pixel " << x;
        }
      }
    }
  }
}

// Worked rows of the schedules, with the first pixels of each output row.
TEST_P(QuickRgb16Member, WorkedRows) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  if (rgb16_format_of(m) != RGB16_R555) return;  // the worked values are R555's
  auto pixel = [](const std::vector<uint8_t> &out, int32_t pitch, int32_t row, int32_t x) {
    return static_cast<uint16_t>(out[row * pitch + 2 * x] | out[row * pitch + 2 * x + 1] << 8);
  };
  if (m.member == QUICK_MEMBER_FULL_INTERP) {
    // Luma rows 0, 2, 4, 6 are 16, 235, 16, 235; the last step repeats row 6 for row 7.
    std::vector<uint8_t> y(16 * 8, 99), c(8 * 4, 128), out(32 * 8, 0);
    const uint8_t even_rows[4] = {16, 235, 16, 235};
    for (int r = 0; r < 4; ++r) memset(&y[2 * r * 16], even_rows[r], 16);
    const SourcePlanes planes = {y.data(), c.data(), c.data()};
    const SourcePitches pitches = {16, 8, 8};
    m.routine(out.data(), 32, &pitches, &planes, 16, 8);
    const uint16_t expected[8] = {0x0000, 0x4210, 0x7FFF, 0x4210, 0x0000, 0x4210, 0x7FFF, 0x7FFF};
    for (int32_t row = 0; row < 8; ++row) {
      for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(pixel(out, 32, row, x), expected[row]) << row << " " << x;
    }
    // Cr 128 in chroma row 0 and 200 below: rows 2 and 3 take the mean 164.
    std::vector<uint8_t> y2(16 * 8, 128), cb(8 * 4, 128), cr(8 * 4, 200), out2(32 * 8, 0);
    memset(cr.data(), 128, 8);
    const SourcePlanes planes2 = {y2.data(), cb.data(), cr.data()};
    m.routine(out2.data(), 32, &pitches, &planes2, 16, 8);
    const uint16_t expected2[8] = {0x4210, 0x4210, 0x5D90, 0x5D90, 0x7930, 0x7930, 0x7930, 0x7930};
    for (int32_t row = 0; row < 8; ++row) EXPECT_EQ(pixel(out2, 32, row, 0), expected2[row]) << row;
    return;
  }
  if (m.member == QUICK_MEMBER_HALF_422) return;
  // Width 24, first luma line 60, second 200, Cb and Cr 128, luma pitch 64.
  std::vector<uint8_t> y(64 * 16, 0), c(32 * 16, 128), out(48 * 4, 0);
  const int32_t first = 0, second = m.member == QUICK_MEMBER_HALF ? 2 : 4;
  memset(&y[first * 64], 60, 48);
  memset(&y[second * 64], 200, 48);
  const SourcePlanes planes = {y.data(), c.data(), c.data()};
  const SourcePitches pitches = {64, 32, 32};
  run(m, out.data(), 48, pitches, planes, 24, 4, 0x10);  // odd rows from the top field too
  const int32_t second_row = m.member == QUICK_MEMBER_HALF ? 1 : 2;
  for (int32_t x = 0; x < 24; ++x) {
    EXPECT_EQ(pixel(out, 48, 0, x), 0x18C6) << x;
    EXPECT_EQ(pixel(out, 48, second_row, x), (x & 1) ? 0x6B5A : 0x6F7B) << x;
  }
}

// A member leaves the MMX state empty whether it converted rows or none, after a caller left it in
// use.
TEST_P(QuickRgb16Member, LeavesTheMmxStateClean) {
  const QuickMemberRecord &m = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(m));
  std::vector<uint8_t> y(64 * 16, 1), c(32 * 16, 2), out(64 * 16);
  const SourcePlanes planes = {y.data(), c.data(), c.data()};
  const SourcePitches pitches = {64, 32, 32};
  for (int32_t height : {8, 0}) {  // with row steps, and with none
    clear_mmx_state();
    __asm__ __volatile__("pxor %%mm0, %%mm0" ::: "memory");
    ASSERT_NE(x87_tag_word(), 0xFFFF);
    run(m, out.data(), 64, pitches, planes, 20, height, 0);
    EXPECT_EQ(x87_tag_word(), 0xFFFF) << "height " << height;
    clear_mmx_state();
  }
}

std::vector<QuickMemberRecord> all_members() {
  return std::vector<QuickMemberRecord>(QUICK_RGB16_CONVERTERS, QUICK_RGB16_CONVERTERS + QUICK_RGB16_CONVERTER_COUNT);
}
INSTANTIATE_TEST_SUITE_P(Members, QuickRgb16Member, testing::ValuesIn(all_members()), MemberName());

const QuickMemberRecord *find_member(const char *format, QuickMember member, QuickBuild build) {
  for (const QuickMemberRecord &m : QUICK_RGB16_CONVERTERS) {
    if (strcmp(m.format, format) == 0 && m.member == member && m.build == build) return &m;
  }
  return nullptr;
}

// ---- Dispatch ----------------------------------------------------------------------------------

// "R555" through quick_convert_frame: the member of the chroma format, mode and feature word
// writes the frame's first plane; a 4:4:4 picture writes nothing.
TEST(Rgb16Dispatch, R555TakesTheMemberOfFormatModeAndBuild) {
  struct Build {
    uint32_t features;
    QuickBuild build;
  } const builds[] = {
      {CPU_MMX | CPU_MMX_EXT, QUICK_BUILD_MMXEXT},
      {CPU_MMX | CPU_3DNOW_EXT, QUICK_BUILD_MMXEXT},
      {CPU_MMX | CPU_3DNOW | CPU_MMX_EXT, QUICK_BUILD_MMXEXT},
      {CPU_MMX | CPU_3DNOW, QUICK_BUILD_3DNOW},
      {CPU_MMX, QUICK_BUILD_PLAIN},
  };
  Random random(3);
  const int32_t width = 37, height = 12;
  const Extent e = source_extent(QUICK_MEMBER_HALF_422, width, height, 0);  // the widest reads
  const ExactPlane y(e.luma_rows, e.luma_bytes, e.luma_bytes + 3, random);
  const ExactPlane cb(e.chroma_rows, e.chroma_bytes, e.chroma_bytes + 1, random);
  const ExactPlane cr(e.chroma_rows, e.chroma_bytes, e.chroma_bytes + 1, random);
  const SourcePlanes planes = {y.row0(), cb.row0(), cr.row0()};
  const SourcePitches pitches = {y.pitch(), cb.pitch(), cr.pitch()};
  for (const Build &b : builds) {
    for (int32_t chroma_format : {1, 2, 3}) {
      for (int32_t mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << "features 0x" << std::hex << b.features << std::dec << " chroma "
                                        << chroma_format << " mode " << mode);
        QuickMember member_mode = QUICK_MEMBER_HALF;
        if (mode == QUICK_HALF_FIELDS) member_mode = QUICK_MEMBER_HALF_FIELDS;
        if (mode == QUICK_FULL_INTERP) member_mode = QUICK_MEMBER_FULL_INTERP;
        if (chroma_format == 2) member_mode = QUICK_MEMBER_HALF_422;
        const QuickMemberRecord *member = find_member("r555", member_mode, b.build);
        ASSERT_NE(member, nullptr);
        // The 3DNow! build runs only where the processor has 3DNow!; its choice is still checked.
        if (!runs_here(*member)) continue;
        CanaryPlane through(height, 2 * width, 2 * width + 4, random);
        CanaryPlane direct = through;
        OutputFrame frame = {};
        frame.fourcc = ZELNAR_FOURCC('R', '5', '5', '5');
        frame.width = width;
        frame.height = height;
        frame.plane[0] = through.row0();
        frame.pitch[0] = through.pitch();
        const uint32_t value = 0x21;
        quick_convert_frame(&frame, &planes, &pitches, chroma_format, mode, value, &b.features);
        if (chroma_format == 3) {
          EXPECT_EQ(through.bytes, direct.bytes) << "4:4:4 writes nothing";
          continue;
        }
        run(*member, direct.row0(), direct.pitch(), pitches, planes, width, height, value);
        EXPECT_EQ(through.bytes, direct.bytes) << member->name;
      }
    }
  }
}

// The "R565" cells of the extended-MMX build, in a family of their own on a list of its own.
TEST(Rgb16Dispatch, R565MmxextCells) {
  if (!test::can_run("quick_r565_mmxext", CPU_MMX | CPU_MMX_EXT | CPU_SSE)) return;  // SFENCE, see runnable
  const QuickConverterFamily family = {
      {nullptr, nullptr, quick_r565_half_mmxext},
      {nullptr, nullptr, quick_r565_half_fields_mmxext},
      {nullptr, nullptr, quick_r565_full_interp_mmxext},
      {nullptr, nullptr, quick_r565_half_422_mmxext},
  };
  const QuickFormat formats[] = {{ZELNAR_FOURCC('R', '5', '6', '5'), QUICK_OUTPUT_CONVERTER, &family}};
  std::vector<uint8_t> y(64 * 32, 32), c(32 * 32, 128), out(32 * 16, 0);
  const SourcePlanes planes = {y.data(), c.data(), c.data()};
  const SourcePitches pitches = {64, 32, 32};
  OutputFrame frame = {};
  frame.fourcc = ZELNAR_FOURCC('R', '5', '6', '5');
  frame.width = 16;
  frame.height = 8;
  frame.plane[0] = out.data();
  frame.pitch[0] = 32;
  const uint32_t features = CPU_MMX | CPU_MMX_EXT;
  quick_dispatch(formats, 1, &frame, &planes, &pitches, 1, QUICK_HALF, 0, &features);
  // Luma 32 grey: 0x1082 unbiased, 0x10A2 biased; row 0 biased on the right, row 1 on the left.
  EXPECT_EQ(out[0] | out[1] << 8, 0x1082);
  EXPECT_EQ(out[2] | out[3] << 8, 0x10A2);
  EXPECT_EQ(out[32] | out[33] << 8, 0x10A2);
  EXPECT_EQ(out[34] | out[35] << 8, 0x1082);
}

}  // namespace
}  // namespace zelnar

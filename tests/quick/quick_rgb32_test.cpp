// The 32-bit RGB quick converters ("BGR4"/"BGRA" and "R32C"): the colour model in its two integer
// forms (16-bit lane steps and 32-bit floor divisions) for every input, against the textbook
// formula and the worked values; every member of every build against the schedule model with that
// colour model and against its plain twin byte for byte, on planes cut to the exact bytes the
// schedule may read, with canary bytes around every row; the same inside guarded pages; uniform
// areas and a full luma ramp through every member; and what quick_convert_frame makes of the
// three FOURCCs.
//
// The tests of one member are named by it (Members/QuickRgb32Member.*/quick_bgra_half_3dnow), so the
// 3DNow! and MMX-extension runners select theirs with *3dnow* and *mmxext*.
#include "quick/quick_rgb32.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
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

namespace zelnar {
namespace {

using namespace test;  // the schedule model (quick/quick_member_model.h) and its buffers

// ---- The colour model ---------------------------------------------------------------------------

struct Bgr {
  int b, g, r;
  bool operator==(const Bgr &o) const { return b == o.b && g == o.g && r == o.r; }
};
std::ostream &operator<<(std::ostream &os, const Bgr &p) { return os << p.b << ", " << p.g << ", " << p.r; }

// The constants of a format: luma gain (0: the luma byte enters unscaled) and the four chroma factors.
struct Factors {
  int luma_gain, cr_to_r, cr_to_g, cb_to_b, cb_to_g;
};
constexpr Factors BGRA_FACTORS = {19079, 26150, -26639, 16525, 12836};
constexpr Factors R32C_FACTORS = {0, 22458, -22878, 14192, 11025};

int sat(int v) { return std::min(std::max(v, 0), 255); }

// floor(a / b) for b > 0, whatever the sign of a.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The 32-bit form: floor divisions of the plain products.
Bgr colour_wide(const Factors &f, int y_byte, int cb, int cr) {
  const int y = f.luma_gain ? floor_div((y_byte - 16) * f.luma_gain, 512) + 16 : 32 * y_byte + 16;
  const int r = floor_div((cr - 128) * f.cr_to_r, 512);
  const int g = floor_div(floor_div((cr - 128) * f.cr_to_g, 512) - floor_div((cb - 128) * f.cb_to_g, 512), 2);
  const int b = 2 * floor_div((cb - 128) * f.cb_to_b, 512);
  return {sat(floor_div(y + b, 32)), sat(floor_div(y + g, 32)), sat(floor_div(y + r, 32))};
}

// The 16-bit lane form: each step in a signed 16-bit value, mulhi the upper half of the product.
// Set when a value does not fit its lane (the steps promise it never happens).
bool g_lane_overflow = false;
int16_t lane(int v) {
  if (v < -32768 || v > 32767) g_lane_overflow = true;
  return static_cast<int16_t>(v);
}
int16_t mulhi(int16_t a, int16_t b) { return lane((static_cast<int32_t>(a) * b) >> 16); }
int16_t sra(int16_t a, int n) { return lane(a >> n); }

Bgr colour_lanes(const Factors &f, int y_byte, int cb, int cr) {
  const int16_t y =
      f.luma_gain ? lane(mulhi(lane((y_byte - 16) * 128), lane(f.luma_gain)) + 16) : lane(y_byte * 32 + 16);
  const int16_t u = lane((cb - 128) * 128), v = lane((cr - 128) * 128);
  const int16_t r = mulhi(v, lane(f.cr_to_r));
  const int16_t g = sra(lane(mulhi(v, lane(f.cr_to_g)) - mulhi(u, lane(f.cb_to_g))), 1);
  const int16_t b = lane(mulhi(u, lane(f.cb_to_b)) * 2);
  return {sat(sra(lane(y + b), 5)), sat(sra(lane(y + g), 5)), sat(sra(lane(y + r), 5))};
}

const Factors &factors_of(const QuickMemberRecord &c) {
  return strcmp(c.format, "r32c") == 0 ? R32C_FACTORS : BGRA_FACTORS;
}

int pack_pixel(const QuickMemberRecord &member, const Pixel &p, int32_t, uint8_t *out) {
  const Bgr bgr = colour_wide(factors_of(member), p.y, p.cb, p.cr);
  out[0] = static_cast<uint8_t>(bgr.b), out[1] = static_cast<uint8_t>(bgr.g), out[2] = static_cast<uint8_t>(bgr.r);
  out[3] = 255;
  return 4;
}

const MemberList MEMBERS = {QUICK_RGB32_CONVERTERS, QUICK_RGB32_CONVERTER_COUNT, pack_pixel};

TEST(QuickRgb32Colour, LaneStepsAndFloorDivisionsAgreeForEveryInput) {
  g_lane_overflow = false;
  for (const Factors *f : {&BGRA_FACTORS, &R32C_FACTORS}) {
    for (int y = 0; y < 256; ++y) {
      for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
          const Bgr wide = colour_wide(*f, y, cb, cr), lanes = colour_lanes(*f, y, cb, cr);
          if (!(wide == lanes) || g_lane_overflow) {
            FAIL() << "gain " << f->luma_gain << " Y " << y << " Cb " << cb << " Cr " << cr << ": " << wide << " vs "
                   << lanes << (g_lane_overflow ? ", a value left its 16-bit lane" : "");
          }
        }
      }
    }
  }
}

int64_t floor_div64(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// R32C: the textbook formula, R = Y + 1.402 * (219 / 224) * (Cr - 128) and so on, computed exactly in
// rationals and rounded half up, gives the same R and B for every input and a G that is never lower
// and at most one higher (for about 0.64% of all inputs). floor(Y + q + 1/2) = Y + floor(q + 1/2) for
// an integer Y, so each chroma term is rounded once per (Cb, Cr).
TEST(QuickRgb32Colour, R32cAgainstTheTextbookFormulaForEveryInput) {
  long green_higher = 0;
  for (int cb = 0; cb < 256; ++cb) {
    for (int cr = 0; cr < 256; ++cr) {
      const int64_t u = cb - 128, v = cr - 128;
      // The factors in millionths (1.402, 0.714136, 0.344136, 1.772), times 219 / 224.
      const int64_t d = 224000000;
      const int r = static_cast<int>(floor_div64(219 * 1402000 * v + d / 2, d));
      const int g = static_cast<int>(floor_div64(-219 * (714136 * v + 344136 * u) + d / 2, d));
      const int b = static_cast<int>(floor_div64(219 * 1772000 * u + d / 2, d));
      for (int y = 0; y < 256; ++y) {
        const Bgr model = colour_wide(R32C_FACTORS, y, cb, cr);
        const Bgr real = {sat(y + b), sat(y + g), sat(y + r)};
        if (model.r != real.r || model.b != real.b || model.g < real.g || model.g > real.g + 1) {
          FAIL() << "Y " << y << " Cb " << cb << " Cr " << cr << ": " << model << " vs " << real;
        }
        green_higher += model.g != real.g;
      }
    }
  }
  EXPECT_NEAR(green_higher / 16777216.0, 0.0064, 0.0005);
  EXPECT_EQ(colour_wide(R32C_FACTORS, 16, 32, 16).g, 127);  // 126.4975 in real numbers
}

// BGR4/BGRA: the studio-range formula (255/219 for luma, the BT.601 factors times 255/224 for
// chroma), rounded to nearest, stays within one of the integer steps in every channel and differs
// in a small share of the values, on a lattice of inputs that includes both ends of every range.
TEST(QuickRgb32Colour, BgraWithinOneOfTheTextbookFormula) {
  const double gain = 255.0 / 219.0, c = 255.0 / 224.0;
  auto round_sat = [](double x) { return sat(static_cast<int>(floor(x + 0.5))); };
  long off = 0, total = 0;
  for (int y = 0; y < 256; y += (y == 0 || y >= 250) ? 1 : 3) {
    for (int cb = 0; cb < 256; cb += (cb >= 250) ? 1 : 5) {
      for (int cr = 0; cr < 256; cr += (cr >= 250) ? 1 : 5) {
        const double u = cb - 128, v = cr - 128, l = gain * (y - 16);
        const Bgr model = colour_wide(BGRA_FACTORS, y, cb, cr);
        const Bgr real = {round_sat(l + 1.772 * c * u), round_sat(l - 0.714136 * c * v - 0.344136 * c * u),
                          round_sat(l + 1.402 * c * v)};
        if (abs(model.b - real.b) > 1 || abs(model.g - real.g) > 1 || abs(model.r - real.r) > 1) {
          FAIL() << "Y " << y << " Cb " << cb << " Cr " << cr << ": " << model << " vs " << real;
        }
        off += !(model == real);
        ++total;
      }
    }
  }
  EXPECT_GT(off, 0);
  EXPECT_LT(off, total / 10);
}

// ---- Worked values ------------------------------------------------------------------------------

struct Worked {
  uint8_t y, cb, cr;
  Bgr want;
};
const Worked BGRA_WORKED[] = {
    {16, 128, 128, {0, 0, 0}},        {126, 128, 128, {128, 128, 128}}, {235, 128, 128, {255, 255, 255}},
    {0, 128, 128, {0, 0, 0}},         {255, 128, 128, {255, 255, 255}}, {81, 90, 240, {0, 0, 254}},
    {145, 54, 34, {1, 255, 0}},       {41, 240, 110, {255, 0, 0}},      {100, 60, 200, {0, 66, 213}},
    {0, 0, 0, {0, 136, 0}},           {0, 255, 255, {237, 0, 184}},     {255, 0, 0, {20, 255, 74}},
    {235, 16, 16, {29, 255, 76}},     {235, 240, 240, {255, 120, 255}}, {16, 240, 16, {226, 47, 0}},
    {255, 255, 128, {255, 229, 255}}, {16, 72, 115, {0, 33, 0}},  // products rounded toward zero would give G 32
    {50, 128, 133, {40, 35, 48}},                                 // halving toward zero would give G 36
};
const Worked R32C_WORKED[] = {
    {16, 128, 128, {16, 16, 16}},     {235, 128, 128, {235, 235, 235}},
    {81, 90, 240, {15, 16, 235}},     {145, 54, 34, {17, 236, 16}},
    {41, 240, 110, {235, 16, 16}},    {210, 16, 146, {16, 235, 235}},
    {170, 166, 16, {236, 235, 16}},   {106, 202, 222, {234, 15, 235}},
    {100, 60, 200, {0, 73, 199}},     {0, 0, 0, {0, 132, 0}},
    {255, 255, 255, {255, 124, 255}}, {255, 255, 128, {255, 212, 255}},
    {128, 0, 255, {0, 82, 255}},      {128, 255, 0, {255, 175, 0}},
    {16, 16, 28, {0, 124, 0}},   // products truncated toward zero would give G 123
    {16, 16, 187, {0, 12, 97}},  // halving toward zero would give G 13
    {16, 128, 127, {16, 17, 15}},     {16, 32, 16, {0, 127, 0}},
    {16, 39, 100, {0, 66, 0}},
};

TEST(QuickRgb32Colour, WorkedValuesOfTheModel) {
  for (const Worked &w : BGRA_WORKED) {
    EXPECT_EQ(colour_wide(BGRA_FACTORS, w.y, w.cb, w.cr), w.want) << int(w.y) << " " << int(w.cb) << " " << int(w.cr);
  }
  for (const Worked &w : R32C_WORKED) {
    EXPECT_EQ(colour_wide(R32C_FACTORS, w.y, w.cb, w.cr), w.want) << int(w.y) << " " << int(w.cb) << " " << int(w.cr);
  }
  for (int y = 0; y < 256; ++y) EXPECT_EQ(colour_wide(R32C_FACTORS, y, 128, 128), (Bgr{y, y, y}));
}

// Uniform source areas give every pixel the worked bytes, in the main steps and in the tail, in
// every mode and build this processor runs.
TEST(QuickRgb32Colour, WorkedValuesThroughEveryMember) {
  constexpr int32_t WIDTH = 21, HEIGHT = 8;  // one main step and a 5-pixel tail
  for (const QuickMemberRecord &c : QUICK_RGB32_CONVERTERS) {
    if (!runs_here(c)) continue;
    const bool r32c = strcmp(c.format, "r32c") == 0;
    const Worked *begin = r32c ? R32C_WORKED : BGRA_WORKED;
    const Worked *end = r32c ? std::end(R32C_WORKED) : std::end(BGRA_WORKED);
    for (const Worked *w = begin; w != end; ++w) {
      std::vector<uint8_t> y(64 * 16, w->y), cb(32 * 16, w->cb), cr(32 * 16, w->cr);
      const SourcePlanes planes = {y.data(), cb.data(), cr.data()};
      const SourcePitches pitches = {64, 32, 32};
      std::vector<uint8_t> out(4 * WIDTH * HEIGHT, 0);
      run(c, out.data(), 4 * WIDTH, pitches, planes, WIDTH, HEIGHT, 0);
      clear_mmx_state();
      const uint8_t want[4] = {static_cast<uint8_t>(w->want.b), static_cast<uint8_t>(w->want.g),
                               static_cast<uint8_t>(w->want.r), 255};
      for (int32_t i = 0; i < 4 * WIDTH * rows_written(HEIGHT); ++i) {
        ASSERT_EQ(out[i], want[i % 4]) << c.name << " Y " << int(w->y) << " Cb " << int(w->cb) << " Cr " << int(w->cr)
                                       << " byte " << i;
      }
    }
  }
}

// Every luma byte through every member with neutral chroma: R32C gives Y, Y, Y; BGR4/BGRA the
// expanded luma. Pixel x of the half-size rows comes from the luma pair (x, x).
TEST(QuickRgb32Colour, LumaRampThroughEveryMember) {
  constexpr int32_t WIDTH = 256, HEIGHT = 4;
  std::vector<uint8_t> y(2 * WIDTH * 8), cb(WIDTH * 8, 128), cr(WIDTH * 8, 128);
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t i = 0; i < 2 * WIDTH; ++i) y[r * 2 * WIDTH + i] = static_cast<uint8_t>(i >> 1);
  }
  for (const QuickMemberRecord &c : QUICK_RGB32_CONVERTERS) {
    if (!runs_here(c)) continue;
    // full_interp reads each luma line unhalved: pixel x then takes byte x, luma (x >> 1).
    const bool full = c.member == QUICK_MEMBER_FULL_INTERP;
    const SourcePlanes planes = {y.data(), cb.data(), cr.data()};
    const SourcePitches pitches = {2 * WIDTH, WIDTH, WIDTH};
    std::vector<uint8_t> out(4 * WIDTH * HEIGHT, 0);
    run(c, out.data(), 4 * WIDTH, pitches, planes, WIDTH, HEIGHT, 0);
    clear_mmx_state();
    for (int32_t r = 0; r < HEIGHT; ++r) {
      for (int32_t x = 0; x < WIDTH; ++x) {
        const int luma = full ? x >> 1 : x;
        const Bgr want = colour_wide(factors_of(c), luma, 128, 128);
        const uint8_t *p = &out[4 * (r * WIDTH + x)];
        ASSERT_EQ((Bgr{p[0], p[1], p[2]}), want) << c.name << " row " << r << " luma " << luma;
        ASSERT_EQ(p[3], 255);
        if (strcmp(c.format, "r32c") == 0) {
          ASSERT_EQ(want, (Bgr{luma, luma, luma}));
        }
      }
    }
  }
}

// ---- Every member against the model -------------------------------------------------------------

class QuickRgb32Member : public ::testing::TestWithParam<QuickMemberRecord> {};

struct MemberName {
  std::string operator()(const ::testing::TestParamInfo<QuickMemberRecord> &info) const { return info.param.name; }
};

TEST_P(QuickRgb32Member, MatchesModelAndPlainTwinOverSizesPitchesAndValues) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_size_sweep(MEMBERS, c, 0x3232);
}

TEST_P(QuickRgb32Member, PictureSizesWidestOutputsAndClippedWidths) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_picture_sizes(MEMBERS, c, 0x7732);
}

TEST_P(QuickRgb32Member, StaysInsideGuardedPages) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(runnable(c));
  check_guarded_pages(c);
}

std::vector<QuickMemberRecord> all_members() {
  return std::vector<QuickMemberRecord>(QUICK_RGB32_CONVERTERS, QUICK_RGB32_CONVERTERS + QUICK_RGB32_CONVERTER_COUNT);
}
INSTANTIATE_TEST_SUITE_P(Members, QuickRgb32Member, ::testing::ValuesIn(all_members()), MemberName());

TEST(QuickRgb32Members, TableHoldsEveryNameOnce) {
  std::vector<std::string> names;
  for (const char *format : {"bgra", "r32c"}) {
    for (const char *mode : {"half", "half_fields", "full_interp", "half_422"}) {
      for (const char *build : {"plain", "3dnow", "mmxext"}) {
        names.push_back(std::string("quick_") + format + "_" + mode + "_" + build);
      }
    }
  }
  std::vector<std::string> listed;
  for (const QuickMemberRecord &c : QUICK_RGB32_CONVERTERS) {
    listed.push_back(c.name);
    EXPECT_EQ(c.bytes_per_pixel, 4) << c.name;
    EXPECT_EQ(c.member == QUICK_MEMBER_HALF_FIELDS, c.fields_routine != nullptr) << c.name;
    EXPECT_EQ(c.member != QUICK_MEMBER_HALF_FIELDS, c.routine != nullptr) << c.name;
  }
  std::sort(names.begin(), names.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);
}

// ---- Through quick_convert_frame ----------------------------------------------------------------

struct Source {
  int32_t w;
  std::vector<uint8_t> y, cb, cr;
  Source(int32_t width, int32_t height, Random &random)
      : w(width), y(width * height), cb(width / 2 * height), cr(width / 2 * height) {
    for (auto *plane : {&y, &cb, &cr}) {
      for (uint8_t &b : *plane) b = random.byte();
    }
  }
  SourcePlanes planes() const { return {y.data(), cb.data(), cr.data()}; }
  SourcePitches pitches() const { return {w, w / 2, w / 2}; }
};

std::vector<uint8_t> convert(const Source &s, const char *code, int32_t width, int32_t height, int32_t chroma_format,
                             int32_t mode, uint32_t value, uint32_t features) {
  std::vector<uint8_t> out(static_cast<size_t>(width * 4 * height + 64), 0x5C);
  OutputFrame frame = {};
  frame.width = width;
  frame.height = height;
  frame.fourcc = fourcc_of(code);
  frame.plane[0] = out.data();
  frame.pitch[0] = width * 4;
  const SourcePlanes planes = s.planes();
  const SourcePitches pitches = s.pitches();
  quick_convert_frame(&frame, &planes, &pitches, chroma_format, mode, value, &features);
  clear_mmx_state();
  return out;
}

std::vector<uint8_t> direct(const Source &s, const QuickMemberRecord &c, int32_t width, int32_t height,
                            uint32_t value) {
  std::vector<uint8_t> out(static_cast<size_t>(width * 4 * height + 64), 0x5C);
  run(c, out.data(), width * 4, s.pitches(), s.planes(), width, height, value);
  clear_mmx_state();
  return out;
}

const QuickMemberRecord &member(const char *format, QuickMember m) {
  for (const QuickMemberRecord &c : QUICK_RGB32_CONVERTERS) {
    if (c.build == QUICK_BUILD_PLAIN && c.member == m && strcmp(c.format, format) == 0) return c;
  }
  return QUICK_RGB32_CONVERTERS[0];
}

bool runs_quick_path() { return (processor_cpu_features() & CPU_MMX) != 0; }

// "BGR4" and "BGRA" are the bgra members, "R32C" the r32c ones; the mode picks the member for
// 4:2:0, a 4:2:2 source takes half_422 whatever the mode, and other chroma formats write nothing.
TEST(QuickRgb32Dispatch, FourccsModesAndChromaFormats) {
  if (!runs_quick_path()) GTEST_SKIP() << "needs MMX";
  Random random(0x32C);
  const Source s(96, 48, random);
  const struct {
    int32_t chroma_format, mode;
    QuickMember member;
  } cases[] = {
      {1, QUICK_HALF, QUICK_MEMBER_HALF},
      {1, QUICK_HALF_FIELDS, QUICK_MEMBER_HALF_FIELDS},
      {1, QUICK_FULL_INTERP, QUICK_MEMBER_FULL_INTERP},
      {1, 3, QUICK_MEMBER_HALF},
      {2, QUICK_HALF, QUICK_MEMBER_HALF_422},
      {2, QUICK_HALF_FIELDS, QUICK_MEMBER_HALF_422},
      {2, QUICK_FULL_INTERP, QUICK_MEMBER_HALF_422},
  };
  for (const auto &k : cases) {
    const bool full = k.member == QUICK_MEMBER_FULL_INTERP;
    const int32_t w = full ? 90 : 45, h = full ? 48 : 24;
    const std::vector<uint8_t> bgra = direct(s, member("bgra", k.member), w, h, 0x20);
    const std::vector<uint8_t> r32c = direct(s, member("r32c", k.member), w, h, 0x20);
    EXPECT_NE(bgra, r32c);
    EXPECT_EQ(convert(s, "BGRA", w, h, k.chroma_format, k.mode, 0x20, CPU_MMX), bgra) << k.chroma_format << k.mode;
    EXPECT_EQ(convert(s, "BGR4", w, h, k.chroma_format, k.mode, 0x20, CPU_MMX), bgra) << k.chroma_format << k.mode;
    EXPECT_EQ(convert(s, "R32C", w, h, k.chroma_format, k.mode, 0x20, CPU_MMX), r32c) << k.chroma_format << k.mode;
  }
  const std::vector<uint8_t> untouched(32 * 4 * 16 + 64, 0x5C);
  for (const char *code : {"BGRA", "BGR4", "R32C"}) {
    for (int32_t chroma_format : {0, 3, 4}) {
      EXPECT_EQ(convert(s, code, 32, 16, chroma_format, QUICK_HALF, 0, CPU_MMX), untouched) << code;
    }
  }
}

// Every feature word gives the same bytes (the builds differ in memory hints only).
TEST(QuickRgb32Dispatch, EveryBuildTheProcessorRunsWritesTheSameBytes) {
  if (!runs_quick_path()) GTEST_SKIP() << "needs MMX";
  Random random(0xB1E);
  const Source s(96, 48, random);
  std::vector<uint32_t> words = {0, 0x20, 0x400, 0x2020};
  if (processor_cpu_features() & CPU_SSE) words.insert(words.end(), {0x200, 0x280});
  if (processor_cpu_features() & CPU_3DNOW) words.push_back(0x80);
  if ((processor_cpu_features() & CPU_3DNOW_EXT) && (processor_cpu_features() & CPU_SSE)) words.push_back(0x100);
  for (const char *code : {"BGRA", "R32C"}) {
    for (int32_t chroma_format : {1, 2}) {
      for (int32_t mode : {0, 1, 2}) {
        const bool full = mode == 2 && chroma_format == 1;
        const int32_t w = full ? 90 : 45, h = full ? 48 : 24;
        const std::vector<uint8_t> plain = convert(s, code, w, h, chroma_format, mode, 0x10, 0);
        for (uint32_t word : words) {
          EXPECT_EQ(convert(s, code, w, h, chroma_format, mode, 0x10, word), plain)
              << code << " chroma_format " << chroma_format << " mode " << mode << " features 0x" << std::hex << word;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

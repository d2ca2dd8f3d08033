// The "BGR3" quick converters: every member against the row schedule model
// (quick/quick_member_model.h) with the pixel model of their 16-bit colour arithmetic and against its
// plain twin byte for byte; reads and writes at the edges of guarded pages; the field bits; the MMX
// state after each call; worked colours and rows; the dispatch entry.
//
// The tests of one member are named by it (Members/QuickBgr3Member.*/quick_bgr3_half_3dnow), so the
// 3DNow! and MMX-extension runners select theirs with *3dnow* and *mmxext*.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#if defined(__linux__)
#include <signal.h>
#include <ucontext.h>
#endif

#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/mmx_state.h"
#include "harness/random.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"
#include "quick/average_rows.h"
#include "quick/quick_bgr3.h"
#include "quick/quick_member_model.h"
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"
#include "support/guarded_pages.h"

namespace zelnar {
namespace {

using namespace test;  // the schedule model (quick/quick_member_model.h) and its buffers

using Mode = QuickMember;
constexpr Mode HALF = QUICK_MEMBER_HALF, HALF_FIELDS = QUICK_MEMBER_HALF_FIELDS, FULL_INTERP = QUICK_MEMBER_FULL_INTERP,
               HALF422 = QUICK_MEMBER_HALF_422;
const char *const MODE_NAMES[] = {"half", "half_fields", "full_interp", "half_422"};

// ---- The model ----------------------------------------------------------------------------------

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
int mulhi(int a, int b) { return (a * b) >> 16; }  // arithmetic shift: floor

// (Y, Cb, Cr) to (B, G, R) in the converters' 16-bit arithmetic.
void model_pixel(int y_in, int cb, int cr, uint8_t out[3]) {
  const int y = mulhi((y_in - 16) * 128, 19079) + 16;
  const int u = (cb - 128) * 128, v = (cr - 128) * 128;
  const int rv = mulhi(v, 26150);
  const int gc = mulhi(v, -26639) - mulhi(u, 12836);
  const int bm = mulhi(u, 16525);
  out[0] = clamp_byte((y + bm * 2) >> 5);
  out[1] = clamp_byte((y + (gc >> 1)) >> 5);
  out[2] = clamp_byte((y + rv) >> 5);
}

// The three bytes of output pixel x (a PixelPacker of the schedule model).
int pack_bgr3(const QuickMemberRecord &, const Pixel &p, int32_t, uint8_t *out) {
  model_pixel(p.y, p.cb, p.cr, out);
  return 3;
}

const MemberList MEMBERS = {QUICK_BGR3_CONVERTERS, QUICK_BGR3_CONVERTER_COUNT, pack_bgr3};

// ---- The emulated Athlon -----------------------------------------------------------------------

// The Athlon's MMX extensions include SFENCE, but qemu's Athlon model decodes it only with SSE. While
// a test runs on a processor without SSE (on Linux), an SFENCE that faults is stepped over: a store
// fence changes nothing that one thread can see.
#if defined(__linux__)
void step_over_sfence(int, siginfo_t *, void *context) {
  ucontext_t *uc = static_cast<ucontext_t *>(context);
  const uint8_t *ip = reinterpret_cast<const uint8_t *>(uc->uc_mcontext.gregs[REG_EIP]);
  if (ip[0] == 0x0F && ip[1] == 0xAE && ip[2] == 0xF8) {
    uc->uc_mcontext.gregs[REG_EIP] += 3;
    return;
  }
  signal(SIGILL, SIG_DFL);  // any other illegal instruction faults again, as it would without us
}

class SfenceOnEmulatedAthlon {
 public:
  SfenceOnEmulatedAthlon() {
    if (processor_cpu_features() & CPU_SSE) return;
    struct sigaction action = {};
    action.sa_sigaction = step_over_sfence;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGILL, &action, &previous_) == 0;
  }
  ~SfenceOnEmulatedAthlon() {
    if (installed_) sigaction(SIGILL, &previous_, nullptr);
  }

 private:
  bool installed_ = false;
  struct sigaction previous_;
};
#else
class SfenceOnEmulatedAthlon {  // every Windows processor of the runners has SSE
 public:
  SfenceOnEmulatedAthlon() {}
  ~SfenceOnEmulatedAthlon() {}
};
#endif

// ---- Every member against the model and against the plain build --------------------------------

// On the emulated Athlon the extended-MMX members run too, their SFENCE stepped over.
class QuickBgr3Member : public testing::TestWithParam<QuickMemberRecord> {};

TEST_P(QuickBgr3Member, MatchesModelAndPlainTwinOverSizesPitchesAndValues) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  check_size_sweep(MEMBERS, c, 0xB6E3);
}

TEST_P(QuickBgr3Member, PictureSizesWidestOutputsAndClippedWidths) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  check_picture_sizes(MEMBERS, c, 0x7724);
}

TEST_P(QuickBgr3Member, StaysInsideGuardedPages) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  check_guarded_pages(c);
}

// One picture cut to exactly the area the call reads (every field's), and a destination with canary
// bytes.
struct Fixture {
  Fixture(Mode mode, int32_t width, int32_t height, Random &random)
      : area(source_extent(mode, width, height, 0x20)),
        y(area.luma_rows, area.luma_bytes, area.luma_bytes, random),
        cb(area.chroma_rows, area.chroma_bytes, area.chroma_bytes, random),
        cr(area.chroma_rows, area.chroma_bytes, area.chroma_bytes + 3, random),
        dst(height, 3 * converted_width(mode, width), 3 * converted_width(mode, width) + 5, random) {
    planes = {y.row0(), cb.row0(), cr.row0()};
    pitches = {y.pitch(), cb.pitch(), cr.pitch()};
  }
  SourceView view() const { return {y.row0(), cb.row0(), cr.row0(), y.pitch(), cb.pitch(), cr.pitch()}; }

  Extent area;
  ExactPlane y, cb, cr;
  CanaryPlane dst;
  SourcePlanes planes;
  SourcePitches pitches;
};

void run_case(const QuickMemberRecord &m, Fixture &s, int32_t width, int32_t height, uint32_t value) {
  run(m, s.dst.row0(), s.dst.pitch(), s.pitches, s.planes, width, height, value);
  clear_mmx_state();
}

// Only the field bits of the value count: every other bit leaves the output as it is.
class QuickBgr3FieldsMember : public testing::TestWithParam<QuickMemberRecord> {};

TEST_P(QuickBgr3FieldsMember, ReadsOnlyTheFieldBitsOfTheValue) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  Random random(77);
  for (uint32_t bits = 0; bits < 4; ++bits) {
    const uint32_t field_bits = bits << 4;
    Fixture s(c.member, 24, 8, random);
    const std::vector<uint8_t> before = s.dst.bytes;
    run_case(c, s, 24, 8, field_bits);
    const std::vector<uint8_t> reference = s.dst.bytes;
    for (uint32_t other : {0x1u, 0x8u, 0x40u, 0x80000000u, ~0x30u}) {
      s.dst.bytes = before;
      run_case(c, s, 24, 8, field_bits | other);
      EXPECT_EQ(s.dst.bytes, reference) << "value 0x" << std::hex << (field_bits | other);
    }
  }
}

// Each row ends at the end of an accessible page, and each source row too: a read or write of one
// byte past a row's bytes faults.
TEST_P(QuickBgr3Member, TouchesNothingPastItsRows) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  const int32_t page = static_cast<int32_t>(test::GuardedPages::page_size());
  const int32_t pitch = 2 * page;  // one row per accessible page
  for (int32_t width : {1, 8, 13, 16, 20, 33, max_width(c.member) < 1300 ? max_width(c.member) : 1300}) {
    for (bool bottom_up : {false, true}) {
      const int32_t height = 8;
      const Extent area = source_extent(c.member, width, height, 0x20);
      const int32_t out_rows = height;
      test::GuardedPages pages(area.luma_rows + 2 * area.chroma_rows + out_rows);
      ASSERT_TRUE(pages.ok());
      int next = 0;
      Random random(width);
      // Rows of a plane on consecutive accessible pages, each row ending at its page's end.
      auto plane = [&](int32_t rows, int32_t bytes) {
        const int first = next;
        next += rows;
        for (int r = 0; r < rows; ++r) {
          uint8_t *row = pages.usable(first + r) + page - bytes;
          for (int32_t i = 0; i < bytes; ++i) row[i] = random.byte();
        }
        const int base = bottom_up ? first + rows - 1 : first;
        return pages.usable(base) + page - bytes;
      };
      const int32_t signed_pitch = bottom_up ? -pitch : pitch;
      const uint8_t *y = plane(area.luma_rows, area.luma_bytes);
      const uint8_t *cb = plane(area.chroma_rows, area.chroma_bytes);
      const uint8_t *cr = plane(area.chroma_rows, area.chroma_bytes);
      uint8_t *dst = const_cast<uint8_t *>(plane(out_rows, 3 * converted_width(c.member, width)));
      const SourcePlanes planes = {y, cb, cr};
      const SourcePitches pitches = {signed_pitch, signed_pitch, signed_pitch};
      run(c, dst, signed_pitch, pitches, planes, width, height, 0x20);
      clear_mmx_state();
      SUCCEED();
    }
  }
}

TEST_P(QuickBgr3Member, LeavesTheMmxStateEmpty) {
  const QuickMemberRecord &c = GetParam();
  ZELNAR_REQUIRE_FORM(c);
  const SfenceOnEmulatedAthlon sfence;
  Random random(5);
  for (const int32_t size : {20, 0}) {
    const int32_t height = size == 0 ? 0 : 8;
    Fixture s(c.member, size, height, random);
    clear_mmx_state();
    __asm__ __volatile__("pxor %%mm0, %%mm0" ::: "memory");  // the check sees MMX use
    ASSERT_NE(x87_tag_word(), 0xFFFF);
    run(c, s.dst.row0(), s.dst.pitch(), s.pitches, s.planes, size, height, 0);
    EXPECT_EQ(x87_tag_word(), 0xFFFF) << "width " << size;
    clear_mmx_state();
  }
}

std::vector<QuickMemberRecord> members_of(int mode) {
  std::vector<QuickMemberRecord> list;
  for (const QuickMemberRecord &c : QUICK_BGR3_CONVERTERS) {
    if (mode < 0 || c.member == mode) list.push_back(c);
  }
  return list;
}

INSTANTIATE_TEST_SUITE_P(Members, QuickBgr3Member, testing::ValuesIn(members_of(-1)), MemberName());
INSTANTIATE_TEST_SUITE_P(Members, QuickBgr3FieldsMember, testing::ValuesIn(members_of(HALF_FIELDS)), MemberName());

// ---- The colour arithmetic and the rows, by hand ------------------------------------------------

struct Bgr {
  int b, g, r;
};

// The model's colour stage at the points worked out by hand.
TEST(Bgr3Model, ColourStageAtKnownPoints) {
  const struct {
    int y, cb, cr;
    Bgr out;
  } POINTS[] = {
      {16, 128, 128, {0, 0, 0}},        {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
      {126, 128, 128, {128, 128, 128}}, {0, 128, 128, {0, 0, 0}},         {81, 90, 240, {0, 0, 254}},
      {145, 54, 34, {1, 255, 0}},       {41, 240, 110, {255, 0, 0}},      {200, 100, 180, {158, 183, 255}},
      {255, 255, 128, {255, 229, 255}}, {236, 255, 128, {255, 206, 255}}, {255, 243, 128, {255, 233, 255}},
      {236, 254, 128, {255, 207, 255}},
  };
  for (const auto &point : POINTS) {
    uint8_t out[3];
    model_pixel(point.y, point.cb, point.cr, out);
    EXPECT_EQ(out[0], point.out.b) << point.y << " " << point.cb << " " << point.cr;
    EXPECT_EQ(out[1], point.out.g) << point.y << " " << point.cb << " " << point.cr;
    EXPECT_EQ(out[2], point.out.r) << point.y << " " << point.cb << " " << point.cr;
  }
}

// A small picture of given rows, 2 * 64 luma samples wide, for the hand-made cases.
struct HandPicture {
  static constexpr int32_t ROWS = 24, LUMA = 64, CHROMA = 32;
  uint8_t y[ROWS][LUMA], cb[ROWS][CHROMA], cr[ROWS][CHROMA];
  HandPicture(int luma, int cb_value, int cr_value) {
    memset(y, luma, sizeof y);
    memset(cb, cb_value, sizeof cb);
    memset(cr, cr_value, sizeof cr);
  }
  SourcePlanes planes() const { return {&y[0][0], &cb[0][0], &cr[0][0]}; }
  SourcePitches pitches() const { return {LUMA, CHROMA, CHROMA}; }
};

// Output rows of a call into a plain buffer (rows of 3 * width bytes, pitch 3 * width + 6).
struct HandOutput {
  static constexpr int32_t PITCH = 3 * 32 + 6;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16 * PITCH, 0xEE);
  Bgr at(int row, int x) const {
    const uint8_t *p = &bytes[row * PITCH + 3 * x];
    return {p[0], p[1], p[2]};
  }
  // Every pixel of `row` (width pixels) is `expected`.
  void expect_row(int row, int width, Bgr expected) const {
    for (int x = 0; x < width; ++x) {
      const Bgr got = at(row, x);
      ASSERT_TRUE(got.b == expected.b && got.g == expected.g && got.r == expected.r)
          << "row " << row << " pixel " << x << ": (" << got.b << ", " << got.g << ", " << got.r << ") not ("
          << expected.b << ", " << expected.g << ", " << expected.r << ")";
    }
  }
  void expect_untouched(int row) const {
    for (int i = 0; i < PITCH; ++i) ASSERT_EQ(bytes[row * PITCH + i], 0xEE) << "row " << row;
  }
};

void run_plain(Mode mode, const HandPicture &pic, HandOutput &out, int32_t w, int32_t h, uint32_t value = 0) {
  const SourcePlanes planes = pic.planes();
  const SourcePitches pitches = pic.pitches();
  switch (mode) {
    case HALF:
      quick_bgr3_half_plain(out.bytes.data(), HandOutput::PITCH, &pitches, &planes, w, h);
      break;
    case HALF_FIELDS:
      quick_bgr3_half_fields_plain(out.bytes.data(), HandOutput::PITCH, &pitches, &planes, w, h, value);
      break;
    case FULL_INTERP:
      quick_bgr3_full_interp_plain(out.bytes.data(), HandOutput::PITCH, &pitches, &planes, w, h);
      break;
    case HALF422:
      quick_bgr3_half_422_plain(out.bytes.data(), HandOutput::PITCH, &pitches, &planes, w, h);
      break;
  }
  clear_mmx_state();
}

bool plain_runs() { return test::can_run("quick_bgr3 plain", CPU_MMX); }

TEST(Bgr3Rows, HalfTakesTheTopFieldInPairs) {
  if (!plain_runs()) return;
  HandPicture pic(0, 0, 0);
  for (int x = 0; x < 64; ++x) {
    pic.y[0][x] = pic.y[4][x] = x & 1 ? 101 : 100;
    pic.y[2][x] = x & 1 ? 203 : 200;
  }
  for (int x = 0; x < 32; ++x) {
    pic.cb[0][x] = pic.cb[2][x] = x & 1 ? 111 : 110;
    pic.cr[0][x] = pic.cr[2][x] = x & 1 ? 151 : 150;
  }
  memset(pic.y[1], 7, 64);  // odd rows are never read
  memset(pic.cb[1], 7, 32);
  memset(pic.y[6], 7, 64);  // the second line of the pair the frame cuts short
  HandOutput out;
  run_plain(HALF, pic, out, 20, 3);
  out.expect_row(0, 20, {65, 87, 136});
  out.expect_row(1, 20, {182, 205, 253});
  out.expect_row(2, 20, {65, 87, 136});  // the odd last row: luma row 4, chroma row 2
  out.expect_untouched(3);
}

TEST(Bgr3Rows, HalfFieldsPicksTheFieldsByTheValue) {
  if (!plain_runs()) return;
  HandPicture pic(0, 0, 0);
  for (int r = 0; r < HandPicture::ROWS; ++r) {
    memset(pic.y[r], r & 1 ? 41 : 81, 64);
    memset(pic.cb[r], r & 1 ? 240 : 90, 32);
    memset(pic.cr[r], r & 1 ? 110 : 240, 32);
  }
  const Bgr top = {0, 0, 254}, bottom = {255, 0, 0};
  const struct {
    uint32_t value;
    Bgr even, odd;
  } VALUES[] = {{0, top, bottom}, {0x30, bottom, top}, {0x10, top, top}, {0x20, bottom, bottom}};
  for (const auto &v : VALUES) {
    HandOutput out;
    run_plain(HALF_FIELDS, pic, out, 24, 10, v.value);
    for (int r = 0; r < 10; ++r) out.expect_row(r, 24, r & 1 ? v.odd : v.even);  // 8 and 9 of a cut group
    out.expect_untouched(10);
  }
}

TEST(Bgr3Rows, FullInterpRebuildsTheLinesBetweenTopFieldRows) {
  if (!plain_runs()) return;
  HandPicture pic(255, 128, 128);
  for (int r = 0; r < 8; r += 2) memset(pic.y[r], r % 4 == 0 ? 16 : 235, 64);
  HandOutput out;
  run_plain(FULL_INTERP, pic, out, 16, 8);
  out.expect_row(0, 16, {0, 0, 0});
  out.expect_row(4, 16, {0, 0, 0});
  for (int r : {1, 3, 5}) out.expect_row(r, 16, {128, 128, 128});
  for (int r : {2, 6, 7}) out.expect_row(r, 16, {255, 255, 255});

  HandPicture chroma(128, 128, 128);
  memset(chroma.cb[2], 200, 32);
  memset(chroma.cb[4], 50, 32);
  HandOutput out2;
  run_plain(FULL_INTERP, chroma, out2, 16, 8);
  out2.expect_row(0, 16, {130, 130, 130});
  out2.expect_row(1, 16, {130, 130, 130});
  out2.expect_row(2, 16, {203, 116, 130});
  out2.expect_row(3, 16, {203, 116, 130});
  for (int r = 4; r < 8; ++r) out2.expect_row(r, 16, {255, 102, 130});
}

TEST(Bgr3Rows, Half422AveragesEachRowsOwnChroma) {
  if (!plain_runs()) return;
  HandPicture pic(0, 0, 0);
  for (int x = 0; x < 64; ++x) pic.y[2][x] = x & 1 ? 130 : 126;
  for (int x = 0; x < 32; ++x) {
    pic.cb[2][x] = x & 1 ? 101 : 100;
    pic.cr[2][x] = x & 1 ? 203 : 200;
  }
  HandOutput out;
  run_plain(HALF422, pic, out, 20, 2);
  out.expect_row(1, 20, {76, 81, 249});
  HandPicture bright(255, 243, 128);
  HandOutput out2;
  run_plain(HALF422, bright, out2, 24, 3);
  for (int r = 0; r < 3; ++r) out2.expect_row(r, 24, {255, 233, 255});
  out2.expect_untouched(3);
}

// ---- The dispatch entry -------------------------------------------------------------------------

TEST(Bgr3Dispatch, TheBgr3EntryRunsTheFamily) {
  const uint32_t bgr3 = ZELNAR_FOURCC('B', 'G', 'R', '3');
  const QuickFormat *entry = nullptr;
  for (const QuickFormat &f : QUICK_FORMATS) {
    if (f.fourcc == bgr3) entry = &f;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, QUICK_OUTPUT_CONVERTER);
  EXPECT_EQ(entry->family, &QUICK_BGR3_FAMILY);
  for (const QuickMemberRecord &c : QUICK_BGR3_CONVERTERS) {
    const QuickConverterFamily &f = QUICK_BGR3_FAMILY;
    switch (c.member) {
      case QUICK_MEMBER_HALF:
        EXPECT_EQ(f.half[c.build], c.routine) << c.name;
        break;
      case QUICK_MEMBER_HALF_FIELDS:
        EXPECT_EQ(f.half_fields[c.build], c.fields_routine) << c.name;
        break;
      case QUICK_MEMBER_FULL_INTERP:
        EXPECT_EQ(f.full_interp[c.build], c.routine) << c.name;
        break;
      case QUICK_MEMBER_HALF_422:
        EXPECT_EQ(f.half_422[c.build], c.routine) << c.name;
        break;
    }
  }
}

// Through quick_convert_frame: the chroma format and mode choose the converter; 4:4:4 writes nothing;
// a frame wider than the widest row is written only up to it.
TEST(Bgr3Dispatch, ChromaFormatAndModeChooseTheConverter) {
  const uint32_t features = CPU_MMX | CPU_MMX_EXT;
  if (!test::can_run("quick_bgr3 mmxext", features)) return;
  const SfenceOnEmulatedAthlon sfence;
  const struct {
    int32_t chroma_format, mode;
    Mode expect;
    bool writes;
  } CHOICES[] = {
      {1, QUICK_HALF, HALF, true},
      {1, QUICK_HALF_FIELDS, HALF_FIELDS, true},
      {1, QUICK_FULL_INTERP, FULL_INTERP, true},
      {1, 7, HALF, true},
      {2, QUICK_HALF, HALF422, true},
      {2, QUICK_HALF_FIELDS, HALF422, true},
      {2, QUICK_FULL_INTERP, HALF422, true},
      {3, QUICK_HALF, HALF, false},
  };
  Random random(99);
  for (const auto &choice : CHOICES) {
    const QuickMemberRecord model = members_of(choice.expect)[0];
    for (int32_t width : {24, 1200, 2100}) {
      const int32_t height = 8;
      const uint32_t value = 0x20;
      SCOPED_TRACE(testing::Message() << MODE_NAMES[choice.expect] << " width " << width);
      Fixture s(choice.expect, width, height, random);
      std::vector<uint8_t> expected = s.dst.bytes;
      if (choice.writes) model_frame(s.view(), model, pack_bgr3, width, height, value, s.dst, expected);
      OutputFrame frame = {};
      frame.width = width;
      frame.height = height;
      frame.fourcc = ZELNAR_FOURCC('B', 'G', 'R', '3');
      frame.plane[0] = s.dst.row0();
      frame.pitch[0] = s.dst.pitch();
      quick_convert_frame(&frame, &s.planes, &s.pitches, choice.chroma_format, choice.mode, value, &features);
      clear_mmx_state();
      EXPECT_EQ(s.dst.bytes, expected);
    }
  }
}

// ---- The row averaging helper -------------------------------------------------------------------

TEST(AverageRows, RoundsUpAndAllowsTheDestinationToBeASource) {
  Random random(3);
  std::vector<uint8_t> a(37), b(37);
  for (auto &v : a) v = random.byte();
  for (auto &v : b) v = random.byte();
  a[0] = 255, b[0] = 255, a[1] = 0, b[1] = 1, a[2] = 254, b[2] = 255;
  std::vector<uint8_t> dst(40, 0xAB);
  average_rows(dst.data(), a.data(), b.data(), 37);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(dst[i], (a[i] + b[i] + 1) >> 1) << i;
  for (int i = 37; i < 40; ++i) EXPECT_EQ(dst[i], 0xAB);
  std::vector<uint8_t> in_place = a;
  average_rows(in_place.data(), in_place.data(), b.data(), 37);
  EXPECT_EQ(in_place, std::vector<uint8_t>(dst.begin(), dst.begin() + 37));
  std::vector<uint8_t> copy(37, 0);
  average_rows(copy.data(), a.data(), a.data(), 37);
  EXPECT_EQ(copy, a);
  for (int32_t n : {0, -1, -100}) {
    std::vector<uint8_t> untouched(4, 0x5A);
    average_rows(untouched.data(), a.data(), b.data(), n);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0x5A));
  }
}

}  // namespace
}  // namespace zelnar

// The "BGR3" quick converters against a scalar model of their rows, samples and 16-bit colour
// arithmetic; every build against the plain one byte for byte; reads and writes at the edges of
// guarded pages; the MMX state after each call; the dispatch entry.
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
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"
#include "support/guarded_pages.h"

namespace zelnar {
namespace {

using test::CanaryPlane;
using test::ExactPlane;
using test::Random;
using test::x87_tag_word;

enum Mode { kHalf, kHalfFields, kFullInterp, kHalf422 };
const char *const kModeNames[] = {"half", "half_fields", "full_interp", "half_422"};

// ---- The model ----------------------------------------------------------------------------------

uint8_t avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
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

int widest(Mode mode) {
  switch (mode) {
    case kHalf: return kBgr3MaxWidthHalf;
    case kHalfFields: return kBgr3MaxWidthHalfFields;
    case kFullInterp: return kBgr3MaxWidthFullInterp;
    case kHalf422: return kBgr3MaxWidthHalf422;
  }
  return 0;
}

// The pixels a call writes per row: the frame's width up to the mode's widest row.
int32_t written_width(Mode mode, int32_t width) {
  if (width <= 0) return 0;
  return width > widest(mode) ? widest(mode) : width;
}

int32_t written_rows(Mode mode, int32_t height) {
  if (height <= 0) return 0;
  switch (mode) {
    case kHalf: return 2 * (height >> 1);
    case kHalfFields:
    case kFullInterp: return 4 * (height >> 2);
    case kHalf422: return height;
  }
  return 0;
}

// The source area a call reads: rows and bytes per row of the luma and of each chroma plane.
struct Area {
  int32_t luma_rows, luma_bytes, chroma_rows, chroma_bytes;
};

Area source_area(Mode mode, int32_t width, int32_t height) {
  const int32_t w = written_width(mode, width), rows = written_rows(mode, height);
  if (w == 0 || rows == 0) return {0, 0, 0, 0};
  switch (mode) {
    case kHalf: return {2 * rows - 1, 2 * w, rows - 1, w};               // luma 0..4P-2, chroma 0..2P-2
    case kHalfFields: return {2 * rows - 2, 2 * w, rows - 2, w};         // luma 0..8S-3, chroma 0..4S-3
    case kFullInterp: return {rows - 1, w, rows / 2 - 1, (w + 1) / 2};  // luma 0..4n-2, chroma 0..2n-2
    case kHalf422: return {2 * rows - 1, 2 * w, 2 * rows - 1, w};
  }
  return {0, 0, 0, 0};
}

struct Picture {
  const ExactPlane *y, *cb, *cr;
};

// The half-size modes: pixel x from luma samples 2x, 2x + 1 and chroma samples 2k, 2k + 1 of pair k
// (the sample under a last lone pixel alone).
void model_half_pixel(const Picture &p, int32_t luma_row, int32_t chroma_row, int32_t x, int32_t w, uint8_t out[3]) {
  const int l = avg(p.y->at(luma_row, 2 * x), p.y->at(luma_row, 2 * x + 1));
  const int32_t k = x >> 1;
  int cb, cr;
  if (2 * k + 1 < w) {
    cb = avg(p.cb->at(chroma_row, 2 * k), p.cb->at(chroma_row, 2 * k + 1));
    cr = avg(p.cr->at(chroma_row, 2 * k), p.cr->at(chroma_row, 2 * k + 1));
  } else {
    cb = p.cb->at(chroma_row, 2 * k);
    cr = p.cr->at(chroma_row, 2 * k);
  }
  model_pixel(l, cb, cr, out);
}

// Writes the model's output into `out` (a copy of the destination before the call).
void model_frame(Mode mode, const Picture &p, int32_t width, int32_t height, uint32_t value, CanaryPlane &dst,
                 std::vector<uint8_t> &out) {
  const int32_t w = written_width(mode, width), rows = written_rows(mode, height);
  for (int32_t r = 0; r < rows && w > 0; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t bgr[3];
      switch (mode) {
        case kHalf:
          model_half_pixel(p, 4 * (r >> 1) + 2 * (r & 1), 2 * (r >> 1), x, w, bgr);
          break;
        case kHalfFields: {
          const int32_t s = r >> 2, pass = r & 1, second = (r >> 1) & 1;
          const int32_t f = pass == 0 ? ((value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0) : ((value & FRAME_ODD_FROM_TOP) ? 0 : 1);
          model_half_pixel(p, 8 * s + 4 * second + f, 4 * s + f, x, w, bgr);
          break;
        }
        case kFullInterp: {
          const int32_t k = r >> 2, m = r & 3, c = x >> 1;
          const bool last = k == (height >> 2) - 1;
          int l;
          if (m == 0) l = p.y->at(4 * k, x);
          else if (m == 1) l = avg(p.y->at(4 * k, x), p.y->at(4 * k + 2, x));
          else if (m == 2 || last) l = p.y->at(4 * k + 2, x);
          else l = avg(p.y->at(4 * k + 2, x), p.y->at(4 * k + 4, x));
          int cb = p.cb->at(2 * k, c), cr = p.cr->at(2 * k, c);
          if (m >= 2 && !last) {
            cb = avg(cb, p.cb->at(2 * k + 2, c));
            cr = avg(cr, p.cr->at(2 * k + 2, c));
          }
          model_pixel(l, cb, cr, bgr);
          break;
        }
        case kHalf422:
          model_half_pixel(p, 2 * r, 2 * r, x, w, bgr);
          break;
      }
      memcpy(&out[dst.index(r, 3 * x)], bgr, 3);
    }
  }
}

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

// ---- Running a member ---------------------------------------------------------------------------

// A member of either signature.
struct Member {
  const char *name;
  QuickConverter plain;         // the six-argument members
  QuickFieldsConverter fields;  // the QUICK_HALF_FIELDS members
  uint32_t cpu_bits;
  void run(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, int32_t w,
           int32_t h, uint32_t value) const {
    if (fields != nullptr) fields(dst, dst_pitch, pitches, planes, w, h, value);
    else plain(dst, dst_pitch, pitches, planes, w, h);
  }
};

struct BuildParam {
  Mode mode;
  Member member;
  Member plain_member;
};

Member member_of(const KernelForm<QuickConverter> &f) { return {f.name, f.routine, nullptr, f.cpu_bits}; }
Member member_of(const KernelForm<QuickFieldsConverter> &f) { return {f.name, nullptr, f.routine, f.cpu_bits}; }

std::vector<BuildParam> all_members() {
  std::vector<BuildParam> params;
  for (int b = 0; b < QUICK_BUILD_COUNT; ++b) {
    params.push_back({kHalf, member_of(kBgr3HalfForms[b]), member_of(kBgr3HalfForms[0])});
    params.push_back({kHalfFields, member_of(kBgr3HalfFieldsForms[b]), member_of(kBgr3HalfFieldsForms[0])});
    params.push_back({kFullInterp, member_of(kBgr3FullInterpForms[b]), member_of(kBgr3FullInterpForms[0])});
    params.push_back({kHalf422, member_of(kBgr3Half422Forms[b]), member_of(kBgr3Half422Forms[0])});
  }
  return params;
}

void PrintTo(const BuildParam &p, std::ostream *os) { *os << p.member.name; }

std::vector<BuildParam> members_of(Mode mode) {
  std::vector<BuildParam> params;
  for (const BuildParam &p : all_members()) {
    if (p.mode == mode) params.push_back(p);
  }
  return params;
}

struct MemberName {
  std::string operator()(const testing::TestParamInfo<BuildParam> &info) const { return info.param.member.name; }
};

struct Case {
  int32_t width, height;
  int32_t luma_pad, chroma_pad, dst_pad;  // pitch = bytes per row + pad
  bool negative_source, negative_dst;
  uint32_t value;
};

std::string describe(const Case &c) {
  char text[160];
  snprintf(text, sizeof text, "width %d height %d pads %d/%d/%d%s%s value 0x%x", c.width, c.height, c.luma_pad,
           c.chroma_pad, c.dst_pad, c.negative_source ? " source bottom-up" : "",
           c.negative_dst ? " destination bottom-up" : "", c.value);
  return text;
}

// One picture cut to exactly the area the call reads, and a destination with canary bytes.
struct Fixture {
  Fixture(Mode mode, const Case &c, Random &random)
      : area(source_area(mode, c.width, c.height)),
        y(area.luma_rows, area.luma_bytes, sign(c.negative_source) * (area.luma_bytes + c.luma_pad), random),
        cb(area.chroma_rows, area.chroma_bytes, sign(c.negative_source) * (area.chroma_bytes + c.chroma_pad), random),
        cr(area.chroma_rows, area.chroma_bytes, sign(c.negative_source) * (area.chroma_bytes + c.chroma_pad), random),
        dst(c.height, 3 * written_width(mode, c.width),
            sign(c.negative_dst) * (3 * written_width(mode, c.width) + c.dst_pad), random) {
    planes = {y.row0(), cb.row0(), cr.row0()};
    pitches = {y.pitch(), cb.pitch(), cr.pitch()};
  }
  static int32_t sign(bool negative) { return negative ? -1 : 1; }
  Picture picture() const { return {&y, &cb, &cr}; }

  Area area;
  ExactPlane y, cb, cr;
  CanaryPlane dst;
  SourcePlanes planes;
  SourcePitches pitches;
};

std::vector<Case> cases_for(Mode mode, Random &random) {
  std::vector<Case> cases;
  const int32_t widths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 20, 23, 24, 31, 32, 33, 47, 48, 63, 100, 360};
  const int32_t heights[] = {-4, 0, 1, 2, 3, 4, 5, 7, 8, 9, 12};
  const uint32_t values[] = {0, FRAME_ODD_FROM_TOP, FRAME_EVEN_FROM_BOTTOM, 0x30, 0xFFFFFFCFu, 0xFFFFFFFFu};
  int n = 0;
  for (int32_t w : widths) {
    for (int32_t h : heights) {
      Case c = {w, h, random.range(0, 9), random.range(0, 5), random.range(0, 7), (n & 1) != 0, (n & 2) != 0,
                values[n % 6]};
      cases.push_back(c);
      ++n;
    }
  }
  // The widest row of the mode, and frames wider than it (written up to the widest row).
  const int32_t top = widest(mode);
  for (int32_t w : {top - 1, top, top + 1, top + 40}) {
    cases.push_back({w, 8, 4, 2, 3, (n & 1) != 0, false, values[n % 6]});
    ++n;
  }
  cases.push_back({-7, 8, 0, 0, 0, false, false, 0});  // a negative width writes nothing
  if (mode == kFullInterp) cases.push_back({720, 16, 16, 24, 0, false, false, 0});
  return cases;
}

void run_case(const Member &m, Fixture &s, const Case &c) {
  m.run(s.dst.row0(), s.dst.pitch(), &s.pitches, &s.planes, c.width, c.height, c.value);
  clear_mmx_state();
}

// ---- Every member against the model and against the plain build --------------------------------

class Bgr3Build : public testing::TestWithParam<BuildParam> {};

TEST_P(Bgr3Build, MatchesTheModelAndThePlainBuild) {
  const BuildParam &p = GetParam();
  if (!test::can_run(p.member.name, p.member.cpu_bits)) return;
  const SfenceOnEmulatedAthlon sfence;
  if (!test::can_run(p.plain_member.name, p.plain_member.cpu_bits)) return;
  Random random(0xB6E3u + p.mode);
  for (const Case &c : cases_for(p.mode, random)) {
    SCOPED_TRACE(describe(c));
    Fixture s(p.mode, c, random);
    std::vector<uint8_t> expected = s.dst.bytes;
    model_frame(p.mode, s.picture(), c.width, c.height, c.value, s.dst, expected);
    const std::vector<uint8_t> before = s.dst.bytes;

    run_case(p.member, s, c);
    ASSERT_EQ(s.dst.bytes, expected) << "against the model";

    s.dst.bytes = before;
    run_case(p.plain_member, s, c);
    const std::vector<uint8_t> plain = s.dst.bytes;
    s.dst.bytes = before;
    run_case(p.member, s, c);
    ASSERT_EQ(s.dst.bytes, plain) << "against " << p.plain_member.name;
  }
}

// Only the field bits of the value count: every other bit leaves the output as it is.
class Bgr3FieldsBuild : public testing::TestWithParam<BuildParam> {};

TEST_P(Bgr3FieldsBuild, ReadsOnlyTheFieldBitsOfTheValue) {
  const BuildParam &p = GetParam();
  if (!test::can_run(p.member.name, p.member.cpu_bits)) return;
  const SfenceOnEmulatedAthlon sfence;
  Random random(77);
  for (uint32_t bits = 0; bits < 4; ++bits) {
    const uint32_t field_bits = bits << 4;
    const Case c = {24, 8, 0, 0, 0, false, false, field_bits};
    Fixture s(p.mode, c, random);
    const std::vector<uint8_t> before = s.dst.bytes;
    run_case(p.member, s, c);
    const std::vector<uint8_t> reference = s.dst.bytes;
    for (uint32_t other : {0x1u, 0x8u, 0x40u, 0x80000000u, ~0x30u}) {
      s.dst.bytes = before;
      Case noisy = c;
      noisy.value = field_bits | other;
      run_case(p.member, s, noisy);
      EXPECT_EQ(s.dst.bytes, reference) << "value 0x" << std::hex << noisy.value;
    }
  }
}

// Each row ends at the end of an accessible page, and each source row too: a read or write of one
// byte past a row's bytes faults.
TEST_P(Bgr3Build, TouchesNothingPastItsRows) {
  const BuildParam &p = GetParam();
  if (!test::can_run(p.member.name, p.member.cpu_bits)) return;
  const SfenceOnEmulatedAthlon sfence;
  const int32_t page = static_cast<int32_t>(test::GuardedPages::page_size());
  const int32_t pitch = 2 * page;  // one row per accessible page
  for (int32_t width : {1, 8, 13, 16, 20, 33, widest(p.mode) < 1300 ? widest(p.mode) : 1300}) {
    for (bool bottom_up : {false, true}) {
      const int32_t height = 8;
      const Area area = source_area(p.mode, width, height);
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
      uint8_t *dst = const_cast<uint8_t *>(plane(out_rows, 3 * written_width(p.mode, width)));
      const SourcePlanes planes = {y, cb, cr};
      const SourcePitches pitches = {signed_pitch, signed_pitch, signed_pitch};
      p.member.run(dst, signed_pitch, &pitches, &planes, width, height, 0x20);
      clear_mmx_state();
      SUCCEED();
    }
  }
}

TEST_P(Bgr3Build, LeavesTheMmxStateEmpty) {
  const BuildParam &p = GetParam();
  if (!test::can_run(p.member.name, p.member.cpu_bits)) return;
  const SfenceOnEmulatedAthlon sfence;
  Random random(5);
  for (const Case &c : {Case{20, 8, 0, 0, 0, false, false, 0}, Case{0, 0, 0, 0, 0, false, false, 0}}) {
    Fixture s(p.mode, c, random);
    clear_mmx_state();
    __asm__ __volatile__("pxor %%mm0, %%mm0" ::: "memory");  // the check sees MMX use
    ASSERT_NE(x87_tag_word(), 0xFFFF);
    p.member.run(s.dst.row0(), s.dst.pitch(), &s.pitches, &s.planes, c.width, c.height, c.value);
    EXPECT_EQ(x87_tag_word(), 0xFFFF) << describe(c);
    clear_mmx_state();
  }
}

INSTANTIATE_TEST_SUITE_P(Members, Bgr3Build, testing::ValuesIn(all_members()), MemberName());
INSTANTIATE_TEST_SUITE_P(Members, Bgr3FieldsBuild, testing::ValuesIn(members_of(kHalfFields)), MemberName());

// ---- The colour arithmetic and the rows, by hand ------------------------------------------------

struct Bgr {
  int b, g, r;
};

// The model's colour stage at the points worked out by hand.
TEST(Bgr3Model, ColourStageAtKnownPoints) {
  const struct {
    int y, cb, cr;
    Bgr out;
  } kPoints[] = {
      {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
      {126, 128, 128, {128, 128, 128}}, {0, 128, 128, {0, 0, 0}},        {81, 90, 240, {0, 0, 254}},
      {145, 54, 34, {1, 255, 0}},      {41, 240, 110, {255, 0, 0}},      {200, 100, 180, {158, 183, 255}},
      {255, 255, 128, {255, 229, 255}}, {236, 255, 128, {255, 206, 255}}, {255, 243, 128, {255, 233, 255}},
      {236, 254, 128, {255, 207, 255}},
  };
  for (const auto &point : kPoints) {
    uint8_t out[3];
    model_pixel(point.y, point.cb, point.cr, out);
    EXPECT_EQ(out[0], point.out.b) << point.y << " " << point.cb << " " << point.cr;
    EXPECT_EQ(out[1], point.out.g) << point.y << " " << point.cb << " " << point.cr;
    EXPECT_EQ(out[2], point.out.r) << point.y << " " << point.cb << " " << point.cr;
  }
}

// A small picture of given rows, 2 * 64 luma samples wide, for the hand-made cases.
struct HandPicture {
  static constexpr int32_t kRows = 16, kLuma = 64, kChroma = 32;
  uint8_t y[kRows][kLuma], cb[kRows][kChroma], cr[kRows][kChroma];
  HandPicture(int luma, int cb_value, int cr_value) {
    memset(y, luma, sizeof y);
    memset(cb, cb_value, sizeof cb);
    memset(cr, cr_value, sizeof cr);
  }
  SourcePlanes planes() const { return {&y[0][0], &cb[0][0], &cr[0][0]}; }
  SourcePitches pitches() const { return {kLuma, kChroma, kChroma}; }
};

// Output rows of a call into a plain buffer (rows of 3 * width bytes, pitch 3 * width + 6).
struct HandOutput {
  static constexpr int32_t kPitch = 3 * 32 + 6;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16 * kPitch, 0xEE);
  Bgr at(int row, int x) const {
    const uint8_t *p = &bytes[row * kPitch + 3 * x];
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
    for (int i = 0; i < kPitch; ++i) ASSERT_EQ(bytes[row * kPitch + i], 0xEE) << "row " << row;
  }
};

void run_plain(Mode mode, const HandPicture &pic, HandOutput &out, int32_t w, int32_t h, uint32_t value = 0) {
  const SourcePlanes planes = pic.planes();
  const SourcePitches pitches = pic.pitches();
  switch (mode) {
    case kHalf: quick_bgr3_half_plain(out.bytes.data(), HandOutput::kPitch, &pitches, &planes, w, h); break;
    case kHalfFields:
      quick_bgr3_half_fields_plain(out.bytes.data(), HandOutput::kPitch, &pitches, &planes, w, h, value);
      break;
    case kFullInterp: quick_bgr3_full_interp_plain(out.bytes.data(), HandOutput::kPitch, &pitches, &planes, w, h); break;
    case kHalf422: quick_bgr3_half_422_plain(out.bytes.data(), HandOutput::kPitch, &pitches, &planes, w, h); break;
  }
  clear_mmx_state();
}

bool plain_runs() { return test::can_run("quick_bgr3 plain", CPU_MMX); }

TEST(Bgr3Rows, HalfTakesTheTopFieldInPairs) {
  if (!plain_runs()) return;
  HandPicture pic(0, 0, 0);
  for (int x = 0; x < 64; ++x) {
    pic.y[0][x] = x & 1 ? 101 : 100;
    pic.y[2][x] = x & 1 ? 203 : 200;
  }
  for (int x = 0; x < 32; ++x) {
    pic.cb[0][x] = x & 1 ? 111 : 110;
    pic.cr[0][x] = x & 1 ? 151 : 150;
  }
  memset(pic.y[1], 7, 64);   // odd rows are never read
  memset(pic.cb[1], 7, 32);
  HandOutput out;
  run_plain(kHalf, pic, out, 20, 3);
  out.expect_row(0, 20, {65, 87, 136});
  out.expect_row(1, 20, {182, 205, 253});
  out.expect_untouched(2);
}

TEST(Bgr3Rows, HalfFieldsPicksTheFieldsByTheValue) {
  if (!plain_runs()) return;
  HandPicture pic(0, 0, 0);
  for (int r = 0; r < 16; ++r) {
    memset(pic.y[r], r & 1 ? 41 : 81, 64);
    memset(pic.cb[r], r & 1 ? 240 : 90, 32);
    memset(pic.cr[r], r & 1 ? 110 : 240, 32);
  }
  const Bgr top = {0, 0, 254}, bottom = {255, 0, 0};
  const struct {
    uint32_t value;
    Bgr even, odd;
  } kValues[] = {{0, top, bottom}, {0x30, bottom, top}, {0x10, top, top}, {0x20, bottom, bottom}};
  for (const auto &v : kValues) {
    HandOutput out;
    run_plain(kHalfFields, pic, out, 24, 10, v.value);
    for (int r = 0; r < 8; ++r) out.expect_row(r, 24, r & 1 ? v.odd : v.even);
    out.expect_untouched(8);
    out.expect_untouched(9);
  }
}

TEST(Bgr3Rows, FullInterpRebuildsTheLinesBetweenTopFieldRows) {
  if (!plain_runs()) return;
  HandPicture pic(255, 128, 128);
  for (int r = 0; r < 8; r += 2) memset(pic.y[r], r % 4 == 0 ? 16 : 235, 64);
  HandOutput out;
  run_plain(kFullInterp, pic, out, 16, 8);
  out.expect_row(0, 16, {0, 0, 0});
  out.expect_row(4, 16, {0, 0, 0});
  for (int r : {1, 3, 5}) out.expect_row(r, 16, {128, 128, 128});
  for (int r : {2, 6, 7}) out.expect_row(r, 16, {255, 255, 255});

  HandPicture chroma(128, 128, 128);
  memset(chroma.cb[2], 200, 32);
  memset(chroma.cb[4], 50, 32);
  HandOutput out2;
  run_plain(kFullInterp, chroma, out2, 16, 8);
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
  run_plain(kHalf422, pic, out, 20, 2);
  out.expect_row(1, 20, {76, 81, 249});
  HandPicture bright(255, 243, 128);
  HandOutput out2;
  run_plain(kHalf422, bright, out2, 24, 3);
  for (int r = 0; r < 3; ++r) out2.expect_row(r, 24, {255, 233, 255});
  out2.expect_untouched(3);
}

// ---- The dispatch entry -------------------------------------------------------------------------

TEST(Bgr3Dispatch, TheBgr3EntryRunsTheFamily) {
  const uint32_t bgr3 = ZELNAR_FOURCC('B', 'G', 'R', '3');
  const QuickFormat *entry = nullptr;
  for (const QuickFormat &f : kQuickFormats) {
    if (f.fourcc == bgr3) entry = &f;
  }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, QUICK_OUTPUT_CONVERTER);
  EXPECT_EQ(entry->family, &kBgr3Converters);
  for (int b = 0; b < QUICK_BUILD_COUNT; ++b) {
    EXPECT_EQ(kBgr3Converters.half[b], kBgr3HalfForms[b].routine);
    EXPECT_EQ(kBgr3Converters.half_fields[b], kBgr3HalfFieldsForms[b].routine);
    EXPECT_EQ(kBgr3Converters.full_interp[b], kBgr3FullInterpForms[b].routine);
    EXPECT_EQ(kBgr3Converters.half_422[b], kBgr3Half422Forms[b].routine);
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
  } kChoices[] = {
      {1, QUICK_HALF, kHalf, true},          {1, QUICK_HALF_FIELDS, kHalfFields, true},
      {1, QUICK_FULL_INTERP, kFullInterp, true}, {1, 7, kHalf, true},
      {2, QUICK_HALF, kHalf422, true},       {2, QUICK_HALF_FIELDS, kHalf422, true},
      {2, QUICK_FULL_INTERP, kHalf422, true}, {3, QUICK_HALF, kHalf, false},
  };
  Random random(99);
  for (const auto &choice : kChoices) {
    for (int32_t width : {24, 1200, 2100}) {
      const Case c = {width, 8, 3, 1, 5, false, false, 0x20};
      SCOPED_TRACE(std::string(kModeNames[choice.expect]) + " " + describe(c));
      Fixture s(choice.expect, c, random);
      std::vector<uint8_t> expected = s.dst.bytes;
      if (choice.writes) model_frame(choice.expect, s.picture(), c.width, c.height, c.value, s.dst, expected);
      OutputFrame frame = {};
      frame.width = c.width;
      frame.height = c.height;
      frame.fourcc = ZELNAR_FOURCC('B', 'G', 'R', '3');
      frame.plane[0] = s.dst.row0();
      frame.pitch[0] = s.dst.pitch();
      quick_convert_frame(&frame, &s.planes, &s.pitches, choice.chroma_format, choice.mode, c.value, &features);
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

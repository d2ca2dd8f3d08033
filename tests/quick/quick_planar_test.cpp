// The quick path's planar output ("I420", "YV12") against a plain model of its row schedule, through
// quick_convert_frame, and its two row routines against the same model byte by byte.
#include "quick/quick_planar.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/mmx_state.h"
#include "harness/random.h"
#include "platform/simd_state.h"
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"

namespace zelnar {
namespace {

using test::CanaryPlane;
using test::check_form;
using test::ExactPlane;
using test::FormName;
using test::FormPlan;
using test::FormRound;
using test::Random;
using test::x87_tag_word;

const uint32_t I420 = ZELNAR_FOURCC('I', '4', '2', '0');
const uint32_t YV12 = ZELNAR_FOURCC('Y', 'V', '1', '2');
const uint32_t MMX_ONLY = CPU_MMX;

// ---- The model --------------------------------------------------------------------------------

// The planes of the host's frame, every byte of which the path writes: w x h luma bytes, chroma
// planes of (w + 1) >> 1 bytes by (h + 1) >> 1 rows.
int32_t luma_bytes(int32_t w) { return w > 0 ? w : 0; }
int32_t chroma_bytes(int32_t w) { return w > 0 ? (w + 1) >> 1 : 0; }
int32_t chroma_rows(int32_t h) { return h > 0 ? (h + 1) >> 1 : 0; }

uint8_t mean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// The source chroma row of output row k for a 4:2:2 picture.
int32_t chroma_422_row(int32_t k, int32_t mode) {
  if (mode == QUICK_HALF_FIELDS) return 8 * (k >> 1) + 2 * (k & 1);
  return 4 * k;
}

// Source rows a schedule reads (0 when it reads none), so the source planes can be cut to them.
int32_t luma_rows_read(int32_t h) { return h > 0 ? 2 * h - 1 : 0; }
int32_t chroma_rows_read(int32_t h, int32_t chroma_format, int32_t mode) {
  const int32_t rows = chroma_rows(h);
  if (chroma_format == 1) return rows > 0 ? 2 * rows - 1 : 0;
  if (chroma_format != 2) return 0;
  return rows > 0 ? chroma_422_row(rows - 1, mode) + 1 : 0;
}

// The model of one output luma byte.
uint8_t model_luma(const ExactPlane &y, int32_t i, int32_t x, int32_t mode) {
  if (mode == QUICK_FULL_INTERP && i > 0) return mean(y.at(2 * i - 2, 2 * x), y.at(2 * i, 2 * x));
  return y.at(2 * i, 2 * x);
}

// The model of one output chroma byte, or -1 when the path writes no chroma (4:4:4 and unknown
// formats).
int model_chroma(const ExactPlane &c, int32_t k, int32_t x, int32_t chroma_format, int32_t mode) {
  if (chroma_format == 1) {
    if (mode == QUICK_FULL_INTERP && k > 0) return mean(c.at(2 * k - 2, 2 * x), c.at(2 * k, 2 * x));
    return c.at(2 * k, 2 * x);
  }
  if (chroma_format == 2) return c.at(chroma_422_row(k, mode), 2 * x);
  return -1;
}

// ---- The cases --------------------------------------------------------------------------------

struct Pitches {
  int32_t luma, cb, cr;  // source
  int32_t out[3];        // destination planes 0, 1, 2
};

// Pitch styles: as tight as the rows allow; the picture layout (widths rounded up to 32, the two
// chroma pitches equal); odd and different for every plane; every pitch negative.
enum PitchStyle { TIGHT, LAYOUT, DISTINCT, NEGATIVE, PITCH_STYLE_COUNT };
const char *const PITCH_STYLE_NAMES[] = {"tight", "layout", "distinct", "negative"};

Pitches pitches_for(PitchStyle style, int32_t w) {
  const int32_t sw = w > 0 ? w : 0, cw = (sw + 1) >> 1;
  auto up32 = [](int32_t v) { return (v + 31) & ~31; };
  switch (style) {
    case TIGHT:
      return {2 * sw, sw, sw, {sw, cw, cw}};
    case LAYOUT:
      return {up32(2 * sw), up32(sw), up32(sw), {up32(sw), up32(cw), up32(cw)}};
    case DISTINCT:
      return {2 * sw + 3, sw + 5, sw + 19, {sw + 11, cw + 1, cw + 9}};
    default:
      return {-(2 * sw + 8), -(sw + 8), -(sw + 24), {-(sw + 4), -(cw + 12), -(cw + 4)}};
  }
}

// Reports the first byte of `actual` that differs from `expected`, by plane, row and column.
::testing::AssertionResult same_plane(const char *what, const CanaryPlane &plane,
                                      const std::vector<uint8_t> &expected) {
  if (plane.bytes == expected) return ::testing::AssertionSuccess();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (plane.bytes[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << what << ": byte " << i << " of the buffer is " << int(plane.bytes[i]) << ", expected "
             << int(expected[i]) << " (rows start at " << plane.index(0, 0) << ", pitch " << plane.pitch() << ")";
    }
  }
  return ::testing::AssertionFailure() << what << ": sizes differ";
}

struct PlanarRun {
  int32_t w, h, chroma_format, mode;
  PitchStyle style;
  uint32_t fourcc;
};

std::string describe(const PlanarRun &r) {
  char text[160];
  snprintf(text, sizeof text, "%s %dx%d chroma_format %d mode %d pitches %s", r.fourcc == I420 ? "I420" : "YV12", r.w,
           r.h, r.chroma_format, r.mode, PITCH_STYLE_NAMES[r.style]);
  return text;
}

// Runs one case through quick_convert_frame and compares all three destination buffers (rows and
// canaries) with the model.
void check_planar(const PlanarRun &run, Random &random) {
  SCOPED_TRACE(describe(run));
  const Pitches p = pitches_for(run.style, run.w);
  const int32_t crows = chroma_rows_read(run.h, run.chroma_format, run.mode);
  const ExactPlane y(luma_rows_read(run.h), 2 * run.w, p.luma, random);
  const ExactPlane cb(crows, run.w, p.cb, random);
  const ExactPlane cr(crows, run.w, p.cr, random);

  CanaryPlane out0(run.h, luma_bytes(run.w), p.out[0], random);
  CanaryPlane out1(chroma_rows(run.h), chroma_bytes(run.w), p.out[1], random);
  CanaryPlane out2(chroma_rows(run.h), chroma_bytes(run.w), p.out[2], random);
  std::vector<uint8_t> expected0 = out0.bytes, expected1 = out1.bytes, expected2 = out2.bytes;

  for (int32_t i = 0; i < run.h; ++i) {
    for (int32_t x = 0; x < luma_bytes(run.w); ++x) expected0[out0.index(i, x)] = model_luma(y, i, x, run.mode);
  }
  const bool cb_first = run.fourcc == I420;
  for (int32_t k = 0; k < chroma_rows(run.h); ++k) {
    for (int32_t x = 0; x < chroma_bytes(run.w); ++x) {
      const int vb = model_chroma(cb, k, x, run.chroma_format, run.mode);
      const int vr = model_chroma(cr, k, x, run.chroma_format, run.mode);
      if (vb >= 0) (cb_first ? expected1[out1.index(k, x)] : expected2[out2.index(k, x)]) = static_cast<uint8_t>(vb);
      if (vr >= 0) (cb_first ? expected2[out2.index(k, x)] : expected1[out1.index(k, x)]) = static_cast<uint8_t>(vr);
    }
  }

  OutputFrame frame;
  memset(&frame, 0xA5, sizeof frame);  // the words the path does not read hold rubbish
  frame.width = run.w;
  frame.height = run.h;
  frame.fourcc = run.fourcc;
  frame.plane[0] = out0.row0();
  frame.plane[1] = out1.row0();
  frame.plane[2] = out2.row0();
  frame.pitch[0] = out0.pitch();
  frame.pitch[1] = out1.pitch();
  frame.pitch[2] = out2.pitch();
  const OutputFrame frame_copy = frame;
  const SourcePlanes planes = {y.row0(), cb.row0(), cr.row0()};
  const SourcePitches pitches = {y.pitch(), cb.pitch(), cr.pitch()};
  const uint32_t features = MMX_ONLY;

  quick_convert_frame(&frame, &planes, &pitches, run.chroma_format, run.mode, 0x31, &features);
  clear_mmx_state();

  EXPECT_TRUE(same_plane("plane 0", out0, expected0));
  EXPECT_TRUE(same_plane("plane 1", out1, expected1));
  EXPECT_TRUE(same_plane("plane 2", out2, expected2));
  EXPECT_EQ(memcmp(&frame, &frame_copy, sizeof frame), 0) << "the frame record changed";
}

// Every size, mode (3 is a value the front end never produces), chroma format (0 and 3 have no
// chroma output), pitch style and plane order. Sizes cover whole runs, 4-byte runs, the last bytes
// after them, heights below the schedules' minimum counts, odd heights and sizes of nothing.
TEST(QuickPlanar, MatchesModelOverSizesModesFormatsAndPitches) {
  struct Size {
    int32_t w, h;
  } const sizes[] = {{360, 288}, {100, 5}, {8, 2}, {16, 6}, {24, 12}, {12, 4},  {40, 10}, {7, 9}, {4, 4},
                     {3, 3},     {1, 1},   {0, 0}, {8, 1},  {20, 3},  {44, 14}, {-8, 4},  {8, -2}};
  Random random(0x9142);
  for (const Size &s : sizes) {
    for (int32_t chroma_format : {1, 2, 3, 0}) {
      for (int32_t mode : {0, 1, 2, 3}) {
        for (int style = 0; style < PITCH_STYLE_COUNT; ++style) {
          for (uint32_t fourcc : {I420, YV12}) {
            check_planar({s.w, s.h, chroma_format, mode, static_cast<PitchStyle>(style), fourcc}, random);
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// Every width from nothing to 35 (every count of last bytes after 0, 1 and 2 runs of 16) at every
// height from nothing to 9, and a few large odd sizes, in every mode and chroma format, the pitch
// style and plane order changing from case to case: every byte of the three planes written.
TEST(QuickPlanar, EveryByteOfSmallAndOddFrames) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (int32_t w = 0; w <= 35; ++w)
    for (int32_t h = 0; h <= 9; ++h) sizes.push_back({w, h});
  for (const auto &size : {std::make_pair(359, 287), std::make_pair(175, 71), std::make_pair(719, 5)})
    sizes.push_back(size);
  Random random(0x0DD5);
  int turn = 0;
  for (const auto &size : sizes) {
    for (int32_t chroma_format : {1, 2}) {
      for (int32_t mode : {QUICK_HALF, QUICK_HALF_FIELDS, QUICK_FULL_INTERP}) {
        const PitchStyle style = static_cast<PitchStyle>(turn % PITCH_STYLE_COUNT);
        const uint32_t fourcc = (turn / PITCH_STYLE_COUNT) % 2 ? YV12 : I420;
        ++turn;
        check_planar({size.first, size.second, chroma_format, mode, style, fourcc}, random);
        if (HasFailure()) return;
      }
    }
  }
}

// The schedules in words, on a source whose every byte is its own row number: which source rows
// the first output rows show. Checks the model above as much as the path.
TEST(QuickPlanar, RowSchedules) {
  struct Case {
    int32_t chroma_format, mode;
    int luma[3];    // output luma rows 0, 1, 2
    int chroma[4];  // output chroma rows 0 to 3
  } const cases[] = {
      {1, QUICK_HALF, {0, 2, 4}, {0, 2, 4, 6}},         {1, QUICK_HALF_FIELDS, {0, 2, 4}, {0, 2, 4, 6}},
      {1, QUICK_FULL_INTERP, {0, 1, 3}, {0, 1, 3, 5}},  // means of rows 0 and 2, 2 and 4, ...
      {2, QUICK_HALF, {0, 2, 4}, {0, 4, 8, 12}},        {2, QUICK_HALF_FIELDS, {0, 2, 4}, {0, 2, 8, 10}},
      {2, QUICK_FULL_INTERP, {0, 1, 3}, {0, 4, 8, 12}},  // no chroma averaging from 4:2:2
  };
  const int32_t w = 16, h = 8;
  std::vector<uint8_t> luma(32 * 16), chroma(16 * 16);
  for (int r = 0; r < 16; ++r) {
    memset(&luma[r * 32], r, 32);
    memset(&chroma[r * 16], r, 16);
  }
  for (const Case &c : cases) {
    std::vector<uint8_t> out0(w * h, 0xEE), out1(w / 2 * h / 2, 0xEE), out2(w / 2 * h / 2, 0xEE);
    OutputFrame frame = {};
    frame.width = w;
    frame.height = h;
    frame.fourcc = I420;
    frame.plane[0] = out0.data();
    frame.plane[1] = out1.data();
    frame.plane[2] = out2.data();
    frame.pitch[0] = w;
    frame.pitch[1] = frame.pitch[2] = w / 2;
    const SourcePlanes planes = {luma.data(), chroma.data(), chroma.data()};
    const SourcePitches pitches = {32, 16, 16};
    const uint32_t features = MMX_ONLY;
    quick_convert_frame(&frame, &planes, &pitches, c.chroma_format, c.mode, 0, &features);
    clear_mmx_state();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(out0[i * w + 5], c.luma[i]) << "format " << c.chroma_format << " mode " << c.mode << " luma row " << i;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out1[k * w / 2 + 3], c.chroma[k])
          << "format " << c.chroma_format << " mode " << c.mode << " Cb row " << k;
      EXPECT_EQ(out2[k * w / 2 + 3], c.chroma[k])
          << "format " << c.chroma_format << " mode " << c.mode << " Cr row " << k;
    }
  }
}

// Which source plane lands in which output plane, told apart by value.
TEST(QuickPlanar, PlaneOrderByFourcc) {
  std::vector<uint8_t> luma(64 * 8, 10), cb(32 * 4, 20), cr(32 * 4, 30);
  for (uint32_t fourcc : {I420, YV12}) {
    std::vector<uint8_t> out0(32 * 4), out1(16 * 2), out2(16 * 2);
    OutputFrame frame = {};
    frame.width = 32;
    frame.height = 4;
    frame.fourcc = fourcc;
    frame.plane[0] = out0.data();
    frame.plane[1] = out1.data();
    frame.plane[2] = out2.data();
    frame.pitch[0] = 32;
    frame.pitch[1] = frame.pitch[2] = 16;
    const SourcePlanes planes = {luma.data(), cb.data(), cr.data()};
    const SourcePitches pitches = {64, 32, 32};
    const uint32_t features = MMX_ONLY;
    quick_convert_frame(&frame, &planes, &pitches, 1, QUICK_HALF, 0, &features);
    clear_mmx_state();
    EXPECT_EQ(out0, std::vector<uint8_t>(32 * 4, 10));
    EXPECT_EQ(out1, std::vector<uint8_t>(16 * 2, fourcc == I420 ? 20 : 30));
    EXPECT_EQ(out2, std::vector<uint8_t>(16 * 2, fourcc == I420 ? 30 : 20));
  }
}

TEST(QuickPlanar, LeavesTheMmxStateClean) {
  clear_mmx_state();
  ASSERT_EQ(x87_tag_word(), 0xFFFF);
  __asm__ __volatile__("pxor %%mm0, %%mm0" ::: "memory");  // the check sees MMX use
  EXPECT_NE(x87_tag_word(), 0xFFFF);
  clear_mmx_state();

  std::vector<uint8_t> luma(64 * 16, 1), chroma(32 * 16, 2), out(64 * 8);
  for (int32_t mode : {QUICK_HALF, QUICK_HALF_FIELDS, QUICK_FULL_INTERP}) {
    for (int32_t chroma_format : {1, 2}) {
      OutputFrame frame = {};
      frame.width = 20;  // leaves a 4-byte tail in every row
      frame.height = 8;
      frame.fourcc = YV12;
      frame.plane[0] = out.data();
      frame.plane[1] = out.data() + 256;
      frame.plane[2] = out.data() + 384;
      frame.pitch[0] = 32;
      frame.pitch[1] = frame.pitch[2] = 16;
      const SourcePlanes planes = {luma.data(), chroma.data(), chroma.data()};
      const SourcePitches pitches = {64, 32, 32};
      const uint32_t features = MMX_ONLY;
      quick_convert_frame(&frame, &planes, &pitches, chroma_format, mode, 0, &features);
      EXPECT_EQ(x87_tag_word(), 0xFFFF) << "mode " << mode << " chroma_format " << chroma_format;
      clear_mmx_state();
    }
  }
}

// ---- The row routines -------------------------------------------------------------------------

// Counts of source bytes, including ones below one run and negative ones (the rounds), at every
// misalignment of the destination (the alignments); the source blocks hold exactly n bytes. `run`
// calls the form on (a, b, dst, n).
// False when the form cannot run here.
template <class Form, class Run, class Model>
bool check_row_routine(const Form &form, Run run, Model model) {
  constexpr int32_t SMALLEST = -9, LARGEST = 72;
  const FormPlan plan = {0x0DEC, LARGEST - SMALLEST + 1, 8};
  return check_form(form, plan, [&](FormRound &r) {
    const int32_t n = SMALLEST + r.round;
    const int offset = r.alignment;
    const int32_t size = n > 0 ? n : 0;
    std::unique_ptr<uint8_t[]> a(new uint8_t[size]), b(new uint8_t[size]);
    for (int32_t i = 0; i < size; ++i) {
      a[i] = r.random.byte();
      b[i] = r.random.byte();
    }
    std::vector<uint8_t> dst(size / 2 + 32 + offset);
    for (uint8_t &d : dst) d = r.random.byte();
    std::vector<uint8_t> expected = dst;
    const int32_t written = n > 0 ? (n + 1) >> 1 : 0;
    for (int32_t i = 0; i < written; ++i) expected[16 + offset + i] = model(a.get(), b.get(), i);
    r.call([&] { run(a.get(), b.get(), dst.data() + 16 + offset, n); });
    ASSERT_EQ(dst, expected) << form.name << " n " << n << " offset " << offset;
  });
}

class DecimateRow : public testing::TestWithParam<KernelForm<DecimateRowRoutine>> {};
TEST_P(DecimateRow, KeepsEvenBytesOfWholeRuns) {
  const DecimateRowRoutine routine = GetParam().routine;
  check_row_routine(
      GetParam(), [routine](const uint8_t *a, const uint8_t *, uint8_t *dst, int32_t n) { routine(a, dst, n); },
      [](const uint8_t *a, const uint8_t *, int32_t i) { return a[2 * i]; });
}
INSTANTIATE_TEST_SUITE_P(Forms, DecimateRow, testing::ValuesIn(DECIMATE_ROW_FORMS), FormName());

class AverageRowsDecimated : public testing::TestWithParam<KernelForm<AverageRowsDecimatedRoutine>> {};
TEST_P(AverageRowsDecimated, RoundedMeanOfEvenBytes) {
  if (!check_row_routine(GetParam(), GetParam().routine,
                         [](const uint8_t *a, const uint8_t *b, int32_t i) { return mean(a[2 * i], b[2 * i]); })) {
    return;
  }
  // The sum must not overflow a byte: 255 and 255 give 255, 255 and 0 give 128.
  const uint8_t high[16] = {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0};
  const uint8_t low[16] = {255, 9, 0, 9, 254, 9, 1, 9, 255, 9, 0, 9, 254, 9, 1, 9};
  uint8_t out[8];
  GetParam().routine(high, low, out, 16);
  clear_mmx_state();
  const uint8_t expected[8] = {255, 128, 255, 128, 255, 128, 255, 128};
  EXPECT_EQ(memcmp(out, expected, 8), 0);
}
INSTANTIATE_TEST_SUITE_P(Forms, AverageRowsDecimated, testing::ValuesIn(AVERAGE_ROWS_DECIMATED_FORMS), FormName());

}  // namespace
}  // namespace zelnar

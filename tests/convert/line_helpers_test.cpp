// Line helpers against scalar models of their arithmetic (rounded average, 4-tap interpolation with
// its clamps, the 6-tap filter with its 16-bit saturations) and the worked values; every form over
// a table of counts, widths and alignments with canaries around every line.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "convert/convert_support.h"
#include "convert/row_kernels.h"
#include "harness/forms.h"

namespace zelnar {
namespace {

using test::Canvas;
using test::Random;

// Checks the routines that average, interpolate, filter and copy lines of bytes by running each
// form on generated lines and comparing its output with small integer models. A test fills
// canvases, puts their pointers in a job record, runs the form through the round's call, then
// compares samples and looks at the canaries for writes outside the line. The harness supplies the
// round number, alignment and random source, and the round number indexes a table of sizes.
// Literal expected values back up the models, so that a model and a routine sharing one mistake
// would still be caught.
int average(int a, int b) { return (a + b + 1) >> 1; }

// Weights -1, 5, 5, -1 over 8, with 4 added so that halves round up. For (10, 20, 20, 10) t is 200
// - 20 + 4 = 184, giving 23; for (0, 255, 255, 0) it is 2554, whose 319 is cut to 255.
int interpolate(int a, int b, int c, int d) {
  const int t = 5 * (b + c) - a - d + 4;
  // Negative sums, such as -506 for (255, 0, 0, 255), leave before the shift.
  if (t < 0) return 0;
  return (t >> 3) > 255 ? 255 : (t >> 3);
}

// The filter in unsigned 16-bit steps: each half floored at 0 before the halves are added.
int filter(const int *r, const int *w) {
  auto sat = [](unsigned v) { return v > 65535u ? 65535u : v; };
  unsigned p[6];
  // Keeps the low 16 bits, as a 16-bit multiply does. The largest product with the sets below is
  // 255 * 248 = 63240, so nothing is lost.
  for (int t = 0; t < 6; ++t) p[t] = (static_cast<unsigned>(r[t]) * w[t]) & 0xFFFFu;
  unsigned s = sat(p[0] + p[2]);
  // The floor changes results: with 255 in rows 1 and 3 under the first set, this half is 0 - 4080
  // and becomes 0, so the result is (57885 + 128) >> 8 = 226. Carrying the negative over would
  // give 210.
  s = s > p[1] ? s - p[1] : 0;
  unsigned u = sat(p[3] + p[5]);
  u = u > p[4] ? u - p[4] : 0;
  // The sum of the halves can pass 65535: the first set reaches 17850 + 59670 = 77520. Saturating
  // before and after the rounding 128 keeps the result at 255 instead of wrapping to a small
  // value.
  return static_cast<int>(sat(sat(s + u) + 128) >> 8);
}

const int SET0[6] = {3, 16, 67, 227, 32, 7};
// Weights are stored as magnitudes; the filter subtracts taps 1 and 4. The second set is the one
// with the heaviest single tap, 248.
const int SETS[3][6] = {{3, 16, 67, 227, 32, 7}, {1, 7, 30, 248, 21, 5}, {7, 35, 194, 110, 24, 4}};

// Sizes just below, at and above 8, 16 and 32 reach both whole vector steps and the leftover bytes
// after them.
constexpr int LINE_COUNTS[] = {1, 2, 3, 4, 5, 7, 8, 12, 15, 16, 17, 24, 31, 32, 33, 48, 64, 100, 128, 130, 360, 368};
// Odd widths matter here because chroma rounds up: 95 luma samples go with 48 chroma samples.
constexpr int WIDTHS[] = {1, 2, 3, 5, 8, 9, 16, 18, 24, 31, 32, 33, 48, 64, 66, 95, 96, 128, 200, 720, 736, 1901};

// Takes the length from the array type, so the number of rounds follows a table when entries are
// added.
template <size_t N>
constexpr int count_of(const int (&)[N]) {
  return static_cast<int>(N);
}

// Line values that reach the clamps often: a mix of extremes and random bytes.
void fill_mixed(Canvas &line, Random &random) {
  static const uint8_t EDGES[] = {0, 1, 2, 127, 128, 253, 254, 255};
  // About one byte in four comes from the edge table; the rest are random.
  line.fill([&](int, int) { return (random.next() & 3) == 0 ? EDGES[random.next() % 8] : random.byte(); });
}

// ---- blend_line and average_lines --------------------------------------------------------

void check_two_line_forms(const KernelForm<BlendLineRoutine> *forms) {
  // The braces give the seed, the number of rounds and the number of alignments. The argument
  // after them is the index of the form that gets aligned lines only; -1, as in the chroma filter
  // test, exempts none.
  test::check_convert_forms(
      forms, 4, {0xB1E, count_of(LINE_COUNTS), 16}, CONV_LEVEL_SSE2,
      [](const KernelForm<BlendLineRoutine> &form, int, test::FormRound &r) {
        const int count = LINE_COUNTS[r.round];
        Canvas a(1, count, count, r.alignment, r.random), b(1, count, count, r.alignment, r.random),
            out(1, count, count, r.alignment, r.random);
        fill_mixed(a, r.random), fill_mixed(b, r.random);
        const BlendJob job = {a.data(), b.data(), out.data(), count};
        r.call([&] { form.routine(&job); });
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(out.data()[i], average(a.data()[i], b.data()[i])) << "count " << count << " byte " << i;
        ASSERT_TRUE(out.canaries_intact()) << "count " << count;
      });
  // Every pair of byte values.
  test::check_each_form(forms, 4, {0xB1F}, [](const KernelForm<BlendLineRoutine> &form, test::FormRound &r) {
    // Position x holds the pair (x & 255, x >> 8), so 65536 bytes cover the full square and the
    // pair (a, b) sits at a + 256 * b.
    Canvas a(1, 65536, 65536, 0, r.random), b(1, 65536, 65536, 0, r.random), out(1, 65536, 65536, 0, r.random);
    a.fill([](int, int x) { return x & 255; });
    b.fill([](int, int x) { return x >> 8; });
    const BlendJob job = {a.data(), b.data(), out.data(), 65536};
    r.call([&] { form.routine(&job); });
    for (int x = 0; x < 65536; ++x) ASSERT_EQ(out.data()[x], average(x & 255, x >> 8));
    // From here the expected values are literals, independent of the model. An odd sum rounds up:
    // (0, 255) gives 256 >> 1 = 128.
    EXPECT_EQ(out.data()[0 + 1 * 256], 1);        // (0, 1)
    EXPECT_EQ(out.data()[254 + 255 * 256], 255);  // (254, 255)
    EXPECT_EQ(out.data()[255 + 255 * 256], 255);
    EXPECT_EQ(out.data()[0 + 255 * 256], 128);
    EXPECT_EQ(out.data()[1 + 2 * 256], 2);
  });
}

TEST(LineHelpers, BlendLineAllForms) { check_two_line_forms(BLEND_LINE_FORMS); }
// Both tables take the same BlendJob and must give the same rounded average, so one checker serves
// them.
TEST(LineHelpers, AverageLinesAllForms) { check_two_line_forms(AVERAGE_LINES_FORMS); }

// ---- interp_line --------------------------------------------------------------------------

TEST(LineHelpers, InterpLineAllForms) {
  // Every combination of extreme values.
  static const uint8_t VALUES[] = {0, 1, 10, 20, 100, 108, 127, 128, 200, 254, 255};
  // Must equal the number of entries in VALUES, since the fill below indexes it modulo n. Four
  // taps make 11^4 = 14641 combinations.
  const int n = 11;
  const int combos = n * n * n * n;
  test::check_each_form(
      INTERP_LINE_FORMS, {0x1A7E}, [&](const KernelForm<InterpLineRoutine> &form, test::FormRound &r) {
        Canvas lines[5] = {Canvas(1, combos, combos, 0, r.random), Canvas(1, combos, combos, 0, r.random),
                           Canvas(1, combos, combos, 0, r.random), Canvas(1, combos, combos, 0, r.random),
                           Canvas(1, combos, combos, 0, r.random)};
        // Reads x as a four-digit number in base 11, with tap t taking digit t; div is 1, 11, 121
        // or 1331. At x = 13 the digits are 2, 1, 0, 0, so the taps hold 10, 1, 0, 0.
        for (int t = 0; t < 4; ++t) {
          int div = 1;
          for (int k = 0; k < t; ++k) div *= n;
          lines[t].fill([&](int, int x) { return VALUES[(x / div) % n]; });
        }
        const InterpJob job = {lines[0].data(), lines[1].data(), lines[2].data(),
                               lines[3].data(), lines[4].data(), combos};
        r.call([&] { form.routine(&job); });
        for (int x = 0; x < combos; ++x) {
          ASSERT_EQ(lines[4].data()[x],
                    interpolate(lines[0].data()[x], lines[1].data()[x], lines[2].data()[x], lines[3].data()[x]))
              << "at " << x;
        }
      });
  // Mixed lines of every count.
  test::check_convert_forms(
      INTERP_LINE_FORMS, 4, {0x1A7F, count_of(LINE_COUNTS), 16}, CONV_LEVEL_SSE2,
      [](const KernelForm<InterpLineRoutine> &form, int, test::FormRound &r) {
        const int count = LINE_COUNTS[r.round], misalign = r.alignment;
        Canvas a(1, count, count, misalign, r.random), b(1, count, count, misalign, r.random),
            c(1, count, count, misalign, r.random), d(1, count, count, misalign, r.random),
            out(1, count, count, misalign, r.random);
        // The output line is left out of the fill; its samples must come from the routine.
        for (Canvas *l : {&a, &b, &c, &d}) fill_mixed(*l, r.random);
        const InterpJob line = {a.data(), b.data(), c.data(), d.data(), out.data(), count};
        r.call([&] { form.routine(&line); });
        for (int i = 0; i < count; ++i)
          ASSERT_EQ(out.data()[i], interpolate(a.data()[i], b.data()[i], c.data()[i], d.data()[i]))
              << "count " << count;
        ASSERT_TRUE(out.canaries_intact()) << "count " << count;
      });
}

TEST(LineHelpers, InterpolationValues) {
  // Four taps, then the result. (16, 16, 235, 235) gives 1255 - 251 + 4 = 1008, and 1008 >> 3 =
  // 126; equal taps return their own value.
  const int cases[][5] = {{0, 255, 255, 0, 255},   {255, 0, 0, 255, 0},      {255, 128, 128, 255, 96},
                          {10, 20, 20, 10, 23},    {108, 100, 100, 108, 98}, {0, 255, 0, 0, 159},
                          {16, 16, 235, 235, 126}, {0, 0, 255, 255, 128},    {77, 77, 77, 77, 77}};
  test::check_each_form(INTERP_LINE_FORMS, {1}, [&](const KernelForm<InterpLineRoutine> &form, test::FormRound &r) {
    for (const auto &c : cases) {
      // Each 32-byte line is a multiple of 16 long, so the alignment of the array holds for all
      // four rows.
      alignas(16) uint8_t l[4][32], out[32];
      for (int t = 0; t < 4; ++t) memset(l[t], c[t], 32);
      const InterpJob job = {l[0], l[1], l[2], l[3], out, 32};
      r.call([&] { form.routine(&job); });
      EXPECT_EQ(out[0], c[4]) << "(" << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ")";
      // The last byte is checked as well as the first, so a form that stops early fails.
      EXPECT_EQ(out[31], c[4]);
    }
  });
}

// ---- blend_lines3 and interp_lines3 -------------------------------------------------------

// Three planes: luma `width` samples (odd widths too), chroma (width + 1) / 2.
template <class Job, class Routine, class Model>
void check_three_plane_forms(const KernelForm<Routine> *forms, int taps, Model model) {
  // Adding taps to the seed gives the two-tap and four-tap runs different random data.
  test::check_convert_forms(
      forms, 4, {0x3F1Au + taps, count_of(WIDTHS), 16}, CONV_LEVEL_SSE2,
      [&](const KernelForm<Routine> &form, int, test::FormRound &r) {
        const int width = WIDTHS[r.round], misalign = r.alignment;
        const int cw = chroma_count(width);
        std::vector<Canvas> in;
        // The canvases go in as the job orders its inputs: all luma taps, then those of chroma 1,
        // then chroma 2. Tap t of a plane is therefore in[plane * taps + t].
        for (int t = 0; t < taps; ++t) in.emplace_back(1, width, width, misalign, r.random);
        for (int t = 0; t < 2 * taps; ++t) in.emplace_back(1, cw, cw, misalign, r.random);
        for (Canvas &c : in) fill_mixed(c, r.random);
        Canvas out_y(1, width, width, misalign, r.random), out_c1(1, cw, cw, misalign, r.random),
            out_c2(1, cw, cw, misalign, r.random);
        Job job;
        // Treats the job as a run of pointers so one checker fits both record types. This needs 3
        // * taps input pointers at the start of Job, followed directly by the three outputs;
        // reordering those fields breaks the test. The pointers are taken after the last
        // emplace_back, because growing the vector relocates the canvases.
        const uint8_t **p = reinterpret_cast<const uint8_t **>(&job);
        for (int t = 0; t < 3 * taps; ++t) p[t] = in[t].data();
        // The outputs start after 6 pointers for two taps and after 12 for four.
        uint8_t **o = reinterpret_cast<uint8_t **>(reinterpret_cast<char *>(&job) + 3 * taps * sizeof(void *));
        o[0] = out_y.data(), o[1] = out_c1.data(), o[2] = out_c2.data();
        job.width = width;
        r.call([&] { form.routine(&job); });
        for (int plane = 0; plane < 3; ++plane) {
          const Canvas &out = plane == 0 ? out_y : (plane == 1 ? out_c1 : out_c2);
          for (int i = 0; i < out.row_bytes(); ++i) {
            // Sized for the larger case of four taps.
            int v[4];
            for (int t = 0; t < taps; ++t) v[t] = in[plane * taps + t].row(0)[i];
            ASSERT_EQ(out.row(0)[i], model(v)) << "width " << width << " plane " << plane << " sample " << i;
          }
          ASSERT_TRUE(out.canaries_intact()) << "width " << width << " plane " << plane;
        }
      });
}

TEST(LineHelpers, BlendLines3AllForms) {
  check_three_plane_forms<Blend3Job>(BLEND_LINES3_FORMS, 2, [](const int *v) { return average(v[0], v[1]); });
}

TEST(LineHelpers, InterpLines3AllForms) {
  check_three_plane_forms<Interp3Job>(INTERP_LINES3_FORMS, 4,
                                      [](const int *v) { return interpolate(v[0], v[1], v[2], v[3]); });
}

// ---- chroma_filter_row ----------------------------------------------------------------------

TEST(LineHelpers, ChromaFilterAllFormsAndSets) {
  // Rounds: every width with each coefficient set; every form (the SSE2 one too) at every alignment.
  test::check_convert_forms(CHROMA_FILTER_FORMS, 3, {0xF117, 3 * count_of(WIDTHS), 16}, -1,
                            [](const KernelForm<ChromaFilterRoutine> &form, int, test::FormRound &r) {
                              // The round number carries both choices. With 22 widths, round 25 is
                              // set 1 and width index 3, which is 5.
                              const int set = r.round / count_of(WIDTHS), width = WIDTHS[r.round % count_of(WIDTHS)],
                                        misalign = r.alignment;
                              const int cw = chroma_count(width);
                              std::vector<Canvas> taps;
                              // Canvases 0 to 5 feed chroma 1 and 6 to 11 feed chroma 2.
                              for (int t = 0; t < 12; ++t) taps.emplace_back(1, cw, cw, misalign, r.random);
                              for (Canvas &c : taps) fill_mixed(c, r.random);
                              Canvas out1(1, cw, cw, misalign, r.random), out2(1, cw, cw, misalign, r.random);
                              ChromaFilterJob job;
                              for (int t = 0; t < 6; ++t)
                                job.c1_tap[t] = taps[t].data(), job.c2_tap[t] = taps[6 + t].data();
                              job.coefficients = ChromaUpsampleCoefficients + set * CHROMA_SET_WORDS;
                              // The job takes the luma width, although the rows hold
                              // chroma_count(width) samples.
                              job.out_c1 = out1.data(), job.out_c2 = out2.data(), job.width = width;
                              r.call([&] { form.routine(&job); });
                              for (int k = 0; k < cw; ++k) {
                                int r1[6], r2[6];
                                for (int t = 0; t < 6; ++t) r1[t] = taps[t].data()[k], r2[t] = taps[6 + t].data()[k];
                                ASSERT_EQ(out1.data()[k], filter(r1, SETS[set])) << "set " << set << " width " << width;
                                ASSERT_EQ(out2.data()[k], filter(r2, SETS[set])) << "set " << set << " width " << width;
                              }
                              ASSERT_TRUE(out1.canaries_intact() && out2.canaries_intact()) << "width " << width;
                            });
}

TEST(LineHelpers, ChromaFilterValues) {
  // The table: three sets, each tap eight equal words, 16-byte aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ChromaUpsampleCoefficients) % 16, 0u);
  for (int set = 0; set < 3; ++set) {
    int sum = 0;
    for (int t = 0; t < 6; ++t) {
      // A set is 6 taps of 8 words, 48 in all: tap 2 of set 1 fills words 64 to 71, each 30.
      for (int w = 0; w < 8; ++w) EXPECT_EQ(ChromaUpsampleCoefficients[set * 48 + t * 8 + w], SETS[set][t]);
      sum += (t == 1 || t == 4) ? -SETS[set][t] : SETS[set][t];
    }
    // A sum of 256 cancels the final shift by 8, so flat chroma passes unchanged.
    EXPECT_EQ(sum, 256) << "set " << set;
  }
  // Worked with the first set. Rows 3 to 5 at 255 give 57885 + 1785 - 8160 = 51510, and adding 128
  // and shifting gives 201. Row 4 alone is entirely negative and floors to 0.
  struct Case {
    int rows[6];
    int result;
  } cases[] = {{{0, 0, 0, 255, 255, 255}, 201}, {{255, 255, 255, 0, 0, 0}, 54}, {{0, 255, 0, 255, 0, 0}, 226},
               {{0, 0, 0, 255, 255, 0}, 194},   {{0, 0, 0, 255, 0, 0}, 226},    {{0, 0, 255, 0, 0, 0}, 67},
               {{0, 0, 0, 0, 255, 0}, 0}};
  test::check_each_form(CHROMA_FILTER_FORMS, {1}, [&](const KernelForm<ChromaFilterRoutine> &form, test::FormRound &r) {
    auto run = [&](const int *rows, int set) {
      alignas(16) uint8_t lines[6][16], out1[16], out2[16];
      ChromaFilterJob job;
      // Both planes read the same rows, so the two outputs must agree.
      for (int t = 0; t < 6; ++t) memset(lines[t], rows[t], 16), job.c1_tap[t] = job.c2_tap[t] = lines[t];
      job.coefficients = ChromaUpsampleCoefficients + set * CHROMA_SET_WORDS;
      // A width of 32 means 16 chroma samples, exactly filling the 16-byte arrays.
      job.out_c1 = out1, job.out_c2 = out2, job.width = 32;
      r.call([&] { form.routine(&job); });
      EXPECT_EQ(out1[15], out2[0]);
      return int(out1[0]);
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.rows, 0), c.result);
    // For equal rows the first set's halves are 54v and 202v, both above the floor, so 256v + 128
    // shifts back to v.
    for (int v = 0; v < 256; ++v) {
      const int equal[6] = {v, v, v, v, v, v};
      for (int set = 0; set < 3; ++set) ASSERT_EQ(run(equal, set), v) << "set " << set;
    }
  });
  // Ties the model itself to a literal, using the case where the floor of the first half decides
  // the result.
  EXPECT_EQ(filter(cases[2].rows, SET0), 226);
}

// The chroma 1 outputs depend only on the chroma 1 rows.
TEST(LineHelpers, ChromaFilterPlanesAreSeparate) {
  test::check_each_form(CHROMA_FILTER_FORMS, {1}, [](const KernelForm<ChromaFilterRoutine> &form, test::FormRound &r) {
    alignas(16) uint8_t c1[6][16], c2[6][16], out1[16], out2[16];
    ChromaFilterJob job;
    for (int t = 0; t < 6; ++t)
      memset(c1[t], 40 * t, 16), memset(c2[t], 200 - 30 * t, 16), job.c1_tap[t] = c1[t], job.c2_tap[t] = c2[t];
    job.coefficients = ChromaUpsampleCoefficients, job.out_c1 = out1, job.out_c2 = out2, job.width = 32;
    r.call([&] { form.routine(&job); });
    const uint8_t first = out1[3];
    // Row 3 has the largest weight in this set, 227, so a leak from chroma 2 into chroma 1 would
    // show clearly in the second run.
    memset(c2[3], 0, 16);
    r.call([&] { form.routine(&job); });
    EXPECT_EQ(out1[3], first);
  });
}

// ---- copy_line ------------------------------------------------------------------------------

TEST(LineHelpers, CopyLineAllForms) {
  static const int COUNTS[] = {1,  4,  7,   8,   9,   12,  15,  16,  17,  23,  32,
                               48, 64, 100, 112, 128, 144, 240, 368, 736, 950, 1920};
  // The third form (SSE2) needs 16-byte aligned lines.
  test::check_convert_forms(COPY_LINE_FORMS, 3, {0xC09, count_of(COUNTS), 16}, 2,
                            [](const KernelForm<CopyLineRoutine> &form, int, test::FormRound &r) {
                              const int count = COUNTS[r.round];
                              Canvas src(1, count, count, r.alignment, r.random),
                                  dst(1, count, count, r.alignment, r.random);
                              const CopyLineJob job = {src.data(), dst.data(), count};
                              r.call([&] { form.routine(&job); });
                              // Compares the copied rows as a whole; the canary check after it
                              // covers the bytes around them.
                              ASSERT_EQ(dst.area(), src.area()) << "count " << count;
                              ASSERT_TRUE(dst.canaries_intact()) << "count " << count;
                            });
}

}  // namespace
}  // namespace zelnar

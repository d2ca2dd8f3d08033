// IEEE 1180 accuracy of the full-size inverse DCT forms: 10000 blocks per input range and sign,
// made by the standard's generator and a double-precision forward DCT, each form's output (clipped
// to -256..255) against the rounded double-precision inverse.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "harness/forms.h"
#include "kernels/idct.h"
#include "kernels/idct_models.h"
#include "kernels/idct_reference.h"

namespace zelnar {
namespace {

using test::FormName;

constexpr int BLOCKS = 10000;

// The generator of the IEEE 1180 test: a 32-bit linear congruential sequence scaled to [-low, high].
class Ieee1180Random {
 public:
  // The mask drops the top and the lowest bit, so x stays below 1 and the truncated product lies
  // in 0..low+high, which the subtraction moves to -low..high. From state 1 with 256 and 255, the
  // next state is 1103527590, x is about 0.5139, the product 263.1 and the result 263 - 256 = 7.
  // The state is unsigned, so the multiplication wraps modulo 2^32 as the sequence needs.
  int next(int low, int high) {
    state_ = state_ * 1103515245u + 12345u;
    const double x = static_cast<double>(state_ & 0x7FFFFFFEu) / static_cast<double>(0x7FFFFFFF);
    return static_cast<int>(x * (low + high + 1)) - low;
  }

 private:
  // Every new generator starts from 1, so each set is reproducible and the two signs of a range
  // get the same draws.
  uint32_t state_ = 1;
};

int clip(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }
// Halves go up, towards plus infinity: 2.5 gives 3 and -2.5 gives -2.
int round_nearest(double v) { return static_cast<int>(floor(v + 0.5)); }

struct InputSet {
  int low, high, sign;
  std::vector<CoefficientBlock> coefficients;
  std::vector<CoefficientBlock> reference;  // rounded exact samples, clipped
};

InputSet make_set(int low, int high, int sign) {
  InputSet set{low, high, sign, {}, {}};
  set.coefficients.resize(BLOCKS);
  set.reference.resize(BLOCKS);
  Ieee1180Random random;
  for (int b = 0; b < BLOCKS; ++b) {
    int samples[64];
    // The sign is applied after the draw, so -256..255 with sign -1 becomes -255..256.
    for (int &s : samples) s = sign * random.next(low, high);
    double f[64], g[64];
    test::forward_dct_double(samples, f);
    for (int i = 0; i < 64; ++i) {
      // The rounded integer goes back into f, so the exact inverse below starts from the same
      // coefficients that the tested form receives, and the forward rounding does not count as its
      // error.
      f[i] = clip(round_nearest(f[i]), -2048, 2047);
      set.coefficients[b].value[i] = static_cast<int16_t>(f[i]);
    }
    test::inverse_dct_double(f, g);
    for (int i = 0; i < 64; ++i) set.reference[b].value[i] = static_cast<int16_t>(clip(round_nearest(g[i]), -256, 255));
  }
  return set;
}

// The six sets, made once per run of the test program.
const std::vector<InputSet> &input_sets() {
  // A function-local static is built on the first call and then shared, so the double-precision
  // transforms of 60000 blocks are not repeated for each form.
  static const std::vector<InputSet> sets = [] {
    std::vector<InputSet> s;
    const int ranges[3][2] = {{256, 255}, {5, 5}, {300, 300}};
    for (const auto &range : ranges) {
      for (int sign : {1, -1}) s.push_back(make_set(range[0], range[1], sign));
    }
    return s;
  }();
  return sets;
}

struct Accuracy {
  int peak_error = 0;
  double peak_mse = 0, overall_mse = 0, peak_mean = 0, overall_mean = 0;
  double differs_from_mmx = 0;  // fraction of samples that differ from idct_8x8_mmx
  int peak_difference_from_mmx = 0;
};

// Errors are gathered per sample position over all blocks, because the peak mse and peak mean are
// the worst of 64 positions while the overall figures average all 640000 samples.
Accuracy measure(IdctRoutine routine, const InputSet &set, test::FormRound &r) {
  long sum[64] = {}, squares[64] = {};
  Accuracy a;
  long differing = 0;
  for (int b = 0; b < BLOCKS; ++b) {
    // Both transforms work in place, so each gets its own copy and the set stays intact for the
    // next form.
    alignas(16) CoefficientBlock block = set.coefficients[b], mmx = set.coefficients[b];
    r.call([&] { routine(&block); });
    r.reference([&] { idct_8x8_mmx(&mmx); });
    for (int i = 0; i < 64; ++i) {
      const int value = clip(block.value[i], -256, 255);
      const int error = value - set.reference[b].value[i];
      // The signed sum shows bias: errors of +1 and -1 cancel here but add 2 to squares.
      sum[i] += error;
      squares[i] += error * error;
      a.peak_error = std::max(a.peak_error, abs(error));
      const int difference = abs(value - clip(mmx.value[i], -256, 255));
      differing += difference != 0;
      a.peak_difference_from_mmx = std::max(a.peak_difference_from_mmx, difference);
    }
  }
  long total = 0, total_squares = 0;
  for (int i = 0; i < 64; ++i) {
    a.peak_mse = std::max(a.peak_mse, static_cast<double>(squares[i]) / BLOCKS);
    a.peak_mean = std::max(a.peak_mean, fabs(static_cast<double>(sum[i])) / BLOCKS);
    total += sum[i];
    total_squares += squares[i];
  }
  a.overall_mse = static_cast<double>(total_squares) / (64.0 * BLOCKS);
  a.overall_mean = fabs(static_cast<double>(total)) / (64.0 * BLOCKS);
  a.differs_from_mmx = static_cast<double>(differing) / (64.0 * BLOCKS);
  return a;
}

class Ieee1180 : public testing::TestWithParam<KernelForm<IdctRoutine>> {};

TEST_P(Ieee1180, MeetsTheAccuracyLimits) {
  const auto &form = GetParam();
  // The comparison with idct_8x8_mmx needs MMX as well.
  if (!test::can_run(form.name, form.cpu_bits) || !test::can_run("idct_8x8_mmx", CPU_MMX)) return;
  // These two forms must agree with idct_8x8_mmx in every clipped sample; the rest may differ by
  // 1.
  const bool mmx_bytes = strcmp(form.name, "idct_8x8_mmx") == 0 || strcmp(form.name, "idct_8x8_mmxext") == 0;
  // The inputs are the standard's own, not random: one round per input set.
  const std::vector<InputSet> &sets = input_sets();
  test::check_form(form, {1, static_cast<int>(sets.size())}, [&](test::FormRound &r) {
    const InputSet &set = sets[r.round];
    const Accuracy a = measure(form.routine, set, r);
    printf(
        "%-16s range -%d..%d sign %+d: peak error %d, peak mse %.4f, overall mse %.5f, peak mean %.4f, "
        "overall mean %.5f; differs from mmx in %.2f%% (by at most %d)\n",
        form.name, set.low, set.high, set.sign, a.peak_error, a.peak_mse, a.overall_mse, a.peak_mean, a.overall_mean,
        100 * a.differs_from_mmx, a.peak_difference_from_mmx);
    const std::string where = "range " + std::to_string(set.low) + " sign " + std::to_string(set.sign);
    EXPECT_LE(a.peak_error, 1) << where;
    // With errors of at most 1, a square is 1 or 0, so this allows 600 wrong samples among the
    // 10000 at one position; the overall limit below allows 12800 of 640000.
    EXPECT_LE(a.peak_mse, 0.06) << where;
    EXPECT_LE(a.overall_mse, 0.02) << where;
    EXPECT_LE(a.peak_mean, 0.015) << where;
    EXPECT_LE(a.overall_mean, 0.0015) << where;
    if (mmx_bytes) {
      EXPECT_EQ(a.peak_difference_from_mmx, 0) << where;
    } else {
      EXPECT_LE(a.peak_difference_from_mmx, 1) << where;
    }
  });
}

// Zero in, zero out (the standard's last requirement), also with the block's neighbours untouched.
TEST_P(Ieee1180, ZeroBlockStaysZero) {
  const auto &form = GetParam();
  test::check_form(form, {1}, [&](test::FormRound &r) {
    // The outer two blocks are guards filled with 0x7E, so a stray write just before or after the
    // middle block shows up as a changed byte.
    alignas(16) CoefficientBlock blocks[3];
    memset(blocks, 0x7E, sizeof blocks);
    memset(&blocks[1], 0, sizeof blocks[1]);
    r.call([&] { form.routine(&blocks[1]); });
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(blocks);
    for (size_t i = 0; i < sizeof blocks; ++i) {
      const bool inside = i >= sizeof(CoefficientBlock) && i < 2 * sizeof(CoefficientBlock);
      ASSERT_EQ(bytes[i], inside ? 0 : 0x7E) << "byte " << i;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, Ieee1180, testing::ValuesIn(IDCT8X8_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Reference, Ieee1180, testing::ValuesIn(IDCT_REFERENCE_FORMS), FormName());

}  // namespace
}  // namespace zelnar

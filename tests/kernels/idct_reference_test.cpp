#include "kernels/idct_reference.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "harness/forms.h"
#include "kernels/idct_models.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

using test::Random;

// The transform's steps in IEEE double arithmetic (SSE2 scalar instructions), independent of the
// x87 unit that the library's plain code uses. GCC needs to be told to do double arithmetic in the
// SSE registers; clang does so in every function compiled for SSE2 (and knows no fpmath option).
#if defined(__clang__)
#define ZELNAR_SSE2_ARITHMETIC __attribute__((target("sse2")))
#else
#define ZELNAR_SSE2_ARITHMETIC __attribute__((target("sse2,fpmath=sse")))
#endif
ZELNAR_SSE2_ARITHMETIC void reference_model(int16_t block[64]) {
  double t[8][8];
  for (int x = 0; x < 8; ++x) {
    for (int u = 0; u < 8; ++u) {
      double c = cos(static_cast<double>((2 * x + 1) * u) * 0.19634954084936207);
      if (u == 0) c = c / sqrt(2.0);
      t[x][u] = c * 0.5;
    }
  }
  double s[64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0.0;
      for (int v = 0; v < 8; ++v) {
        double d = block[8 * v] * t[x][0];
        for (int u = 1; u < 8; ++u) d = d + block[8 * v + u] * t[x][u];
        sum = sum + d * t[y][v];
      }
      s[8 * y + x] = sum;
    }
  }
  for (int i = 0; i < 64; ++i) {
    const double r = s[i] < 0 ? s[i] - 0.5 : s[i] + 0.5;
    block[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(r)));
  }
}

bool has_sse2() { return (processor_cpu_features() & CPU_SSE2) != 0; }

TEST(IdctReference, MatchesDoublePrecisionModelBitForBit) {
  if (!has_sse2()) GTEST_SKIP() << "the model needs SSE2";
  init_reference_idct_table();
  const auto &form = IDCT_REFERENCE_FORMS[0];
  test::check_form(form, {0x2EF, 12000}, [&](test::FormRound &r) {
    const int round = r.round;
    Random &random = r.random;
    alignas(16) CoefficientBlock block;
    memset(&block, 0, sizeof block);
    switch (round < 8000 ? 2 : round % 4) {
      case 0:  // any 16-bit value
        for (int16_t &v : block.value) v = static_cast<int16_t>(random.next());
        break;
      case 1:
        for (int16_t &v : block.value) v = static_cast<int16_t>(random.range(-2048, 2047));
        break;
      case 2: {
        // A few small even coefficients: sums that lie within a rounding error of a half, where
        // arithmetic with longer mantissas than double rounds the other way.
        const int count = random.range(1, 4);
        for (int i = 0; i < count; ++i)
          block.value[random.range(0, 63)] = static_cast<int16_t>(random.range(-64, 64) * 2);
        break;
      }
      default: {
        int samples[64];
        double f[64];
        for (int &s : samples) s = random.range(-256, 255);
        test::forward_dct_double(samples, f);
        for (int i = 0; i < 64; ++i) block.value[i] = static_cast<int16_t>(lround(f[i]));
      }
    }
    alignas(16) CoefficientBlock expected = block;
    reference_model(expected.value);
    r.call([&] { form.routine(&block); });
    ASSERT_EQ(memcmp(&block, &expected, sizeof block), 0);
  });
}

TEST(IdctReference, WorkedValues) {
  struct Case {
    int index;
    int16_t value;
    int rows[8];  // every column of row y equals rows[y], unless by_column
    bool by_column;
  } cases[] = {
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {0, 8, {1, 1, 1, 1, 1, 1, 1, 1}, false},
      {0, -8, {-1, -1, -1, -1, -1, -1, -1, -1}, false},
      {0, 24, {3, 3, 3, 3, 3, 3, 3, 3}, false},
      {1, 100, {17, 15, 10, 3, -3, -10, -15, -17}, true},  // F[0][1]: every row reads this
  };
  // One round per case.
  const auto &form = IDCT_REFERENCE_FORMS[0];
  test::check_form(form, {1, static_cast<int>(sizeof cases / sizeof cases[0])}, [&](test::FormRound &r) {
    const Case &c = cases[r.round];
    alignas(16) CoefficientBlock block{};
    block.value[c.index] = c.value;
    r.call([&] { form.routine(&block); });
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(block.value[8 * y + x], c.by_column ? c.rows[x] : c.rows[y])
            << "coefficient " << c.index << " = " << c.value;
      }
    }
  });
}

// The transform empties the MMX state itself: after MMX code that left it in use, the floating-point
// arithmetic still gives the right values.
TEST(IdctReference, ClearsTheMmxStateFirst) {
  alignas(16) CoefficientBlock block{}, mmx_block{};
  mmx_block.value[0] = 100;
  idct_8x8_mmx(&mmx_block);  // leaves the MMX state in use
  block.value[1] = 100;
  idct_8x8_reference(&block);
  const int row[8] = {17, 15, 10, 3, -3, -10, -15, -17};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(block.value[x], row[x]);
  init_reference_idct_table();  // filling again (a no-op) also after MMX code
  idct_8x8_mmx(&mmx_block);
  alignas(16) CoefficientBlock dc{};
  dc.value[0] = 24;
  idct_8x8_reference(&dc);
  EXPECT_EQ(dc.value[63], 3);
}

}  // namespace
}  // namespace zelnar

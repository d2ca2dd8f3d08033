/*
 * Feeds generated coefficient blocks to the inverse DCT forms and demands the exact bytes that
 * scalar models predict, along with hand-worked DC blocks. make_block fills a block, a copy goes
 * through the model, the routine runs in place inside r.call, and the two are compared. Full-size,
 * half-width and reconstruction forms each have a parameterised fixture fed from the form tables.
 * Reconstruction forms are instead held against their own transform and store functions, run one
 * after the other.
 */
#include "kernels/idct.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/canvas.h"
#include "harness/forms.h"
#include "harness/random.h"
#include "kernels/block_routines.h"
#include "kernels/idct_models.h"
#include "kernels/idct_store.h"
#include "platform/simd_state.h"

namespace zelnar {

// GoogleTest finds this overload by argument-dependent lookup, which does not look into the
// unnamed namespace below, so it has to stand out here. Failure messages then show the form's name
// instead of its raw bytes.
void PrintTo(const IdctStoreForm &form, std::ostream *os) { *os << form.name; }

namespace {

using test::FormName;
using test::IdctModel;
using test::Random;

// Any name not listed gets the half-width model, so a new full-size form needs a line here or it
// is compared with the wrong steps. The two MMX names share one model, as they must give the same
// bytes.
IdctModel model_of(const std::string &name) {
  if (name == "idct_8x8_c") return IdctModel::PLAIN;
  if (name == "idct_8x8_mmx" || name == "idct_8x8_mmxext") return IdctModel::MMX;
  if (name == "idct_8x8_3dnow") return IdctModel::THREE_DNOW;
  if (name == "idct_8x8_sse2") return IdctModel::SSE2;
  return IdctModel::HALF_WIDTH;
}

std::string describe(const CoefficientBlock &b) {
  std::string text;
  char item[16];
  for (int i = 0; i < 64; ++i) {
    // Eight values go on a line. The longest item, a line break, two spaces and -32768, takes 10
    // bytes with its terminator and fits the buffer.
    snprintf(item, sizeof item, "%s%d", i % 8 ? " " : (i ? "\n  " : "  "), b.value[i]);
    text += item;
  }
  return text;
}

int clip(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// The row matrices: the table of group values, typed here, against the cosine formula.
TEST(IdctRowMatrix, EntriesFollowTheCosineFormula) {
  const int groups[4] = {4, 1, 2, 3};
  const int values[4][8] = {{16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
                            {22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
                            {21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
                            {19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(test::row_matrix_entry(groups[i], 0, 0), values[i][0]) << "DC of group " << groups[i];
    // Output 0 of coefficient j has the magnitude of cos(j pi / 16), positive.
    for (int j = 1; j < 8; ++j)
      EXPECT_EQ(test::row_matrix_entry(groups[i], 0, j), values[i][j]) << groups[i] << " " << j;
  }
}

// Block generators: each kind stresses a different part of the arithmetic.
enum class BlockKind { ANY_16_BIT, DEQUANT_RANGE, SPARSE, SATURATING, FROM_SAMPLES, EXTREMES, COUNT };

void make_block(BlockKind kind, Random &random, CoefficientBlock *b) {
  // Everything is cleared first, because the sparse and saturating kinds write only some of the 64
  // places.
  memset(b, 0, sizeof *b);
  switch (kind) {
    case BlockKind::ANY_16_BIT:
      for (int16_t &v : b->value) v = static_cast<int16_t>(random.next());
      break;
    case BlockKind::DEQUANT_RANGE:
      for (int16_t &v : b->value) v = static_cast<int16_t>(random.range(-2048, 2047));
      break;
    case BlockKind::SPARSE: {
      const int count = random.range(1, 6);
      // Positions may repeat, and a later draw then replaces an earlier one, so count is an upper
      // limit.
      for (int i = 0; i < count; ++i) b->value[random.range(0, 63)] = static_cast<int16_t>(random.range(-2048, 2047));
      break;
    }
    case BlockKind::SATURATING:
      // Several low frequencies near the limits of the dequantised range.
      for (int v = 0; v < 3; ++v) {
        for (int u = 0; u < 3; ++u)
          b->value[8 * v + u] =
              static_cast<int16_t>(random.next() & 1 ? random.range(1900, 2047) : random.range(-2048, -1900));
      }
      // These may land on the nine large values and replace some of them.
      for (int i = 0; i < 8; ++i) b->value[random.range(0, 63)] = static_cast<int16_t>(random.range(-300, 300));
      break;
    case BlockKind::FROM_SAMPLES: {
      int samples[64];
      double coefficients[64];
      for (int &s : samples) s = random.range(-256, 255);
      // MatchesItsModel relies on this kind staying inside 32-bit arithmetic, so the coefficients
      // come from samples in -256..255 and not from free draws.
      test::forward_dct_double(samples, coefficients);
      for (int i = 0; i < 64; ++i)
        b->value[i] = static_cast<int16_t>(clip(static_cast<int>(floor(coefficients[i] + 0.5)), -2048, 2047));
      break;
    }
    default: {
      static const int16_t edges[] = {-32768, 32767, -2048, 2047, 0, 1, -1, 1024};
      for (int16_t &v : b->value) v = edges[random.next() % 8];
    }
  }
}

class Idct8x8 : public testing::TestWithParam<KernelForm<IdctRoutine>> {};

// Every form against the model of its own steps, on every kind of block.
TEST_P(Idct8x8, MatchesItsModel) {
  const auto &form = GetParam();
  const IdctModel model = model_of(form.name);
  constexpr int ROUNDS_PER_KIND = 1500;
  int compared = 0;
  const bool ran =
      test::check_form(form, {0x1DC7u, ROUNDS_PER_KIND * static_cast<int>(BlockKind::COUNT)}, [&](test::FormRound &r) {
        // 1500 rounds in a row use the same kind: rounds 0 to 1499 are ANY_16_BIT, and round 3000
        // is the first SPARSE one.
        const BlockKind kind = static_cast<BlockKind>(r.round / ROUNDS_PER_KIND);
        alignas(16) CoefficientBlock block, expected;
        make_block(kind, r.random, &block);
        const CoefficientBlock input = block;
        expected = block;
        bool defined = true;
        if (model == IdctModel::PLAIN) {
          // Only the plain model reports overflow; for the others defined stays true and no round
          // is left out of the comparison.
          defined = test::plain_idct_wide(expected.value);
        } else {
          test::run_idct_model(model, expected.value);
        }
        r.call([&] { form.routine(&block); });
        // Where an intermediate leaves 32 bits the plain form's result is its own choice; that takes
        // several large coefficients at once, never an ordinary block.
        ASSERT_TRUE(defined || kind != BlockKind::FROM_SAMPLES) << describe(input);
        if (!defined) return;
        ++compared;
        ASSERT_EQ(memcmp(&block, &expected, sizeof block), 0) << "kind " << static_cast<int>(kind) << "\ninput\n"
                                                              << describe(input) << "\ngot\n"
                                                              << describe(block) << "\nmodel\n"
                                                              << describe(expected);
      });
  if (ran) {
    // Rounds left out must not hollow out the test: of 9000 rounds, more than 3000 have to reach
    // the comparison.
    EXPECT_GT(compared, 3000);
  }
}

// An all-zero block stays zero, and the worked DC-only blocks.
TEST_P(Idct8x8, DcOnlyBlocks) {
  const auto &form = GetParam();
  const std::string name = form.name;
  // These three share the rows for 100. In their models the row pass gives 400, and rounding makes
  // it 416 in the upper terms and 415 in the others. Small odd terms then move single rows across
  // a step of 32: row 5 gets 415 + 1 = 416 and so 13, while row 2 gets 414 and so 12. The 3DNow
  // model adds no such terms, so its rows are symmetric.
  const bool mmx_like = name == "idct_8x8_mmx" || name == "idct_8x8_mmxext" || name == "idct_8x8_sse2";
  struct Case {
    int16_t dc;
    const char *only;  // a form name prefix the rows apply to, or null for all
    int rows[8];
  } cases[] = {
      {0, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
      {2047, nullptr, {256, 256, 256, 256, 256, 256, 256, 256}},
      {-2048, nullptr, {-256, -256, -256, -256, -256, -256, -256, -256}},
      {100, "mmx", {13, 13, 12, 12, 12, 13, 12, 12}},
      {100, "idct_8x8_3dnow", {13, 13, 12, 12, 12, 12, 13, 13}},
      {100, "idct_8x8_c", {13, 13, 13, 13, 13, 13, 13, 13}},
      {4, "idct_8x8_mmx", {1, 1, 0, 0, 0, 1, 0, 0}},
      {-4, "idct_8x8_mmx", {0, 0, -1, -1, -1, 0, -1, -1}},
  };
  // One round per case.
  test::check_form(form, {1, static_cast<int>(sizeof cases / sizeof cases[0])}, [&](test::FormRound &r) {
    const Case &c = cases[r.round];
    if (c.only != nullptr) {
      // The string mmx is a marker for the three forms above; the others are prefixes, so
      // idct_8x8_mmx also covers idct_8x8_mmxext. A case that does not apply ends its round
      // without a check.
      if (strcmp(c.only, "mmx") == 0 ? !mmx_like : name.compare(0, strlen(c.only), c.only) != 0) return;
    }
    alignas(16) CoefficientBlock block{};
    block.value[0] = c.dc;
    r.call([&] { form.routine(&block); });
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(block.value[8 * y + x], c.rows[y]) << "X0=" << c.dc << " row " << y << " column " << x;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, Idct8x8, testing::ValuesIn(IDCT8X8_FORMS), FormName());

class IdctHalfWidth : public testing::TestWithParam<KernelForm<IdctRoutine>> {};

TEST_P(IdctHalfWidth, MatchesItsModelAndKeepsTheRightHalf) {
  const auto &form = GetParam();
  constexpr int ROUNDS_PER_KIND = 1500;
  test::check_form(form, {0x4A1F, ROUNDS_PER_KIND * static_cast<int>(BlockKind::COUNT)}, [&](test::FormRound &r) {
    const int kind = r.round / ROUNDS_PER_KIND;
    alignas(16) CoefficientBlock block, expected;
    make_block(static_cast<BlockKind>(kind), r.random, &block);
    const CoefficientBlock input = block;
    expected = block;
    test::run_idct_model(IdctModel::HALF_WIDTH, expected.value);
    r.call([&] { form.routine(&block); });
    ASSERT_EQ(memcmp(&block, &expected, sizeof block), 0) << "kind " << kind << "\ninput\n"
                                                          << describe(input) << "\ngot\n"
                                                          << describe(block);
    // Eight bytes are the four right-hand coefficients of a row. They are compared with the input
    // itself, so the check holds even if the model were changed to write there.
    for (int row = 0; row < 8; ++row) ASSERT_EQ(memcmp(block.value + 8 * row + 4, input.value + 8 * row + 4, 8), 0);
  });
}

// For 100 the model's row pass gives 832 in row 0 and rounding leftovers of 1 in rows 1 and 2.
// Rows 3 and 4 then come to 831 >> 6 = 12, while the others reach at least 832 >> 6 = 13.
TEST_P(IdctHalfWidth, DcOnlyBlocks) {
  const auto &form = GetParam();
  struct Case {
    int16_t dc;
    int rows[8];
  } cases[] = {{0, {0, 0, 0, 0, 0, 0, 0, 0}},
               {100, {13, 13, 13, 12, 12, 13, 13, 13}},
               {2047, {256, 256, 256, 256, 256, 256, 256, 256}},
               {-2048, {-256, -256, -256, -256, -256, -256, -256, -256}}};
  // One round per case.
  test::check_form(form, {1, static_cast<int>(sizeof cases / sizeof cases[0])}, [&](test::FormRound &r) {
    const Case &c = cases[r.round];
    alignas(16) CoefficientBlock block{};
    block.value[0] = c.dc;
    for (int row = 0; row < 8; ++row) block.value[8 * row + 6] = static_cast<int16_t>(row + 1);  // must survive
    r.call([&] { form.routine(&block); });
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 4; ++x) ASSERT_EQ(block.value[8 * y + x], c.rows[y]) << "X0=" << c.dc << " row " << y;
      EXPECT_EQ(block.value[8 * y + 4], 0);
      EXPECT_EQ(block.value[8 * y + 6], y + 1);
    }
  });
}

// Ordinary blocks: within 1 of the exact samples of columns 0, 2, 4, 6 of the full transform of the
// block with horizontal frequencies 4..7 removed.
TEST_P(IdctHalfWidth, ApproximatesTheEvenColumns) {
  const auto &form = GetParam();
  int worst = 0;
  test::check_form(form, {0x5EED, 2000}, [&](test::FormRound &r) {
    alignas(16) CoefficientBlock block;
    make_block(BlockKind::FROM_SAMPLES, r.random, &block);
    double coefficients[64], samples[64];
    for (int i = 0; i < 64; ++i) coefficients[i] = (i % 8) < 4 ? block.value[i] : 0.0;
    test::inverse_dct_double(coefficients, samples);
    r.call([&] { form.routine(&block); });
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Output x stands for full-width sample 2 * x, so x = 3 is compared with column 6.
        const int exact = static_cast<int>(floor(samples[8 * y + 2 * x] + 0.5));
        worst = std::max(worst, abs(block.value[8 * y + x] - exact));
      }
    }
  });
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, IdctHalfWidth, testing::ValuesIn(IDCT_HALF_WIDTH_FORMS), FormName());

// ---------------------------------------------------------------------------------------------
// The reconstruction forms of the decode path: byte for byte the transform and then the store
// that each form stands for, nothing written outside the 8 (4) bytes of each row, and the block
// all zero afterwards. Blocks of every kind, also cut down to a few nonzero rows (row 0 only,
// rows 0-3, single rows), into destinations at every alignment of an odd stride.
class IdctStore : public testing::TestWithParam<IdctStoreForm> {};

TEST_P(IdctStore, IsTheTransformThenTheStoreAndLeavesTheBlockClear) {
  const IdctStoreForm &form = GetParam();
  // The name decides the width: without 4x8 in it, a form is checked as eight bytes wide.
  const int width = strstr(form.name, "4x8") ? 4 : 8;
  // 27 is 3 modulo 8, so the eight rows start at eight different alignments wherever the first one
  // starts.
  constexpr int STRIDE = 27;
  // 120 is a multiple of the 12 shapes, so each kind meets every entry of the list ten times.
  constexpr int ROUNDS_PER_KIND = 120;
  // Bit n keeps row n: 0x81 leaves rows 0 and 7, 0x08 only row 3.
  const uint32_t shapes[] = {0xFF, 0x01, 0x0F, 0xFF, 0x03, 0x08, 0x10, 0x81, 0x80, 0x8F, 0x84, 0x40};
  test::check_form(form, {0x1D57u, ROUNDS_PER_KIND * static_cast<int>(BlockKind::COUNT), 8}, [&](test::FormRound &r) {
    const int kind = r.round / ROUNDS_PER_KIND;
    alignas(16) CoefficientBlock block;
    make_block(static_cast<BlockKind>(kind), r.random, &block);
    const uint32_t shape = shapes[r.round % (sizeof shapes / sizeof shapes[0])];
    for (int row = 0; row < 8; ++row) {
      if (!(shape >> row & 1)) memset(block.value + 8 * row, 0, 16);
    }
    test::Canvas plane(8, width, STRIDE, r.alignment, r.random);
    // The expected bytes start as a copy of the plane, because a store that adds needs the same
    // starting values. The copy is packed, hence width and not STRIDE as its step below.
    std::vector<uint8_t> expected = plane.area();
    // Copied before the reordering below, because the separate transform reads the natural order.
    alignas(16) CoefficientBlock transformed = block;
    r.reference([&] {
      form.transform(&transformed);
      form.store(&transformed, expected.data(), width);
    });
    const CoefficientBlock input = block;
    // The form reads the block in its own order.
    if (form.order) {
      // order[i] is the place where the form looks for coefficient i; a null order means the
      // natural one.
      for (int i = 0; i < 64; ++i) block.value[form.order[i]] = input.value[i];
    }
    r.call([&] { form.routine(&block, plane.data(), STRIDE); });
    ASSERT_TRUE(test::same_bytes(plane.area(), expected)) << "kind " << kind << "\ninput\n" << describe(input);
    ASSERT_TRUE(plane.canaries_intact());
    const CoefficientBlock zero = {};
    ASSERT_EQ(memcmp(&block, &zero, sizeof block), 0) << "the block is left clear";
  });
}

// All four tables use the one test above, so a form added to a table is covered without further
// code here.
INSTANTIATE_TEST_SUITE_P(Put8x8, IdctStore, testing::ValuesIn(IDCT_PUT8X8_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Add8x8, IdctStore, testing::ValuesIn(IDCT_ADD8X8_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Put4x8, IdctStore, testing::ValuesIn(IDCT_PUT4X8_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Add4x8, IdctStore, testing::ValuesIn(IDCT_ADD4X8_FORMS), FormName());

}  // namespace
}  // namespace zelnar

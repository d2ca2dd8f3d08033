/*
 * Checks the routines that store coefficient blocks into pixel rows, and the one that clears a
 * block, against small C++ models, with one test per form. check_store carries the parameterised
 * store tests: it fills blocks, works out the expected rows from the canvas as it stands, lets the
 * form write, then compares the rows, the canaries and the source blocks. Those tests differ in
 * the model, the width and the number of blocks read that they pass to it. The clear test and the
 * worked clamp values set up their own memory.
 */
#include "kernels/block_routines.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "harness/canvas.h"
#include "harness/forms.h"

namespace zelnar {
namespace {

using test::FormName;
using test::Random;

uint8_t clamp_sample(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A destination of 8 rows on a guarded canvas whose stride is not a multiple of 8, so stores
// outside the block's bytes or at the wrong rows show.
constexpr int STRIDE = 37;

// The expected bytes of the destination rows after a store of `width` columns through `model`.
template <class Model>
std::vector<uint8_t> expected_after(const test::Canvas &plane, Model model) {
  // The old bytes are copied because an add model needs them as its third argument, so this has to
  // run before the form writes.
  std::vector<uint8_t> expected = plane.area();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < plane.row_bytes(); ++x) {
      uint8_t &b = expected[y * plane.row_bytes() + x];
      b = model(y, x, b);
    }
  }
  return expected;
}

// Blocks that exercise the clamps: random 16-bit values, values near the limits and small ones.
void fill_block(CoefficientBlock *blocks, int count, int kind, Random &random) {
  // One index runs over all blocks: with count 2, i = 70 lands on value 6 of block 1.
  for (int i = 0; i < 64 * count; ++i) {
    int16_t &v = blocks[i / 64].value[i % 64];
    switch (kind) {
      case 0:
        v = static_cast<int16_t>(random.next());
        break;
      case 1:
        // Wide enough to pass both limits in adds too: 255 - 300 falls below 0 and 0 + 300 rises
        // above 255.
        v = static_cast<int16_t>(random.range(-300, 300));
        break;
      default: {
        static const int16_t edges[] = {-32768, 32767, -256, 255, 256, -1, 0, 1};
        v = edges[random.next() % 8];
      }
    }
  }
}

class PutBlock8x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
class AddBlock8x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};

// Runs a store form on many blocks at every destination alignment and compares with the model.
template <class Model>
void check_store(const KernelForm<BlockStoreRoutine> &form, int width, int blocks_read, Model model) {
  // The width moves the seed: 0xB114 for 8, 0xB110 for 4. The plan is 19 rounds at each of 16
  // alignments, 304 in all, and round % 3 gives each kind of block six or seven rounds per
  // alignment.
  test::check_form(form, {0xB10Cu + width, 19, 16}, [&](test::FormRound &r) {
    alignas(16) CoefficientBlock blocks[2];
    fill_block(blocks, 2, r.round % 3, r.random);
    const CoefficientBlock copy[2] = {blocks[0], blocks[1]};
    test::Canvas plane(8, width, STRIDE, r.alignment, r.random);
    const auto expected = expected_after(plane, [&](int y, int x, uint8_t d) { return model(blocks, y, x, d); });
    r.call([&] { form.routine(blocks, plane.data(), STRIDE); });
    // A failed ASSERT leaves only this lambda; check_form then sees the failure and starts no
    // further round.
    ASSERT_TRUE(test::same_bytes(plane.area(), expected));
    ASSERT_TRUE(plane.canaries_intact());
    ASSERT_EQ(memcmp(blocks, copy, sizeof(CoefficientBlock) * blocks_read), 0) << "the block changed";
  });
}

TEST_P(PutBlock8x8, MatchesClamp) {
  check_store(GetParam(), 8, 1,
              [](const CoefficientBlock *b, int y, int x, uint8_t) { return clamp_sample(b[0].value[8 * y + x]); });
}
INSTANTIATE_TEST_SUITE_P(Forms, PutBlock8x8, testing::ValuesIn(PUT_BLOCK8X8_FORMS), FormName());

TEST_P(AddBlock8x8, MatchesClampedSum) {
  check_store(GetParam(), 8, 1, [](const CoefficientBlock *b, int y, int x, uint8_t d) {
    // The sum is taken as int, so 255 + 32767 = 33022 reaches the clamp without wrapping.
    return clamp_sample(d + b[0].value[8 * y + x]);
  });
}
INSTANTIATE_TEST_SUITE_P(Forms, AddBlock8x8, testing::ValuesIn(ADD_BLOCK8X8_FORMS), FormName());

class Block4x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
TEST_P(Block4x8, FourColumnsOnly) {
  // The put and add tables share this class, so the name picks the model: a form whose name starts
  // with add sums with the old pixel, any other replaces it.
  const bool add = strncmp(GetParam().name, "add", 3) == 0;
  check_store(GetParam(), 4, 1, [add](const CoefficientBlock *b, int y, int x, uint8_t d) {
    return clamp_sample((add ? d : 0) + b[0].value[8 * y + x]);
  });
}
INSTANTIATE_TEST_SUITE_P(Put, Block4x8, testing::ValuesIn(PUT_BLOCK4X8_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Add, Block4x8, testing::ValuesIn(ADD_BLOCK4X8_FORMS), FormName());

class Block4x8Pair : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
TEST_P(Block4x8Pair, JoinsTwoHalfRows) {
  const bool add = strncmp(GetParam().name, "add", 3) == 0;
  check_store(GetParam(), 8, 2, [add](const CoefficientBlock *b, int y, int x, uint8_t d) {
    // Each half row comes from the first four columns of its own block: y = 1, x = 5 reads
    // b[1].value[9].
    const int v = x < 4 ? b[0].value[8 * y + x] : b[1].value[8 * y + x - 4];
    return clamp_sample((add ? d : 0) + v);
  });
}
INSTANTIATE_TEST_SUITE_P(Put, Block4x8Pair, testing::ValuesIn(PUT_BLOCK4X8_PAIR_FORMS), FormName());
INSTANTIATE_TEST_SUITE_P(Add, Block4x8Pair, testing::ValuesIn(ADD_BLOCK4X8_PAIR_FORMS), FormName());

class ClearBlock : public testing::TestWithParam<KernelForm<ClearBlockRoutine>> {};
TEST_P(ClearBlock, ZeroesOnlyTheBlock) {
  const auto &form = GetParam();
  test::check_form(form, {0xC1EA, 1}, [&](test::FormRound &r) {
    // The middle block is cleared and its neighbours act as guards; the 0x5C fill makes an
    // untouched byte differ from a cleared one.
    alignas(16) CoefficientBlock blocks[3];
    memset(blocks, 0x5C, sizeof blocks);
    r.call([&] { form.routine(&blocks[1]); });
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(blocks);
    for (size_t i = 0; i < sizeof blocks; ++i) {
      const bool inside = i >= sizeof(CoefficientBlock) && i < 2 * sizeof(CoefficientBlock);
      ASSERT_EQ(bytes[i], inside ? 0 : 0x5C) << "byte " << i;
    }
  });
}
INSTANTIATE_TEST_SUITE_P(Forms, ClearBlock, testing::ValuesIn(CLEAR_BLOCK_FORMS), FormName());

// The worked values: puts and adds at the clamps.
TEST(BlockRoutines, ClampExamples) {
  test::check_each_form(PUT_BLOCK8X8_FORMS, {1}, [](const KernelForm<BlockStoreRoutine> &form, test::FormRound &r) {
    alignas(16) CoefficientBlock block{};
    const int16_t values[] = {-5, 0, 255, 300, -32768, 32767};
    for (int i = 0; i < 6; ++i) block.value[i] = values[i];
    uint8_t dst[8 * 8];
    r.call([&] { form.routine(&block, dst, 8); });
    const uint8_t expected[] = {0, 0, 255, 255, 0, 255};
    EXPECT_EQ(memcmp(dst, expected, 6), 0);
  });
  struct Add {
    uint8_t dst;
    int16_t value;
    uint8_t result;
  } adds[] = {{250, 10, 255}, {5, -10, 0}, {255, 32767, 255}, {0, -32768, 0}};
  test::check_each_form(ADD_BLOCK8X8_FORMS, {1}, [&](const KernelForm<BlockStoreRoutine> &form, test::FormRound &r) {
    for (const Add &a : adds) {
      alignas(16) CoefficientBlock b{};
      b.value[0] = a.value;
      uint8_t dst[64];
      memset(dst, a.dst, sizeof dst);
      r.call([&] { form.routine(&b, dst, 8); });
      EXPECT_EQ(dst[0], a.result) << int(a.dst) << "+" << a.value;
      // Pixel 1 has a zero coefficient, so it must keep its old value while pixel 0 saturates.
      EXPECT_EQ(dst[1], a.dst);
    }
  });
}

}  // namespace
}  // namespace zelnar

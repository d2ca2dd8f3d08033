#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "harness/forms.h"
#include "harness/random.h"
#include "kernels/block_routines.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

using test::FormName;
using test::Random;

uint8_t clamp_sample(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A destination of 8 rows with canary bytes around every row's bytes and a stride that is not a
// multiple of 8, so stores outside the block's bytes or at the wrong rows show.
struct Plane {
  static constexpr int kStride = 37;
  static constexpr int kMargin = 16;
  std::vector<uint8_t> bytes;
  int offset;
  explicit Plane(int alignment, Random &random) : bytes(kMargin * 2 + kStride * 8 + 32), offset(kMargin + alignment) {
    for (uint8_t &b : bytes) b = random.byte();
  }
  uint8_t *dst() { return bytes.data() + offset; }
};

// The expected bytes of a plane after a store of `width` columns through `model`.
template <class Model>
std::vector<uint8_t> expected_after(const Plane &plane, int width, Model model) {
  std::vector<uint8_t> expected = plane.bytes;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t &b = expected[plane.offset + y * Plane::kStride + x];
      b = model(y, x, b);
    }
  }
  return expected;
}

// Blocks that exercise the clamps: random 16-bit values, values near the limits and small ones.
void fill_block(CoefficientBlock *blocks, int count, int kind, Random &random) {
  for (int i = 0; i < 64 * count; ++i) {
    int16_t &v = blocks[i / 64].value[i % 64];
    switch (kind) {
      case 0: v = static_cast<int16_t>(random.next()); break;
      case 1: v = static_cast<int16_t>(random.range(-300, 300)); break;
      default: {
        static const int16_t edges[] = {-32768, 32767, -256, 255, 256, -1, 0, 1};
        v = edges[random.next() % 8];
      }
    }
  }
}

class PutBlock8x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
class AddBlock8x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};

// Runs a store form on many blocks and alignments and compares with the model.
template <class Model>
void check_store(const KernelForm<BlockStoreRoutine> &form, int width, int blocks_read, Model model) {
  Random random(0xB10C + width);
  alignas(16) CoefficientBlock blocks[2];
  for (int round = 0; round < 300; ++round) {
    fill_block(blocks, 2, round % 3, random);
    const CoefficientBlock copy[2] = {blocks[0], blocks[1]};
    Plane plane(round % 16, random);
    const auto expected = expected_after(plane, width, [&](int y, int x, uint8_t d) { return model(blocks, y, x, d); });
    form.routine(blocks, plane.dst(), Plane::kStride);
    clear_mmx_state();
    ASSERT_EQ(plane.bytes, expected) << form.name << " round " << round;
    ASSERT_EQ(memcmp(blocks, copy, sizeof(CoefficientBlock) * blocks_read), 0) << form.name << " changed its block";
  }
}

TEST_P(PutBlock8x8, MatchesClamp) {
  ZELNAR_REQUIRE_FORM(GetParam());
  check_store(GetParam(), 8, 1, [](const CoefficientBlock *b, int y, int x, uint8_t) {
    return clamp_sample(b[0].value[8 * y + x]);
  });
}
INSTANTIATE_TEST_SUITE_P(Forms, PutBlock8x8, testing::ValuesIn(kPutBlock8x8Forms), FormName());

TEST_P(AddBlock8x8, MatchesClampedSum) {
  ZELNAR_REQUIRE_FORM(GetParam());
  check_store(GetParam(), 8, 1, [](const CoefficientBlock *b, int y, int x, uint8_t d) {
    return clamp_sample(d + b[0].value[8 * y + x]);
  });
}
INSTANTIATE_TEST_SUITE_P(Forms, AddBlock8x8, testing::ValuesIn(kAddBlock8x8Forms), FormName());

class Block4x8 : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
TEST_P(Block4x8, FourColumnsOnly) {
  ZELNAR_REQUIRE_FORM(GetParam());
  const bool add = strncmp(GetParam().name, "add", 3) == 0;
  check_store(GetParam(), 4, 1, [add](const CoefficientBlock *b, int y, int x, uint8_t d) {
    return clamp_sample((add ? d : 0) + b[0].value[8 * y + x]);
  });
}
INSTANTIATE_TEST_SUITE_P(Put, Block4x8, testing::ValuesIn(kPutBlock4x8Forms), FormName());
INSTANTIATE_TEST_SUITE_P(Add, Block4x8, testing::ValuesIn(kAddBlock4x8Forms), FormName());

class Block4x8Pair : public testing::TestWithParam<KernelForm<BlockStoreRoutine>> {};
TEST_P(Block4x8Pair, JoinsTwoHalfRows) {
  ZELNAR_REQUIRE_FORM(GetParam());
  const bool add = strncmp(GetParam().name, "add", 3) == 0;
  check_store(GetParam(), 8, 2, [add](const CoefficientBlock *b, int y, int x, uint8_t d) {
    const int v = x < 4 ? b[0].value[8 * y + x] : b[1].value[8 * y + x - 4];
    return clamp_sample((add ? d : 0) + v);
  });
}
INSTANTIATE_TEST_SUITE_P(Put, Block4x8Pair, testing::ValuesIn(kPutBlock4x8PairForms), FormName());
INSTANTIATE_TEST_SUITE_P(Add, Block4x8Pair, testing::ValuesIn(kAddBlock4x8PairForms), FormName());

class ClearBlock : public testing::TestWithParam<KernelForm<ClearBlockRoutine>> {};
TEST_P(ClearBlock, ZeroesOnlyTheBlock) {
  ZELNAR_REQUIRE_FORM(GetParam());
  alignas(16) CoefficientBlock blocks[3];
  memset(blocks, 0x5C, sizeof blocks);
  GetParam().routine(&blocks[1]);
  clear_mmx_state();
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(blocks);
  for (size_t i = 0; i < sizeof blocks; ++i) {
    const bool inside = i >= sizeof(CoefficientBlock) && i < 2 * sizeof(CoefficientBlock);
    ASSERT_EQ(bytes[i], inside ? 0 : 0x5C) << GetParam().name << " byte " << i;
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, ClearBlock, testing::ValuesIn(kClearBlockForms), FormName());

// The worked values: puts and adds at the clamps.
TEST(BlockRoutines, ClampExamples) {
  alignas(16) CoefficientBlock block{};
  const int16_t values[] = {-5, 0, 255, 300, -32768, 32767};
  for (int i = 0; i < 6; ++i) block.value[i] = values[i];
  for (const auto &form : kPutBlock8x8Forms) {
    if (!test::can_run(form.name, form.cpu_bits)) continue;
    uint8_t dst[8 * 8];
    form.routine(&block, dst, 8);
    clear_mmx_state();
    const uint8_t expected[] = {0, 0, 255, 255, 0, 255};
    EXPECT_EQ(memcmp(dst, expected, 6), 0) << form.name;
  }
  struct Add {
    uint8_t dst;
    int16_t value;
    uint8_t result;
  } adds[] = {{250, 10, 255}, {5, -10, 0}, {255, 32767, 255}, {0, -32768, 0}};
  for (const auto &form : kAddBlock8x8Forms) {
    if (!test::can_run(form.name, form.cpu_bits)) continue;
    for (const Add &a : adds) {
      alignas(16) CoefficientBlock b{};
      b.value[0] = a.value;
      uint8_t dst[64];
      memset(dst, a.dst, sizeof dst);
      form.routine(&b, dst, 8);
      clear_mmx_state();
      EXPECT_EQ(dst[0], a.result) << form.name << " " << int(a.dst) << "+" << a.value;
      EXPECT_EQ(dst[1], a.dst);
    }
  }
}

}  // namespace
}  // namespace zelnar

// The scaled weight tables of the block decoders: whatever order of quantiser codes, scales and
// weight changes a stream brings, a table always holds the current weights times the current
// scale, never a table kept from before a change.
#include "decoder/block_coefficients.h"

#include <gtest/gtest.h>

#include "decoder/vlc_tables.h"
#include "harness/random.h"

namespace zelnar {
namespace {

using test::Random;

void random_weights(Random &random, ScanWeight *w, int count) {
  for (int i = 0; i < count; ++i) {
    w[i].weight = static_cast<uint16_t>(random.range(1, 255));
    w[i].pos = static_cast<uint16_t>(random.range(0, 63));
  }
}

// Codes and scales as a stream moves through them: runs of one code, back to codes seen before,
// the same code with the other scale type's value (a picture with q_scale_type changed), and new
// weights for the same picture sizes (a new matrix, or another scan) between pictures, some of
// them equal to the weights before.
TEST(ScaledWeightTables, AlwaysTheCurrentWeightsTimesTheCurrentScale) {
  constexpr int COUNT = 128;
  Random random(0x5CA1Eu);
  ScaledWeightTables<COUNT> tables;
  ScanWeight weights[COUNT];
  random_weights(random, weights, COUNT);
  tables.set_weights(weights);
  for (int picture = 0; picture < 200; ++picture) {
    if (picture % 3 == 1) {
      // New weights for a few positions only, or the same weights again.
      if (random.next() & 1) {
        for (int i = 0; i < 3; ++i)
          weights[random.range(0, COUNT - 1)].weight = static_cast<uint16_t>(random.range(1, 255));
      }
      tables.set_weights(weights);
    }
    const bool non_linear = random.next() & 1;
    int32_t code = random.range(1, 31);
    for (int macroblock = 0; macroblock < 40; ++macroblock) {
      if (random.range(0, 3) == 0) code = random.range(0, 31);
      const int32_t scale = non_linear ? NON_LINEAR_QUANTISER_SCALE[code] : 2 * code;
      const ScanWeight *sw = tables.scaled(code, scale);
      for (int i = 0; i < COUNT; ++i) {
        ASSERT_EQ(sw[i].pos, weights[i].pos) << "picture " << picture << " code " << code;
        ASSERT_EQ(sw[i].weight, static_cast<uint16_t>(weights[i].weight * scale))
            << "picture " << picture << " code " << code << " scale " << scale << " position " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

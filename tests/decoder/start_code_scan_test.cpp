// The forms of the unit start-code search against a byte-by-byte reference: every length and
// alignment, codes at the very end, codes that only the extension or user data value keeps from
// ending a unit, and data dense or sparse in zeros. Each case sits at the end of its own block, so
// that a read past the data shows under the address sanitizer.
#include "decoder/start_code_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/random.h"
#include "platform/cpu_features.h"

namespace zelnar {
namespace {

uint32_t reference_scan(const std::vector<uint8_t> &data) {
  for (size_t p = 0; p + 4 <= data.size(); ++p)
    if (is_unit_start_code_at(data.data() + p)) return static_cast<uint32_t>(p);
  return START_CODE_NOT_FOUND;
}

TEST(StartCodeScan, EveryFormFindsTheFirstCodeThatEndsAUnit) {
  struct Form {
    const char *name;
    UnitStartCodeScan scan;
    uint32_t needs;
  };
  const Form forms[] = {{"plain", find_unit_start_code_c, 0}, {"sse2", find_unit_start_code_sse2, CPU_SSE2}};
  test::Random random(0x5CA9);
  for (const Form &form : forms) {
    if ((processor_cpu_features() & form.needs) != form.needs) continue;
    SCOPED_TRACE(form.name);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
      const uint32_t n = static_cast<uint32_t>(random.range(0, round % 10 == 0 ? 400 : 80));
      std::vector<uint8_t> data(n);
      const int kind = round % 3;
      for (uint8_t &b : data) {
        const uint8_t dense[] = {0x00, 0x00, 0x01, 0xB5, 0xB2, 0xB3};
        if (kind == 0) {
          b = dense[random.next() % 6];
        } else {
          // Coded data: few zeros (kind 2: single zeros and pairs of them too).
          b = kind == 2 && random.next() % 12 == 0 ? 0 : static_cast<uint8_t>(random.byte() | 2);
        }
      }
      // Sparse data gets one planted code (or an extension code) somewhere, the end included.
      if (kind != 0 && n >= 4) {
        const uint32_t at = static_cast<uint32_t>(random.range(0, static_cast<int32_t>(n) - 4));
        const uint8_t values[] = {0x00, 0x01, 0xB3, 0xB5, 0xB2, 0xAF};
        data[at] = 0;
        data[at + 1] = 0;
        data[at + 2] = 1;
        data[at + 3] = values[random.next() % 6];
      }
      const uint32_t expected = reference_scan(data);
      if (expected != START_CODE_NOT_FOUND) ++found;
      ASSERT_EQ(form.scan(data.data(), n), expected) << "round " << round << ", " << n << " bytes";
    }
    EXPECT_GT(found, 1000);
  }
}

TEST(StartCodeScan, TheFormForTheProcessor) {
  EXPECT_EQ(unit_start_code_scan(CPU_MMX | CPU_MMX_EXT | CPU_SSE), find_unit_start_code_c);
  EXPECT_EQ(unit_start_code_scan(CPU_MMX | CPU_SSE | CPU_SSE2), find_unit_start_code_sse2);
}

}  // namespace
}  // namespace zelnar

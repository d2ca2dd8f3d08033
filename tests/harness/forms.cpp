#include "harness/forms.h"

#include <stdlib.h>

#include "zelnar.h"

namespace zelnar {
namespace test {

std::string describe_cpu_bits(uint32_t bits) {
  static const struct {
    uint32_t bit;
    const char *name;
  } kNames[] = {{CPU_TSC, "TSC"},         {CPU_MMX, "MMX"},         {CPU_CMOV, "CMOV"},
                {CPU_3DNOW, "3DNow!"},    {CPU_3DNOW_EXT, "3DNow!-ext"}, {CPU_MMX_EXT, "MMX-ext"},
                {CPU_SSE, "SSE"},         {CPU_K6_MTRR, "K6-MTRR"}, {CPU_P6_MTRR, "P6-MTRR"},
                {CPU_SSE2, "SSE2"},       {CPU_HT, "HT"},           {CPU_SSE3, "SSE3"}};
  std::string text;
  for (const auto &entry : kNames) {
    if (bits & entry.bit) {
      text += ' ';
      text += entry.name;
    }
  }
  return text;
}

uint32_t expected_cpu_bits() {
  const char *value = getenv("ZELNAR_EXPECT_CPU_BITS");
  if (value == nullptr || value[0] == '\0') return 0;
  return static_cast<uint32_t>(strtoul(value, nullptr, 16));
}

bool can_run(const char *name, uint32_t bits) {
  const uint32_t have = processor_cpu_features();
  const uint32_t missing = bits & ~have;
  if (missing == 0) return true;
  if ((missing & expected_cpu_bits()) != 0) {
    ADD_FAILURE() << name << " needs" << describe_cpu_bits(missing)
                  << ", which this runner must provide (ZELNAR_EXPECT_CPU_BITS)";
    return false;
  }
  GTEST_MESSAGE_((std::string(name) + " needs" + describe_cpu_bits(missing)).c_str(),
                 ::testing::TestPartResult::kSkip);
  return false;
}

}  // namespace test
}  // namespace zelnar

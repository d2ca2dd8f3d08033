/*
 * Decides whether a processor-specific form of a routine can run on this machine, and holds the
 * timing and byte comparison helpers that go with such tests. The bits a form needs are checked
 * against those of the processor, and a form that cannot run is passed over, reported as skipped,
 * or counted as a failure when the environment says the machine must have the missing bits.
 */
#include "harness/forms.h"

#include <stdio.h>
#include <stdlib.h>

#include "zelnar.h"

namespace zelnar {
namespace test {

std::string describe_cpu_bits(uint32_t bits) {
  static const struct {
    uint32_t bit;
    const char *name;
  } NAMES[] = {{CPU_TSC, "TSC"},
               {CPU_MMX, "MMX"},
               {CPU_CMOV, "CMOV"},
               {CPU_3DNOW, "3DNow!"},
               {CPU_3DNOW_EXT, "3DNow!-ext"},
               {CPU_MMX_EXT, "MMX-ext"},
               {CPU_SSE, "SSE"},
               {CPU_K6_MTRR, "K6-MTRR"},
               {CPU_P6_MTRR, "P6-MTRR"},
               {CPU_SSE2, "SSE2"},
               {CPU_HT, "HT"},
               {CPU_SSE3, "SSE3"}};
  std::string text;
  for (const auto &entry : NAMES) {
    // Each name brings its own leading space, so callers join the text straight after "needs" or
    // "(or". Bits without a table entry add nothing.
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
  // Read as hexadecimal, with or without 0x. Text that does not start with a number gives 0, which
  // requires nothing.
  return static_cast<uint32_t>(strtoul(value, nullptr, 16));
}

bool can_run(const char *name, uint32_t bits, uint32_t alternative, bool report_skip) {
  const uint32_t have = processor_cpu_features();
  if (runs_on(bits, alternative, have)) return true;
  const uint32_t missing = bits & ~have;
  const uint32_t missing_alternative = alternative != 0 ? alternative & ~have : 0;
  std::string needs = describe_cpu_bits(missing);
  if (alternative != 0) needs += " (or" + describe_cpu_bits(missing_alternative) + ")";
  // A required bit missing from either set is a failure, even when report_skip is false.
  if (((missing | missing_alternative) & expected_cpu_bits()) != 0) {
    ADD_FAILURE() << name << " needs" << needs << ", which this runner must provide (ZELNAR_EXPECT_CPU_BITS)";
    return false;
  }
  if (!report_skip) return false;
  // GTEST_SKIP would return from the function without a value, which a bool function cannot do.
  // The skip is recorded directly instead, and the caller must leave the test on false.
  GTEST_MESSAGE_((std::string(name) + " needs" + needs).c_str(), ::testing::TestPartResult::kSkip);
  return false;
}

bool timing_forms() {
  const char *value = getenv("ZELNAR_TIME_FORMS");
  // Only the first character counts: "0" and "01" leave timing off, while "no" turns it on.
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void report_form_timing(const char *name, const std::vector<double> &nanoseconds) {
  printf("[   time   ] %-32s median %9.1f ns per call over %zu calls\n", name, median_of(nanoseconds),
         nanoseconds.size());
}

::testing::AssertionResult same_bytes(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "byte " << i << " is " << int(actual[i]) << ", expected " << int(expected[i]);
    }
  }
  // Reached only when the shorter string is a prefix of the longer.
  return ::testing::AssertionFailure() << "the sizes differ: " << actual.size() << " and " << expected.size();
}

}  // namespace test
}  // namespace zelnar

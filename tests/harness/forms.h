// The kernel test harness: runs every processor form of a family that this processor (or the
// emulator) can execute, and compares it with the plain form.
//
// A family's forms come from its KernelForm table. Tests are parameterised over that table, so each
// form is a test of its own, named by the form (select them with --gtest_filter=*_3dnow* and the
// like). A form the processor cannot run is skipped by name; when the environment variable
// ZELNAR_EXPECT_CPU_BITS (hexadecimal CPU_* bits) says the processor has its bits, the skip is a
// failure instead, so a runner that must execute the 3DNow! forms cannot pass without them.
#ifndef ZELNAR_TESTS_HARNESS_FORMS_H
#define ZELNAR_TESTS_HARNESS_FORMS_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "kernels/kernel_form.h"
#include "platform/cpu_features.h"

namespace zelnar {
namespace test {

// "MMX SSE2 ..." for a feature word.
std::string describe_cpu_bits(uint32_t bits);

// The CPU_* bits that ZELNAR_EXPECT_CPU_BITS promises (0 when unset).
uint32_t expected_cpu_bits();

// True when the processor runs code needing `bits`. Otherwise reports a skip (or, when the
// environment promised those bits, a failure) and returns false.
bool can_run(const char *name, uint32_t bits);

template <class Routine>
std::vector<KernelForm<Routine>> forms_of(const KernelForm<Routine> *table, size_t count) {
  return std::vector<KernelForm<Routine>>(table, table + count);
}

// Test-name generator for parameterised tests over a form table.
struct FormName {
  template <class Routine>
  std::string operator()(const testing::TestParamInfo<KernelForm<Routine>> &info) const {
    return info.param.name;
  }
};

// Starts a form test: skips (or fails, see above) when the form cannot run here.
#define ZELNAR_REQUIRE_FORM(form)                                        \
  do {                                                                   \
    if (!::zelnar::test::can_run((form).name, (form).cpu_bits)) return;  \
  } while (0)

}  // namespace test
}  // namespace zelnar

#endif

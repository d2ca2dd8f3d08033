// The forms driver: one checker for every processor form of a routine family.
//
// A family's forms come from its table (KernelForm, or any record with a `name` and the `cpu_bits`
// it needs, and optionally the `alternative_cpu_bits` that run it as well). Tests are parameterised over that table, so
// each form is a test of its own, named by the form (select them with --gtest_filter=*_3dnow* and the like); worked
// cases that go over every form use check_each_form. For one form the driver
// - skips it by name when this processor cannot run it; when the environment variable
//   ZELNAR_EXPECT_CPU_BITS (hexadecimal CPU_* bits) says the processor has those bits, the skip is
//   a failure instead, so a runner that must execute the 3DNow! forms cannot pass without them;
// - runs the family's round body at every alignment the plan asks for, `rounds` times each, with
//   one random source started from the family's seed (see random.h: ZELNAR_TEST_SEED moves it,
//   and a failure prints the seed, the round and the alignment), and stops at the first failure;
// - checks the MMX state after every call of the form: a form that promises to empty it (and every
//   plain form, which must not touch it) fails when it is left in use; then the driver empties it,
//   so that the comparisons afterwards may use the x87 unit;
// - times the calls when ZELNAR_TIME_FORMS is set, and prints the median per form.
// The round body makes the inputs (on guarded buffers, see canvas.h), calls the form through
// FormRound::call, and compares the result with the plain form or with a model.
#ifndef ZELNAR_TESTS_HARNESS_FORMS_H
#define ZELNAR_TESTS_HARNESS_FORMS_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "harness/call_timer.h"
#include "harness/mmx_state.h"
#include "harness/random.h"
#include "harness/runs_on.h"
#include "kernels/kernel_form.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace zelnar {

// A form prints as its name in test failures.
template <class Routine>
void PrintTo(const KernelForm<Routine> &form, std::ostream *os) {
  *os << form.name;
}

namespace test {

// "MMX SSE2 ..." for a feature word.
std::string describe_cpu_bits(uint32_t bits);

// The CPU_* bits that ZELNAR_EXPECT_CPU_BITS promises (0 when unset).
uint32_t expected_cpu_bits();

// True when the processor runs code needing `bits`, or `alternative` when that is not 0 (every bit
// of one of the two). Otherwise reports a skip (or, when the environment promised a bit that one of
// them lacks here, a failure) and returns false. A test that goes over several forms passes
// `report_skip` false, so that one form missing here does not mark it skipped.
bool can_run(const char *name, uint32_t bits, uint32_t alternative, bool report_skip = true);
inline bool can_run(const char *name, uint32_t bits, bool report_skip = true) {
  return can_run(name, bits, 0, report_skip);
}

// The alternative CPU_* bits of a form record (see KernelForm): its alternative_cpu_bits, or 0 for
// a record without them.
template <class Form>
auto alternative_bits(const Form &form, int) -> decltype(static_cast<uint32_t>(form.alternative_cpu_bits)) {
  return form.alternative_cpu_bits;
}
template <class Form>
uint32_t alternative_bits(const Form &, long) {
  return 0;
}

// can_run for a form record: its cpu_bits, or its alternative bits.
template <class Form>
bool can_run_form(const Form &form, bool report_skip = true) {
  return can_run(form.name, form.cpu_bits, alternative_bits(form, 0), report_skip);
}

// Test-name generator for parameterised tests over a form table (any record with a `name`).
struct FormName {
  template <class Form>
  std::string operator()(const testing::TestParamInfo<Form> &info) const {
    return info.param.name;
  }
};

// Starts a form test: skips (or fails, see above) when the form cannot run here.
#define ZELNAR_REQUIRE_FORM(form)                    \
  do {                                               \
    if (!::zelnar::test::can_run_form(form)) return; \
  } while (0)

// How the forms of a family leave the MMX state.
enum class MmxExit {
  LEFT_TO_CALLER,  // in use, for the caller's entry to empty (reconstruction kernels, converter rows)
  EMPTIED,         // empty: the form ends with EMMS or FEMMS (the quick converters)
};

// What the driver does with one form.
struct FormPlan {
  uint32_t seed;       // the family's fixed seed
  int rounds = 1;      // rounds at each alignment
  int alignments = 1;  // the rounds run at alignments 0 .. alignments - 1
  MmxExit mmx = MmxExit::LEFT_TO_CALLER;
};

// True when ZELNAR_TIME_FORMS asks the driver to time the forms.
bool timing_forms();

// Prints the timing line of one form.
void report_form_timing(const char *name, const std::vector<double> &nanoseconds);

// One round of a form's check: the family's random source, the round and the alignment, and the
// call of the form.
class FormRound {
 public:
  FormRound(const char *name, bool must_empty, Random &random, int round, int alignment, std::vector<double> *timing)
      : random(random), round(round), alignment(alignment), name_(name), must_empty_(must_empty), timing_(timing) {}

  Random &random;
  const int round;
  const int alignment;

  // Calls the form under test (`call` runs it and may return its result), then checks and empties
  // the MMX state.
  template <class Call>
  auto call(Call call) -> decltype(call()) {
    clear_mmx_state();
    const CallScope scope(*this);
    return call();
  }

  // Calls a reference (the plain form, a twin) on the same inputs; only empties the MMX state.
  template <class Call>
  auto reference(Call call) -> decltype(call()) {
    struct Emptied {
      ~Emptied() { clear_mmx_state(); }
    } emptied;
    return call();
  }

 private:
  // Times one call and checks the MMX state when the call returns.
  class CallScope {
   public:
    explicit CallScope(FormRound &round) : round_(round), start_(std::chrono::steady_clock::now()) {}
    ~CallScope() {
      const auto stop = std::chrono::steady_clock::now();
      const bool empty = mmx_state_empty();
      // Floating point only once the MMX state is empty.
      clear_mmx_state();
      if (round_.must_empty_) {
        EXPECT_TRUE(empty) << round_.name_ << " leaves the MMX state in use";
      }
      if (round_.timing_ != nullptr) {
        round_.timing_->push_back(std::chrono::duration<double, std::nano>(stop - start_).count());
      }
    }

   private:
    FormRound &round_;
    const std::chrono::steady_clock::time_point start_;
  };

  const char *name_;
  const bool must_empty_;
  std::vector<double> *timing_;
};

// Checks one form: see the top of this file. Returns false when the form could not run here.
template <class Form, class Body>
bool check_form(const Form &form, const FormPlan &plan, Body body, bool report_skip = true) {
  if (!can_run_form(form, report_skip)) return false;
  const uint32_t seed = family_seed(plan.seed);
  SCOPED_TRACE(std::string(form.name) + ", " + describe_seed(seed));
  Random random(seed);
  const bool must_empty = plan.mmx == MmxExit::EMPTIED || form.cpu_bits == 0;
  std::vector<double> timing;
  std::vector<double> *times = timing_forms() ? &timing : nullptr;
  for (int alignment = 0; alignment < plan.alignments; ++alignment) {
    for (int round = 0; round < plan.rounds; ++round) {
      char where[64];
      snprintf(where, sizeof where, "round %d, alignment %d", round, alignment);
      SCOPED_TRACE(where);
      FormRound r(form.name, must_empty, random, round, alignment, times);
      body(r);
      if (::testing::Test::HasFailure()) return true;
    }
  }
  if (times != nullptr) report_form_timing(form.name, timing);
  return true;
}

// Checks every form of a table that can run here with `body(form, round)` (worked cases and
// other tests that go over a whole table); a form this processor lacks is left out quietly.
template <class Form, class Body>
void check_each_form(const Form *table, size_t count, const FormPlan &plan, Body body) {
  for (size_t i = 0; i < count; ++i) {
    const auto round = [&](FormRound &r) { body(table[i], r); };
    check_form(table[i], plan, round, false);
    if (::testing::Test::HasFailure()) return;
  }
}
template <class Form, size_t N, class Body>
void check_each_form(const Form (&table)[N], const FormPlan &plan, Body body) {
  check_each_form(table, N, plan, body);
}

// Equal byte strings, or where the first difference lies.
::testing::AssertionResult same_bytes(const std::vector<uint8_t> &actual, const std::vector<uint8_t> &expected);

}  // namespace test
}  // namespace zelnar

#endif

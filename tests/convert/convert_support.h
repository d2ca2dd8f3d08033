// What the frame converter's tests share beyond the guarded canvases of the harness.
#ifndef ZELNAR_TESTS_CONVERT_CONVERT_SUPPORT_H
#define ZELNAR_TESTS_CONVERT_CONVERT_SUPPORT_H

#include <stdint.h>

#include <vector>

#include "convert/convert_records.h"
#include "harness/canvas.h"
#include "harness/forms.h"
#include "kernels/kernel_form.h"
#include "platform/cpu_features.h"

namespace zelnar {
namespace test {

// Checks the forms of a converter table (one form per level, `levels` of them) with
// `body(form, level, round)` as `plan` says; the form of level `aligned_level` (an SSE2 form that
// needs 16-byte aligned lines; -1 for none) at alignment 0 only.
template <class Routine, class Body>
void check_convert_forms(const KernelForm<Routine> *forms, int levels, const FormPlan &plan, int aligned_level,
                         Body body) {
  for (int level = 0; level < levels; ++level) {
    FormPlan own = plan;
    if (level == aligned_level) own.alignments = 1;
    const auto round = [&](FormRound &r) { body(forms[level], level, r); };
    check_form(forms[level], own, round, false);
    if (testing::Test::HasFailure()) return;
  }
}

// The four levels of the frame converter as forms: each with the feature word that chooses it,
// which is also what the processor needs to run it.
struct ConvertLevelForm {
  const char *name;
  uint32_t cpu_bits;
  int level;
};
constexpr ConvertLevelForm CONVERT_LEVELS[CONV_LEVEL_COUNT] = {
    {"plain level", 0, CONV_LEVEL_C},
    {"MMX level", CPU_MMX, CONV_LEVEL_MMX},
    {"MMX-extension level", CPU_MMX | CPU_MMX_EXT, CONV_LEVEL_MMXEXT},
    {"SSE2 level", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2, CONV_LEVEL_SSE2}};

// R32C green may round one higher at the SIMD levels (exact ties); everything else is identical. The
// strings are whole R32C rows (4 bytes a pixel, green second), one after the other.
inline bool r32c_equivalent(const std::vector<uint8_t> &plain, const std::vector<uint8_t> &simd) {
  if (plain.size() != simd.size()) return false;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == simd[i]) continue;
    if (i % 4 != 1 || simd[i] != plain[i] + 1) return false;
  }
  return true;
}

}  // namespace test
}  // namespace zelnar

#endif

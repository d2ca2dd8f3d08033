// The "BGR3" family and its build tables, from the one list of converter names.
#include "quick/quick_bgr3.h"

namespace zelnar {

namespace {
constexpr uint32_t kPlainBits = CPU_MMX;
constexpr uint32_t k3dnowBits = CPU_MMX | CPU_3DNOW;
constexpr uint32_t kMmxextBits = CPU_MMX | CPU_MMX_EXT;
}  // namespace

const QuickConverterFamily kBgr3Converters = {
    {quick_bgr3_half_plain, quick_bgr3_half_3dnow, quick_bgr3_half_mmxext},
    {quick_bgr3_half_fields_plain, quick_bgr3_half_fields_3dnow, quick_bgr3_half_fields_mmxext},
    {quick_bgr3_full_interp_plain, quick_bgr3_full_interp_3dnow, quick_bgr3_full_interp_mmxext},
    {quick_bgr3_half_422_plain, quick_bgr3_half_422_3dnow, quick_bgr3_half_422_mmxext},
};

#define ZELNAR_BGR3_FORMS(mode)                          \
  {{"quick_bgr3_" #mode "_plain", quick_bgr3_##mode##_plain, kPlainBits}, \
   {"quick_bgr3_" #mode "_3dnow", quick_bgr3_##mode##_3dnow, k3dnowBits}, \
   {"quick_bgr3_" #mode "_mmxext", quick_bgr3_##mode##_mmxext, kMmxextBits}}

const KernelForm<QuickConverter> kBgr3HalfForms[QUICK_BUILD_COUNT] = ZELNAR_BGR3_FORMS(half);
const KernelForm<QuickFieldsConverter> kBgr3HalfFieldsForms[QUICK_BUILD_COUNT] = ZELNAR_BGR3_FORMS(half_fields);
const KernelForm<QuickConverter> kBgr3FullInterpForms[QUICK_BUILD_COUNT] = ZELNAR_BGR3_FORMS(full_interp);
const KernelForm<QuickConverter> kBgr3Half422Forms[QUICK_BUILD_COUNT] = ZELNAR_BGR3_FORMS(half_422);

#undef ZELNAR_BGR3_FORMS

}  // namespace zelnar

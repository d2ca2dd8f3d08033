// The 16-bit RGB converters' tables: the dispatch rows and the forms of each mode.
#include "quick/quick_rgb16.h"

namespace zelnar {

namespace {
constexpr uint32_t kPlainBits = CPU_MMX;
constexpr uint32_t k3DNowBits = CPU_MMX | CPU_3DNOW;
// PAVGB, PREFETCHNTA, MOVNTQ and SFENCE are MMX-extension instructions.
constexpr uint32_t kMmxextBits = CPU_MMX | CPU_MMX_EXT;
}  // namespace

const QuickConverterFamily kQuickR565Family = {
    {quick_r565_half_plain, quick_r565_half_3dnow, quick_r565_half_mmxext},
    {quick_r565_half_fields_plain, quick_r565_half_fields_3dnow, quick_r565_half_fields_mmxext},
    {quick_r565_full_interp_plain, quick_r565_full_interp_3dnow, quick_r565_full_interp_mmxext},
    {quick_r565_half_422_plain, quick_r565_half_422_3dnow, quick_r565_half_422_mmxext},
};

const KernelForm<QuickConverter> kQuickR565HalfForms[kQuickR565BuildCount] = {
    {"quick_r565_half_plain", quick_r565_half_plain, kPlainBits},
    {"quick_r565_half_3dnow", quick_r565_half_3dnow, k3DNowBits},
    {"quick_r565_half_mmxext", quick_r565_half_mmxext, kMmxextBits},
};
const KernelForm<QuickFieldsConverter> kQuickR565HalfFieldsForms[kQuickR565BuildCount] = {
    {"quick_r565_half_fields_plain", quick_r565_half_fields_plain, kPlainBits},
    {"quick_r565_half_fields_3dnow", quick_r565_half_fields_3dnow, k3DNowBits},
    {"quick_r565_half_fields_mmxext", quick_r565_half_fields_mmxext, kMmxextBits},
};
const KernelForm<QuickConverter> kQuickR565FullInterpForms[kQuickR565BuildCount] = {
    {"quick_r565_full_interp_plain", quick_r565_full_interp_plain, kPlainBits},
    {"quick_r565_full_interp_3dnow", quick_r565_full_interp_3dnow, k3DNowBits},
    {"quick_r565_full_interp_mmxext", quick_r565_full_interp_mmxext, kMmxextBits},
};
const KernelForm<QuickConverter> kQuickR565Half422Forms[kQuickR565BuildCount] = {
    {"quick_r565_half_422_plain", quick_r565_half_422_plain, kPlainBits},
    {"quick_r565_half_422_3dnow", quick_r565_half_422_3dnow, k3DNowBits},
    {"quick_r565_half_422_mmxext", quick_r565_half_422_mmxext, kMmxextBits},
};

}  // namespace zelnar

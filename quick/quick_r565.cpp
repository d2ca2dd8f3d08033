// The R565 converters' tables: the dispatch row and the forms of each mode.
#include "quick/quick_r565.h"

namespace zelnar {

namespace {
// PAVGB comes with either extension; the forms are tested on processors that have the MMX one.
constexpr uint32_t kPlainBits = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t k3DNowBits = CPU_MMX | CPU_MMX_EXT | CPU_3DNOW;
}  // namespace

// The extended-MMX cells hold the plain build: it runs on every processor of that level. The
// extended-MMX members of quick/rgb16/ do not yet write the same bytes as these builds.
const QuickConverterFamily kQuickR565Family = {
    {quick_r565_half_plain, quick_r565_half_3dnow, quick_r565_half_plain},
    {quick_r565_half_fields_plain, quick_r565_half_fields_3dnow, quick_r565_half_fields_plain},
    {quick_r565_full_interp_plain, quick_r565_full_interp_3dnow, quick_r565_full_interp_plain},
    {quick_r565_half_422_plain, quick_r565_half_422_3dnow, quick_r565_half_422_plain},
};

const KernelForm<QuickConverter> kQuickR565HalfForms[kQuickR565BuildCount] = {
    {"quick_r565_half_plain", quick_r565_half_plain, kPlainBits},
    {"quick_r565_half_3dnow", quick_r565_half_3dnow, k3DNowBits},
};
const KernelForm<QuickFieldsConverter> kQuickR565HalfFieldsForms[kQuickR565BuildCount] = {
    {"quick_r565_half_fields_plain", quick_r565_half_fields_plain, kPlainBits},
    {"quick_r565_half_fields_3dnow", quick_r565_half_fields_3dnow, k3DNowBits},
};
const KernelForm<QuickConverter> kQuickR565FullInterpForms[kQuickR565BuildCount] = {
    {"quick_r565_full_interp_plain", quick_r565_full_interp_plain, kPlainBits},
    {"quick_r565_full_interp_3dnow", quick_r565_full_interp_3dnow, k3DNowBits},
};
const KernelForm<QuickConverter> kQuickR565Half422Forms[kQuickR565BuildCount] = {
    {"quick_r565_half_422_plain", quick_r565_half_422_plain, kPlainBits},
    {"quick_r565_half_422_3dnow", quick_r565_half_422_3dnow, k3DNowBits},
};

}  // namespace zelnar

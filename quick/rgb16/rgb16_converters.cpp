// The list of the quick 16-bit RGB converters and the "R555" family of the dispatcher.
#include "quick/rgb16/rgb16_converters.h"

namespace zelnar {

const QuickConverterFamily kR555Family = {
    {quick_r555_half_plain, quick_r555_half_3dnow, quick_r555_half_mmxext},
    {quick_r555_half_fields_plain, quick_r555_half_fields_3dnow, quick_r555_half_fields_mmxext},
    {quick_r555_full_interp_plain, quick_r555_full_interp_3dnow, quick_r555_full_interp_mmxext},
    {quick_r555_half_422_plain, quick_r555_half_422_3dnow, quick_r555_half_422_mmxext},
};

namespace {

// The plain build is MMX only, the 3DNow! build MMX and 3DNow!; the extended-MMX build averages with
// PAVGB and stores with MOVNTQ, MMX-extension instructions.
constexpr uint32_t kPlainBits = CPU_MMX;
constexpr uint32_t k3dnowBits = CPU_MMX | CPU_3DNOW;
constexpr uint32_t kMmxextBits = CPU_MMX | CPU_MMX_EXT;

}  // namespace

#define ZELNAR_RGB16_LIST(format, FORMAT, build, BUILD, bits)                                                 \
  {"quick_" #format "_half_" #build, FORMAT, RGB16_HALF, BUILD, quick_##format##_half_##build, nullptr, bits},  \
      {"quick_" #format "_half_fields_" #build, FORMAT, RGB16_HALF_FIELDS, BUILD, nullptr,                      \
       quick_##format##_half_fields_##build, bits},                                                            \
      {"quick_" #format "_full_interp_" #build, FORMAT, RGB16_FULL_INTERP, BUILD,                               \
       quick_##format##_full_interp_##build, nullptr, bits},                                                   \
      {"quick_" #format "_half_422_" #build, FORMAT, RGB16_HALF_422, BUILD, quick_##format##_half_422_##build,  \
       nullptr, bits}

const Rgb16Member kRgb16Members[kRgb16MemberCount] = {
    ZELNAR_RGB16_LIST(r555, RGB16_R555, plain, QUICK_BUILD_PLAIN, kPlainBits),
    ZELNAR_RGB16_LIST(r555, RGB16_R555, 3dnow, QUICK_BUILD_3DNOW, k3dnowBits),
    ZELNAR_RGB16_LIST(r555, RGB16_R555, mmxext, QUICK_BUILD_MMXEXT, kMmxextBits),
    ZELNAR_RGB16_LIST(r565, RGB16_R565, mmxext, QUICK_BUILD_MMXEXT, kMmxextBits),
};

}  // namespace zelnar

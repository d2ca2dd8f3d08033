// The 32-bit RGB converter list: the families of quick_convert_frame and the table of every member.
// Plain code only: the converters themselves live in the build files quick_rgb32_plain_mmxext.cpp,
// quick_rgb32_3dnow.cpp and quick_rgb32_mmxext.cpp.
#include "quick/quick_rgb32.h"

namespace zelnar {

#define ZELNAR_QUICK_FAMILY(format)                                                               \
  {                                                                                               \
    {quick_##format##_half_plain, quick_##format##_half_3dnow, quick_##format##_half_mmxext},     \
        {quick_##format##_half_fields_plain, quick_##format##_half_fields_3dnow,                  \
         quick_##format##_half_fields_mmxext},                                                    \
        {quick_##format##_full_interp_plain, quick_##format##_full_interp_3dnow,                  \
         quick_##format##_full_interp_mmxext},                                                    \
        {quick_##format##_half_422_plain, quick_##format##_half_422_3dnow,                        \
         quick_##format##_half_422_mmxext},                                                       \
  }

const QuickConverterFamily kQuickBgraFamily = ZELNAR_QUICK_FAMILY(bgra);
const QuickConverterFamily kQuickR32cFamily = ZELNAR_QUICK_FAMILY(r32c);
#undef ZELNAR_QUICK_FAMILY

namespace {

// Every build executes MMX and the byte average PAVGB, which comes with the MMX extensions (or the
// 3DNow! extensions); the 3DNow! build adds PREFETCH and FEMMS.
constexpr uint32_t kPlainBits = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t k3dnowBits = CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT;
constexpr uint32_t kMmxextBits = CPU_MMX | CPU_MMX_EXT;

}  // namespace

#define ZELNAR_QUICK_ROWS(format, build, bits)                                                             \
  {"quick_" #format "_half_" #build, #format, QUICK_MEMBER_HALF, QUICK_BUILD_##build, 4,                  \
   quick_##format##_half_##build, nullptr, bits},                                                          \
      {"quick_" #format "_half_fields_" #build, #format, QUICK_MEMBER_HALF_FIELDS, QUICK_BUILD_##build, 4, \
       nullptr, quick_##format##_half_fields_##build, bits},                                               \
      {"quick_" #format "_full_interp_" #build, #format, QUICK_MEMBER_FULL_INTERP, QUICK_BUILD_##build, 4, \
       quick_##format##_full_interp_##build, nullptr, bits},                                               \
      {"quick_" #format "_half_422_" #build, #format, QUICK_MEMBER_HALF_422, QUICK_BUILD_##build, 4,       \
       quick_##format##_half_422_##build, nullptr, bits},

#define QUICK_BUILD_plain QUICK_BUILD_PLAIN
#define QUICK_BUILD_3dnow QUICK_BUILD_3DNOW
#define QUICK_BUILD_mmxext QUICK_BUILD_MMXEXT
#define ZELNAR_QUICK_FORMAT_ROWS(format, text) \
  ZELNAR_QUICK_ROWS(format, plain, kPlainBits) \
  ZELNAR_QUICK_ROWS(format, 3dnow, k3dnowBits) \
  ZELNAR_QUICK_ROWS(format, mmxext, kMmxextBits)

const QuickYuvConverter kQuickRgb32Converters[kQuickRgb32ConverterCount] = {
    ZELNAR_QUICK_RGB32_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS
#undef QUICK_BUILD_plain
#undef QUICK_BUILD_3dnow
#undef QUICK_BUILD_mmxext
#undef ZELNAR_QUICK_ROWS

}  // namespace zelnar

// The packed-YUV converter list: the families of quick_convert_frame, the table of every member,
// the clamp vectors. Plain code only: the converters themselves live in the build
// files quick_yuv_plain_mmxext.cpp, quick_yuv_3dnow.cpp and quick_yuv_mmxext.cpp.
#include "quick/quick_yuv.h"

namespace zelnar {

alignas(8) const uint8_t QUICK_CLAMP_Y_FIRST[3][8] = {
    {20, 15, 20, 15, 20, 15, 20, 15}, {36, 31, 36, 31, 36, 31, 36, 31}, {16, 16, 16, 16, 16, 16, 16, 16}};
alignas(8) const uint8_t QUICK_CLAMP_C_FIRST[3][8] = {
    {15, 20, 15, 20, 15, 20, 15, 20}, {31, 36, 31, 36, 31, 36, 31, 36}, {16, 16, 16, 16, 16, 16, 16, 16}};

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

const QuickConverterFamily kQuickVuyaFamily = ZELNAR_QUICK_FAMILY(vuya);
const QuickConverterFamily kQuickYuy2Family = ZELNAR_QUICK_FAMILY(yuy2);
const QuickConverterFamily kQuickYuyvLcFamily = ZELNAR_QUICK_FAMILY(yuyv_lc);
const QuickConverterFamily kQuickUyvyFamily = ZELNAR_QUICK_FAMILY(uyvy);
#undef ZELNAR_QUICK_FAMILY

namespace {

// Every build executes MMX and the byte average PAVGB, which comes with the MMX extensions (or the
// 3DNow! extensions); the 3DNow! build adds PREFETCH and FEMMS.
constexpr uint32_t kPlainBits = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t k3dnowBits = CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT;
constexpr uint32_t kMmxextBits = CPU_MMX | CPU_MMX_EXT;

constexpr int32_t bytes_per_pixel(const char *format) { return format[0] == 'v' ? 4 : 2; }

}  // namespace

#define ZELNAR_QUICK_ROWS(format, build, bits)                                                             \
  {"quick_" #format "_half_" #build, #format, QUICK_MEMBER_HALF, QUICK_BUILD_##build,                     \
   bytes_per_pixel(#format), quick_##format##_half_##build, nullptr, bits},                                \
      {"quick_" #format "_half_fields_" #build, #format, QUICK_MEMBER_HALF_FIELDS, QUICK_BUILD_##build,    \
       bytes_per_pixel(#format), nullptr, quick_##format##_half_fields_##build, bits},                     \
      {"quick_" #format "_full_interp_" #build, #format, QUICK_MEMBER_FULL_INTERP, QUICK_BUILD_##build,    \
       bytes_per_pixel(#format), quick_##format##_full_interp_##build, nullptr, bits},                     \
      {"quick_" #format "_half_422_" #build, #format, QUICK_MEMBER_HALF_422, QUICK_BUILD_##build,          \
       bytes_per_pixel(#format), quick_##format##_half_422_##build, nullptr, bits},

#define QUICK_BUILD_plain QUICK_BUILD_PLAIN
#define QUICK_BUILD_3dnow QUICK_BUILD_3DNOW
#define QUICK_BUILD_mmxext QUICK_BUILD_MMXEXT
#define ZELNAR_QUICK_FORMAT_ROWS(format, text) \
  ZELNAR_QUICK_ROWS(format, plain, kPlainBits) \
  ZELNAR_QUICK_ROWS(format, 3dnow, k3dnowBits) \
  ZELNAR_QUICK_ROWS(format, mmxext, kMmxextBits)

const QuickYuvConverter kQuickYuvConverters[kQuickYuvConverterCount] = {
    ZELNAR_QUICK_YUV_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS
#undef QUICK_BUILD_plain
#undef QUICK_BUILD_3dnow
#undef QUICK_BUILD_mmxext
#undef ZELNAR_QUICK_ROWS

}  // namespace zelnar

// The lists that every quick converter family (packed YUV, 32-bit RGB, 16-bit RGB, BGR3) builds from
// its format list: the dispatch family of a format (every mode in the plain, 3DNow! and extended-MMX
// builds) and the rows of the member table that the tests and benchmarks iterate. Included by the
// plain list files only (quick_yuv.cpp, quick_rgb32.cpp, quick_rgb16.cpp, quick_bgr3.cpp).
#ifndef ZELNAR_QUICK_QUICK_MEMBER_LIST_H
#define ZELNAR_QUICK_QUICK_MEMBER_LIST_H

#include <stdint.h>

#include "zelnar.h"

// The QuickConverterFamily of one format: its converters by mode, then by build.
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

namespace zelnar {
namespace quick_member_bits {
// The plain build is MMX only; the 3DNow! build adds PREFETCH, PAVGUSB and FEMMS; the extended-MMX
// build PREFETCHNTA, PAVGB, MOVNTQ and SFENCE.
constexpr uint32_t kPlain = CPU_MMX;
constexpr uint32_t k3dnow = CPU_MMX | CPU_3DNOW;
constexpr uint32_t kMmxext = CPU_MMX | CPU_MMX_EXT;
}  // namespace quick_member_bits
}  // namespace zelnar

// The four member rows (one per mode) of a format in one build; bytes: output bytes per pixel.
#define ZELNAR_QUICK_ROWS(format, build, build_id, bytes, bits)                                           \
  {"quick_" #format "_half_" #build, #format, QUICK_MEMBER_HALF, build_id, bytes,                        \
   quick_##format##_half_##build, nullptr, bits},                                                         \
      {"quick_" #format "_half_fields_" #build, #format, QUICK_MEMBER_HALF_FIELDS, build_id, bytes,       \
       nullptr, quick_##format##_half_fields_##build, bits},                                              \
      {"quick_" #format "_full_interp_" #build, #format, QUICK_MEMBER_FULL_INTERP, build_id, bytes,       \
       quick_##format##_full_interp_##build, nullptr, bits},                                              \
      {"quick_" #format "_half_422_" #build, #format, QUICK_MEMBER_HALF_422, build_id, bytes,             \
       quick_##format##_half_422_##build, nullptr, bits},

// The twelve member rows of a format: every mode in every build.
#define ZELNAR_QUICK_FORMAT_MEMBERS(format, bytes)                                             \
  ZELNAR_QUICK_ROWS(format, plain, QUICK_BUILD_PLAIN, bytes, quick_member_bits::kPlain)        \
  ZELNAR_QUICK_ROWS(format, 3dnow, QUICK_BUILD_3DNOW, bytes, quick_member_bits::k3dnow)        \
  ZELNAR_QUICK_ROWS(format, mmxext, QUICK_BUILD_MMXEXT, bytes, quick_member_bits::kMmxext)

#endif

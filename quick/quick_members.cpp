// The one list of quick converter members: the dispatch family of every format (every mode in the
// plain, 3DNow! and extended-MMX builds) and the table of every family's members that the tests and
// benchmarks iterate, all made from the families' format lists. Plain code only: the members
// themselves live in the build files (quick_<family>_plain_mmx.cpp, _3dnow.cpp, _mmxext.cpp).
#include "quick/quick_members.h"

#include "quick/quick_bgr3.h"
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb32.h"
#include "quick/quick_yuv.h"
#include "zelnar.h"

namespace zelnar {

// The QuickConverterFamily of one format: its converters by mode, then by build.
#define ZELNAR_QUICK_FAMILY(format)                                                                                    \
  {                                                                                                                    \
    {quick_##format##_half_plain, quick_##format##_half_3dnow, quick_##format##_half_mmxext},                          \
        {quick_##format##_half_fields_plain, quick_##format##_half_fields_3dnow, quick_##format##_half_fields_mmxext}, \
        {quick_##format##_full_interp_plain, quick_##format##_full_interp_3dnow, quick_##format##_full_interp_mmxext}, \
        {quick_##format##_half_422_plain, quick_##format##_half_422_3dnow, quick_##format##_half_422_mmxext},          \
  }

const QuickConverterFamily QUICK_VUYA_FAMILY = ZELNAR_QUICK_FAMILY(vuya);
const QuickConverterFamily QUICK_YUY2_FAMILY = ZELNAR_QUICK_FAMILY(yuy2);
const QuickConverterFamily QUICK_YUYV_LC_FAMILY = ZELNAR_QUICK_FAMILY(yuyv_lc);
const QuickConverterFamily QUICK_UYVY_FAMILY = ZELNAR_QUICK_FAMILY(uyvy);
const QuickConverterFamily QUICK_BGRA_FAMILY = ZELNAR_QUICK_FAMILY(bgra);
const QuickConverterFamily QUICK_R32C_FAMILY = ZELNAR_QUICK_FAMILY(r32c);
const QuickConverterFamily QUICK_R565_FAMILY = ZELNAR_QUICK_FAMILY(r565);
const QuickConverterFamily QUICK_R555_FAMILY = ZELNAR_QUICK_FAMILY(r555);
const QuickConverterFamily QUICK_BGR3_FAMILY = ZELNAR_QUICK_FAMILY(bgr3);

#undef ZELNAR_QUICK_FAMILY

namespace {

// Output bytes per pixel of a packed-YUV format: 4 for "VUYA", 2 for the others.
constexpr int32_t yuv_bytes_per_pixel(const char *format) { return format[0] == 'v' ? 4 : 2; }

}  // namespace

// One member row: the member of `mode` (QuickMember `member`) of a format in one build; bytes:
// output bytes per pixel; routine and fields: the member in its slot, nullptr in the other; bits and
// alt: the CPU_* bits of the build.
#define ZELNAR_QUICK_ROW(format, mode, member, build, build_id, bytes, routine, fields, bits, alt) \
  {"quick_" #format "_" #mode "_" #build, #format, member, build_id, bytes, routine, fields, bits, alt},

// The four member rows (one per mode) of a format in one build.
#define ZELNAR_QUICK_ROWS(format, build, build_id, bytes, bits, alternative)                                           \
  ZELNAR_QUICK_ROW(format, half, QUICK_MEMBER_HALF, build, build_id, bytes, quick_##format##_half_##build, nullptr,    \
                   bits, alternative)                                                                                  \
  ZELNAR_QUICK_ROW(format, half_fields, QUICK_MEMBER_HALF_FIELDS, build, build_id, bytes, nullptr,                     \
                   quick_##format##_half_fields_##build, bits, alternative)                                            \
  ZELNAR_QUICK_ROW(format, full_interp, QUICK_MEMBER_FULL_INTERP, build, build_id, bytes,                              \
                   quick_##format##_full_interp_##build, nullptr, bits, alternative)                                   \
  ZELNAR_QUICK_ROW(format, half_422, QUICK_MEMBER_HALF_422, build, build_id, bytes, quick_##format##_half_422_##build, \
                   nullptr, bits, alternative)

// The twelve member rows of a format: every mode in every build.
#define ZELNAR_QUICK_FORMAT_MEMBERS(format, bytes)                                \
  ZELNAR_QUICK_ROWS(format, plain, QUICK_BUILD_PLAIN, bytes, QUICK_PLAIN_BITS, 0) \
  ZELNAR_QUICK_ROWS(format, 3dnow, QUICK_BUILD_3DNOW, bytes, QUICK_3DNOW_BITS, 0) \
  ZELNAR_QUICK_ROWS(format, mmxext, QUICK_BUILD_MMXEXT, bytes, QUICK_MMXEXT_BITS, QUICK_MMXEXT_ALTERNATIVE_BITS)

#define ZELNAR_QUICK_YUV_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, yuv_bytes_per_pixel(#format))
#define ZELNAR_QUICK_RGB32_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 4)
#define ZELNAR_QUICK_RGB16_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 2)
#define ZELNAR_QUICK_BGR3_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 3)

const QuickMemberRecord QUICK_YUV_CONVERTERS[QUICK_YUV_CONVERTER_COUNT] = {
    ZELNAR_QUICK_YUV_FORMATS(ZELNAR_QUICK_YUV_ROWS)};
const QuickMemberRecord QUICK_RGB32_CONVERTERS[QUICK_RGB32_CONVERTER_COUNT] = {
    ZELNAR_QUICK_RGB32_FORMATS(ZELNAR_QUICK_RGB32_ROWS)};
const QuickMemberRecord QUICK_RGB16_CONVERTERS[QUICK_RGB16_CONVERTER_COUNT] = {
    ZELNAR_QUICK_RGB16_FORMATS(ZELNAR_QUICK_RGB16_ROWS)};
const QuickMemberRecord QUICK_BGR3_CONVERTERS[QUICK_BGR3_CONVERTER_COUNT] = {
    ZELNAR_QUICK_BGR3_FORMATS(ZELNAR_QUICK_BGR3_ROWS)};

#undef ZELNAR_QUICK_YUV_ROWS
#undef ZELNAR_QUICK_RGB32_ROWS
#undef ZELNAR_QUICK_RGB16_ROWS
#undef ZELNAR_QUICK_BGR3_ROWS
#undef ZELNAR_QUICK_FORMAT_MEMBERS
#undef ZELNAR_QUICK_ROWS
#undef ZELNAR_QUICK_ROW

}  // namespace zelnar

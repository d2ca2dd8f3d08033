// The packed-YUV converter list: the families of quick_convert_frame, the table of every member,
// the clamp vectors. Plain code only: the converters themselves live in the build
// files quick_yuv_plain_mmx.cpp, quick_yuv_3dnow.cpp and quick_yuv_mmxext.cpp.
#include "quick/quick_yuv.h"

#include "quick/quick_member_list.h"

namespace zelnar {

alignas(8) const uint8_t QUICK_CLAMP_Y_FIRST[3][8] = {
    {20, 15, 20, 15, 20, 15, 20, 15}, {36, 31, 36, 31, 36, 31, 36, 31}, {16, 16, 16, 16, 16, 16, 16, 16}};
alignas(8) const uint8_t QUICK_CLAMP_C_FIRST[3][8] = {
    {15, 20, 15, 20, 15, 20, 15, 20}, {31, 36, 31, 36, 31, 36, 31, 36}, {16, 16, 16, 16, 16, 16, 16, 16}};

const QuickConverterFamily kQuickVuyaFamily = ZELNAR_QUICK_FAMILY(vuya);
const QuickConverterFamily kQuickYuy2Family = ZELNAR_QUICK_FAMILY(yuy2);
const QuickConverterFamily kQuickYuyvLcFamily = ZELNAR_QUICK_FAMILY(yuyv_lc);
const QuickConverterFamily kQuickUyvyFamily = ZELNAR_QUICK_FAMILY(uyvy);
#undef ZELNAR_QUICK_FAMILY

namespace {

constexpr int32_t bytes_per_pixel(const char *format) { return format[0] == 'v' ? 4 : 2; }

}  // namespace

#define ZELNAR_QUICK_FORMAT_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, bytes_per_pixel(#format))

const QuickYuvConverter kQuickYuvConverters[kQuickYuvConverterCount] = {
    ZELNAR_QUICK_YUV_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS

}  // namespace zelnar

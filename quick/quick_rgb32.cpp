// The 32-bit RGB converter list: the families of quick_convert_frame and the table of every member.
// Plain code only: the converters themselves live in the build files quick_rgb32_plain_mmx.cpp,
// quick_rgb32_3dnow.cpp and quick_rgb32_mmxext.cpp.
#include "quick/quick_rgb32.h"

#include "quick/quick_member_list.h"

namespace zelnar {

const QuickConverterFamily kQuickBgraFamily = ZELNAR_QUICK_FAMILY(bgra);
const QuickConverterFamily kQuickR32cFamily = ZELNAR_QUICK_FAMILY(r32c);
#undef ZELNAR_QUICK_FAMILY

#define ZELNAR_QUICK_FORMAT_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 4)

const QuickYuvConverter kQuickRgb32Converters[kQuickRgb32ConverterCount] = {
    ZELNAR_QUICK_RGB32_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS

}  // namespace zelnar

// The 16-bit RGB converter list: the families of quick_convert_frame and the table of every member.
// Plain code only: the converters themselves live in the build files quick_rgb16_plain_mmx.cpp,
// quick_rgb16_3dnow.cpp and quick_rgb16_mmxext.cpp.
#include "quick/quick_rgb16.h"

#include "quick/quick_member_list.h"

namespace zelnar {

const QuickConverterFamily kQuickR565Family = ZELNAR_QUICK_FAMILY(r565);
const QuickConverterFamily kQuickR555Family = ZELNAR_QUICK_FAMILY(r555);
#undef ZELNAR_QUICK_FAMILY

#define ZELNAR_QUICK_FORMAT_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 2)

const QuickYuvConverter kQuickRgb16Converters[kQuickRgb16ConverterCount] = {
    ZELNAR_QUICK_RGB16_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS

}  // namespace zelnar

// The "BGR3" converter list: the family of quick_convert_frame and the table of every member. Plain
// code only: the converters themselves live in the build files quick_bgr3_plain_mmx.cpp,
// quick_bgr3_3dnow.cpp and quick_bgr3_mmxext.cpp.
#include "quick/quick_bgr3.h"

#include "quick/quick_member_list.h"

namespace zelnar {

const QuickConverterFamily kQuickBgr3Family = ZELNAR_QUICK_FAMILY(bgr3);
#undef ZELNAR_QUICK_FAMILY

#define ZELNAR_QUICK_FORMAT_ROWS(format, text) ZELNAR_QUICK_FORMAT_MEMBERS(format, 3)

const QuickYuvConverter kQuickBgr3Converters[kQuickBgr3ConverterCount] = {
    ZELNAR_QUICK_BGR3_FORMATS(ZELNAR_QUICK_FORMAT_ROWS)};

#undef ZELNAR_QUICK_FORMAT_ROWS

}  // namespace zelnar

// The packed-YUV quick converters: "VUYA", "YUY2"/"YUYV", "YuYv" and "UYVY", each in four modes
// (half, half_fields, full_interp, half_422) and three processor builds (plain, 3dnow, mmxext), all
// one engine (quick/quick_engine.h) with one pixel stage per format (quick/quick_yuv_stages.h).
//
// The names come from one list, so the declarations, the families that quick_convert_frame reads and
// the table the tests and benchmarks iterate cannot disagree (quick/quick_members.h).
#ifndef ZELNAR_QUICK_QUICK_YUV_H
#define ZELNAR_QUICK_QUICK_YUV_H

#include <stdint.h>

#include "quick/average_rows.h"
#include "quick/quick_members.h"
#include "quick/quick_output.h"

namespace zelnar {

// X(format token, FOURCC text) for every packed-YUV format; "YUYV" shares the yuy2 converters.
#define ZELNAR_QUICK_YUV_FORMATS(X) \
  X(vuya, "VUYA")                   \
  X(yuy2, "YUY2")                   \
  X(yuyv_lc, "YuYv")                \
  X(uyvy, "UYVY")

ZELNAR_QUICK_YUV_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)

// The families of quick_convert_frame's FOURCC list.
extern const QuickConverterFamily QUICK_VUYA_FAMILY;
extern const QuickConverterFamily QUICK_YUY2_FAMILY;  // "YUY2" and "YUYV"
extern const QuickConverterFamily QUICK_YUYV_LC_FAMILY;
extern const QuickConverterFamily QUICK_UYVY_FAMILY;

// Every member of the four formats (as quick/quick_members.h records them).
constexpr int QUICK_YUV_CONVERTER_COUNT = 48;
extern const QuickMemberRecord QUICK_YUV_CONVERTERS[QUICK_YUV_CONVERTER_COUNT];

// The clamp of the "YUY2" (Y first) and "UYVY" (chroma first) byte orders: per byte an add with
// unsigned saturation of vector 0, a subtract with unsigned saturation of vector 1, an add of
// vector 2, which limits luma bytes to 16..235 and chroma bytes to 16..240.
extern const uint8_t QUICK_CLAMP_Y_FIRST[3][8];
extern const uint8_t QUICK_CLAMP_C_FIRST[3][8];

}  // namespace zelnar

#endif

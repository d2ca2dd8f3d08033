// The packed-YUV quick converters: "VUYA", "YUY2"/"YUYV", "YuYv" and "UYVY", each in four modes
// (half, half_fields, full_interp, half_422) and three processor builds (plain, 3dnow, mmxext), all
// one engine (quick/quick_engine.h) with one pixel stage per format (quick/quick_yuv_stages.h).
//
// The names come from one list, so the declarations, the families that quick_convert_frame reads and
// the table the tests and benchmarks iterate cannot disagree.
#ifndef ZELNAR_QUICK_QUICK_YUV_H
#define ZELNAR_QUICK_QUICK_YUV_H

#include <stdint.h>

#include "quick/average_rows.h"
#include "quick/quick_output.h"

namespace zelnar {

// X(format token, FOURCC text) for every packed-YUV format; "YUYV" shares the yuy2 converters.
#define ZELNAR_QUICK_YUV_FORMATS(X) \
  X(vuya, "VUYA")                   \
  X(yuy2, "YUY2")                   \
  X(yuyv_lc, "YuYv")                \
  X(uyvy, "UYVY")

#define ZELNAR_QUICK_ROW_PARAMS                                                                           \
  uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, int32_t width, \
      int32_t height

// The four converters of one format and build.
#define ZELNAR_QUICK_DECLARE_MEMBERS(format, build)                                      \
  void quick_##format##_half_##build(ZELNAR_QUICK_ROW_PARAMS);                           \
  void quick_##format##_half_fields_##build(ZELNAR_QUICK_ROW_PARAMS, uint32_t value);    \
  void quick_##format##_full_interp_##build(ZELNAR_QUICK_ROW_PARAMS);                    \
  void quick_##format##_half_422_##build(ZELNAR_QUICK_ROW_PARAMS);

#define ZELNAR_QUICK_DECLARE_FORMAT(format, text) \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, plain)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, 3dnow)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, mmxext)
ZELNAR_QUICK_YUV_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)
#undef ZELNAR_QUICK_DECLARE_FORMAT

// The families of quick_convert_frame's FOURCC list.
extern const QuickConverterFamily kQuickVuyaFamily;
extern const QuickConverterFamily kQuickYuy2Family;  // "YUY2" and "YUYV"
extern const QuickConverterFamily kQuickYuyvLcFamily;
extern const QuickConverterFamily kQuickUyvyFamily;

// Output widths the working buffers hold, by mode. The converters write no more pixels of a row than
// these, whatever width they are given, and nothing for a negative width.
constexpr int32_t kQuickHalfMaxWidth = 970;         // half and half_fields
constexpr int32_t kQuickFullInterpMaxWidth = 1941;  // full_interp
constexpr int32_t kQuickHalf422MaxWidth = 976;      // half_422

enum QuickMember { QUICK_MEMBER_HALF, QUICK_MEMBER_HALF_FIELDS, QUICK_MEMBER_FULL_INTERP, QUICK_MEMBER_HALF_422 };

// One converter of the list: its exact name, format token, mode, build, bytes per pixel, routine
// (fields_routine for half_fields, routine otherwise) and the CPU_* bits it needs to run.
struct QuickYuvConverter {
  const char *name;
  const char *format;
  QuickMember member;
  QuickBuild build;
  int32_t bytes_per_pixel;
  QuickConverter routine;
  QuickFieldsConverter fields_routine;
  uint32_t cpu_bits;
};
constexpr int kQuickYuvConverterCount = 48;
extern const QuickYuvConverter kQuickYuvConverters[kQuickYuvConverterCount];

// The clamp of the "YUY2" (Y first) and "UYVY" (chroma first) byte orders: per byte an add with
// unsigned saturation of vector 0, a subtract with unsigned saturation of vector 1, an add of
// vector 2, which limits luma bytes to 16..235 and chroma bytes to 16..240.
extern const uint8_t QUICK_CLAMP_Y_FIRST[3][8];
extern const uint8_t QUICK_CLAMP_C_FIRST[3][8];

}  // namespace zelnar

#endif

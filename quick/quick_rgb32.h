// The 32-bit RGB quick converters: "BGR4"/"BGRA" (studio-range input expanded to full range) and
// "R32C" (studio levels kept), each in four modes (half, half_fields, full_interp, half_422) and
// three processor builds (plain, 3dnow, mmxext), all one engine (quick/quick_engine.h) with one colour
// stage per format (quick/quick_rgb32_stages.h). Both write B, G, R, 255 per pixel.
//
// The names come from one list, so the declarations, the families that quick_convert_frame reads and
// the table the tests and benchmarks iterate cannot disagree; the table's records are those of every
// quick family (quick/quick_members.h).
#ifndef ZELNAR_QUICK_QUICK_RGB32_H
#define ZELNAR_QUICK_QUICK_RGB32_H

#include <stdint.h>

#include "quick/quick_members.h"
#include "quick/quick_output.h"

namespace zelnar {

// X(format token, FOURCC text) for every 32-bit RGB format; "BGR4" shares the bgra converters.
#define ZELNAR_QUICK_RGB32_FORMATS(X) \
  X(bgra, "BGRA")                     \
  X(r32c, "R32C")

ZELNAR_QUICK_RGB32_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)

// The families of quick_convert_frame's FOURCC list.
extern const QuickConverterFamily QUICK_BGRA_FAMILY;  // "BGR4" and "BGRA"
extern const QuickConverterFamily QUICK_R32C_FAMILY;

// Every member of both formats: name, format token, mode, build, 4 bytes per pixel, routine, and
// the CPU_* bits it needs to run (as QUICK_YUV_CONVERTERS).
constexpr int QUICK_RGB32_CONVERTER_COUNT = 24;
extern const QuickMemberRecord QUICK_RGB32_CONVERTERS[QUICK_RGB32_CONVERTER_COUNT];

}  // namespace zelnar

#endif

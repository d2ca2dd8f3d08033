// The 16-bit RGB quick converters: "R565" (5-6-5, red in the top five bits) and "R555" (x-5-5-5),
// one little-endian word per pixel, each in four modes (half, half_fields, full_interp, half_422)
// and three processor builds (plain, 3dnow, mmxext), all one engine (quick/quick_engine.h) with one
// pixel stage per format (quick/quick_rgb16_stages.h). All builds write the same bytes.
//
// The names come from one list, so the declarations, the families that quick_convert_frame reads and
// the table the tests and benchmarks iterate cannot disagree (quick/quick_members.h).
#ifndef ZELNAR_QUICK_QUICK_RGB16_H
#define ZELNAR_QUICK_QUICK_RGB16_H

#include <stdint.h>

#include "quick/quick_members.h"
#include "quick/quick_output.h"

namespace zelnar {

// X(format token, FOURCC text) for every 16-bit RGB format.
#define ZELNAR_QUICK_RGB16_FORMATS(X) \
  X(r565, "R565")                     \
  X(r555, "R555")

ZELNAR_QUICK_RGB16_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)

// The families of quick_convert_frame's FOURCC list.
extern const QuickConverterFamily QUICK_R565_FAMILY;
extern const QuickConverterFamily QUICK_R555_FAMILY;

// Every member of both formats: name, format token, mode, build, 2 bytes per pixel, routine, and
// the CPU_* bits it needs to run.
constexpr int QUICK_RGB16_CONVERTER_COUNT = 24;
extern const QuickMemberRecord QUICK_RGB16_CONVERTERS[QUICK_RGB16_CONVERTER_COUNT];

}  // namespace zelnar

#endif

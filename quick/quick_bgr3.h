// The "BGR3" converters of the quick output path: the picture written as packed 24-bit pixels
// (blue, green, red at increasing addresses), BT.601 studio range, in four modes and three processor
// builds that write the same bytes, all one engine (quick/quick_engine.h) with one pixel stage
// (quick/quick_bgr3_stages.h).
//
//   half         4:2:0, half width and height from the top field
//   half_fields  4:2:0, half size, even and odd output rows from the fields the value's bits choose
//   full_interp  4:2:0, full size from the top field, the lines between its rows interpolated
//   half_422     4:2:2, half size from the even rows, whatever the mode
//
// The builds are the engine's (quick/quick_builds.h). Each converter keeps its line buffers and its
// colour constants on its stack; its buffers set the widest output row of its mode
// (QUICK_HALF_MAX_WIDTH, QUICK_FULL_INTERP_MAX_WIDTH, QUICK_HALF422_MAX_WIDTH in
// quick/quick_members.h); a wider frame is written only up to that many pixels per row, and a
// negative width writes nothing.
#ifndef ZELNAR_QUICK_QUICK_BGR3_H
#define ZELNAR_QUICK_QUICK_BGR3_H

#include <stdint.h>

#include "quick/quick_members.h"
#include "quick/quick_output.h"

namespace zelnar {

// X(format token, FOURCC text): the one format.
#define ZELNAR_QUICK_BGR3_FORMATS(X) X(bgr3, "BGR3")

ZELNAR_QUICK_BGR3_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)

// The family that quick_convert_frame runs for "BGR3".
extern const QuickConverterFamily QUICK_BGR3_FAMILY;

// Every member: name, format token, mode, build, 3 bytes per pixel, routine, and the CPU_* bits it
// needs to run.
constexpr int QUICK_BGR3_CONVERTER_COUNT = 12;
extern const QuickMemberRecord QUICK_BGR3_CONVERTERS[QUICK_BGR3_CONVERTER_COUNT];

}  // namespace zelnar

#endif

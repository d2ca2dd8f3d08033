// The "BGR3" converters of the quick output path: the picture written as packed 24-bit pixels
// (blue, green, red at increasing addresses), BT.601 studio range, in four modes and three processor
// builds that write the same bytes.
//
//   half         4:2:0, half width and height from the top field
//   half_fields  4:2:0, half size, even and odd output rows from the fields the value's bits choose
//   full_interp  4:2:0, full size from the top field, the lines between its rows interpolated
//   half_422     4:2:2, half size from the even rows, whatever the mode
//
// The builds differ in how source lines are pulled into the cache (a read, PREFETCH, PREFETCHNTA),
// in the stores of the 4:2:0 modes (the extended-MMX build streams them past the cache) and in how
// they leave the MMX state (EMMS, FEMMS, SFENCE and EMMS), and in the instruction of their pair
// means: MMX only in the plain build, PAVGUSB in the 3DNow! build, PAVGB in the extended-MMX build.
//
// Each converter keeps its line buffers on its stack, which sets the widest output row of its mode
// (kBgr3MaxWidth*); a wider frame is written only up to that many pixels per row, and a negative
// width writes nothing.
#ifndef ZELNAR_QUICK_QUICK_BGR3_H
#define ZELNAR_QUICK_QUICK_BGR3_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "quick/quick_output.h"
#include "quick/quick_yuv.h"
#include "zelnar.h"

namespace zelnar {

constexpr int32_t kBgr3MaxWidthHalf = kQuickHalfMaxWidth;
constexpr int32_t kBgr3MaxWidthHalfFields = kQuickHalfMaxWidth;
constexpr int32_t kBgr3MaxWidthFullInterp = kQuickFullInterpMaxWidth;
constexpr int32_t kBgr3MaxWidthHalf422 = kQuickHalf422MaxWidth;

ZELNAR_QUICK_DECLARE_MEMBERS(bgr3, plain)
ZELNAR_QUICK_DECLARE_MEMBERS(bgr3, 3dnow)
ZELNAR_QUICK_DECLARE_MEMBERS(bgr3, mmxext)

// The family that quick_convert_frame runs for "BGR3".
extern const QuickConverterFamily kBgr3Converters;

// The builds of each mode, plain first, with the CPU_* bits each needs (every build uses MMX; the
// 3DNow! build also 3DNow!, the extended-MMX build the MMX extensions).
extern const KernelForm<QuickConverter> kBgr3HalfForms[QUICK_BUILD_COUNT];
extern const KernelForm<QuickFieldsConverter> kBgr3HalfFieldsForms[QUICK_BUILD_COUNT];
extern const KernelForm<QuickConverter> kBgr3FullInterpForms[QUICK_BUILD_COUNT];
extern const KernelForm<QuickConverter> kBgr3Half422Forms[QUICK_BUILD_COUNT];

}  // namespace zelnar

#endif

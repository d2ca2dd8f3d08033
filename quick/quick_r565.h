// The R565 quick converters (16-bit RGB 5-6-5, red in the top five bits, one little-endian word per
// pixel) of the plain and 3DNow! builds: one per mode and build, named quick_r565_<mode>_<build>.
//
//   half         QUICK_HALF from 4:2:0: half width and height from the top field
//   half_fields  QUICK_HALF_FIELDS from 4:2:0: even and odd output rows from the fields that the
//                get-frame value's FRAME_EVEN_FROM_BOTTOM and FRAME_ODD_FROM_TOP bits choose
//   full_interp  QUICK_FULL_INTERP from 4:2:0: full size from the top field, odd rows interpolated
//   half_422     half size from 4:2:2, whatever the mode
//
// The plain build is MMX only: it touches source lines, averages with MMX instructions and ends with
// EMMS; the 3DNow! build prefetches source lines with PREFETCH, averages with PAVGUSB and ends with
// FEMMS. The extended-MMX
// build (quick_r565_<mode>_mmxext) is made with the "R555" converters in quick/rgb16/. All three
// write the same bytes. Widths above the mode's widest row (quick/r565_limits.h) are clipped to it.
#ifndef ZELNAR_QUICK_QUICK_R565_H
#define ZELNAR_QUICK_QUICK_R565_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "quick/quick_output.h"
#include "quick/r565_limits.h"
#include "zelnar.h"

namespace zelnar {

#define ZELNAR_R565_CONVERTER(name)                                                                       \
  void name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, \
            int32_t width, int32_t height)
#define ZELNAR_R565_FIELDS_CONVERTER(name)                                                                \
  void name(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes, \
            int32_t width, int32_t height, uint32_t value)

ZELNAR_R565_CONVERTER(quick_r565_half_plain);
ZELNAR_R565_CONVERTER(quick_r565_half_3dnow);
ZELNAR_R565_FIELDS_CONVERTER(quick_r565_half_fields_plain);
ZELNAR_R565_FIELDS_CONVERTER(quick_r565_half_fields_3dnow);
ZELNAR_R565_CONVERTER(quick_r565_full_interp_plain);
ZELNAR_R565_CONVERTER(quick_r565_full_interp_3dnow);
ZELNAR_R565_CONVERTER(quick_r565_half_422_plain);
ZELNAR_R565_CONVERTER(quick_r565_half_422_3dnow);

// The "R565" row of the quick dispatch.
extern const QuickConverterFamily kQuickR565Family;

// The builds of each mode, plain, 3DNow! and extended-MMX (quick/rgb16/), with the CPU_* bits each
// needs (for the tests and benchmarks).
constexpr int kQuickR565BuildCount = 3;
extern const KernelForm<QuickConverter> kQuickR565HalfForms[kQuickR565BuildCount];
extern const KernelForm<QuickFieldsConverter> kQuickR565HalfFieldsForms[kQuickR565BuildCount];
extern const KernelForm<QuickConverter> kQuickR565FullInterpForms[kQuickR565BuildCount];
extern const KernelForm<QuickConverter> kQuickR565Half422Forms[kQuickR565BuildCount];

}  // namespace zelnar

#endif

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
#include "zelnar.h"

namespace zelnar {

constexpr int32_t kBgr3MaxWidthHalf = 970;
constexpr int32_t kBgr3MaxWidthHalfFields = 970;
constexpr int32_t kBgr3MaxWidthFullInterp = 1941;
constexpr int32_t kBgr3MaxWidthHalf422 = 976;

void quick_bgr3_half_plain(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                           int32_t width, int32_t height);
void quick_bgr3_half_3dnow(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, const SourcePlanes *planes,
                           int32_t width, int32_t height);
void quick_bgr3_half_mmxext(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                            const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_half_fields_plain(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                  const SourcePlanes *planes, int32_t width, int32_t height, uint32_t value);
void quick_bgr3_half_fields_3dnow(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                  const SourcePlanes *planes, int32_t width, int32_t height, uint32_t value);
void quick_bgr3_half_fields_mmxext(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                   const SourcePlanes *planes, int32_t width, int32_t height, uint32_t value);
void quick_bgr3_full_interp_plain(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                  const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_full_interp_3dnow(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                  const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_full_interp_mmxext(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                   const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_half_422_plain(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                               const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_half_422_3dnow(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                               const SourcePlanes *planes, int32_t width, int32_t height);
void quick_bgr3_half_422_mmxext(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,
                                const SourcePlanes *planes, int32_t width, int32_t height);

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

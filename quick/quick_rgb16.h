// The 16-bit RGB quick converters: "R565" (5-6-5, red in the top five bits) and "R555" (x-5-5-5),
// one little-endian word per pixel, each in four modes (half, half_fields, full_interp, half_422)
// and three processor builds (plain, 3dnow, mmxext), all one engine (quick/quick_engine.h) with one
// pixel stage per format (quick/quick_rgb16_stages.h). All builds write the same bytes.
#ifndef ZELNAR_QUICK_QUICK_RGB16_H
#define ZELNAR_QUICK_QUICK_RGB16_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "quick/quick_output.h"
#include "quick/quick_yuv.h"
#include "zelnar.h"

namespace zelnar {

// X(format token, FOURCC text) for every 16-bit RGB format.
#define ZELNAR_QUICK_RGB16_FORMATS(X) \
  X(r565, "R565")                     \
  X(r555, "R555")

#define ZELNAR_QUICK_DECLARE_FORMAT(format, text) \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, plain)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, 3dnow)     \
  ZELNAR_QUICK_DECLARE_MEMBERS(format, mmxext)
ZELNAR_QUICK_RGB16_FORMATS(ZELNAR_QUICK_DECLARE_FORMAT)
#undef ZELNAR_QUICK_DECLARE_FORMAT

// The "R565" row of the quick dispatch.
extern const QuickConverterFamily kQuickR565Family;

// The builds of each mode, plain, 3DNow! and extended-MMX, with the CPU_* bits each
// needs (for the tests and benchmarks).
constexpr int kQuickR565BuildCount = 3;
extern const KernelForm<QuickConverter> kQuickR565HalfForms[kQuickR565BuildCount];
extern const KernelForm<QuickFieldsConverter> kQuickR565HalfFieldsForms[kQuickR565BuildCount];
extern const KernelForm<QuickConverter> kQuickR565FullInterpForms[kQuickR565BuildCount];
extern const KernelForm<QuickConverter> kQuickR565Half422Forms[kQuickR565BuildCount];

}  // namespace zelnar

#endif

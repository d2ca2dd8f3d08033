// The 16-bit RGB quick converters' member list for the tests and benchmarks, and the "R555" family of
// the dispatcher; the converters themselves are the engine's (quick/quick_rgb16.h).
#ifndef ZELNAR_QUICK_RGB16_RGB16_CONVERTERS_H
#define ZELNAR_QUICK_RGB16_RGB16_CONVERTERS_H

#include <stdint.h>

#include "quick/quick_output.h"
#include "quick/quick_rgb16.h"
#include "zelnar.h"

namespace zelnar {

// Widest output widths: those of every quick converter (quick/quick_yuv.h).
constexpr int32_t kWidestHalfWidth = kQuickHalfMaxWidth;              // QUICK_HALF, QUICK_HALF_FIELDS
constexpr int32_t kWidestFullInterpWidth = kQuickFullInterpMaxWidth;  // QUICK_FULL_INTERP
constexpr int32_t kWidestHalf422Width = kQuickHalf422MaxWidth;        // half size from 4:2:2

// The "R555" converters, every mode and build.
extern const QuickConverterFamily kR555Family;

// ---- The list of members, for the tests and the benchmark --------------------------------------

enum Rgb16Format { RGB16_R555, RGB16_R565 };
enum Rgb16Mode { RGB16_HALF, RGB16_HALF_FIELDS, RGB16_FULL_INTERP, RGB16_HALF_422 };

struct Rgb16Member {
  const char *name;
  Rgb16Format format;
  Rgb16Mode mode;
  QuickBuild build;
  QuickConverter routine;              // every mode but RGB16_HALF_FIELDS
  QuickFieldsConverter fields_routine;  // RGB16_HALF_FIELDS
  uint32_t cpu_bits;                    // the CPU_* bits the member needs
};

constexpr int kRgb16MemberCount = 16;
extern const Rgb16Member kRgb16Members[kRgb16MemberCount];

}  // namespace zelnar

#endif

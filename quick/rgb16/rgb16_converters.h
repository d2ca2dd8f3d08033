// The quick 16-bit RGB converters: "R555" in every mode and processor build, and "R565" in the
// extended-MMX build. Each writes plane 0 of the host's frame (dst, dst_pitch) from the picture's
// planes, at the frame's width and height; a width above its mode's widest width is clamped to it
// and a negative width writes nothing. Each leaves the MMX state clean.
#ifndef ZELNAR_QUICK_RGB16_RGB16_CONVERTERS_H
#define ZELNAR_QUICK_RGB16_RGB16_CONVERTERS_H

#include <stdint.h>

#include "quick/quick_output.h"
#include "quick/quick_rgb16.h"
#include "zelnar.h"

namespace zelnar {

// Widest output widths: the staged lines of one row step must fit the converter's line buffer.
constexpr int32_t kWidestHalfWidth = 970;         // QUICK_HALF, QUICK_HALF_FIELDS: 6 bytes per pixel
constexpr int32_t kWidestFullInterpWidth = 1941;  // QUICK_FULL_INTERP: 2w + 2 * ((w + 1) >> 1) bytes
constexpr int32_t kWidestHalf422Width = 976;      // half size from 4:2:2: 4 bytes per pixel

#define ZELNAR_DECLARE_RGB16_MEMBERS(format, build)                                                      \
  void quick_##format##_half_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,        \
                                     const SourcePlanes *planes, int32_t width, int32_t height);           \
  void quick_##format##_half_fields_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, \
                                            const SourcePlanes *planes, int32_t width, int32_t height,     \
                                            uint32_t value);                                               \
  void quick_##format##_full_interp_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches, \
                                            const SourcePlanes *planes, int32_t width, int32_t height);    \
  void quick_##format##_half_422_##build(uint8_t *dst, int32_t dst_pitch, const SourcePitches *pitches,    \
                                         const SourcePlanes *planes, int32_t width, int32_t height);

ZELNAR_DECLARE_RGB16_MEMBERS(r555, plain)
ZELNAR_DECLARE_RGB16_MEMBERS(r555, 3dnow)
ZELNAR_DECLARE_RGB16_MEMBERS(r555, mmxext)

#undef ZELNAR_DECLARE_RGB16_MEMBERS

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

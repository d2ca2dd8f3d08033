// The frame converter's formats and levels, each written once. Everything that differs by format
// expands the format list: the ConvertFormat index, the FOURCC lookup, the bits per pixel, the
// planes, the declarations of the drivers and row kernels, the routine table's cells, the drivers'
// and row kernels' definitions at every level and their form tables. README.md, "Adding an output
// format", says what a new entry needs besides its line here.
#ifndef ZELNAR_CONVERT_FORMATS_H
#define ZELNAR_CONVERT_FORMATS_H

#include <stdint.h>

#include "zelnar.h"

namespace zelnar {

// The formats in the order of their ConvertFormat index (the first two are the sources):
//   X(NAME, token, FOURCC, second FOURCC or "", bits per pixel, planes, drivers, ...)
// NAME makes the enumerator CONV_FMT_<NAME>; token is the format's spelling in routine names
// (conv_<source>_<token>_<member>_<level>, row_<token>_<level>); drivers names the family of its
// drivers and cells:
//   PLANAR_420          planes Y, Cr, Cb, chroma at half height (the source's own plane order)
//   PLANAR_420_CB_CR    planes Y, Cb, Cr, chroma at half height
//   PLANAR_422          planes Y, Cr, Cb, chroma at full height (only from a 4:2:2 source)
//   PACKED_YUV          one packed YUV plane, with chroma filter members
//   PACKED_YUV_NO_FILTER  one packed YUV plane; its frame and fields members fill the filter cells
//   PACKED_RGB          one RGB plane
// Every X gets the list's further arguments after `drivers`.
#define ZELNAR_CONVERT_FORMATS(X, ...)                                  \
  X(YV12, yv12, "YV12", "", 12, 3, PLANAR_420, __VA_ARGS__)             \
  X(YV16, yv16, "YV16", "", 16, 3, PLANAR_422, __VA_ARGS__)             \
  X(I420, i420, "I420", "", 12, 3, PLANAR_420_CB_CR, __VA_ARGS__)       \
  X(UYVY, uyvy, "UYVY", "", 16, 1, PACKED_YUV, __VA_ARGS__)             \
  X(UYVY_CLAMP, uyvy_clamp, "UyVy", "", 16, 1, PACKED_YUV, __VA_ARGS__) \
  X(YUY2, yuy2, "YUY2", "YUYV", 16, 1, PACKED_YUV, __VA_ARGS__)         \
  X(YUY2_CLAMP, yuy2_clamp, "YuYv", "", 16, 1, PACKED_YUV, __VA_ARGS__) \
  X(VUYA, vuya, "VUYA", "", 32, 1, PACKED_YUV_NO_FILTER, __VA_ARGS__)   \
  X(AYUV, ayuv, "AYUV", "", 32, 1, PACKED_YUV_NO_FILTER, __VA_ARGS__)   \
  X(BGRA, bgra, "BGRA", "BGR4", 32, 1, PACKED_RGB, __VA_ARGS__)         \
  X(R32C, r32c, "R32C", "", 32, 1, PACKED_RGB, __VA_ARGS__)             \
  X(ARGB, argb, "ARGB", "", 32, 1, PACKED_RGB, __VA_ARGS__)             \
  X(BGR3, bgr3, "BGR3", "", 24, 1, PACKED_RGB, __VA_ARGS__)             \
  X(R565, r565, "R565", "", 16, 1, PACKED_RGB, __VA_ARGS__)             \
  X(R555, r555, "R555", "", 16, 1, PACKED_RGB, __VA_ARGS__)

// The packed formats only (those with a row kernel), and the planar ones, with the same arguments.
#define ZELNAR_CONVERT_PACKED_FORMATS(X, ...) ZELNAR_CONVERT_FORMATS(ZELNAR_PACKED_ENTRY, X, __VA_ARGS__)
#define ZELNAR_CONVERT_PLANAR_FORMATS(X, ...) ZELNAR_CONVERT_FORMATS(ZELNAR_PLANAR_ENTRY, X, __VA_ARGS__)
#define ZELNAR_PACKED_ENTRY(NAME, token, fourcc, alias, bits, planes, drivers, X, ...) \
  ZELNAR_PACKED_ENTRY_##drivers(X, NAME, token, fourcc, alias, bits, planes, drivers, __VA_ARGS__)
#define ZELNAR_PLANAR_ENTRY(NAME, token, fourcc, alias, bits, planes, drivers, X, ...) \
  ZELNAR_PLANAR_ENTRY_##drivers(X, NAME, token, fourcc, alias, bits, planes, drivers, __VA_ARGS__)
#define ZELNAR_PACKED_ENTRY_PLANAR_420(X, ...)
#define ZELNAR_PACKED_ENTRY_PLANAR_420_CB_CR(X, ...)
#define ZELNAR_PACKED_ENTRY_PLANAR_422(X, ...)
#define ZELNAR_PACKED_ENTRY_PACKED_YUV(X, ...) X(__VA_ARGS__)
#define ZELNAR_PACKED_ENTRY_PACKED_YUV_NO_FILTER(X, ...) X(__VA_ARGS__)
#define ZELNAR_PACKED_ENTRY_PACKED_RGB(X, ...) X(__VA_ARGS__)
#define ZELNAR_PLANAR_ENTRY_PLANAR_420(X, ...) X(__VA_ARGS__)
#define ZELNAR_PLANAR_ENTRY_PLANAR_420_CB_CR(X, ...) X(__VA_ARGS__)
#define ZELNAR_PLANAR_ENTRY_PLANAR_422(X, ...) X(__VA_ARGS__)
#define ZELNAR_PLANAR_ENTRY_PACKED_YUV(X, ...)
#define ZELNAR_PLANAR_ENTRY_PACKED_YUV_NO_FILTER(X, ...)
#define ZELNAR_PLANAR_ENTRY_PACKED_RGB(X, ...)

// The converter's levels in the order of their ConvertLevel index:
//   X(NAME, token, shared token, CPU_* bits of its forms, ...)
// NAME makes CONV_LEVEL_<NAME>; token is the level's suffix in routine names; the shared token
// names the forms of the chroma filter, the line copy and the planar copy and swap members that
// the level calls (the MMX-extension level shares the MMX ones). Every X gets the list's further
// arguments after the bits.
#define ZELNAR_CONVERT_LEVELS(X, ...)                        \
  X(C, c, c, 0, __VA_ARGS__)                                 \
  X(MMX, mmx, mmx, CPU_MMX, __VA_ARGS__)                     \
  X(MMXEXT, mmxext, mmx, CPU_MMX | CPU_MMX_EXT, __VA_ARGS__) \
  X(SSE2, sse2, sse2, CPU_SSE2, __VA_ARGS__)

// The levels that have shared forms of their own: X(token).
#define ZELNAR_CONVERT_SHARED_LEVELS(X) \
  X(c)                                  \
  X(mmx)                                \
  X(sse2)

// + 1 for every entry of a list.
#define ZELNAR_COUNT_ENTRY(...) +1

enum class ConvertDrivers : uint8_t {
  PLANAR_420,
  PLANAR_420_CB_CR,
  PLANAR_422,
  PACKED_YUV,
  PACKED_YUV_NO_FILTER,
  PACKED_RGB,
};

// A FOURCC's 32-bit value (first character in the low byte); "" gives 0, which names no format.
constexpr uint32_t fourcc_code(const char (&s)[5]) { return ZELNAR_FOURCC(s[0], s[1], s[2], s[3]); }
constexpr uint32_t fourcc_code(const char (&)[1]) { return 0; }

// One format's entry as values.
struct ConvertFormatInfo {
  uint32_t fourcc;
  uint32_t second_fourcc;  // 0: none
  uint8_t bits_per_pixel;
  uint8_t planes;
  ConvertDrivers drivers;
};

#define ZELNAR_FORMAT_INFO(NAME, token, fourcc, alias, bits, planes, drivers, ...) \
  {fourcc_code(fourcc), fourcc_code(alias), bits, planes, ConvertDrivers::drivers},
constexpr ConvertFormatInfo CONVERT_FORMAT_INFO[] = {ZELNAR_CONVERT_FORMATS(ZELNAR_FORMAT_INFO)};
#undef ZELNAR_FORMAT_INFO

constexpr bool conv_format_is_rgb(int32_t format) {
  return CONVERT_FORMAT_INFO[format].drivers == ConvertDrivers::PACKED_RGB;
}

// The planar families have three planes, the packed ones one.
constexpr bool format_planes_agree() {
  for (const ConvertFormatInfo &f : CONVERT_FORMAT_INFO) {
    const bool planar = f.drivers == ConvertDrivers::PLANAR_420 || f.drivers == ConvertDrivers::PLANAR_420_CB_CR ||
                        f.drivers == ConvertDrivers::PLANAR_422;
    if (f.planes != (planar ? 3 : 1)) return false;
  }
  return true;
}
static_assert(format_planes_agree(), "a format's planes disagree with its drivers");

}  // namespace zelnar

#endif

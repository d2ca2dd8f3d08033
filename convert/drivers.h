// The frame converter's drivers, conv_<source>_<destination>_<member>_<level>, and the routine
// table that holds them. Each family is one generic row walk (convert/row_walks.h, or the planar
// walks) instantiated once per destination and level from the lists below; the same lists fill
// the ConvertRoutineTable and its table of names.
#ifndef ZELNAR_CONVERT_DRIVERS_H
#define ZELNAR_CONVERT_DRIVERS_H

#include "convert/convert_records.h"

namespace zelnar {

// Levels: (level token, token of the chroma filter form that the level's drivers call).
#define ZELNAR_CONVERT_LEVELS(X) X(c, c) X(mmx, mmx) X(mmxext, mmx) X(sse2, sse2)

// Packed destinations: (output token, ConvertFormat).
#define ZELNAR_RGB_DESTINATIONS(X) \
  X(argb, CONV_FMT_ARGB)           \
  X(r32c, CONV_FMT_R32C)           \
  X(bgra, CONV_FMT_BGRA)           \
  X(r565, CONV_FMT_R565)           \
  X(r555, CONV_FMT_R555)           \
  X(bgr3, CONV_FMT_BGR3)
#define ZELNAR_YUV422_DESTINATIONS(X) \
  X(yuy2, CONV_FMT_YUY2)              \
  X(yuy2_clamp, CONV_FMT_YUY2_CLAMP)  \
  X(uyvy, CONV_FMT_UYVY)              \
  X(uyvy_clamp, CONV_FMT_UYVY_CLAMP)
#define ZELNAR_YUV444_DESTINATIONS(X) X(ayuv, CONV_FMT_AYUV) X(vuya, CONV_FMT_VUYA)

#define ZELNAR_DECLARE_DRIVER(name) void name(ConvertJob *job);

#define ZELNAR_DECLARE_PACKED(out, lvl)                 \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_frame_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_fields_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_swap_##lvl)   \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_blend_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_interp_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_##out##_rows_##lvl)   \
  ZELNAR_DECLARE_DRIVER(conv_yv16_##out##_swap_##lvl)   \
  ZELNAR_DECLARE_DRIVER(conv_yv16_##out##_blend_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv16_##out##_interp_##lvl)
#define ZELNAR_DECLARE_FILTERED(out, lvl)               \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_filter_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_##out##_filter_fields_##lvl)

#define ZELNAR_DECLARE_LEVEL(lvl, filter_lvl)        \
  ZELNAR_DECLARE_PACKED(argb, lvl)                   \
  ZELNAR_DECLARE_PACKED(r32c, lvl)                   \
  ZELNAR_DECLARE_PACKED(bgra, lvl)                   \
  ZELNAR_DECLARE_PACKED(r565, lvl)                   \
  ZELNAR_DECLARE_PACKED(r555, lvl)                   \
  ZELNAR_DECLARE_PACKED(bgr3, lvl)                   \
  ZELNAR_DECLARE_PACKED(yuy2, lvl)                   \
  ZELNAR_DECLARE_PACKED(yuy2_clamp, lvl)             \
  ZELNAR_DECLARE_PACKED(uyvy, lvl)                   \
  ZELNAR_DECLARE_PACKED(uyvy_clamp, lvl)             \
  ZELNAR_DECLARE_PACKED(ayuv, lvl)                   \
  ZELNAR_DECLARE_PACKED(vuya, lvl)                   \
  ZELNAR_DECLARE_FILTERED(argb, lvl)                 \
  ZELNAR_DECLARE_FILTERED(r32c, lvl)                 \
  ZELNAR_DECLARE_FILTERED(bgra, lvl)                 \
  ZELNAR_DECLARE_FILTERED(r565, lvl)                 \
  ZELNAR_DECLARE_FILTERED(r555, lvl)                 \
  ZELNAR_DECLARE_FILTERED(bgr3, lvl)                 \
  ZELNAR_DECLARE_FILTERED(yuy2, lvl)                 \
  ZELNAR_DECLARE_FILTERED(yuy2_clamp, lvl)           \
  ZELNAR_DECLARE_FILTERED(uyvy, lvl)                 \
  ZELNAR_DECLARE_FILTERED(uyvy_clamp, lvl)           \
  ZELNAR_DECLARE_DRIVER(conv_yv12_yv12_blend_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv12_yv12_interp_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_i420_blend_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv12_i420_interp_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv12_frame_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv12_fields_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv12_swap_##lvl)   \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv12_blend_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv16_i420_frame_##lvl)  \
  ZELNAR_DECLARE_DRIVER(conv_yv16_i420_fields_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_i420_swap_##lvl)   \
  ZELNAR_DECLARE_DRIVER(conv_yv16_i420_blend_##lvl)
ZELNAR_CONVERT_LEVELS(ZELNAR_DECLARE_LEVEL)

// The copy and swap members of the planar pairs that share one form at both MMX levels.
#define ZELNAR_DECLARE_COPY_LEVEL(lvl)             \
  ZELNAR_DECLARE_DRIVER(conv_yv12_yv12_copy_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_yv12_swap_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_i420_copy_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv12_i420_swap_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv16_copy_##lvl) \
  ZELNAR_DECLARE_DRIVER(conv_yv16_yv16_swap_##lvl)
ZELNAR_DECLARE_COPY_LEVEL(c)
ZELNAR_DECLARE_COPY_LEVEL(mmx)
ZELNAR_DECLARE_COPY_LEVEL(sse2)
#undef ZELNAR_DECLARE_COPY_LEVEL
#undef ZELNAR_DECLARE_LEVEL
#undef ZELNAR_DECLARE_FILTERED
#undef ZELNAR_DECLARE_PACKED

// ConvertRoutineTable[level][source][destination][variant]: cell ((l * 2 + s) * 15 + d) * 7 + v.
// Every cell holds a driver except the seven of a "YV12" source with a "YV16" destination.
struct ConvertRoutineTableType {
  ConvertDriver cell[CONV_LEVEL_COUNT][CONV_SOURCE_COUNT][CONV_FORMAT_COUNT][CONV_VARIANT_COUNT];
};
extern const ConvertRoutineTableType ConvertRoutineTable;

// The exact name of the driver in a cell, or null for an empty cell.
const char *conv_driver_name(int32_t level, int32_t source, int32_t destination, int32_t variant);

}  // namespace zelnar

#endif

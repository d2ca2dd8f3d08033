// The ConvertRoutineTable and the names of its cells, both filled from one list.
#include "convert/drivers.h"

namespace zelnar {

namespace {

struct TableBuild {
  ConvertRoutineTableType table;
  const char *names[CONV_LEVEL_COUNT][CONV_SOURCE_COUNT][CONV_FORMAT_COUNT][CONV_VARIANT_COUNT];
};

#define ZELNAR_CELL(L, S, D, V, name) \
  t.table.cell[L][S][D][V] = name;    \
  t.names[L][S][D][V] = #name;

// Variants: frame, fields, interp, blend, filter, filter per field, swap.
#define ZELNAR_CELLS_PACKED_FILTERED(L, out, fmt, lvl)                                              \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FRAME, conv_yv12_##out##_frame_##lvl)                 \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELDS, conv_yv12_##out##_fields_##lvl)               \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_INTERP, conv_yv12_##out##_interp_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_BLEND, conv_yv12_##out##_blend_##lvl)                 \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER, conv_yv12_##out##_filter_##lvl)               \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER_FIELDS, conv_yv12_##out##_filter_fields_##lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_SWAP, conv_yv12_##out##_swap_##lvl)             \
  ZELNAR_CELLS_FROM_YV16(L, out, fmt, lvl)

// AYUV and VUYA have no filter members: their frame and fields members fill those cells.
#define ZELNAR_CELLS_PACKED_UNFILTERED(L, out, fmt, lvl)                                     \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FRAME, conv_yv12_##out##_frame_##lvl)          \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELDS, conv_yv12_##out##_fields_##lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_INTERP, conv_yv12_##out##_interp_##lvl)  \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_BLEND, conv_yv12_##out##_blend_##lvl)          \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER, conv_yv12_##out##_frame_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER_FIELDS, conv_yv12_##out##_fields_##lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_SWAP, conv_yv12_##out##_swap_##lvl)      \
  ZELNAR_CELLS_FROM_YV16(L, out, fmt, lvl)

#define ZELNAR_CELLS_FROM_YV16(L, out, fmt, lvl)                                            \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FRAME, conv_yv16_##out##_rows_##lvl)          \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELDS, conv_yv16_##out##_rows_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELD_INTERP, conv_yv16_##out##_interp_##lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_BLEND, conv_yv16_##out##_blend_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FILTER, conv_yv16_##out##_rows_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FILTER_FIELDS, conv_yv16_##out##_rows_##lvl)  \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELD_SWAP, conv_yv16_##out##_swap_##lvl)

// Planar pairs; copy_lvl names the copy and swap members, which the MMX-extension level shares
// with the MMX level.
#define ZELNAR_CELLS_PLANAR(L, lvl, copy_lvl)                                                          \
  ZELNAR_CELLS_YV12_PLANAR(L, yv12, CONV_FMT_YV12, lvl, copy_lvl)                                      \
  ZELNAR_CELLS_YV12_PLANAR(L, i420, CONV_FMT_I420, lvl, copy_lvl)                                      \
  ZELNAR_CELLS_YV16_420(L, yv12, CONV_FMT_YV12, lvl)                                                   \
  ZELNAR_CELLS_YV16_420(L, i420, CONV_FMT_I420, lvl)                                                   \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FRAME, conv_yv16_yv16_copy_##copy_lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FIELDS, conv_yv16_yv16_copy_##copy_lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FIELD_INTERP, conv_yv16_yv16_copy_##copy_lvl)  \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_BLEND, conv_yv16_yv16_copy_##copy_lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FILTER, conv_yv16_yv16_copy_##copy_lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FILTER_FIELDS, conv_yv16_yv16_copy_##copy_lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FIELD_SWAP, conv_yv16_yv16_swap_##copy_lvl)

#define ZELNAR_CELLS_YV12_PLANAR(L, out, fmt, lvl, copy_lvl)                                    \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FRAME, conv_yv12_##out##_copy_##copy_lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELDS, conv_yv12_##out##_copy_##copy_lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_INTERP, conv_yv12_##out##_interp_##lvl)     \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_BLEND, conv_yv12_##out##_blend_##lvl)             \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER, conv_yv12_##out##_copy_##copy_lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FILTER_FIELDS, conv_yv12_##out##_copy_##copy_lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV12, fmt, CONV_VAR_FIELD_SWAP, conv_yv12_##out##_swap_##copy_lvl)

#define ZELNAR_CELLS_YV16_420(L, out, fmt, lvl)                                              \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FRAME, conv_yv16_##out##_frame_##lvl)          \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELDS, conv_yv16_##out##_fields_##lvl)        \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELD_INTERP, conv_yv16_##out##_fields_##lvl)  \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_BLEND, conv_yv16_##out##_blend_##lvl)          \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FILTER, conv_yv16_##out##_frame_##lvl)         \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FILTER_FIELDS, conv_yv16_##out##_fields_##lvl) \
  ZELNAR_CELL(L, CONV_FMT_YV16, fmt, CONV_VAR_FIELD_SWAP, conv_yv16_##out##_swap_##lvl)

#define ZELNAR_CELLS_LEVEL(L, lvl, copy_lvl)                            \
  ZELNAR_CELLS_PACKED_FILTERED(L, argb, CONV_FMT_ARGB, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, r32c, CONV_FMT_R32C, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, bgra, CONV_FMT_BGRA, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, r565, CONV_FMT_R565, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, r555, CONV_FMT_R555, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, bgr3, CONV_FMT_BGR3, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, yuy2, CONV_FMT_YUY2, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, yuy2_clamp, CONV_FMT_YUY2_CLAMP, lvl) \
  ZELNAR_CELLS_PACKED_FILTERED(L, uyvy, CONV_FMT_UYVY, lvl)             \
  ZELNAR_CELLS_PACKED_FILTERED(L, uyvy_clamp, CONV_FMT_UYVY_CLAMP, lvl) \
  ZELNAR_CELLS_PACKED_UNFILTERED(L, ayuv, CONV_FMT_AYUV, lvl)           \
  ZELNAR_CELLS_PACKED_UNFILTERED(L, vuya, CONV_FMT_VUYA, lvl)           \
  ZELNAR_CELLS_PLANAR(L, lvl, copy_lvl)

constexpr TableBuild build_table() {
  TableBuild t{};
  ZELNAR_CELLS_LEVEL(CONV_LEVEL_C, c, c)
  ZELNAR_CELLS_LEVEL(CONV_LEVEL_MMX, mmx, mmx)
  ZELNAR_CELLS_LEVEL(CONV_LEVEL_MMXEXT, mmxext, mmx)
  ZELNAR_CELLS_LEVEL(CONV_LEVEL_SSE2, sse2, sse2)
  return t;
}

constexpr TableBuild BUILD = build_table();

}  // namespace

constexpr ConvertRoutineTableType ConvertRoutineTable = BUILD.table;

const char *conv_driver_name(int32_t level, int32_t source, int32_t destination, int32_t variant) {
  if (level < 0 || level >= CONV_LEVEL_COUNT || source < 0 || source >= CONV_SOURCE_COUNT || destination < 0 ||
      destination >= CONV_FORMAT_COUNT || variant < 0 || variant >= CONV_VARIANT_COUNT)
    return nullptr;
  return BUILD.names[level][source][destination][variant];
}

}  // namespace zelnar

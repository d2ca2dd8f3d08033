// The frame converter's drivers, conv_<source>_<destination>_<member>_<level>, and the routine
// table that holds them. Each member is one generic row walk (convert/row_walks.h, or the planar
// walks) instantiated once per destination and level (convert/drivers_packed.cpp,
// convert/drivers_planar.cpp). The cells below, made from the format and level lists of
// convert/formats.h, name every member: they declare the drivers here and fill the
// ConvertRoutineTable and its table of names (convert/routine_table.cpp).
#ifndef ZELNAR_CONVERT_DRIVERS_H
#define ZELNAR_CONVERT_DRIVERS_H

#include "convert/convert_records.h"

namespace zelnar {

// The cells of every family at one level L: CELL(L, source, destination, variant, driver) for
// every cell that holds a driver, from the lists of convert/formats.h. ZELNAR_SEVEN_CELLS gives a
// source's seven cells of one destination (fmt, token out) the members conv_<src>_<out>_<...> of
// variants 0 to 6 in order: frame, fields, field interpolation, blend, filter, filter by fields,
// field swap. A "YV16" destination has no cells from a "YV12" source.
#define ZELNAR_SEVEN_CELLS(CELL, L, S, src, fmt, out, frame, fields, interp, blend, filter, filter_fields, swap) \
  CELL(L, S, fmt, CONV_VAR_FRAME, conv_##src##_##out##_##frame)                                                  \
  CELL(L, S, fmt, CONV_VAR_FIELDS, conv_##src##_##out##_##fields)                                                \
  CELL(L, S, fmt, CONV_VAR_FIELD_INTERP, conv_##src##_##out##_##interp)                                          \
  CELL(L, S, fmt, CONV_VAR_BLEND, conv_##src##_##out##_##blend)                                                  \
  CELL(L, S, fmt, CONV_VAR_FILTER, conv_##src##_##out##_##filter)                                                \
  CELL(L, S, fmt, CONV_VAR_FILTER_FIELDS, conv_##src##_##out##_##filter_fields)                                  \
  CELL(L, S, fmt, CONV_VAR_FIELD_SWAP, conv_##src##_##out##_##swap)

// Packed destinations: from "YV16" the rows, interp, blend and swap members.
#define ZELNAR_PACKED_CELLS_FROM_YV16(CELL, L, fmt, out, lvl)                                                   \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV16, yv16, fmt, out, rows_##lvl, rows_##lvl, interp_##lvl, blend_##lvl, \
                     rows_##lvl, rows_##lvl, swap_##lvl)
#define ZELNAR_CELLS_PACKED_RGB(CELL, L, fmt, out, lvl, shared)                                                    \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV12, yv12, fmt, out, frame_##lvl, fields_##lvl, interp_##lvl, blend_##lvl, \
                     filter_##lvl, filter_fields_##lvl, swap_##lvl)                                                \
  ZELNAR_PACKED_CELLS_FROM_YV16(CELL, L, fmt, out, lvl)
#define ZELNAR_CELLS_PACKED_YUV(CELL, L, fmt, out, lvl, shared) ZELNAR_CELLS_PACKED_RGB(CELL, L, fmt, out, lvl, shared)
// No filter members: the frame and fields members fill those cells.
#define ZELNAR_CELLS_PACKED_YUV_NO_FILTER(CELL, L, fmt, out, lvl, shared)                                          \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV12, yv12, fmt, out, frame_##lvl, fields_##lvl, interp_##lvl, blend_##lvl, \
                     frame_##lvl, fields_##lvl, swap_##lvl)                                                        \
  ZELNAR_PACKED_CELLS_FROM_YV16(CELL, L, fmt, out, lvl)
// Planar destinations: the copy and swap members of the shared level.
#define ZELNAR_CELLS_PLANAR_420(CELL, L, fmt, out, lvl, shared)                                                       \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV12, yv12, fmt, out, copy_##shared, copy_##shared, interp_##lvl, blend_##lvl, \
                     copy_##shared, copy_##shared, swap_##shared)                                                     \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV16, yv16, fmt, out, frame_##lvl, fields_##lvl, fields_##lvl, blend_##lvl,    \
                     frame_##lvl, fields_##lvl, swap_##lvl)
#define ZELNAR_CELLS_PLANAR_420_CB_CR(CELL, L, fmt, out, lvl, shared) \
  ZELNAR_CELLS_PLANAR_420(CELL, L, fmt, out, lvl, shared)
#define ZELNAR_CELLS_PLANAR_422(CELL, L, fmt, out, lvl, shared)                                           \
  ZELNAR_SEVEN_CELLS(CELL, L, CONV_FMT_YV16, yv16, fmt, out, copy_##shared, copy_##shared, copy_##shared, \
                     copy_##shared, copy_##shared, copy_##shared, swap_##shared)

// Every cell of the table, level by level and destination by destination.
#define ZELNAR_CONVERT_CELLS(CELL) ZELNAR_CONVERT_LEVELS(ZELNAR_CELLS_OF_LEVEL, CELL)
#define ZELNAR_CELLS_OF_LEVEL(NAME, lvl, shared, bits, CELL) \
  ZELNAR_CONVERT_FORMATS(ZELNAR_CELLS_OF_FORMAT, CELL, CONV_LEVEL_##NAME, lvl, shared)
#define ZELNAR_CELLS_OF_FORMAT(NAME, out, fourcc, alias, bits, planes, drivers, CELL, L, lvl, shared) \
  ZELNAR_CELLS_##drivers(CELL, L, CONV_FMT_##NAME, out, lvl, shared)

// Every driver, declared once for each cell that holds it.
#define ZELNAR_DECLARE_DRIVER(L, S, D, V, name) void name(ConvertJob *job);
ZELNAR_CONVERT_CELLS(ZELNAR_DECLARE_DRIVER)
#undef ZELNAR_DECLARE_DRIVER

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

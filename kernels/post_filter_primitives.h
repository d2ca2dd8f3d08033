// The primitives of the deblocking and deringing post-filter: two flatness tests, the default and
// the DC-offset filters across block edges, the permission test of the DC-offset filter, a deringing
// filter for one 8-column block and a copy of four rows.
//
// An edge routine looks at a window of ten samples v0 .. v9 on each line across the edge, the edge
// lying between v4 and v5, and is given the address of v0 of its first line. Across a vertical edge
// the line is a row (v0 .. v9 at p[0] .. p[9]) and the routine handles 4 rows; across a horizontal
// edge the line is a column (v0 .. v9 at p + 0 * pitch .. p + 9 * pitch) and it handles 8 columns.
// qp is the macroblock's quantiser byte (0 .. 255). The MMX forms leave the MMX state in use.
#ifndef ZELNAR_KERNELS_POST_FILTER_PRIMITIVES_H
#define ZELNAR_KERNELS_POST_FILTER_PRIMITIVES_H

#include <stdint.h>

#include "kernels/kernel_form.h"
#include "zelnar.h"

namespace zelnar {

// 1 when the window is flat (most neighbouring samples differ by at most 1), else 0.
using PostFilterFlatRoutine = int32_t (*)(const uint8_t *p, int32_t pitch);
// Filters the window in place.
using PostFilterEdgeRoutine = void (*)(uint8_t *p, int32_t pitch, int32_t qp);
// 1 when the DC-offset filter may run on the window, else 0.
using PostFilterTestRoutine = int32_t (*)(const uint8_t *p, int32_t pitch, int32_t qp);
// Copies (pitch >> 2) 32-bit words of each of four rows.
using PostFilterCopyRoutine = void (*)(const uint8_t *source, uint8_t *destination, int32_t pitch);

// Across a vertical edge, 4 rows: at least 20 of the 28 pairs (v1, v2) .. (v7, v8) differ by <= 1.
int32_t postfilter_flat_rows_c(const uint8_t *p, int32_t pitch);
int32_t postfilter_flat_rows_mmxext(const uint8_t *p, int32_t pitch);
// Across a horizontal edge, 8 columns: more than 40 of the 56 pairs differ by <= 1.
int32_t postfilter_flat_columns_c(const uint8_t *p, int32_t pitch);
int32_t postfilter_flat_columns_mmxext(const uint8_t *p, int32_t pitch);
// The default filter across a horizontal edge: moves v4 and v5 toward each other.
void deblock_default_horizontal_edge_c(uint8_t *p, int32_t pitch, int32_t qp);
void deblock_default_horizontal_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp);
// The nine-tap DC-offset filter of v1 .. v8, across a vertical edge (padding when |v0 - v1| < qp)
// and across a horizontal edge (padding when |v0 - v1| <= qp).
void deblock_dc_vertical_edge_c(uint8_t *p, int32_t pitch, int32_t qp);
void deblock_dc_vertical_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp);
void deblock_dc_horizontal_edge_c(uint8_t *p, int32_t pitch, int32_t qp);
void deblock_dc_horizontal_edge_mmxext(uint8_t *p, int32_t pitch, int32_t qp);
// 1 when |v1 - v8| <= 2 qp in all 8 columns.
int32_t deblock_dc_allowed_horizontal_edge_c(const uint8_t *p, int32_t pitch, int32_t qp);
int32_t deblock_dc_allowed_horizontal_edge_mmxext(const uint8_t *p, int32_t pitch, int32_t qp);
// Deringing of the block of rows 1 .. 8 and columns 0 .. 7 below p; reads rows 0 and 9 and
// columns -1 and 8 as neighbours.
void dering_block_c(uint8_t *p, int32_t pitch, int32_t qp);
void dering_block_mmxext(uint8_t *p, int32_t pitch, int32_t qp);
void copy_rows4_c(const uint8_t *source, uint8_t *destination, int32_t pitch);
void copy_rows4_mmx(const uint8_t *source, uint8_t *destination, int32_t pitch);

// The forms of each primitive, the plain one first.
extern const KernelForm<PostFilterFlatRoutine> POSTFILTER_FLAT_ROWS_FORMS[2];
extern const KernelForm<PostFilterFlatRoutine> POSTFILTER_FLAT_COLUMNS_FORMS[2];
extern const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS[2];
extern const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DC_VERTICAL_EDGE_FORMS[2];
extern const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DC_HORIZONTAL_EDGE_FORMS[2];
extern const KernelForm<PostFilterTestRoutine> DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS[2];
extern const KernelForm<PostFilterEdgeRoutine> DERING_BLOCK_FORMS[2];
extern const KernelForm<PostFilterCopyRoutine> COPY_ROWS4_FORMS[2];

}  // namespace zelnar

#endif

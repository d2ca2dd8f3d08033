// The deblocking and deringing post-filter of output pictures: the table of its eight primitives
// and the driver that walks the planes of one picture in bands of four rows.
#ifndef ZELNAR_DECODER_POST_FILTER_H
#define ZELNAR_DECODER_POST_FILTER_H

#include <stdint.h>

#include "kernels/post_filter_primitives.h"
#include "platform/heap.h"

namespace zelnar {

// The eight primitives, in this order.
struct PostFilterRoutines : HeapObject {
  PostFilterFlatRoutine postfilter_flat_rows;
  PostFilterFlatRoutine postfilter_flat_columns;
  PostFilterEdgeRoutine deblock_default_horizontal_edge;
  PostFilterEdgeRoutine deblock_dc_vertical_edge;
  PostFilterEdgeRoutine deblock_dc_horizontal_edge;
  PostFilterTestRoutine deblock_dc_allowed_horizontal_edge;
  PostFilterEdgeRoutine dering_block;
  PostFilterCopyRoutine copy_rows4;
};

// Flags of post_filter_picture.
constexpr uint32_t POSTFILTER_LUMA_VERT_EDGES = 0x1;
constexpr uint32_t POSTFILTER_LUMA_HORZ_EDGES = 0x2;
constexpr uint32_t POSTFILTER_CHROMA_VERT_EDGES = 0x4;
constexpr uint32_t POSTFILTER_CHROMA_HORZ_EDGES = 0x8;
constexpr uint32_t POSTFILTER_LUMA_DERING = 0x10;
constexpr uint32_t POSTFILTER_CHROMA_DERING = 0x20;
constexpr uint32_t POSTFILTER_ALL = 0x3F;
// Source and destination are the same planes: nothing is copied.
constexpr uint32_t POSTFILTER_IN_PLACE = 0x10000000;

// Fills the table from the primitives' form tables: the SIMD primitives when the feature word has
// MMX, conditional moves and the byte average (either bit of BYTE_AVERAGE_BITS); any other processor
// gets the plain primitives, which give the same bytes.
void init_post_filter_routines(PostFilterRoutines *table, uint32_t cpu_features);

// Filters the Y, Cb and Cr planes of a 4:2:0 picture from source into destination (or in place
// with POSTFILTER_IN_PLACE, source and destination then being the same planes).
//  - The luma plane is processed over 16 * quantiser_stride columns and luma_height rows, each
//    chroma plane over 8 * quantiser_stride columns and luma_height >> 1 rows; the widths are
//    clamped to the pitches. The planes must hold those rows rounded up to a multiple of 4, and the
//    quantiser bytes one byte per macroblock (quantiser_stride per macroblock row) for every row.
//  - Without POSTFILTER_IN_PLACE the source is only read, and every source row reaches the
//    destination (whole rows of pitch bytes) before the filters read it there, so the destination
//    receives exactly the bytes that filtering the source in place would give.
// Executes EMMS first; the primitives leave the MMX state in use.
void post_filter_picture(const PostFilterRoutines *routines, const uint8_t *const source[3],
                         uint8_t *const destination[3], int32_t luma_pitch, int32_t chroma_pitch, int32_t luma_height,
                         const uint8_t *quantiser, int32_t quantiser_stride, uint32_t flags);

// One band of 4 rows: the vertical block edges at columns 8, 16, ... below width.
void deblock_vertical_edges(const PostFilterRoutines *routines, uint8_t *row, int32_t width, int32_t pitch,
                            const uint8_t *quantiser_row, bool chroma);
// The horizontal block edge above `below` (the first row under the edge), across the width.
void deblock_horizontal_edges(const PostFilterRoutines *routines, uint8_t *below, int32_t width, int32_t pitch,
                              const uint8_t *quantiser_row, bool chroma);
// The default filter across a vertical edge, 4 rows (the same results as
// deblock_default_horizontal_edge on the same ten values).
void deblock_default_vertical_edge(uint8_t *window, int32_t pitch, int32_t qp);
// 1 when |v1 - v8| < 2 qp on the first row of the window.
int32_t deblock_dc_allowed_vertical_edge(const uint8_t *window, int32_t qp);

}  // namespace zelnar

#endif

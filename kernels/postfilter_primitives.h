// The primitives of the deblocking and deringing post-filter. They work on one plane of unsigned
// 8-bit samples whose rows lie pitch bytes apart.
//
// Edge window: ten samples v0..v9 on a line across a block edge, which lies between v4 and v5. For a
// vertical edge the line is a row (v0..v9 at p[0]..p[9]) and a routine handles 4 consecutive rows;
// for a horizontal edge the line is a column (v0..v9 at p, p + pitch, .. p + 9 pitch) and a routine
// handles 8 consecutive columns. p points at v0 of the first line. qp is the macroblock's quantiser
// byte; the filters use 2 qp and 8 qp, so qp must stay below 128.
//
// Instruction sets: MMX in all of them; dering_block also uses the MMX-extension byte average
// (PAVGB: CPU_MMX_EXT or CPU_3DNOW_EXT), deblock_dc_vertical_edge conditional moves (CPU_CMOV).
// None of them clears the MMX state.
#ifndef ZELNAR_KERNELS_POSTFILTER_PRIMITIVES_H
#define ZELNAR_KERNELS_POSTFILTER_PRIMITIVES_H

#include <stdint.h>

namespace zelnar {

// Across a vertical edge, 4 rows: 1 when at least 20 of the 28 neighbour pairs (v1, v2) .. (v7, v8)
// differ by at most 1, else 0.
int postfilter_flat_rows(const uint8_t *p, int32_t pitch);
// Across a horizontal edge, 8 columns: 1 when more than 40 of the 56 pairs differ by at most 1.
int postfilter_flat_columns(const uint8_t *p, int32_t pitch);
// The default filter across a horizontal edge (8 columns): moves v4 and v5 toward each other.
void deblock_default_horizontal_edge(uint8_t *p, int32_t pitch, int32_t qp);
// The DC-offset filter: a nine-tap smoothing of v1..v8 padded with v0 / v9 where they are close.
void deblock_dc_vertical_edge(uint8_t *p, int32_t pitch, int32_t qp);
void deblock_dc_horizontal_edge(uint8_t *p, int32_t pitch, int32_t qp);
// 1 when |v1 - v8| <= 2 qp in every one of the 8 columns, else 0.
int deblock_dc_allowed_horizontal_edge(const uint8_t *p, int32_t pitch, int32_t qp);
// Deringing of the 8 x 8 block at rows 1..8 below p, columns 0..7; reads rows 0..9 and columns -1..8.
void dering_block(uint8_t *p, int32_t pitch, int32_t qp);
// Copies (pitch >> 2) 32-bit words of each of 4 rows from source to destination.
void copy_rows4(const uint8_t *source, uint8_t *destination, int32_t pitch);

// The table the post-filter driver calls, in this order.
struct PostFilterRoutines {
  int (*postfilter_flat_rows)(const uint8_t *p, int32_t pitch);
  int (*postfilter_flat_columns)(const uint8_t *p, int32_t pitch);
  void (*deblock_default_horizontal_edge)(uint8_t *p, int32_t pitch, int32_t qp);
  void (*deblock_dc_vertical_edge)(uint8_t *p, int32_t pitch, int32_t qp);
  void (*deblock_dc_horizontal_edge)(uint8_t *p, int32_t pitch, int32_t qp);
  int (*deblock_dc_allowed_horizontal_edge)(const uint8_t *p, int32_t pitch, int32_t qp);
  void (*dering_block)(uint8_t *p, int32_t pitch, int32_t qp);
  void (*copy_rows4)(const uint8_t *source, uint8_t *destination, int32_t pitch);
};

}  // namespace zelnar

#endif

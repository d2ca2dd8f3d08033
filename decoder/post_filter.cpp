#include "decoder/post_filter.h"

#include <string.h>

#include "platform/simd_state.h"
#include "zelnar.h"

namespace zelnar {

namespace {

inline int32_t absolute(int32_t v) { return v < 0 ? -v : v; }
inline int32_t minimum(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maximum(int32_t a, int32_t b) { return a > b ? a : b; }

// Deringing of the 8-column block at column x of a band (p: the row above the block) whose left
// or right neighbour column lies outside the processed width: the block is filtered in a copy whose
// outer columns repeat the edge samples, so nothing outside the width is read.
void dering_edge_block(const PostFilterRoutines *routines, uint8_t *p, int32_t x, int32_t width, int32_t pitch,
                       int32_t qp) {
  constexpr int32_t PITCH = 16;
  uint8_t block[10 * PITCH];
  for (int32_t r = 0; r < 10; ++r) {
    const uint8_t *row = p + r * pitch + x;
    uint8_t *copy = block + r * PITCH;
    memcpy(copy + 1, row, 8);
    copy[0] = x > 0 ? row[-1] : row[0];
    copy[9] = x + 8 < width ? row[8] : row[7];
  }
  routines->dering_block(block + 1, PITCH, qp);
  for (int32_t r = 1; r <= 8; ++r) memcpy(p + r * pitch + x, block + r * PITCH + 1, 8);
}

// One plane: its processed width and height, pitch, the quantiser shift (4 luma, 3 chroma) and its
// three flags.
struct PlaneWalk {
  const uint8_t *source;
  uint8_t *destination;
  int32_t width, height, pitch, shift;
  uint32_t vertical_flag, horizontal_flag, dering_flag;
};

void filter_plane(const PostFilterRoutines *routines, const PlaneWalk &plane, const uint8_t *quantiser, int32_t stride,
                  uint32_t flags) {
  const int32_t P = plane.pitch, H = plane.height, W = plane.width, s = plane.shift;
  const bool chroma = s == 3;
  uint8_t *dst = plane.destination;
  // Rows below `copied` are in the destination. Bands are copied in order, each once, ahead of the
  // first step that reads them there.
  int32_t copied = (flags & POSTFILTER_IN_PLACE) ? H : 0;
  auto copy_through = [&](int32_t row) {
    while (copied <= row && copied < H) {
      routines->copy_rows4(plane.source + copied * P, dst + copied * P, P);
      copied += 4;
    }
  };
  for (int32_t y = 0; y < H; y += 4) {
    copy_through(y + 3);
    if (flags & plane.vertical_flag) {
      deblock_vertical_edges(routines, dst + y * P, W, P, quantiser + (y >> s) * stride, chroma);
    }
    if ((flags & plane.horizontal_flag) && (y & 7) == 4 && y >= 12) {
      deblock_horizontal_edges(routines, dst + (y - 4) * P, W, P, quantiser + ((y - 4) >> s) * stride, chroma);
    }
    if ((flags & plane.dering_flag) && (y & 7) == 4 && y > 9 && y < H - 9) {
      // The block is rows y + 1 .. y + 8 and reads rows y and y + 9. Its quantiser is that of the
      // macroblock row that holds most of its rows, and of the macroblock of its own columns.
      copy_through(y + 9);
      uint8_t *p = dst + y * P;
      const uint8_t *q = quantiser + ((y + 4) >> s) * stride;
      for (int32_t x = 0; x + 8 <= W; x += 8) {
        const int32_t qp = q[x >> s];
        if (x == 0 || x + 8 >= W) {
          dering_edge_block(routines, p, x, W, P, qp);
        } else {
          routines->dering_block(p + x, P, qp);
        }
      }
    }
  }
}

}  // namespace

void init_post_filter_routines(PostFilterRoutines *table, uint32_t cpu_features) {
  // The form tables install the primitives as one set: the SIMD forms, or the plain ones.
  table->postfilter_flat_rows = choose_routine(POSTFILTER_FLAT_ROWS_FORMS, cpu_features);
  table->postfilter_flat_columns = choose_routine(POSTFILTER_FLAT_COLUMNS_FORMS, cpu_features);
  table->deblock_default_horizontal_edge = choose_routine(DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS, cpu_features);
  table->deblock_dc_vertical_edge = choose_routine(DEBLOCK_DC_VERTICAL_EDGE_FORMS, cpu_features);
  table->deblock_dc_horizontal_edge = choose_routine(DEBLOCK_DC_HORIZONTAL_EDGE_FORMS, cpu_features);
  table->deblock_dc_allowed_horizontal_edge = choose_routine(DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS, cpu_features);
  table->dering_block = choose_routine(DERING_BLOCK_FORMS, cpu_features);
  table->copy_rows4 = choose_routine(COPY_ROWS4_FORMS, cpu_features);
}

void deblock_default_vertical_edge(uint8_t *window, int32_t pitch, int32_t qp) {
  for (int32_t row = 0; row < 4; ++row, window += pitch) {
    uint8_t *v = window;
    const int32_t a0 = 2 * v[3] - 5 * v[4] + 5 * v[5] - 2 * v[6];
    if (absolute(a0) >= 8 * (qp & 0xFF)) continue;
    const int32_t a1 = 2 * v[1] - 5 * v[2] + 5 * v[3] - 2 * v[4];
    const int32_t a2 = 2 * v[5] - 5 * v[6] + 5 * v[7] - 2 * v[8];
    const int32_t c = (5 * maximum(absolute(a0) - minimum(absolute(a1), absolute(a2)), 0) + 32) >> 6;
    const int32_t difference = v[4] - v[5];
    const int32_t d = minimum(c, absolute(difference) >> 1);
    if (difference > 0 && a0 < 0) {
      v[4] = static_cast<uint8_t>(v[4] - d);
      v[5] = static_cast<uint8_t>(v[5] + d);
    } else if (difference < 0 && a0 > 0) {
      v[4] = static_cast<uint8_t>(v[4] + d);
      v[5] = static_cast<uint8_t>(v[5] - d);
    }
  }
}

int32_t deblock_dc_allowed_vertical_edge(const uint8_t *window, int32_t qp) {
  return absolute(window[1] - window[8]) < 2 * (qp & 0xFF) ? 1 : 0;
}

void deblock_vertical_edges(const PostFilterRoutines *routines, uint8_t *row, int32_t width, int32_t pitch,
                            const uint8_t *quantiser_row, bool chroma) {
  const int32_t shift = chroma ? 3 : 4;
  for (int32_t c = 8; c < width; c += 8) {
    const int32_t qp = quantiser_row[c >> shift];
    uint8_t *window = row + c - 5;
    if (routines->postfilter_flat_rows(window, pitch)) {
      if (deblock_dc_allowed_vertical_edge(window, qp)) routines->deblock_dc_vertical_edge(window, pitch, qp);
    } else {
      deblock_default_vertical_edge(window, pitch, qp);
    }
  }
}

void deblock_horizontal_edges(const PostFilterRoutines *routines, uint8_t *below, int32_t width, int32_t pitch,
                              const uint8_t *quantiser_row, bool chroma) {
  const int32_t shift = chroma ? 3 : 4;
  uint8_t *window = below - 5 * pitch;
  for (int32_t c = 0; c < width; c += 8) {
    const int32_t qp = quantiser_row[c >> shift];
    if (routines->postfilter_flat_columns(window + c, pitch)) {
      if (routines->deblock_dc_allowed_horizontal_edge(window + c, pitch, qp)) {
        routines->deblock_dc_horizontal_edge(window + c, pitch, qp);
      }
    } else {
      routines->deblock_default_horizontal_edge(window + c, pitch, qp);
    }
  }
}

void post_filter_picture(const PostFilterRoutines *routines, const uint8_t *const source[3],
                         uint8_t *const destination[3], int32_t luma_pitch, int32_t chroma_pitch, int32_t luma_height,
                         const uint8_t *quantiser, int32_t quantiser_stride, uint32_t flags) {
  clear_mmx_state();
  if (quantiser_stride <= 0 || luma_height <= 0) return;
  // Whole 8-column blocks inside the pitch.
  const int32_t luma_width = minimum(16 * quantiser_stride, luma_pitch) & ~7;
  const int32_t chroma_width = minimum(8 * quantiser_stride, chroma_pitch) & ~7;
  const PlaneWalk planes[3] = {
      {source[0], destination[0], luma_width, luma_height, luma_pitch, 4, POSTFILTER_LUMA_VERT_EDGES,
       POSTFILTER_LUMA_HORZ_EDGES, POSTFILTER_LUMA_DERING},
      {source[1], destination[1], chroma_width, luma_height >> 1, chroma_pitch, 3, POSTFILTER_CHROMA_VERT_EDGES,
       POSTFILTER_CHROMA_HORZ_EDGES, POSTFILTER_CHROMA_DERING},
      {source[2], destination[2], chroma_width, luma_height >> 1, chroma_pitch, 3, POSTFILTER_CHROMA_VERT_EDGES,
       POSTFILTER_CHROMA_HORZ_EDGES, POSTFILTER_CHROMA_DERING},
  };
  for (const PlaneWalk &plane : planes) filter_plane(routines, plane, quantiser, quantiser_stride, flags);
}

}  // namespace zelnar

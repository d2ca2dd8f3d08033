// The plane geometry of the pool pictures: one record per plane (Y, Cb, Cr).
#ifndef ZELNAR_DECODER_PLANE_LAYOUT_H
#define ZELNAR_DECODER_PLANE_LAYOUT_H

#include <stdint.h>

namespace zelnar {

struct PlaneRecord {
  int32_t horizontal_blocks;  // blocks of the plane per macroblock, across
  int32_t vertical_blocks;    // and down
  int32_t block_width;        // 8, or 4 at half width
  int32_t block_height;       // 8
  int32_t width;
  int32_t height;
  int32_t pitch;  // bytes from one line to the next, a multiple of 32
};

constexpr int32_t PLANE_Y = 0;
constexpr int32_t PLANE_CB = 1;
constexpr int32_t PLANE_CR = 2;

struct PlaneLayout {
  PlaneRecord plane[3];  // Y, Cb, Cr
};

}  // namespace zelnar

#endif

// MMX-extension row kernels: the MMX bodies with non-temporal 8-byte stores (MOVNTQ); the 4:2:2
// outputs (packed YUV of 16 bits per pixel) take 16 pixels a step.
// No SSE instruction may appear here: see convert/simd_vector.h.
#define ZELNAR_MMX_EXTENSIONS 1
#pragma GCC target("no-sse")
#include "convert/simd_row_kernels.h"

namespace zelnar {

namespace {
constexpr int chunks_per_step(int32_t format) {
  return !conv_format_is_rgb(format) && CONVERT_FORMAT_INFO[format].bits_per_pixel == 16 ? 2 : 1;
}
}  // namespace

ZELNAR_DEFINE_ROW_KERNELS(mmxext, simd::V64, simd::StreamStore<simd::V64>, chunks_per_step)

}  // namespace zelnar

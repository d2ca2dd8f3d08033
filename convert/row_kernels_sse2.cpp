// SSE2 row kernels: 32 pixels a step in two halves of 16, aligned 16-byte loads, non-temporal
// 16-byte stores. Rows must be 16-byte aligned (the level's alignment test sees to it).
#include "convert/simd_row_kernels.h"

namespace zelnar {

namespace {
constexpr int two_chunks(int32_t) { return 2; }
}  // namespace

ZELNAR_DEFINE_ROW_KERNELS(sse2, simd::V128, simd::StreamStore<simd::V128>, two_chunks)

}  // namespace zelnar

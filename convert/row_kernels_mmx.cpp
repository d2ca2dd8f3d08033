// MMX row kernels: 8 pixels a step, ordinary 8-byte stores.
#include "convert/simd_row_kernels.h"

namespace zelnar {

namespace {
constexpr int one_chunk(int32_t) { return 1; }
}  // namespace

ZELNAR_DEFINE_ROW_KERNELS(mmx, simd::V64, simd::PlainStore<simd::V64>, one_chunk)

}  // namespace zelnar

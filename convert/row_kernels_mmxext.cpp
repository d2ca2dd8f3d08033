// MMX-extension row kernels: the MMX bodies with non-temporal 8-byte stores (MOVNTQ); the 4:2:2
// outputs take 16 pixels a step.
// No SSE instruction may appear here: see convert/simd_vector.h.
#define ZELNAR_MMX_EXTENSIONS 1
#pragma GCC target("no-sse")
#include "convert/simd_row_kernels.h"

namespace zelnar {

using simd::RgbOut;
using simd::StreamStore;
using simd::V64;
using simd::YuvOut;
using Store = StreamStore<V64>;

void row_bgra_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Bgra, 1>(job, row_bgra_tail); }
void row_r32c_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R32c, 1>(job, row_r32c_tail_simd); }
void row_argb_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Argb, 1>(job, row_argb_tail); }
void row_bgr3_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Bgr3, 1>(job, row_bgr3_tail); }
void row_r565_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R565, 1>(job, row_r565_tail); }
void row_r555_mmxext(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R555, 1>(job, row_r555_tail); }

void row_yuy2_mmxext(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Yuy2, 2>(job, row_yuy2_tail); }
void row_yuy2_clamp_mmxext(const RowJob *job) {
  simd::yuv_row<V64, Store, YuvOut::Yuy2Clamp, 2>(job, row_yuy2_clamp_tail);
}
void row_uyvy_mmxext(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Uyvy, 2>(job, row_uyvy_tail); }
void row_uyvy_clamp_mmxext(const RowJob *job) {
  simd::yuv_row<V64, Store, YuvOut::UyvyClamp, 2>(job, row_uyvy_clamp_tail);
}
void row_ayuv_mmxext(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Ayuv, 1>(job, row_ayuv_tail); }
void row_vuya_mmxext(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Vuya, 1>(job, row_vuya_tail); }

}  // namespace zelnar

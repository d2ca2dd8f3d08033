// SSE2 row kernels: 32 pixels a step in two halves of 16, aligned 16-byte loads, non-temporal
// 16-byte stores. Rows must be 16-byte aligned (the level's alignment test sees to it).
#include "convert/simd_row_kernels.h"

namespace zelnar {

using simd::RgbOut;
using simd::StreamStore;
using simd::V128;
using simd::YuvOut;
using Store = StreamStore<V128>;

void row_bgra_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::Bgra, 2>(job, row_bgra_tail); }
void row_r32c_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::R32c, 2>(job, row_r32c_tail_simd); }
void row_argb_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::Argb, 2>(job, row_argb_tail); }
void row_bgr3_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::Bgr3, 2>(job, row_bgr3_tail); }
void row_r565_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::R565, 2>(job, row_r565_tail); }
void row_r555_sse2(const RowJob *job) { simd::rgb_row<V128, Store, RgbOut::R555, 2>(job, row_r555_tail); }

void row_yuy2_sse2(const RowJob *job) { simd::yuv_row<V128, Store, YuvOut::Yuy2, 2>(job, row_yuy2_tail); }
void row_yuy2_clamp_sse2(const RowJob *job) {
  simd::yuv_row<V128, Store, YuvOut::Yuy2Clamp, 2>(job, row_yuy2_clamp_tail);
}
void row_uyvy_sse2(const RowJob *job) { simd::yuv_row<V128, Store, YuvOut::Uyvy, 2>(job, row_uyvy_tail); }
void row_uyvy_clamp_sse2(const RowJob *job) {
  simd::yuv_row<V128, Store, YuvOut::UyvyClamp, 2>(job, row_uyvy_clamp_tail);
}
void row_ayuv_sse2(const RowJob *job) { simd::yuv_row<V128, Store, YuvOut::Ayuv, 2>(job, row_ayuv_tail); }
void row_vuya_sse2(const RowJob *job) { simd::yuv_row<V128, Store, YuvOut::Vuya, 2>(job, row_vuya_tail); }

}  // namespace zelnar

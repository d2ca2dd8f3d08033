// MMX row kernels: 8 pixels a step, ordinary 8-byte stores.
#include "convert/simd_row_kernels.h"

namespace zelnar {

using simd::PlainStore;
using simd::RgbOut;
using simd::V64;
using simd::YuvOut;
using Store = PlainStore<V64>;

void row_bgra_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Bgra, 1>(job, row_bgra_tail); }
void row_r32c_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R32c, 1>(job, row_r32c_tail_simd); }
void row_argb_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Argb, 1>(job, row_argb_tail); }
void row_bgr3_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::Bgr3, 1>(job, row_bgr3_tail); }
void row_r565_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R565, 1>(job, row_r565_tail); }
void row_r555_mmx(const RowJob *job) { simd::rgb_row<V64, Store, RgbOut::R555, 1>(job, row_r555_tail); }

void row_yuy2_mmx(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Yuy2, 1>(job, row_yuy2_tail); }
void row_yuy2_clamp_mmx(const RowJob *job) {
  simd::yuv_row<V64, Store, YuvOut::Yuy2Clamp, 1>(job, row_yuy2_clamp_tail);
}
void row_uyvy_mmx(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Uyvy, 1>(job, row_uyvy_tail); }
void row_uyvy_clamp_mmx(const RowJob *job) {
  simd::yuv_row<V64, Store, YuvOut::UyvyClamp, 1>(job, row_uyvy_clamp_tail);
}
void row_ayuv_mmx(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Ayuv, 1>(job, row_ayuv_tail); }
void row_vuya_mmx(const RowJob *job) { simd::yuv_row<V64, Store, YuvOut::Vuya, 1>(job, row_vuya_tail); }

}  // namespace zelnar

// The packed-destination drivers (RGB and packed YUV): every member is one row walk bound to the
// destination's row kernel and the level's line helpers.
#include "convert/drivers.h"
#include "convert/packed_rows.h"

namespace zelnar {

#define ZELNAR_WRITER(out, lvl, filter_lvl) \
  PackedRows<row_##out##_##lvl, blend_lines3_##lvl, interp_lines3_##lvl, chroma_filter_row_##filter_lvl>

#define ZELNAR_DEFINE_PACKED(out, lvl, filter_lvl, style)                   \
  void conv_yv12_##out##_frame_##lvl(ConvertJob *job) {                     \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv12_frame(w, w.height());                                        \
  }                                                                         \
  void conv_yv12_##out##_fields_##lvl(ConvertJob *job) {                    \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv12_fields(w, w.height());                                       \
  }                                                                         \
  void conv_yv12_##out##_swap_##lvl(ConvertJob *job) {                      \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv12_swap(w, w.height());                                         \
  }                                                                         \
  void conv_yv12_##out##_blend_##lvl(ConvertJob *job) {                     \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv12_blend(w, w.height());                                        \
  }                                                                         \
  void conv_yv12_##out##_interp_##lvl(ConvertJob *job) {                    \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv12_interp(w, w.height(), w.field_select(), walk::Style::style); \
  }                                                                         \
  void conv_yv16_##out##_rows_##lvl(ConvertJob *job) {                      \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv16_rows(w, w.height());                                         \
  }                                                                         \
  void conv_yv16_##out##_swap_##lvl(ConvertJob *job) {                      \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv16_swap(w, w.height());                                         \
  }                                                                         \
  void conv_yv16_##out##_blend_##lvl(ConvertJob *job) {                     \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv16_blend(w, w.height());                                        \
  }                                                                         \
  void conv_yv16_##out##_interp_##lvl(ConvertJob *job) {                    \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                             \
    walk::yv16_interp(w, w.height(), w.field_select(), walk::Style::style); \
  }

#define ZELNAR_DEFINE_FILTERED(out, lvl, filter_lvl, style)      \
  void conv_yv12_##out##_filter_##lvl(ConvertJob *job) {         \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                  \
    walk::yv12_filter(w, w.height(), walk::Style::style);        \
  }                                                              \
  void conv_yv12_##out##_filter_fields_##lvl(ConvertJob *job) {  \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                  \
    walk::yv12_filter_fields(w, w.height(), walk::Style::style); \
  }

#define ZELNAR_DEFINE_LEVEL(lvl, filter_lvl)               \
  ZELNAR_DEFINE_PACKED(argb, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(argb, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(r32c, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(r32c, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(bgra, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(bgra, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(r565, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(r565, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(r555, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(r555, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(bgr3, lvl, filter_lvl, RGB)         \
  ZELNAR_DEFINE_FILTERED(bgr3, lvl, filter_lvl, RGB)       \
  ZELNAR_DEFINE_PACKED(yuy2, lvl, filter_lvl, YUV)         \
  ZELNAR_DEFINE_FILTERED(yuy2, lvl, filter_lvl, YUV)       \
  ZELNAR_DEFINE_PACKED(yuy2_clamp, lvl, filter_lvl, YUV)   \
  ZELNAR_DEFINE_FILTERED(yuy2_clamp, lvl, filter_lvl, YUV) \
  ZELNAR_DEFINE_PACKED(uyvy, lvl, filter_lvl, YUV)         \
  ZELNAR_DEFINE_FILTERED(uyvy, lvl, filter_lvl, YUV)       \
  ZELNAR_DEFINE_PACKED(uyvy_clamp, lvl, filter_lvl, YUV)   \
  ZELNAR_DEFINE_FILTERED(uyvy_clamp, lvl, filter_lvl, YUV) \
  ZELNAR_DEFINE_PACKED(ayuv, lvl, filter_lvl, YUV)         \
  ZELNAR_DEFINE_PACKED(vuya, lvl, filter_lvl, YUV)
ZELNAR_CONVERT_LEVELS(ZELNAR_DEFINE_LEVEL)

}  // namespace zelnar

// The packed-destination drivers (RGB and packed YUV): every member is one row walk bound to the
// destination's row kernel and the level's line helpers.
#include "convert/drivers.h"
#include "convert/packed_rows.h"

namespace zelnar {

// The writer type for one destination at one level, with its routines bound at compile time. Only
// the chroma filter takes a separate level token, because it exists once per shared level: (yuy2,
// mmxext, mmx) gives row_yuy2_mmxext, blend_lines3_mmxext and interp_lines3_mmxext but
// chroma_filter_row_mmx.
#define ZELNAR_WRITER(out, lvl, filter_lvl) \
  PackedRows<row_##out##_##lvl, blend_lines3_##lvl, interp_lines3_##lvl, chroma_filter_row_##filter_lvl>

// Defines nine members, five from the 4:2:0 source and four from the 4:2:2 one. Each builds its
// writer from the job and hands it to a walk. 4:2:2 chroma has a line for every row, so one rows
// member stands where 4:2:0 has frame and fields. `style` lands after walk::Style::, so it must be
// an enumerator's bare name; only the interp walks use it here.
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

// Adds the two chroma filter members, kept apart from the nine above so that a family can leave
// them out. They take the 4:2:0 source alone, since 4:2:2 chroma is already at full height.
#define ZELNAR_DEFINE_FILTERED(out, lvl, filter_lvl, style)      \
  void conv_yv12_##out##_filter_##lvl(ConvertJob *job) {         \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                  \
    walk::yv12_filter(w, w.height(), walk::Style::style);        \
  }                                                              \
  void conv_yv12_##out##_filter_fields_##lvl(ConvertJob *job) {  \
    ZELNAR_WRITER(out, lvl, filter_lvl) w(job);                  \
    walk::yv12_filter_fields(w, w.height(), walk::Style::style); \
  }

// The members of one packed destination at one level, by its family.
#define ZELNAR_DEFINE_PACKED_YUV(out, lvl, filter_lvl) \
  ZELNAR_DEFINE_PACKED(out, lvl, filter_lvl, YUV)      \
  ZELNAR_DEFINE_FILTERED(out, lvl, filter_lvl, YUV)
// Without the filter pair a destination gets nine functions per level instead of eleven.
#define ZELNAR_DEFINE_PACKED_YUV_NO_FILTER(out, lvl, filter_lvl) ZELNAR_DEFINE_PACKED(out, lvl, filter_lvl, YUV)
#define ZELNAR_DEFINE_PACKED_RGB(out, lvl, filter_lvl) \
  ZELNAR_DEFINE_PACKED(out, lvl, filter_lvl, RGB)      \
  ZELNAR_DEFINE_FILTERED(out, lvl, filter_lvl, RGB)

// Picks the family macro by pasting the entry's `drivers` token: PACKED_RGB becomes
// ZELNAR_DEFINE_PACKED_RGB. A new packed family therefore needs a macro of that name here, with
// the same three parameters.
#define ZELNAR_DEFINE_FORMAT(NAME, out, fourcc, alias, bits, planes, drivers, lvl, shared) \
  ZELNAR_DEFINE_##drivers(out, lvl, shared)
// lvl and shared travel through the format list as its trailing arguments, so their order must
// match the end of ZELNAR_DEFINE_FORMAT's parameters.
#define ZELNAR_DEFINE_LEVEL(NAME, lvl, shared, bits, ...) \
  ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_DEFINE_FORMAT, lvl, shared)
// Ten formats with eleven members and two with nine make 128 functions per level, 512 over the
// four levels.
ZELNAR_CONVERT_LEVELS(ZELNAR_DEFINE_LEVEL)

}  // namespace zelnar

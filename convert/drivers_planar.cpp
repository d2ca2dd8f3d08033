// The planar-destination drivers ("YV12", "I420", "YV16"): plane walks bound to the level's line
// copy, line blend, line interpolation and line average. Each plane is walked with its own pitch;
// every row of every destination plane is written (an odd last row of a swapped or
// field-interpolated plane is taken as it is, or rebuilt from its kept neighbour).
#include <string.h>

#include "convert/drivers.h"
#include "convert/row_kernels.h"

namespace zelnar {

namespace {

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

struct Plane {
  const uint8_t *src;
  int32_t src_pitch;
  uint8_t *dst;
  int32_t dst_pitch;
  int32_t rows;   // source rows (and destination rows, except for 4:2:2 chroma into 4:2:0)
  int32_t bytes;  // bytes per row
  const uint8_t *s(int32_t r) const { return src + r * src_pitch; }
  uint8_t *d(int32_t r) const { return dst + r * dst_pitch; }
};

struct Planes {
  Plane p[3];
};

// The three planes of a job; a 4:2:0 source has chroma_count(height) chroma rows.
inline Planes planes_of(const ConvertJob &job, bool chroma_420) {
  const int32_t cw = chroma_count(job.width);
  const int32_t ch = chroma_420 ? chroma_count(job.height) : job.height;
  return {{{job.src_y, job.src_pitch0, job.dst0, job.dst_pitch0, job.height, job.width},
           {job.src_c1, job.src_pitch1, job.dst1, job.dst_pitch1, ch, cw},
           {job.src_c2, job.src_pitch2, job.dst2, job.dst_pitch2, ch, cw}}};
}

// The source planes in the destination's order: the YV12 and YV16 members take them as they are,
// the I420 members first exchange the two source chroma planes, so that plane 1 receives Cb.
inline const ConvertJob &same_planes(const ConvertJob *job) { return *job; }
inline ConvertJob exchanged(const ConvertJob *job) {
  ConvertJob swapped = *job;
  swapped.src_c1 = job->src_c2;
  swapped.src_c2 = job->src_c1;
  swapped.src_pitch1 = job->src_pitch2;
  swapped.src_pitch2 = job->src_pitch1;
  return swapped;
}

inline bool usable(const ConvertJob &job) { return job.width > 0 && job.height > 0; }

template <CopyLineRoutine COPY>
inline void copy_row(const uint8_t *src, uint8_t *dst, int32_t bytes) {
  const CopyLineJob line = {src, dst, bytes};
  COPY(&line);
}

template <BlendLineRoutine BLEND>
inline void blend_row(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes) {
  const BlendJob line = {a, b, out, bytes};
  BLEND(&line);
}

template <CopyLineRoutine COPY>
void plane_copy(const Plane &p) {
  for (int32_t r = 0; r < p.rows; ++r) copy_row<COPY>(p.s(r), p.d(r), p.bytes);
}

template <CopyLineRoutine COPY>
void plane_swap(const Plane &p) {
  for (int32_t i = 0; i < (p.rows >> 1); ++i) {
    copy_row<COPY>(p.s(2 * i), p.d(2 * i + 1), p.bytes);
    copy_row<COPY>(p.s(2 * i + 1), p.d(2 * i), p.bytes);
  }
  if (p.rows & 1) copy_row<COPY>(p.s(p.rows - 1), p.d(p.rows - 1), p.bytes);
}

template <BlendLineRoutine BLEND>
void plane_blend(const Plane &p) {
  if (p.rows <= 0) return;
  memcpy(p.d(0), p.s(0), static_cast<size_t>(p.bytes));
  for (int32_t r = 1; r < p.rows; ++r) blend_row<BLEND>(p.s(r - 1), p.s(r), p.d(r), p.bytes);
}

// Field interpolation of one plane: the kept field's rows are copied, every other row is rebuilt
// from the kept rows r-3, r-1, r+1, r+3 (the first rebuilt row from its two neighbours), the lower
// taps capped at the last kept row of the even part of the plane.
template <CopyLineRoutine COPY, InterpLineRoutine INTERP>
void plane_interp(const Plane &p, bool keep_odd) {
  const int32_t even_rows = p.rows & ~1;
  const int32_t cap = keep_odd ? even_rows - 1 : even_rows - 2;
  for (int32_t r = 0; r < p.rows; ++r) {
    const bool kept = keep_odd ? (r == 0 || (r & 1)) : !(r & 1);
    if (kept) {
      copy_row<COPY>(p.s(r), p.d(r), p.bytes);
      continue;
    }
    int32_t t[4];
    if (r == (keep_odd ? 2 : 1)) {
      t[0] = t[1] = r - 1;
      t[2] = t[3] = r + 1;
    } else {
      t[0] = r - 3, t[1] = r - 1, t[2] = r + 1, t[3] = r + 3;
    }
    for (int32_t &x : t) x = min32(x, cap);
    const InterpJob line = {p.s(t[0]), p.s(t[1]), p.s(t[2]), p.s(t[3]), p.d(r), p.bytes};
    INTERP(&line);
  }
}

// 4:2:2 chroma rows into 4:2:0. A tap past the plane takes the last row of its own field.
inline int32_t same_field_row(int32_t r, int32_t rows) {
  if (r < rows) return r;
  int32_t last = rows - 1;
  if ((last ^ r) & 1) --last;
  return last < 0 ? 0 : last;
}

// Output rows of a 4:2:2 chroma plane of `rows` rows in 4:2:0.
inline int32_t rows_420(int32_t rows) { return chroma_count(rows); }

template <BlendLineRoutine AVERAGE>
void chroma_frame(const Plane &p) {
  for (int32_t k = 0; k < rows_420(p.rows); ++k)
    blend_row<AVERAGE>(p.s(2 * k), p.s(min32(2 * k + 1, p.rows - 1)), p.d(k), p.bytes);
}

// The first-field average of group j (4:2:0 row 2j) and the second-field one (row 2j+1).
inline void field_rows(const Plane &p, int32_t j, bool second, const uint8_t **a, const uint8_t **b) {
  const int32_t r = 4 * j + (second ? 1 : 0);
  *a = p.s(same_field_row(r, p.rows));
  *b = p.s(same_field_row(r + 2, p.rows));
}

template <BlendLineRoutine AVERAGE>
void chroma_fields(const Plane &p, bool swapped) {
  for (int32_t k = 0; k < rows_420(p.rows); ++k) {
    const uint8_t *a, *b;
    field_rows(p, k >> 1, ((k & 1) != 0) != swapped, &a, &b);
    blend_row<AVERAGE>(a, b, p.d(k), p.bytes);
  }
}

// 4:2:0 rows C(2j) = first-field average, C(2j+1) = second-field average, blended like luma rows;
// the latest average of each field waits in its own scratch line.
template <BlendLineRoutine AVERAGE, BlendLineRoutine BLEND>
void chroma_blend(const Plane &p, uint8_t *first, uint8_t *second) {
  const int32_t out_rows = rows_420(p.rows);
  const uint8_t *a, *b;
  field_rows(p, 0, false, &a, &b);
  blend_row<AVERAGE>(a, b, first, p.bytes);
  memcpy(p.d(0), first, static_cast<size_t>(p.bytes));
  for (int32_t k = 1; k < out_rows; ++k) {
    const bool odd = (k & 1) != 0;
    field_rows(p, k >> 1, odd, &a, &b);
    blend_row<AVERAGE>(a, b, odd ? second : first, p.bytes);
    blend_row<BLEND>(second, first, p.d(k), p.bytes);
  }
}

// ---- the members -------------------------------------------------------------------------

template <CopyLineRoutine COPY>
void yv12_copy(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, true);
  for (const Plane &p : planes.p) plane_copy<COPY>(p);
}

template <CopyLineRoutine COPY>
void yv12_swap(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, true);
  for (const Plane &p : planes.p) plane_swap<COPY>(p);
}

template <BlendLineRoutine BLEND>
void yv12_blend(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, true);
  for (const Plane &p : planes.p) plane_blend<BLEND>(p);
}

template <CopyLineRoutine COPY, InterpLineRoutine INTERP>
void yv12_interp(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, true);
  for (const Plane &p : planes.p) plane_interp<COPY, INTERP>(p, job.field_select != 0);
}

template <CopyLineRoutine COPY, BlendLineRoutine AVERAGE>
void yv16_to_420_frame(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, false);
  plane_copy<COPY>(planes.p[0]);
  chroma_frame<AVERAGE>(planes.p[1]);
  chroma_frame<AVERAGE>(planes.p[2]);
}

template <CopyLineRoutine COPY, BlendLineRoutine AVERAGE>
void yv16_to_420_fields(const ConvertJob &job, bool swapped) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, false);
  if (swapped)
    plane_swap<COPY>(planes.p[0]);
  else
    plane_copy<COPY>(planes.p[0]);
  chroma_fields<AVERAGE>(planes.p[1], swapped);
  chroma_fields<AVERAGE>(planes.p[2], swapped);
}

template <BlendLineRoutine AVERAGE, BlendLineRoutine BLEND>
void yv16_to_420_blend(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, false);
  plane_blend<BLEND>(planes.p[0]);
  chroma_blend<AVERAGE, BLEND>(planes.p[1], job.scratch_y, job.scratch_c1);
  chroma_blend<AVERAGE, BLEND>(planes.p[2], job.scratch_y, job.scratch_c1);
}

template <CopyLineRoutine COPY>
void yv16_copy(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, false);
  for (const Plane &p : planes.p) plane_copy<COPY>(p);
}

template <CopyLineRoutine COPY>
void yv16_swap(const ConvertJob &job) {
  if (!usable(job)) return;
  const Planes planes = planes_of(job, false);
  for (const Plane &p : planes.p) plane_swap<COPY>(p);
}

}  // namespace

// The members of one planar destination, by its family: PLANAR_420 takes the source's planes as
// they are, PLANAR_420_CB_CR with the chroma planes exchanged. The copy and swap members exist once
// per shared level (plain, MMX, SSE2); the others at every level.
#define ZELNAR_DEFINE_SHARED_PLANAR_420(out, cl, planes)                                        \
  void conv_yv12_##out##_copy_##cl(ConvertJob *job) { yv12_copy<copy_line_##cl>(planes(job)); } \
  void conv_yv12_##out##_swap_##cl(ConvertJob *job) { yv12_swap<copy_line_##cl>(planes(job)); }
#define ZELNAR_DEFINE_SHARED_PLANAR_420_CB_CR(out, cl, planes) ZELNAR_DEFINE_SHARED_PLANAR_420(out, cl, exchanged)
#define ZELNAR_DEFINE_SHARED_PLANAR_422(out, cl, planes)                                        \
  void conv_yv16_##out##_copy_##cl(ConvertJob *job) { yv16_copy<copy_line_##cl>(planes(job)); } \
  void conv_yv16_##out##_swap_##cl(ConvertJob *job) { yv16_swap<copy_line_##cl>(planes(job)); }

#define ZELNAR_DEFINE_PLANAR_420(out, lvl, copy_lvl, planes)                                         \
  void conv_yv12_##out##_blend_##lvl(ConvertJob *job) { yv12_blend<blend_line_##lvl>(planes(job)); } \
  void conv_yv12_##out##_interp_##lvl(ConvertJob *job) {                                             \
    yv12_interp<copy_line_##copy_lvl, interp_line_##lvl>(planes(job));                               \
  }                                                                                                  \
  void conv_yv16_##out##_frame_##lvl(ConvertJob *job) {                                              \
    yv16_to_420_frame<copy_line_##copy_lvl, average_lines_##lvl>(planes(job));                       \
  }                                                                                                  \
  void conv_yv16_##out##_fields_##lvl(ConvertJob *job) {                                             \
    yv16_to_420_fields<copy_line_##copy_lvl, average_lines_##lvl>(planes(job), false);               \
  }                                                                                                  \
  void conv_yv16_##out##_swap_##lvl(ConvertJob *job) {                                               \
    yv16_to_420_fields<copy_line_##copy_lvl, average_lines_##lvl>(planes(job), true);                \
  }                                                                                                  \
  void conv_yv16_##out##_blend_##lvl(ConvertJob *job) {                                              \
    yv16_to_420_blend<average_lines_##lvl, blend_line_##lvl>(planes(job));                           \
  }
#define ZELNAR_DEFINE_PLANAR_420_CB_CR(out, lvl, copy_lvl, planes) \
  ZELNAR_DEFINE_PLANAR_420(out, lvl, copy_lvl, exchanged)
#define ZELNAR_DEFINE_PLANAR_422(out, lvl, copy_lvl, planes)

#define ZELNAR_DEFINE_SHARED_FORMAT(NAME, out, fourcc, alias, bits, planes, drivers, cl) \
  ZELNAR_DEFINE_SHARED_##drivers(out, cl, same_planes)
#define ZELNAR_DEFINE_SHARED_LEVEL(cl) ZELNAR_CONVERT_PLANAR_FORMATS(ZELNAR_DEFINE_SHARED_FORMAT, cl)
ZELNAR_CONVERT_SHARED_LEVELS(ZELNAR_DEFINE_SHARED_LEVEL)
#undef ZELNAR_DEFINE_SHARED_LEVEL
#undef ZELNAR_DEFINE_SHARED_FORMAT

#define ZELNAR_DEFINE_FORMAT(NAME, out, fourcc, alias, bits, planes, drivers, lvl, shared) \
  ZELNAR_DEFINE_##drivers(out, lvl, shared, same_planes)
#define ZELNAR_DEFINE_LEVEL(NAME, lvl, shared, bits, ...) \
  ZELNAR_CONVERT_PLANAR_FORMATS(ZELNAR_DEFINE_FORMAT, lvl, shared)
ZELNAR_CONVERT_LEVELS(ZELNAR_DEFINE_LEVEL)
#undef ZELNAR_DEFINE_LEVEL
#undef ZELNAR_DEFINE_FORMAT

}  // namespace zelnar

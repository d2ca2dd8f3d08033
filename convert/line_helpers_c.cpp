// Plain line helpers: blend, field interpolation, the 6-tap chroma filter, line average and copy.
// The SIMD forms finish their lines with the tails defined here.
#include <string.h>

#include "convert/row_kernels.h"

namespace zelnar {

// Three sets of six taps, each tap repeated across eight words so that one aligned 128-bit load
// can hold it. Taps 1 and 4 are stored positive but subtracted by the filter, and each set nets
// 256, as in 3 - 16 + 67 + 227 - 32 + 7, so flat chroma keeps its value after the shift by 8.
alignas(16) const uint16_t ChromaUpsampleCoefficients[3 * CHROMA_SET_WORDS] = {
#define ZELNAR_TAP(m) m, m, m, m, m, m, m, m
    ZELNAR_TAP(3), ZELNAR_TAP(16), ZELNAR_TAP(67),  ZELNAR_TAP(227), ZELNAR_TAP(32), ZELNAR_TAP(7),
    ZELNAR_TAP(1), ZELNAR_TAP(7),  ZELNAR_TAP(30),  ZELNAR_TAP(248), ZELNAR_TAP(21), ZELNAR_TAP(5),
    ZELNAR_TAP(7), ZELNAR_TAP(35), ZELNAR_TAP(194), ZELNAR_TAP(110), ZELNAR_TAP(24), ZELNAR_TAP(4),
#undef ZELNAR_TAP
};

namespace {

inline uint8_t average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Weights -1, 5, 5, -1 over 8, rounded. Outer lines of 0 and inner ones of 255 give 2554 >> 3 =
// 319, capped to 255.
inline uint8_t interpolate(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const int32_t t = 5 * (b + c) + 4 - a - d;
  // Negative sums must stop here: -1 >> 3 stays -1 and would be stored as 255.
  if (t < 0) return 0;
  return static_cast<uint8_t>((t >> 3) > 255 ? 255 : (t >> 3));
}

inline uint32_t sat16(uint32_t v) { return v > 65535u ? 65535u : v; }

// The filter of one chroma position in unsigned 16-bit saturating steps: the two halves are each
// floored at 0 before they are added.
inline uint8_t chroma_tap_sum(const uint8_t *const *rows, const uint16_t *coefficients, int32_t k) {
  uint32_t p[6];
  for (int t = 0; t < 6; ++t) p[t] = (static_cast<uint32_t>(rows[t][k]) * coefficients[t * CHROMA_TAP_WORDS]) & 0xFFFFu;
  uint32_t s = sat16(p[0] + p[2]);
  // This floor makes the result differ from a signed sum. With the first set, 255 in row 1, 100 in
  // row 3 and 0 elsewhere, this half gives 0 instead of -4080, and the output is 89 rather than
  // 73.
  s = s > p[1] ? s - p[1] : 0;
  uint32_t t = sat16(p[3] + p[5]);
  t = t > p[4] ? t - p[4] : 0;
  const uint32_t u = sat16(sat16(s + t) + 128);
  return static_cast<uint8_t>(u >> 8);
}

}  // namespace

// The tails read the job's lines into locals first: their stores could otherwise alias the job and
// reload every pointer for every byte.
void blend_line_tail(const BlendJob *job, int32_t first) {
  const uint8_t *const a = job->line_a;
  const uint8_t *const b = job->line_b;
  uint8_t *const out = job->line_out;
  // A negative `first` counts as 0, and a count at or below `first` writes nothing. A count of 19
  // with first 16 writes bytes 18, 17 and 16.
  for (int32_t i = job->count - 1; i >= (first < 0 ? 0 : first); --i) out[i] = average(a[i], b[i]);
}
void blend_line_c(const BlendJob *job) { blend_line_tail(job, 0); }
void average_lines_c(const BlendJob *job) { blend_line_tail(job, 0); }

void interp_line_tail(const InterpJob *job, int32_t first) {
  const InterpJob l = *job;
  for (int32_t i = l.count - 1; i >= (first < 0 ? 0 : first); --i)
    l.line_out[i] = interpolate(l.line_a[i], l.line_b[i], l.line_c[i], l.line_d[i]);
}
void interp_line_c(const InterpJob *job) { interp_line_tail(job, 0); }

// `first_pair` counts chroma samples, so luma resumes at twice that: first_pair 4 covers luma from
// 8 and chroma from 4.
void blend_lines3_tail(const Blend3Job *job, int32_t first_pair) {
  const Blend3Job l = *job;
  if (l.width <= 0) return;
  const int32_t first = first_pair < 0 ? 0 : first_pair;
  for (int32_t i = l.width - 1; i >= 2 * first; --i) l.out_y[i] = average(l.y_a[i], l.y_b[i]);
  for (int32_t i = chroma_count(l.width) - 1; i >= first; --i) {
    l.out_c1[i] = average(l.c1_a[i], l.c1_b[i]);
    l.out_c2[i] = average(l.c2_a[i], l.c2_b[i]);
  }
}
void blend_lines3_c(const Blend3Job *job) { blend_lines3_tail(job, 0); }

void interp_lines3_tail(const Interp3Job *job, int32_t first_pair) {
  const Interp3Job l = *job;
  if (l.width <= 0) return;
  const int32_t first = first_pair < 0 ? 0 : first_pair;
  for (int32_t i = l.width - 1; i >= 2 * first; --i) l.out_y[i] = interpolate(l.y_a[i], l.y_b[i], l.y_c[i], l.y_d[i]);
  for (int32_t i = chroma_count(l.width) - 1; i >= first; --i) {
    l.out_c1[i] = interpolate(l.c1_a[i], l.c1_b[i], l.c1_c[i], l.c1_d[i]);
    l.out_c2[i] = interpolate(l.c2_a[i], l.c2_b[i], l.c2_c[i], l.c2_d[i]);
  }
}
void interp_lines3_c(const Interp3Job *job) { interp_lines3_tail(job, 0); }

// The six taps read the same column k of their own rows, and both chroma planes share one
// coefficient set.
void chroma_filter_row_tail(const ChromaFilterJob *job, int32_t first) {
  if (job->width <= 0) return;
  for (int32_t k = chroma_count(job->width) - 1; k >= (first < 0 ? 0 : first); --k) {
    job->out_c1[k] = chroma_tap_sum(job->c1_tap, job->coefficients, k);
    job->out_c2[k] = chroma_tap_sum(job->c2_tap, job->coefficients, k);
  }
}
void chroma_filter_row_c(const ChromaFilterJob *job) { chroma_filter_row_tail(job, 0); }

void copy_line_tail(const CopyLineJob *job, int32_t first) {
  if (first < 0) first = 0;
  // Without this test a count below `first` would turn a negative length into a huge size_t.
  if (job->count > first)
    memcpy(job->destination + first, job->source + first, static_cast<size_t>(job->count - first));
}
void copy_line_c(const CopyLineJob *job) { copy_line_tail(job, 0); }

}  // namespace zelnar

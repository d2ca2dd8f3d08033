// The bodies of the SIMD line helpers over the vector type V and a store policy. Whole vectors
// run from the line's start (in ascending order, which keeps the non-temporal stores of a cache
// line together); then one vector that ends at the line's last byte (or pair) writes again, with the
// same bytes, what the vectors before it covered (so that a line ends with the stores of the
// vectors: the plain code's stores after non-temporal ones would have to fetch the lines those have
// just sent out). The plain code writes a line shorter than one vector, and an odd last luma sample
// before the vectors, so every form writes the whole line and nothing else. Include only from a
// source file compiled for V's set.
#ifndef ZELNAR_CONVERT_SIMD_LINE_HELPERS_H
#define ZELNAR_CONVERT_SIMD_LINE_HELPERS_H

#include "convert/row_kernels.h"
#include "convert/simd_vector.h"

namespace zelnar {
namespace simd {

// (a + b + 1) >> 1 per byte in widened words (the MMX level has no byte average).
template <class V>
ZELNAR_SIMD_INLINE typename V::T widened_average(typename V::T a, typename V::T b) {
  const auto zero = V::zero(), one = V::set16(1);
  const auto lo = V::template srli16<1>(V::add16(V::add16(V::lo8(a, zero), V::lo8(b, zero)), one));
  const auto hi = V::template srli16<1>(V::add16(V::add16(V::hi8(a, zero), V::hi8(b, zero)), one));
  return V::packus16(lo, hi);
}

// clamp((5 (b + c) + 4 - a - d) >> 3): 16-bit sums, the outer taps taken off with unsigned
// saturation (a negative sum becomes 0), packed with unsigned saturation (above 255 becomes 255).
template <class V>
ZELNAR_SIMD_INLINE typename V::T interpolate_words(typename V::T a, typename V::T b, typename V::T c, typename V::T d) {
  const auto inner = V::add16(b, c);
  const auto five = V::add16(V::add16(V::template slli16<2>(inner), inner), V::set16(4));
  return V::template srli16<3>(V::subs_u16(five, V::add16(a, d)));
}

template <class V>
ZELNAR_SIMD_INLINE typename V::T interpolate_bytes(typename V::T a, typename V::T b, typename V::T c, typename V::T d) {
  const auto zero = V::zero();
  const auto lo = interpolate_words<V>(V::lo8(a, zero), V::lo8(b, zero), V::lo8(c, zero), V::lo8(d, zero));
  const auto hi = interpolate_words<V>(V::hi8(a, zero), V::hi8(b, zero), V::hi8(c, zero), V::hi8(d, zero));
  return V::packus16(lo, hi);
}

// Hands `step` (tag, first unit) every whole step of `span` units from the start, then the step
// that ends at the last unit when a remainder is left. Returns false, having handed nothing, for a
// span shorter than one step: that is the plain code's.
template <class Step>
ZELNAR_SIMD_INLINE bool walk_steps(int32_t span, int32_t units, Step step) {
  if (span < units) return false;
  const int32_t steps = span / units;
  for (int32_t i = 0; i < steps; ++i) step(AlignedChunk(), i * units);
  if (steps * units < span) step(AnyChunk(), span - units);
  return true;
}

// The lines sit in locals throughout: the stores could otherwise alias the job and reload them.
template <class V, class Average, class Store>
ZELNAR_SIMD_INLINE void blend_line_body(const BlendJob *job, Average average) {
  const uint8_t *const a = job->line_a;
  const uint8_t *const b = job->line_b;
  uint8_t *const out = job->line_out;
  if (!walk_steps(
          job->count, V::BYTES, [&](auto tag, int32_t o) __attribute__((always_inline)) {
            ChunkStore<Store, decltype(tag)>::type::put(out + o,
                                                        average(load_at<V>(tag, a + o), load_at<V>(tag, b + o)));
          }))
    blend_line_tail(job, 0);
}

template <class V, class Store>
ZELNAR_SIMD_INLINE void interp_line_body(const InterpJob *job) {
  const uint8_t *const a = job->line_a;
  const uint8_t *const b = job->line_b;
  const uint8_t *const c = job->line_c;
  const uint8_t *const d = job->line_d;
  uint8_t *const out = job->line_out;
  if (!walk_steps(
          job->count, V::BYTES, [&](auto tag, int32_t o) __attribute__((always_inline)) {
            ChunkStore<Store, decltype(tag)>::type::put(
                out + o, interpolate_bytes<V>(load_at<V>(tag, a + o), load_at<V>(tag, b + o), load_at<V>(tag, c + o),
                                              load_at<V>(tag, d + o)));
          }))
    interp_line_tail(job, 0);
}

// Three planes: a step is V::BYTES pixel pairs, two vectors of luma and one of each chroma line.
// An odd last luma sample and its chroma samples are the plain code's, before the steps (as in the
// row kernels), and so is the whole of a line shorter than one step.
template <class V, class Average, class Store>
ZELNAR_SIMD_INLINE void blend_lines3_body(const Blend3Job *job, Average average) {
  const int32_t width = job->width;
  const int32_t pairs = width > 0 ? width >> 1 : 0;
  if (pairs < V::BYTES) {
    blend_lines3_tail(job, 0);
    return;
  }
  if (width & 1) blend_lines3_tail(job, pairs);
  const Blend3Job lines = *job;
  walk_steps(
      pairs, V::BYTES, [&](auto tag, int32_t c) __attribute__((always_inline)) {
        using S = typename ChunkStore<Store, decltype(tag)>::type;
        const int32_t l = 2 * c;
        S::put(lines.out_y + l, average(load_at<V>(tag, lines.y_a + l), load_at<V>(tag, lines.y_b + l)));
        S::put(lines.out_y + l + V::BYTES,
               average(load_at<V>(tag, lines.y_a + l + V::BYTES), load_at<V>(tag, lines.y_b + l + V::BYTES)));
        S::put(lines.out_c1 + c, average(load_at<V>(tag, lines.c1_a + c), load_at<V>(tag, lines.c1_b + c)));
        S::put(lines.out_c2 + c, average(load_at<V>(tag, lines.c2_a + c), load_at<V>(tag, lines.c2_b + c)));
      });
}

template <class V, class Store>
ZELNAR_SIMD_INLINE void interp_lines3_body(const Interp3Job *job) {
  const int32_t width = job->width;
  const int32_t pairs = width > 0 ? width >> 1 : 0;
  if (pairs < V::BYTES) {
    interp_lines3_tail(job, 0);
    return;
  }
  if (width & 1) interp_lines3_tail(job, pairs);
  const Interp3Job lines = *job;
  walk_steps(
      pairs, V::BYTES, [&](auto tag, int32_t c) __attribute__((always_inline)) {
        using S = typename ChunkStore<Store, decltype(tag)>::type;
        const int32_t l = 2 * c;
#pragma GCC unroll 8
        for (int32_t half = 0; half < 2; ++half) {
          const int32_t o = l + half * V::BYTES;
          S::put(lines.out_y + o, interpolate_bytes<V>(load_at<V>(tag, lines.y_a + o), load_at<V>(tag, lines.y_b + o),
                                                       load_at<V>(tag, lines.y_c + o), load_at<V>(tag, lines.y_d + o)));
        }
        S::put(lines.out_c1 + c,
               interpolate_bytes<V>(load_at<V>(tag, lines.c1_a + c), load_at<V>(tag, lines.c1_b + c),
                                    load_at<V>(tag, lines.c1_c + c), load_at<V>(tag, lines.c1_d + c)));
        S::put(lines.out_c2 + c,
               interpolate_bytes<V>(load_at<V>(tag, lines.c2_a + c), load_at<V>(tag, lines.c2_b + c),
                                    load_at<V>(tag, lines.c2_c + c), load_at<V>(tag, lines.c2_d + c)));
      });
}

// The 6-tap filter on V::BYTES / 2 samples at a time (half-vector loads, no alignment needed):
// 16-bit products, saturating unsigned adds and subtracts, + 128, >> 8.
template <class V>
ZELNAR_SIMD_INLINE typename V::T filter_samples(const uint8_t *const *rows, const uint16_t *coefficients, int32_t k) {
  const auto zero = V::zero();
  typename V::T p[6];
#pragma GCC unroll 8
  for (int t = 0; t < 6; ++t)
    p[t] =
        V::mullo16(V::lo8(V::load_half(rows[t] + k), zero), V::load_coefficient(coefficients + t * CHROMA_TAP_WORDS));
  const auto s = V::subs_u16(V::adds_u16(p[0], p[2]), p[1]);
  const auto u = V::subs_u16(V::adds_u16(p[3], p[5]), p[4]);
  const auto sum = V::adds_u16(V::adds_u16(s, u), V::set16(128));
  const auto words = V::template srli16<8>(sum);
  return V::packus16(words, words);
}

// Whole steps from the start, then one that ends at the last sample (ordinary stores, so writing a
// few samples twice costs nothing); a line shorter than one step is the plain code's.
template <class V>
ZELNAR_SIMD_INLINE void chroma_filter_body(const ChromaFilterJob *job) {
  constexpr int32_t SAMPLES = V::BYTES / 2;
  const int32_t samples = chroma_count(job->width);
  if (samples < SAMPLES) {
    chroma_filter_row_tail(job, 0);
    return;
  }
  const ChromaFilterJob lines = *job;
  auto step = [&](int32_t k) __attribute__((always_inline)) {
    V::store_half(lines.out_c1 + k, filter_samples<V>(lines.c1_tap, lines.coefficients, k));
    V::store_half(lines.out_c2 + k, filter_samples<V>(lines.c2_tap, lines.coefficients, k));
  };
  const int32_t steps = samples / SAMPLES;
  for (int32_t s = 0; s < steps; ++s) step(s * SAMPLES);
  if (steps * SAMPLES < samples) step(samples - SAMPLES);
}

}  // namespace simd
}  // namespace zelnar

#endif

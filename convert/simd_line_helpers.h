// The bodies of the SIMD line helpers over the vector type V and a store policy. Whole vectors
// run from the line's start (in ascending order, which keeps the non-temporal stores of a cache
// line together); then one vector that ends at the line's last byte (or pair) writes again, with the
// same bytes, what the vectors before it covered (so that a line ends with the stores of the
// vectors: the plain code's stores after non-temporal ones would have to fetch the lines those have
// just sent out); the plain tail finishes what is left (a line shorter than one vector, an odd last
// luma sample), so every form writes the whole line and nothing else. Include only from a source
// file compiled for V's set.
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
// that ends at the last unit when a remainder is left and the span holds a step; returns the units
// covered.
template <class Step>
ZELNAR_SIMD_INLINE int32_t walk_steps(int32_t span, int32_t units, Step step) {
  const int32_t steps = span > 0 ? span / units : 0;
  for (int32_t i = 0; i < steps; ++i) step(AlignedChunk(), i * units);
  int32_t done = steps * units;
  if (done < span && span >= units) {
    step(AnyChunk(), span - units);
    done = span;
  }
  return done;
}

template <class V, class Average, class Store>
ZELNAR_SIMD_INLINE void blend_line_body(const BlendJob *job, Average average) {
  const int32_t done = walk_steps(job->count, V::kBytes, [&](auto tag, int32_t o) __attribute__((always_inline)) {
    ChunkStore<Store, decltype(tag)>::type::put(job->line_out + o,
                                                average(load_at<V>(tag, job->line_a + o), load_at<V>(tag, job->line_b + o)));
  });
  blend_line_tail(job, done);
}

template <class V, class Store>
ZELNAR_SIMD_INLINE void interp_line_body(const InterpJob *job) {
  const int32_t done = walk_steps(job->count, V::kBytes, [&](auto tag, int32_t o) __attribute__((always_inline)) {
    ChunkStore<Store, decltype(tag)>::type::put(
        job->line_out + o, interpolate_bytes<V>(load_at<V>(tag, job->line_a + o), load_at<V>(tag, job->line_b + o),
                                                load_at<V>(tag, job->line_c + o), load_at<V>(tag, job->line_d + o)));
  });
  interp_line_tail(job, done);
}

// Three planes: a step is V::kBytes pixel pairs, two vectors of luma and one of each chroma line.
template <class V, class Average, class Store>
ZELNAR_SIMD_INLINE void blend_lines3_body(const Blend3Job *job, Average average) {
  const int32_t pairs = job->width > 0 ? job->width >> 1 : 0;
  const int32_t done = walk_steps(pairs, V::kBytes, [&](auto tag, int32_t c) __attribute__((always_inline)) {
    using S = typename ChunkStore<Store, decltype(tag)>::type;
    const int32_t l = 2 * c;
    S::put(job->out_y + l, average(load_at<V>(tag, job->y_a + l), load_at<V>(tag, job->y_b + l)));
    S::put(job->out_y + l + V::kBytes,
           average(load_at<V>(tag, job->y_a + l + V::kBytes), load_at<V>(tag, job->y_b + l + V::kBytes)));
    S::put(job->out_c1 + c, average(load_at<V>(tag, job->c1_a + c), load_at<V>(tag, job->c1_b + c)));
    S::put(job->out_c2 + c, average(load_at<V>(tag, job->c2_a + c), load_at<V>(tag, job->c2_b + c)));
  });
  blend_lines3_tail(job, done);
}

template <class V, class Store>
ZELNAR_SIMD_INLINE void interp_lines3_body(const Interp3Job *job) {
  const int32_t pairs = job->width > 0 ? job->width >> 1 : 0;
  const int32_t done = walk_steps(pairs, V::kBytes, [&](auto tag, int32_t c) __attribute__((always_inline)) {
    using S = typename ChunkStore<Store, decltype(tag)>::type;
    const int32_t l = 2 * c;
    #pragma GCC unroll 8
    for (int32_t half = 0; half < 2; ++half) {
      const int32_t o = l + half * V::kBytes;
      S::put(job->out_y + o, interpolate_bytes<V>(load_at<V>(tag, job->y_a + o), load_at<V>(tag, job->y_b + o),
                                                  load_at<V>(tag, job->y_c + o), load_at<V>(tag, job->y_d + o)));
    }
    S::put(job->out_c1 + c, interpolate_bytes<V>(load_at<V>(tag, job->c1_a + c), load_at<V>(tag, job->c1_b + c),
                                                 load_at<V>(tag, job->c1_c + c), load_at<V>(tag, job->c1_d + c)));
    S::put(job->out_c2 + c, interpolate_bytes<V>(load_at<V>(tag, job->c2_a + c), load_at<V>(tag, job->c2_b + c),
                                                 load_at<V>(tag, job->c2_c + c), load_at<V>(tag, job->c2_d + c)));
  });
  interp_lines3_tail(job, done);
}

// The 6-tap filter on V::kBytes / 2 samples at a time (half-vector loads, no alignment needed):
// 16-bit products, saturating unsigned adds and subtracts, + 128, >> 8.
template <class V>
ZELNAR_SIMD_INLINE typename V::T filter_samples(const uint8_t *const *rows, const uint16_t *coefficients, int32_t k) {
  const auto zero = V::zero();
  typename V::T p[6];
  #pragma GCC unroll 8
  for (int t = 0; t < 6; ++t)
    p[t] = V::mullo16(V::lo8(V::load_half(rows[t] + k), zero), V::load_coefficient(coefficients + t * CHROMA_TAP_WORDS));
  const auto s = V::subs_u16(V::adds_u16(p[0], p[2]), p[1]);
  const auto u = V::subs_u16(V::adds_u16(p[3], p[5]), p[4]);
  const auto sum = V::adds_u16(V::adds_u16(s, u), V::set16(128));
  const auto words = V::template srli16<8>(sum);
  return V::packus16(words, words);
}

template <class V>
ZELNAR_SIMD_INLINE void chroma_filter_body(const ChromaFilterJob *job) {
  constexpr int32_t kSamples = V::kBytes / 2;
  const int32_t samples = job->width > 0 ? chroma_count(job->width) : 0;
  const int32_t steps = samples / kSamples;
  for (int32_t s = 0; s < steps; ++s) {
    const int32_t k = s * kSamples;
    V::store_half(job->out_c1 + k, filter_samples<V>(job->c1_tap, job->coefficients, k));
    V::store_half(job->out_c2 + k, filter_samples<V>(job->c2_tap, job->coefficients, k));
  }
  chroma_filter_row_tail(job, steps * kSamples);
}

}  // namespace simd
}  // namespace zelnar

#endif

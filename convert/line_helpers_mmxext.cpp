// MMX-extension line helpers: the byte average (PAVGB); the one-line helpers store non-temporally.
// No SSE instruction may appear here: see convert/simd_vector.h.
#define ZELNAR_MMX_EXTENSIONS 1
#pragma GCC target("no-sse")
#include "convert/simd_line_helpers.h"

namespace zelnar {

using simd::PlainStore;
using simd::StreamStore;
using simd::V64;

namespace {
inline V64::T average(V64::T a, V64::T b) { return V64::avg8(a, b); }
}  // namespace

void blend_line_mmxext(const BlendJob *job) {
  simd::blend_line_body<V64, decltype(&average), StreamStore<V64>>(job, average);
}
void average_lines_mmxext(const BlendJob *job) {
  simd::blend_line_body<V64, decltype(&average), StreamStore<V64>>(job, average);
}
void blend_lines3_mmxext(const Blend3Job *job) {
  simd::blend_lines3_body<V64, decltype(&average), PlainStore<V64>>(job, average);
}
void interp_line_mmxext(const InterpJob *job) { simd::interp_line_body<V64, StreamStore<V64>>(job); }
void interp_lines3_mmxext(const Interp3Job *job) { simd::interp_lines3_body<V64, PlainStore<V64>>(job); }

}  // namespace zelnar

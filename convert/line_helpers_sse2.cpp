// SSE2 line helpers: aligned 16-byte loads, the byte average, non-temporal stores into the
// destination's planes; the three-plane helpers and the chroma filter (which reads 8-byte halves)
// store ordinarily into the scratch lines.
#include "convert/simd_line_helpers.h"

namespace zelnar {

using simd::StreamStore;
using simd::V128;
using Store = StreamStore<V128>;
// The three-plane helpers fill the scratch lines that the row kernel reads straight back: ordinary
// stores keep them in the cache, where non-temporal ones would send every line out to memory first.
using LineStore = simd::PlainStore<V128>;

namespace {
inline V128::T average(V128::T a, V128::T b) { return V128::avg8(a, b); }
}  // namespace

void blend_line_sse2(const BlendJob *job) { simd::blend_line_body<V128, decltype(&average), Store>(job, average); }
void average_lines_sse2(const BlendJob *job) { simd::blend_line_body<V128, decltype(&average), Store>(job, average); }
void blend_lines3_sse2(const Blend3Job *job) {
  simd::blend_lines3_body<V128, decltype(&average), LineStore>(job, average);
}
void interp_line_sse2(const InterpJob *job) { simd::interp_line_body<V128, Store>(job); }
void interp_lines3_sse2(const Interp3Job *job) { simd::interp_lines3_body<V128, LineStore>(job); }
void chroma_filter_row_sse2(const ChromaFilterJob *job) { simd::chroma_filter_body<V128>(job); }

// Blocks of 128 bytes while they last, then one each of 64, 32 and 16 where the rest holds them.
void copy_line_sse2(const CopyLineJob *job) {
  const uint8_t *src = job->source;
  uint8_t *dst = job->destination;
  int32_t left = job->count > 0 ? job->count : 0;
  int32_t done = 0;
  // Each block straight through, with no loop of its own (a loop of eight moves made the copy's
  // speed hang on where the loop happened to lie).
  auto move = [&](int32_t bytes) __attribute__((always_inline)) {
#pragma GCC unroll 8
    for (int32_t i = 0; i < bytes; i += 16) V128::stream(dst + done + i, V128::load(src + done + i));
    done += bytes;
    left -= bytes;
  };
  while (left >= 128) move(128);
  if (left >= 64) move(64);
  if (left >= 32) move(32);
  if (left >= 16) move(16);
  // The last 16 bytes again, ending at the line's end, with the same non-temporal stores.
  if (left > 0 && done >= 16) {
    const int32_t o = job->count - 16;
    V128::streamu(dst + o, V128::loadu(src + o));
    done = job->count;
  }
  if (done < job->count) copy_line_tail(job, done);
}

}  // namespace zelnar

// MMX line helpers: widened 16-bit arithmetic, ordinary stores; the line copy serves both MMX levels.
#include "convert/simd_line_helpers.h"

namespace zelnar {

using simd::PlainStore;
using simd::V64;
using Store = PlainStore<V64>;

namespace {
inline V64::T average(V64::T a, V64::T b) { return simd::widened_average<V64>(a, b); }
}  // namespace

void blend_line_mmx(const BlendJob *job) { simd::blend_line_body<V64, decltype(&average), Store>(job, average); }
void average_lines_mmx(const BlendJob *job) { simd::blend_line_body<V64, decltype(&average), Store>(job, average); }
void blend_lines3_mmx(const Blend3Job *job) { simd::blend_lines3_body<V64, decltype(&average), Store>(job, average); }
void interp_line_mmx(const InterpJob *job) { simd::interp_line_body<V64, Store>(job); }
void interp_lines3_mmx(const Interp3Job *job) { simd::interp_lines3_body<V64, Store>(job); }
void chroma_filter_row_mmx(const ChromaFilterJob *job) { simd::chroma_filter_body<V64>(job); }

// Blocks of 64, then one each of 32, 16 and 8 bytes where the rest holds them, through the MMX
// registers; then the last 8 bytes again, ending at the line's end (ordinary stores: writing a few
// bytes twice costs nothing). A line shorter than 8 bytes is the plain code's.
void copy_line_mmx(const CopyLineJob *job) {
  const uint8_t *src = job->source;
  uint8_t *dst = job->destination;
  const int32_t count = job->count;
  if (count < 8) {
    copy_line_tail(job, 0);
    return;
  }
  int32_t left = count;
  int32_t done = 0;
  // Each block straight through, with no loop of its own.
  auto move = [&](int32_t bytes) __attribute__((always_inline)) {
#pragma GCC unroll 8
    for (int32_t i = 0; i < bytes; i += 8) V64::store(dst + done + i, V64::load(src + done + i));
    done += bytes;
    left -= bytes;
  };
  while (left >= 64) move(64);
  if (left >= 32) move(32);
  if (left >= 16) move(16);
  if (left >= 8) move(8);
  if (left > 0) V64::store(dst + count - 8, V64::load(src + count - 8));
}

}  // namespace zelnar

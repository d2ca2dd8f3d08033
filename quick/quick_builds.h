// The three processor builds of the quick converters, as the engine's build policy. A build is its
// memory handling and the instruction of its pair means; the arithmetic is the engine's and gives
// the same bytes in all three:
//   touch(p)          the access made at every 32-byte block of a source line before it is staged
//   frame_store(p, v) the 8-byte store of the main steps and the second-row copy into the frame
//   finish()          the end of a call that stored with frame_store
//   finish_ordinary() the end of a call that stored with ordinary stores only (the half_422 members)
//   PairMeans         the horizontal pair means of the half-size schedules (quick/pair_means.h)
//
// The plain build is MMX only, the 3DNow! build MMX and 3DNow!, the extended-MMX build MMX and the
// MMX extensions. Include only from the build files (_mmx, _3dnow, _mmxext), each of which uses its
// own build.
#ifndef ZELNAR_QUICK_QUICK_BUILDS_H
#define ZELNAR_QUICK_QUICK_BUILDS_H

#include <mmintrin.h>
#include <stdint.h>

#include "kernels/mmx_unaligned.h"
#include "kernels/mmxext_ops.h"
#include "quick/pair_means.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<UnalignedM64 *>(p) = v; }

// A one-byte read every 32 bytes, ordinary stores, EMMS; MMX pair means.
struct BuildPlain {
  using PairMeans = PairMeansMmx;
  static void touch(const uint8_t *p) { (void)*static_cast<const volatile uint8_t *>(p); }
  static void frame_store(uint8_t *p, __m64 v) { store8(p, v); }
  static void finish() { _mm_empty(); }
  static void finish_ordinary() { _mm_empty(); }
};

// The 3DNow! PREFETCH, ordinary stores, FEMMS; PAVGUSB pair means.
struct Build3dnow {
  using PairMeans = PairMeans3dnow;
  static void touch(const uint8_t *p) { __asm__ __volatile__("prefetch %0" : : "m"(*p)); }
  static void frame_store(uint8_t *p, __m64 v) { store8(p, v); }
  static void finish() { __asm__ __volatile__("femms" ::: "memory"); }
  static void finish_ordinary() { finish(); }
};

// PREFETCHNTA, non-temporal MOVNTQ stores ordered by SFENCE before EMMS; a call that stores only
// ordinarily ends with EMMS alone; PAVGB pair means.
struct BuildMmxext {
  using PairMeans = PairMeansMmxext;
  static void touch(const uint8_t *p) { __asm__ __volatile__("prefetchnta %0" : : "m"(*p)); }
  static void frame_store(uint8_t *p, __m64 v) { mmxext_stream_pi(p, v); }
  static void finish() {
    __asm__ __volatile__("sfence" ::: "memory");
    _mm_empty();
  }
  static void finish_ordinary() { _mm_empty(); }
};

}  // namespace quick_engine
}  // namespace
}  // namespace zelnar

#endif

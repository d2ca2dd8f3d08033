// The three processor builds of the quick converters, as the engine's build policy. A build is its
// memory handling only; the arithmetic is the engine's and the same in all three:
//   touch(p)          the access made at every 32-byte block of a source line before it is staged
//   frame_store(p, v) the 8-byte store of the main steps and the second-row copy into the frame
//   finish()          the end of a call that stored with frame_store
//   finish_ordinary() the end of a call that stored with ordinary stores only (the half_422 members)
//
// Include only from a build file whose compiler flags allow its instructions (the _mmxext and
// _3dnow files): the engine executes PAVGB in every build.
#ifndef ZELNAR_QUICK_QUICK_BUILDS_H
#define ZELNAR_QUICK_QUICK_BUILDS_H

#include <mmintrin.h>
#include <stdint.h>

#include "kernels/mmxext_ops.h"

namespace zelnar {
namespace {  // each build file compiles its own copy, with its own instruction set
namespace quick_engine {

inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<__m64_u *>(p) = v; }

// A one-byte read every 32 bytes, ordinary stores, EMMS.
struct BuildPlain {
  static void touch(const uint8_t *p) { (void)*static_cast<const volatile uint8_t *>(p); }
  static void frame_store(uint8_t *p, __m64 v) { store8(p, v); }
  static void finish() { _mm_empty(); }
  static void finish_ordinary() { _mm_empty(); }
};

// The 3DNow! PREFETCH, ordinary stores, FEMMS.
struct Build3dnow {
  static void touch(const uint8_t *p) { __asm__ __volatile__("prefetch %0" : : "m"(*p)); }
  static void frame_store(uint8_t *p, __m64 v) { store8(p, v); }
  static void finish() { __asm__ __volatile__("femms" ::: "memory"); }
  static void finish_ordinary() { finish(); }
};

// PREFETCHNTA, non-temporal MOVNTQ stores ordered by SFENCE before EMMS; a call that stores only
// ordinarily ends with EMMS alone.
struct BuildMmxext {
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

// The extended-MMX build of the "BGR3" converters, compiled with the MMX extensions (and no SSE):
// PREFETCHNTA on each 32-byte block of a source line, pair means with PAVGB; the 4:2:0 modes store
// their whole steps with MOVNTQ and end with SFENCE, then EMMS; the 4:2:2 mode stores ordinarily and
// ends with EMMS.
#include "quick/quick_bgr3_frame.h"

namespace zelnar {

namespace {

struct Bgr3MmxextBuild {
  using PairMeans = PairMeansMmxext;
  static void pull(const uint8_t *p) { __asm__ __volatile__("prefetchnta %0" : : "m"(*p)); }
  static void stream(uint8_t *p, __m64 v) { mmxext_stream_pi(p, v); }
  static void finish_streamed() {
    __asm__ __volatile__("sfence" : : : "memory");
    _mm_empty();
  }
  static void finish() { _mm_empty(); }
};

}  // namespace

ZELNAR_DEFINE_BGR3_BUILD(mmxext, Bgr3MmxextBuild)

}  // namespace zelnar

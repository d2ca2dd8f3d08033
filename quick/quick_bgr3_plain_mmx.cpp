// The plain build of the "BGR3" converters: one byte read from each 32-byte block of a source line
// before it is copied, ordinary stores, EMMS, and pair means with MMX instructions only, so the
// build runs on every processor with MMX.
#include "quick/quick_bgr3_frame.h"

namespace zelnar {

namespace {

struct Bgr3PlainBuild {
  using PairMeans = PairMeansMmx;
  static void pull(const uint8_t *p) { (void)*static_cast<const volatile uint8_t *>(p); }
  static void stream(uint8_t *p, __m64 v) { bgr3_store64(p, v); }
  static void finish_streamed() { _mm_empty(); }
  static void finish() { _mm_empty(); }
};

}  // namespace

ZELNAR_DEFINE_BGR3_BUILD(plain, Bgr3PlainBuild)

}  // namespace zelnar

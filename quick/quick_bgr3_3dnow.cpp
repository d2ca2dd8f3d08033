// The 3DNow! build of the "BGR3" converters: PREFETCH on each 32-byte block of a source line before
// copying it, ordinary stores, FEMMS at the end, pair means with the 3DNow! byte average PAVGUSB:
// MMX and 3DNow! only.
#include <mm3dnow.h>

#include "quick/quick_bgr3_frame.h"

namespace zelnar {

namespace {

struct Bgr3ThreeDNowBuild {
  using PairMeans = PairMeans3dnow;
  static void pull(const uint8_t *p) { __asm__ __volatile__("prefetch %0" : : "m"(*p)); }
  static void stream(uint8_t *p, __m64 v) { bgr3_store64(p, v); }
  static void finish_streamed() { _m_femms(); }
  static void finish() { _m_femms(); }
};

}  // namespace

ZELNAR_DEFINE_BGR3_BUILD(3dnow, Bgr3ThreeDNowBuild)

}  // namespace zelnar

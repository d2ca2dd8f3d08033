// The 3DNow! build of the R565 converters, MMX and 3DNow! only: source lines are pulled into the
// cache with PREFETCH, one per 32-byte block, pairs are averaged with PAVGUSB, and the call ends with
// FEMMS.
#include <mm3dnow.h>

#include "quick/quick_r565.h"
#include "quick/r565_modes.h"

namespace zelnar {

namespace {
struct ThreeDNowBuild {
  using PairMeans = PairMeans3dnow;
  static void pull(const uint8_t *p) { __asm__ __volatile__("prefetch %0" : : "m"(*p)); }
  static void end() { _m_femms(); }
};
}  // namespace

ZELNAR_R565_CONVERTER(quick_r565_half_3dnow) {
  r565_half<ThreeDNowBuild>(dst, dst_pitch, pitches, planes, width, height);
}
ZELNAR_R565_FIELDS_CONVERTER(quick_r565_half_fields_3dnow) {
  r565_half_fields<ThreeDNowBuild>(dst, dst_pitch, pitches, planes, width, height, value);
}
ZELNAR_R565_CONVERTER(quick_r565_full_interp_3dnow) {
  r565_full_interp<ThreeDNowBuild>(dst, dst_pitch, pitches, planes, width, height);
}
ZELNAR_R565_CONVERTER(quick_r565_half_422_3dnow) {
  r565_half_422<ThreeDNowBuild>(dst, dst_pitch, pitches, planes, width, height);
}

}  // namespace zelnar

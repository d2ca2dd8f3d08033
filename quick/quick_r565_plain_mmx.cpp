// The plain build of the R565 converters, MMX only: source lines are pulled into the cache by
// reading one byte of each 32-byte block, pairs are averaged with MMX instructions, and the call ends
// with EMMS.
#include "quick/quick_r565.h"
#include "quick/r565_modes.h"

namespace zelnar {

namespace {
struct PlainBuild {
  using PairMeans = PairMeansMmx;
  static void pull(const uint8_t *p) { (void)*static_cast<const volatile uint8_t *>(p); }
  static void end() { _mm_empty(); }
};
}  // namespace

ZELNAR_R565_CONVERTER(quick_r565_half_plain) { r565_half<PlainBuild>(dst, dst_pitch, pitches, planes, width, height); }
ZELNAR_R565_FIELDS_CONVERTER(quick_r565_half_fields_plain) {
  r565_half_fields<PlainBuild>(dst, dst_pitch, pitches, planes, width, height, value);
}
ZELNAR_R565_CONVERTER(quick_r565_full_interp_plain) {
  r565_full_interp<PlainBuild>(dst, dst_pitch, pitches, planes, width, height);
}
ZELNAR_R565_CONVERTER(quick_r565_half_422_plain) {
  r565_half_422<PlainBuild>(dst, dst_pitch, pitches, planes, width, height);
}

}  // namespace zelnar

// The extended-MMX build of the "BGR3" converters, compiled with the MMX extensions (and no SSE):
// PREFETCHNTA on each 32-byte block of a source line, pair means with PAVGB; the 4:2:0 modes store
// their whole steps with MOVNTQ and end with SFENCE, then EMMS; the 4:2:2 mode stores ordinarily and
// ends with EMMS.
#include "quick/quick_bgr3.h"
#include "quick/quick_bgr3_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_MEMBERS(bgr3, mmxext, quick_engine::Bgr3Stage, quick_engine::BuildMmxext)

}  // namespace zelnar

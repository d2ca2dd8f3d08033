// The 16-bit RGB quick converters of the extended-MMX build: PREFETCHNTA touches each 32-byte
// block, non-temporal MOVNTQ frame stores fenced by SFENCE before EMMS (ordinary stores and EMMS
// alone in the half_422 members).
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb16_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_RGB16_BUILD(mmxext, quick_engine::BuildMmxext)

}  // namespace zelnar

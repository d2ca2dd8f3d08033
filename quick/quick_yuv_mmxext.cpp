// The packed-YUV quick converters of the extended-MMX build: PREFETCHNTA touches each 32-byte
// block, non-temporal MOVNTQ frame stores fenced by SFENCE before EMMS (ordinary stores and EMMS
// alone in the half_422 members).
#include "quick/quick_yuv.h"
#include "quick/quick_yuv_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_YUV_BUILD(mmxext, quick_engine::BuildMmxext)

}  // namespace zelnar

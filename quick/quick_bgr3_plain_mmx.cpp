// The plain build of the "BGR3" converters: one byte read from each 32-byte block of a source line
// before it is copied, ordinary stores, EMMS, and pair means with MMX instructions only, so the
// build runs on every processor with MMX.
#include "quick/quick_bgr3.h"
#include "quick/quick_bgr3_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_MEMBERS(bgr3, plain, quick_engine::Bgr3Stage, quick_engine::BuildPlain)

}  // namespace zelnar

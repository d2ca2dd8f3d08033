// The 3DNow! build of the "BGR3" converters: PREFETCH on each 32-byte block of a source line before
// copying it, ordinary stores, FEMMS at the end, pair means with the 3DNow! byte average PAVGUSB:
// MMX and 3DNow! only.
#include "quick/quick_bgr3.h"
#include "quick/quick_bgr3_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_MEMBERS(bgr3, 3dnow, quick_engine::Bgr3Stage, quick_engine::Build3dnow)

}  // namespace zelnar

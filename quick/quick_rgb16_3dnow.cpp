// The 16-bit RGB quick converters of the 3DNow! build: PREFETCH touches each 32-byte block,
// ordinary stores, FEMMS, pair means with the 3DNow! byte average PAVGUSB: MMX and 3DNow! only.
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb16_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_RGB16_BUILD(3dnow, quick_engine::Build3dnow)

}  // namespace zelnar

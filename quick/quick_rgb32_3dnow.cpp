// The 32-bit RGB quick converters of the 3DNow! build: PREFETCH touches each 32-byte block,
// ordinary stores, FEMMS.
#include "quick/quick_rgb32.h"
#include "quick/quick_rgb32_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_RGB32_BUILD(3dnow, quick_engine::Build3dnow)

}  // namespace zelnar

// The 3DNow! build of the "R555" converters, MMX and 3DNow! only: PREFETCH touches, pair means with
// PAVGUSB, MOVQ stores, FEMMS.
#include "quick/rgb16/rgb16_converter_body.h"

namespace zelnar {

ZELNAR_RGB16_MEMBERS(r555, R555Stage, 3dnow, Amd3dnowBuild)

}  // namespace zelnar

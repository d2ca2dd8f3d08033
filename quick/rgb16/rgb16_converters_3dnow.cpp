// The 3DNow! build of the "R555" converters: PREFETCH touches, MOVQ stores, FEMMS.
#include "quick/rgb16/rgb16_converter_body.h"

namespace zelnar {

ZELNAR_RGB16_MEMBERS(r555, R555Stage, 3dnow, Amd3dnowBuild)

}  // namespace zelnar

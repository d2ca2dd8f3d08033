// The plain build of the "R555" converters, MMX only: one-byte touches, pair means with MMX
// instructions, MOVQ stores, EMMS.
#include "quick/rgb16/rgb16_converter_body.h"

namespace zelnar {

ZELNAR_RGB16_MEMBERS(r555, R555Stage, plain, PlainBuild)

}  // namespace zelnar

// The plain build of the "R555" converters: one-byte touches, MOVQ stores, EMMS. The file carries
// the MMX-extension flags only because the half-size members average with PAVGB.
#include "quick/rgb16/rgb16_converter_body.h"

namespace zelnar {

ZELNAR_RGB16_MEMBERS(r555, R555Stage, plain, PlainBuild)

}  // namespace zelnar

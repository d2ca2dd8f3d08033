// The extended-MMX build of the "R555" and "R565" converters: PREFETCHNTA touches, PAVGB pair means,
// MOVNTQ stores of whole 16-pixel groups, SFENCE and EMMS (EMMS alone in the 4:2:2 members, which
// store only with ordinary stores).
#include "quick/rgb16/rgb16_converter_body.h"

namespace zelnar {

ZELNAR_RGB16_MEMBERS(r555, R555Stage, mmxext, MmxextBuild)

}  // namespace zelnar

// The 16-bit RGB quick converters of the plain build: a one-byte read touches each 32-byte block,
// ordinary stores, EMMS, pair means with MMX instructions only: the build runs on every processor
// with MMX.
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb16_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_RGB16_BUILD(plain, quick_engine::BuildPlain)

}  // namespace zelnar

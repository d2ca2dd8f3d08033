// The 32-bit RGB quick converters of the plain build: a one-byte read touches each 32-byte block,
// ordinary stores, EMMS. Like every build it executes the byte average PAVGB (the floor of the quick
// path), so this file is compiled with the MMX-extension flags.
#include "quick/quick_rgb32.h"
#include "quick/quick_rgb32_stages.h"

namespace zelnar {

ZELNAR_QUICK_DEFINE_RGB32_BUILD(plain, quick_engine::BuildPlain)

}  // namespace zelnar

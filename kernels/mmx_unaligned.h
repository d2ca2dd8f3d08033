// An 8-byte MMX value at any byte address. A load or a store through a pointer to this type is one
// MOVQ that assumes no alignment, and it may alias any other type. GCC's own headers carry such a
// type; clang's do not, so the tree names its own.
#ifndef ZELNAR_KERNELS_MMX_UNALIGNED_H
#define ZELNAR_KERNELS_MMX_UNALIGNED_H

#include <mmintrin.h>

namespace zelnar {

typedef __m64 UnalignedM64 __attribute__((aligned(1), may_alias));

}  // namespace zelnar

#endif

// Constants of the MMX kernels live in memory and are loaded from there. GCC, targeting 32-bit x86,
// otherwise rebuilds known 64-bit constants (splat values, table rows) by storing two 32-bit halves
// on the stack and loading them back as one quadword, which stalls the store forwarding on every
// use; a pointer it cannot see through keeps the loads plain loads.
#ifndef ZELNAR_KERNELS_SIMD_CONSTANTS_H
#define ZELNAR_KERNELS_SIMD_CONSTANTS_H

namespace zelnar {

template <class T>
inline T *opaque(T *p) {
  __asm__("" : "+r"(p));
  return p;
}

}  // namespace zelnar

#endif

// The MMX state shared with the x87 registers.
#ifndef ZELNAR_PLATFORM_SIMD_STATE_H
#define ZELNAR_PLATFORM_SIMD_STATE_H

namespace zelnar {

// Empties the MMX state (EMMS) so that the host, or the library's own floating point, finds the x87
// registers free. Every entry that may have run MMX code calls it before it returns.
inline void clear_mmx_state() { __asm__ __volatile__("emms" ::: "memory"); }

}  // namespace zelnar

#endif

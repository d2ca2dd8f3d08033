// The MMX-extension instructions (the integer instructions that came with SSE and with the Athlon's
// extensions: PAVGB, PSHUFW, PMAXUB, PSADBW, MOVNTQ, ...) on MMX registers, for the files of the
// MMX-extension level. Those files are compiled without SSE, since the level also runs on processors
// that have the MMX extensions but no SSE; the compiler then keeps every value in MMX or integer
// registers. The names follow the usual intrinsics with an mmxext_ prefix.
#ifndef ZELNAR_KERNELS_MMXEXT_OPS_H
#define ZELNAR_KERNELS_MMXEXT_OPS_H

#include <mmintrin.h>
#include <stdint.h>

namespace zelnar {

#if defined(__clang__)
// clang offers the builtins of these instructions only to code compiled for SSE, which the files of
// the MMX-extension and 3DNow! levels must not be: the same instructions, one each, as inline
// assembly. A memory operand is allowed where the instruction takes one.
#define ZELNAR_MMXEXT_BINARY(name, instruction)         \
  inline __m64 name(__m64 a, __m64 b) {                 \
    __asm__(instruction " %1, %0" : "+y"(a) : "ym"(b)); \
    return a;                                           \
  }
ZELNAR_MMXEXT_BINARY(mmxext_avg_pu8, "pavgb")
ZELNAR_MMXEXT_BINARY(mmxext_avg_pu16, "pavgw")
ZELNAR_MMXEXT_BINARY(mmxext_max_pu8, "pmaxub")
ZELNAR_MMXEXT_BINARY(mmxext_min_pu8, "pminub")
ZELNAR_MMXEXT_BINARY(mmxext_max_pi16, "pmaxsw")
ZELNAR_MMXEXT_BINARY(mmxext_min_pi16, "pminsw")
ZELNAR_MMXEXT_BINARY(mmxext_sad_pu8, "psadbw")  // sum of absolute byte differences in the low 16 bits
ZELNAR_MMXEXT_BINARY(mmxext_mulhi_pu16, "pmulhuw")
#undef ZELNAR_MMXEXT_BINARY
inline int32_t mmxext_movemask_pi8(__m64 a) {
  int32_t mask;
  __asm__("pmovmskb %1, %0" : "=r"(mask) : "y"(a));
  return mask;
}
template <int ORDER>
inline __m64 mmxext_shuffle(__m64 a) {
  __m64 r;
  __asm__("pshufw %2, %1, %0" : "=y"(r) : "ym"(a), "i"(ORDER));
  return r;
}
template <int LANE>
inline int32_t mmxext_extract(__m64 a) {
  int32_t r;
  __asm__("pextrw %2, %1, %0" : "=r"(r) : "y"(a), "i"(LANE));
  return r;
}
template <int LANE>
inline __m64 mmxext_insert(__m64 a, int32_t value) {
  __asm__("pinsrw %2, %1, %0" : "+y"(a) : "r"(value), "i"(LANE));
  return a;
}
#define mmxext_shuffle_pi16(a, order) (::zelnar::mmxext_shuffle<(order)>(a))
#define mmxext_extract_pi16(a, lane) (::zelnar::mmxext_extract<(lane)>(a))
#define mmxext_insert_pi16(a, value, lane) (::zelnar::mmxext_insert<(lane)>((a), (value)))
// Non-temporal 8-byte store.
inline void mmxext_stream_pi(void *p, __m64 v) { __asm__("movntq %1, %0" : "=m"(*static_cast<__m64 *>(p)) : "y"(v)); }
#else
typedef char MmxBytes __attribute__((vector_size(8)));
typedef short MmxWords __attribute__((vector_size(8)));

inline __m64 mmxext_avg_pu8(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pavgb((MmxBytes)a, (MmxBytes)b); }
inline __m64 mmxext_avg_pu16(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pavgw((MmxWords)a, (MmxWords)b); }
inline __m64 mmxext_max_pu8(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pmaxub((MmxBytes)a, (MmxBytes)b); }
inline __m64 mmxext_min_pu8(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pminub((MmxBytes)a, (MmxBytes)b); }
inline __m64 mmxext_max_pi16(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pmaxsw((MmxWords)a, (MmxWords)b); }
inline __m64 mmxext_min_pi16(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pminsw((MmxWords)a, (MmxWords)b); }
// Sum of absolute byte differences in the low 16 bits.
inline __m64 mmxext_sad_pu8(__m64 a, __m64 b) { return (__m64)__builtin_ia32_psadbw((MmxBytes)a, (MmxBytes)b); }
inline __m64 mmxext_mulhi_pu16(__m64 a, __m64 b) { return (__m64)__builtin_ia32_pmulhuw((MmxWords)a, (MmxWords)b); }
inline int32_t mmxext_movemask_pi8(__m64 a) { return __builtin_ia32_pmovmskb((MmxBytes)a); }
#define mmxext_shuffle_pi16(a, order) ((__m64)__builtin_ia32_pshufw((::zelnar::MmxWords)(a), (order)))
#define mmxext_extract_pi16(a, lane) (__builtin_ia32_vec_ext_v4hi((::zelnar::MmxWords)(a), (lane)))
#define mmxext_insert_pi16(a, value, lane) \
  ((__m64)__builtin_ia32_vec_set_v4hi((::zelnar::MmxWords)(a), (value), (lane)))
// Non-temporal 8-byte store.
inline void mmxext_stream_pi(void *p, __m64 v) {
  __builtin_ia32_movntq(static_cast<unsigned long long *>(p), (unsigned long long)v);
}
#endif

}  // namespace zelnar

#endif

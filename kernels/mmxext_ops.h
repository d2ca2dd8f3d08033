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

}  // namespace zelnar

#endif

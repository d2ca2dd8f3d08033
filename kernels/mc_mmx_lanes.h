// MMX lane types of the motion-compensation bodies: the shifted aligned source reads, the plain
// 8- and 4-byte moves, and the byte average by PAVGB. Included by the form sources only (internal
// linkage; each compiles it with its own flags). PAVGB and MOVNTQ are reached through the compiler
// builtins, which both the MMX-extension (-msse) and the 3DNow! (-m3dnowa) sources provide.
#ifndef ZELNAR_KERNELS_MC_MMX_LANES_H
#define ZELNAR_KERNELS_MC_MMX_LANES_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kernels/motion_compensation.h"

namespace zelnar {
namespace {
namespace mc {

inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const __m64_u *>(p); }
inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<__m64_u *>(p) = v; }
inline __m64 load4(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}
inline void store4(uint8_t *p, __m64 v) {
  const int32_t w = _mm_cvtsi64_si32(v);
  memcpy(p, &w, 4);
}

// The samples of one row at columns 0.. (left) and 1.. (right), kGroups - 1 vectors of each, from
// the kGroups aligned 8-byte groups that start at p rounded down to a multiple of 8: each vector is
// its group shifted right by the offset of p, joined with the next group shifted left (a shift by
// 64 bits gives zero).
template <int kGroups>
inline void shifted_source(const uint8_t *p, __m64 *left, __m64 *right) {
  const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 7);
  const __m64 *group = reinterpret_cast<const __m64 *>(p - offset);
  __m64 g[kGroups];
  for (int i = 0; i < kGroups; ++i) g[i] = group[i];
  const __m64 to_left = _mm_cvtsi32_si64(static_cast<int>(8 * offset));
  const __m64 from_next = _mm_cvtsi32_si64(static_cast<int>(64 - 8 * offset));
  const __m64 to_left1 = _mm_cvtsi32_si64(static_cast<int>(8 * offset + 8));
  const __m64 from_next1 = _mm_cvtsi32_si64(static_cast<int>(56 - 8 * offset));
  for (int l = 0; l + 1 < kGroups; ++l) {
    left[l] = _mm_or_si64(_mm_srl_si64(g[l], to_left), _mm_sll_si64(g[l + 1], from_next));
    right[l] = _mm_or_si64(_mm_srl_si64(g[l], to_left1), _mm_sll_si64(g[l + 1], from_next1));
  }
}

// W = 16, 8 or 4 bytes per row in 8-byte vectors. Reads without MC_HALF_X load exactly the row's W
// bytes; with it, the shifted aligned groups when kShifted, else unaligned loads at p and p + 1.
template <int W, bool kShifted>
struct MmxMoves {
  using V = __m64;
  static constexpr int kLanes = W == 16 ? 2 : 1;
  template <bool kHalfX>
  static void source(const uint8_t *p, V *left, V *right) {
    if constexpr (kHalfX && kShifted) {
      shifted_source<W == 16 ? 3 : 2>(p, left, right);
    } else {
      for (int l = 0; l < kLanes; ++l) {
        left[l] = W == 4 ? load4(p) : load8(p + 8 * l);
        if (kHalfX) right[l] = W == 4 ? load4(p + 1) : load8(p + 8 * l + 1);
      }
    }
  }
  static V load_dst(const uint8_t *p, int lane) { return W == 4 ? load4(p) : load8(p + 8 * lane); }
  template <int kSlot>
  static void store(uint8_t *p, int lane, V v) {
    if (W == 4) {
      store4(p, v);
    } else {
      store8(p + 8 * lane, v);
    }
  }
  static V bit_and(V a, V b) { return _mm_and_si64(a, b); }
  static V bit_or(V a, V b) { return _mm_or_si64(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si64(a, b); }
  static V sub(V a, V b) { return _mm_sub_pi8(a, b); }
  static V ones() { return _mm_set1_pi8(1); }
  static V dec(V v) { return _mm_subs_pu8(v, ones()); }
};

#if defined(__SSE__) || defined(__3dNOW_A__)
typedef char PavgbBytes __attribute__((vector_size(8)));

inline __m64 pavgb(__m64 a, __m64 b) {
  return (__m64)__builtin_ia32_pavgb((PavgbBytes)a, (PavgbBytes)b);
}
inline void movntq(uint8_t *p, __m64 v) {
  __builtin_ia32_movntq(reinterpret_cast<unsigned long long *>(p), (unsigned long long)v);
}

// The MMX-extension sets: PAVGB for every average; the 16-wide half-sample reads shifted, the 8-wide
// ones unaligned; slot 4 stores with MOVNTQ, past the cache.
template <int W>
struct PavgbLanes : MmxMoves<W, W == 16> {
  using V = __m64;
  static V avg(V a, V b) { return pavgb(a, b); }
  template <int kSlot>
  static void store(uint8_t *p, int lane, V v) {
    if (kSlot == 4) {
      movntq(p + 8 * lane, v);
    } else {
      MmxMoves<W, W == 16>::template store<kSlot>(p, lane, v);
    }
  }
};
#endif

}  // namespace mc
}  // namespace
}  // namespace zelnar

#endif

// MMX lane types of the motion-compensation bodies: the shifted aligned source reads, the plain
// 8- and 4-byte moves, and the byte average by PAVGB. Included by the form sources only (internal
// linkage; each compiles it with its own flags). PAVGB and MOVNTQ come from kernels/mmxext_ops.h,
// which both the MMX-extension and the 3DNow! (-m3dnowa) sources can compile.
#ifndef ZELNAR_KERNELS_MC_MMX_LANES_H
#define ZELNAR_KERNELS_MC_MMX_LANES_H

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "kernels/mmx_unaligned.h"
#include "kernels/mmxext_ops.h"
#include "kernels/motion_compensation.h"
#include "kernels/simd_constants.h"

namespace zelnar {
namespace {
namespace mc {

// Byte constants of the MMX sets, as quadwords in memory (see simd_constants.h).
struct alignas(8) ByteConstants {
  uint8_t fe[8], fc[8], one[8], two[8], three[8];
};
constexpr ByteConstants BYTE_CONSTANTS = {{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
                                          {0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC},
                                          {1, 1, 1, 1, 1, 1, 1, 1},
                                          {2, 2, 2, 2, 2, 2, 2, 2},
                                          {3, 3, 3, 3, 3, 3, 3, 3}};
inline const ByteConstants *byte_constants() { return opaque(&BYTE_CONSTANTS); }
inline __m64 quad(const uint8_t *p) { return *reinterpret_cast<const __m64 *>(p); }

inline __m64 load8(const uint8_t *p) { return *reinterpret_cast<const UnalignedM64 *>(p); }
inline void store8(uint8_t *p, __m64 v) { *reinterpret_cast<UnalignedM64 *>(p) = v; }
inline __m64 load4(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}
inline void store4(uint8_t *p, __m64 v) {
  const int32_t w = _mm_cvtsi64_si32(v);
  memcpy(p, &w, 4);
}

// The samples of one row at columns 0..7 (left) and 1..8 (right) from the two aligned 8-byte groups
// that start at p rounded down to a multiple of 8: the first group shifted right by the offset of p,
// joined with the second shifted left (a shift by 64 bits gives zero); the right neighbours are the
// same shifted by one byte more. The lanes of a 16-wide row take groups 0 and 1, then 1 and 2.
// At width 4 the second group holds a needed sample only for offsets 4..7; for 0..3 the first group
// is taken again (its bytes land in lanes that are not stored), so that no group is read which holds
// none of the row's samples: such a read could pass the end of the frame memory into an unmapped
// page. When the stride is a multiple of 8 every row has the offset of the first, and the shift
// counts are set up once.
template <int W>
class ShiftedReader {
 public:
  ShiftedReader(const uint8_t *src, int32_t stride) : same_offset_((stride & 7) == 0) { set_offset(src); }
  void read(const uint8_t *p, __m64 &left, __m64 &right) {
    if (!same_offset_) set_offset(p);
    const __m64 *group = reinterpret_cast<const __m64 *>(p - offset_);
    const __m64 g0 = group[0], g1 = group[W == 4 ? offset_ >> 2 : 1];
    left = _mm_or_si64(_mm_srl_si64(g0, to_left_), _mm_sll_si64(g1, from_next_));
    right = _mm_or_si64(_mm_srl_si64(g0, to_left1_), _mm_sll_si64(g1, from_next1_));
  }

 private:
  void set_offset(const uint8_t *p) {
    offset_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 7);
    to_left_ = _mm_cvtsi32_si64(static_cast<int>(8 * offset_));
    from_next_ = _mm_cvtsi32_si64(static_cast<int>(64 - 8 * offset_));
    to_left1_ = _mm_cvtsi32_si64(static_cast<int>(8 * offset_ + 8));
    from_next1_ = _mm_cvtsi32_si64(static_cast<int>(56 - 8 * offset_));
  }
  bool same_offset_;
  uint32_t offset_;
  __m64 to_left_, from_next_, to_left1_, from_next1_;
};

// W = 16, 8 or 4 bytes per row in 8-byte lanes. Reads without MC_HALF_X load exactly the lane's
// bytes; with it, the shifted aligned groups when SHIFTED, else unaligned loads at p and p + 1.
template <int W, bool SHIFTED>
struct MmxMoves {
  using V = __m64;
  static constexpr int LANES = W == 16 ? 2 : 1;
  static constexpr int LANE_BYTES = 8;
  // Reads the rows of one call: Reader<HALF_X> reader(src, stride), then read(p, left, right) per row.
  template <bool HALF_X>
  struct DirectReader {
    DirectReader(const uint8_t *, int32_t) {}
    void read(const uint8_t *p, V &left, V &right) {
      if constexpr (W == 4) {
        left = load4(p);
        if (HALF_X) right = load4(p + 1);
      } else {
        left = load8(p);
        if (HALF_X) right = load8(p + 1);
      }
    }
  };
  template <bool HALF_X>
  using Reader = std::conditional_t<HALF_X && SHIFTED, ShiftedReader<W>, DirectReader<HALF_X>>;
  static V load_dst(const uint8_t *p) { return W == 4 ? load4(p) : load8(p); }
  template <int SLOT>
  static void store(uint8_t *p, V v) {
    if (W == 4) {
      store4(p, v);
    } else {
      store8(p, v);
    }
  }
  static V bit_and(V a, V b) { return _mm_and_si64(a, b); }
  static V bit_or(V a, V b) { return _mm_or_si64(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si64(a, b); }
  static V sub(V a, V b) { return _mm_sub_pi8(a, b); }
  static V ones() { return quad(byte_constants()->one); }
  static V dec(V v) { return _mm_subs_pu8(v, ones()); }
};

#if defined(__SSE__) || defined(__3dNOW_A__)
// The MMX-extension sets: PAVGB for every average; the 16-wide half-sample reads shifted, the 8-wide
// ones unaligned; slot 4 stores with MOVNTQ, past the cache.
template <int W>
struct PavgbLanes : MmxMoves<W, W == 16> {
  using V = __m64;
  static V avg(V a, V b) { return mmxext_avg_pu8(a, b); }
  template <int SLOT>
  static void store(uint8_t *p, V v) {
    if (SLOT == 4) {
      mmxext_stream_pi(p, v);
    } else {
      MmxMoves<W, W == 16>::template store<SLOT>(p, v);
    }
  }
};
#endif

}  // namespace mc
}  // namespace
}  // namespace zelnar

#endif

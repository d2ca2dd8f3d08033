// The plain motion-compensation set (the exact rule, sample by sample) and the tables of all sets.
#include "kernels/motion_compensation.h"

#include "zelnar.h"

namespace zelnar {

namespace {

// The exact rule: p is the (rounded) average of the one, two or four source samples the slot's
// half-sample bits select; with MC_AVG the destination becomes (dst + p + 1) >> 1.
template <int W, int SLOT>
void mc_plain(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  constexpr bool HALF_X = (SLOT & MC_HALF_X) != 0, HALF_Y = (SLOT & MC_HALF_Y) != 0;
  for (int32_t r = 0; r < rows; ++r, dst += stride, src += stride) {
    const uint8_t *below = src + stride;
    for (int i = 0; i < W; ++i) {
      int p;
      if (HALF_X && HALF_Y) {
        p = (src[i] + src[i + 1] + below[i] + below[i + 1] + 2) >> 2;
      } else if (HALF_X) {
        p = (src[i] + src[i + 1] + 1) >> 1;
      } else if (HALF_Y) {
        p = (src[i] + below[i] + 1) >> 1;
      } else {
        p = src[i];
      }
      if (SLOT & MC_AVG) p = (dst[i] + p + 1) >> 1;
      dst[i] = static_cast<uint8_t>(p);
    }
  }
}

}  // namespace

#define ZELNAR_MC_DEFINE_PLAIN(set, slot, op, width, half)                                                           \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride) { \
    mc_plain<width, slot>(rows, dst, src, stride);                                                                   \
  }
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_PLAIN, c, 16, 8)
#undef ZELNAR_MC_DEFINE_PLAIN

#define ZELNAR_MC_ENTRY(set, slot, op, width, half) ZELNAR_MC_NAME(set, slot, op, width, half),
#define ZELNAR_MC_SET_ENTRY(set, wide, narrow) {{ZELNAR_MC_SLOTS(ZELNAR_MC_ENTRY, set, wide, narrow)}},
const McRoutineSet MC_ROUTINE_SETS[MC_SET_COUNT] = {ZELNAR_MC_SETS(ZELNAR_MC_SET_ENTRY)};
#undef ZELNAR_MC_SET_ENTRY
#undef ZELNAR_MC_ENTRY

namespace {
// The instruction sets each set executes. MC_SET_3DNOW runs no 3DNow! instruction: it needs MMX and
// the MMX-extension instructions PAVGB and MOVNTQ, which processors with CPU_MMX_EXT have (and
// those with CPU_3DNOW_EXT, which the routine choice also accepts for it: BYTE_AVERAGE_BITS).
constexpr uint32_t BITS_C = 0;
constexpr uint32_t BITS_MMX = CPU_MMX;
constexpr uint32_t BITS_MMXEXT = CPU_MMX | CPU_MMX_EXT | CPU_SSE;
constexpr uint32_t BITS_SSE2 = CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2;
constexpr uint32_t BITS_3DNOW = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t BITS_HALF_WIDTH = CPU_MMX;
// The bits of a set by its name in the routine list.
#define ZELNAR_MC_SET_BITS_c BITS_C
#define ZELNAR_MC_SET_BITS_mmx BITS_MMX
#define ZELNAR_MC_SET_BITS_mmxext BITS_MMXEXT
#define ZELNAR_MC_SET_BITS_sse2 BITS_SSE2
#define ZELNAR_MC_SET_BITS_3dnow BITS_3DNOW
#define ZELNAR_MC_SET_BITS_halfwidth BITS_HALF_WIDTH
}  // namespace

#define ZELNAR_MC_FORM(set, slot, op, width, half) \
  {"mc_" #op "_" #width "_" #half "_" #set, ZELNAR_MC_NAME(set, slot, op, width, half), ZELNAR_MC_SET_BITS_##set},
#define ZELNAR_MC_SET_FORMS(set, wide, narrow) ZELNAR_MC_SLOTS(ZELNAR_MC_FORM, set, wide, narrow)
const KernelForm<McRoutine> MC_ROUTINE_FORMS[MC_SET_COUNT * 16] = {ZELNAR_MC_SETS(ZELNAR_MC_SET_FORMS)};
#undef ZELNAR_MC_SET_FORMS
#undef ZELNAR_MC_FORM

// MC_SET_MMXEXT is the CPU_MMX_EXT candidate and uses SSE moves (CPU_SSE as well); MC_SET_3DNOW is the
// CPU_3DNOW candidate and uses PAVGB and MOVNTQ (BYTE_AVERAGE_BITS as well). The half-width classes
// install MC_SET_HALFWIDTH on every processor, and MC_SET_C is never installed.
const KernelForm<const McRoutineSet *> MC_SET_FORMS[MC_SET_COUNT] = {
    {"MC_SET_C", &MC_ROUTINE_SETS[MC_SET_C], BITS_C},
    {"MC_SET_MMX", &MC_ROUTINE_SETS[MC_SET_MMX], BITS_MMX, {RECON_FLOOR, 0, 0}},
    {"MC_SET_MMXEXT", &MC_ROUTINE_SETS[MC_SET_MMXEXT], BITS_MMXEXT, {RECON_ON_MMX_EXT, CPU_MMX_EXT | CPU_SSE, 0}},
    {"MC_SET_SSE2", &MC_ROUTINE_SETS[MC_SET_SSE2], BITS_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
    {"MC_SET_3DNOW", &MC_ROUTINE_SETS[MC_SET_3DNOW], BITS_3DNOW, {RECON_ON_3DNOW, CPU_3DNOW, BYTE_AVERAGE_BITS}},
    {"MC_SET_HALFWIDTH", &MC_ROUTINE_SETS[MC_SET_HALFWIDTH], BITS_HALF_WIDTH},
};

}  // namespace zelnar

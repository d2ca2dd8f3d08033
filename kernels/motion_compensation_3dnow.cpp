// MC_SET_3DNOW: the bytes and the instructions of MC_SET_MMXEXT (PAVGB, MOVNTQ, the same 2-D
// approximations), for processors with 3DNow! and the MMX extensions, which may lack SSE: its
// 16-wide full-sample copy uses plain MMX moves. No 3DNow! instruction is executed.
#include "kernels/mc_body.h"
#include "kernels/mc_mmx_lanes.h"

namespace zelnar {

namespace {

template <int W, int SLOT>
void amd_routine(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  constexpr mc::TwoD two_d = (SLOT & MC_NARROW) ? mc::TwoD::HORIZONTAL_FIRST : mc::TwoD::VERTICAL_FIRST;
  mc::mc_body<mc::PavgbLanes<W>, SLOT, two_d>(rows, dst, src, stride);
}

}  // namespace

#define ZELNAR_MC_DEFINE_3DNOW(set, slot, op, width, half)                                                           \
  void ZELNAR_MC_NAME(set, slot, op, width, half)(int32_t rows, uint8_t * dst, const uint8_t *src, int32_t stride) { \
    amd_routine<width, slot>(rows, dst, src, stride);                                                                \
  }
ZELNAR_MC_SLOTS(ZELNAR_MC_DEFINE_3DNOW, 3dnow, 16, 8)
#undef ZELNAR_MC_DEFINE_3DNOW

}  // namespace zelnar

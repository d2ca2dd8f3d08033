#include "decoder/reference_idct.h"

#include <math.h>
#include <stdint.h>

#include "platform/simd_state.h"

namespace zelnar {

namespace {

// T[x][u], for sample position x and frequency u.
double g_basis[8][8];

bool fill_basis() {
  for (int x = 0; x < 8; ++x) {
    for (int u = 0; u < 8; ++u) {
      double t = cos((2 * x + 1) * u * 0.19634954084936207);
      if (u == 0) t /= sqrt(2.0);
      g_basis[x][u] = t * 0.5;
    }
  }
  return true;
}

// The transform proper, with every operation rounded to double (the caller sets the x87 unit's
// precision). Kept out of line so that no arithmetic moves across the precision change.
__attribute__((noinline)) void transform(CoefficientBlock *blk) {
  const int16_t *f = blk->value;
  double sum[64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0.0;
      for (int v = 0; v < 8; ++v) {
        const int16_t *row = f + 8 * v;
        double d = row[0] * g_basis[x][0];
        for (int u = 1; u < 8; ++u) d = d + row[u] * g_basis[x][u];
        s = s + d * g_basis[y][v];
      }
      sum[8 * y + x] = s;
    }
  }
  for (int i = 0; i < 64; ++i) {
    const double s = sum[i] < 0.0 ? sum[i] - 0.5 : sum[i] + 0.5;
    blk->value[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(s)));
  }
}

}  // namespace

void init_reference_idct_table() {
  clear_mmx_state();
  static const bool filled = fill_basis();
  (void)filled;
}

void idct_8x8_reference(CoefficientBlock *blk) {
  init_reference_idct_table();
  // The x87 unit may run at extended precision (the default on Linux); the transform is defined
  // in double arithmetic, so its precision control is set to 53 bits for the transform.
  uint16_t saved;
  __asm__ __volatile__("fnstcw %0" : "=m"(saved));
  const uint16_t precise = static_cast<uint16_t>((saved & ~0x0300u) | 0x0200u);
  __asm__ __volatile__("fldcw %0" : : "m"(precise) : "memory");
  transform(blk);
  __asm__ __volatile__("fldcw %0" : : "m"(saved) : "memory");
}

}  // namespace zelnar

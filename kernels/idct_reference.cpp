// The reference inverse DCT. Its arithmetic is IEEE double precision on every build: the x87 unit
// that plain i686 code uses computes with 64-bit mantissas unless told otherwise, so the table
// arithmetic and the transform run with the precision control set to 53 bits (and the previous
// control word restored after).
#include "kernels/idct_reference.h"

#include <math.h>

#include "platform/simd_state.h"

namespace zelnar {

namespace {

constexpr double ANGLE_STEP = 0.19634954084936207;  // pi / 16

// Sets the x87 precision control to double (53-bit mantissas) for its lifetime. The control-word
// accesses clobber memory, so the loads that feed the arithmetic come after the first and the stores
// of its results before the second.
class DoublePrecision {
 public:
  DoublePrecision() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_) : : "memory");
    const uint16_t word = static_cast<uint16_t>((saved_ & ~0x0300) | 0x0200);
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
  }
  ~DoublePrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved_) : "memory"); }
  DoublePrecision(const DoublePrecision &) = delete;
  DoublePrecision &operator=(const DoublePrecision &) = delete;

 private:
  uint16_t saved_;
};

struct BasisTable {
  double t[8][8];  // t[x][u]
  BasisTable() {
    clear_mmx_state();
    volatile double angle[8][8];
    {
      DoublePrecision precision;
      for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u) angle[x][u] = static_cast<double>((2 * x + 1) * u) * ANGLE_STEP;
      }
    }
    double c[8][8];
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) c[x][u] = cos(angle[x][u]);
    }
    DoublePrecision precision;
    const double root2 = sqrt(2.0);
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        volatile double v = c[x][u];
        if (u == 0) v = v / root2;
        t[x][u] = v * 0.5;
      }
    }
  }
};

// Built on first use; the compiler's guarded initialisation makes concurrent first calls wait for
// the one that builds it, and nothing writes the table afterwards.
const BasisTable &basis_table() {
  static const BasisTable table;
  return table;
}

}  // namespace

void init_reference_idct_table() { basis_table(); }

void idct_8x8_reference(CoefficientBlock *blk) {
  clear_mmx_state();
  const double(*t)[8] = basis_table().t;
  DoublePrecision precision;
  double s[64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0.0;
      for (int v = 0; v < 8; ++v) {
        const int16_t *f = blk->value + 8 * v;
        double d = f[0] * t[x][0];
        for (int u = 1; u < 8; ++u) d = d + f[u] * t[x][u];
        sum = sum + d * t[y][v];
      }
      s[8 * y + x] = sum;
    }
  }
  for (int i = 0; i < 64; ++i) {
    // Nearest, halves away from zero; every result of 16-bit input lies within 32 bits.
    const double rounded = s[i] < 0 ? s[i] - 0.5 : s[i] + 0.5;
    blk->value[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(rounded)));
  }
}

const KernelForm<IdctRoutine> IDCT_REFERENCE_FORMS[1] = {
    {"idct_8x8_reference", idct_8x8_reference, 0},
};

}  // namespace zelnar

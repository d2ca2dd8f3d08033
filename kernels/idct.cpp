// The plain integer inverse DCT and the form tables.
//
// Intermediate values are 32-bit and wrap the way 32-bit registers do: blocks whose coefficients
// all lie within -2048..2047 can still leave that range in a few products (several coefficients
// near the limits at once), and the wrapped result is then this form's result. The arithmetic is
// written on unsigned words so that the wrap is defined.
#include "kernels/idct.h"

#include "zelnar.h"

namespace zelnar {

namespace {

constexpr uint32_t W1 = 2841;  // 2048 * sqrt(2) * cos(k pi / 16), rounded
constexpr uint32_t W2 = 2676;
constexpr uint32_t W3 = 2408;
constexpr uint32_t W5 = 1609;
constexpr uint32_t W6 = 1108;
constexpr uint32_t W7 = 565;
constexpr uint32_t R2 = 181;  // 256 / sqrt(2), rounded

inline uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t sra(uint32_t v, int n) { return static_cast<int32_t>(v) >> n; }
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The butterflies shared by both passes: x0, x1 are the scaled DC and X4 terms, p4..p7 the odd
// products, e2 and e3 the even ones; writes the eight sums before the final shift.
inline void butterflies(uint32_t x0, uint32_t x1, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t e2,
                        uint32_t e3, uint32_t out[8]) {
  const uint32_t s0 = x0 + x1, s1 = x0 - x1;
  const uint32_t q1 = p4 + p6, q4 = p4 - p6, q6 = p5 + p7, q5 = p5 - p7;
  const uint32_t r7 = s0 + e3, r8 = s0 - e3, r3 = s1 + e2, r0 = s1 - e2;
  const uint32_t m2 = word(sra(R2 * (q4 + q5) + 128u, 8));
  const uint32_t m4 = word(sra(R2 * (q4 - q5) + 128u, 8));
  out[0] = r7 + q1;
  out[1] = r3 + m2;
  out[2] = r0 + m4;
  out[3] = r8 + q6;
  out[4] = r8 - q6;
  out[5] = r0 - m4;
  out[6] = r3 - m2;
  out[7] = r7 - q1;
}

}  // namespace

void idct_row_c(int16_t *row) {
  const uint32_t b0 = word(row[0]), b1 = word(row[1]), b2 = word(row[2]), b3 = word(row[3]);
  const uint32_t b4 = word(row[4]), b5 = word(row[5]), b6 = word(row[6]), b7 = word(row[7]);
  if ((b1 | b2 | b3 | b4 | b5 | b6 | b7) == 0) {
    const int16_t dc = low16(static_cast<int32_t>(row[0]) * 8);
    for (int i = 0; i < 8; ++i) row[i] = dc;
    return;
  }
  uint32_t out[8];
  butterflies(b0 * 2048u + 128u, b4 * 2048u, W1 * b1 + W7 * b7, W7 * b1 - W1 * b7, W3 * b3 + W5 * b5, W3 * b5 - W5 * b3,
              W6 * b2 - W2 * b6, W2 * b2 + W6 * b6, out);
  for (int i = 0; i < 8; ++i) row[i] = low16(sra(out[i], 8));
}

void idct_column_c(int16_t *column_top) {
  int16_t *c = column_top;
  const uint32_t b0 = word(c[0]), b1 = word(c[8]), b2 = word(c[16]), b3 = word(c[24]);
  const uint32_t b4 = word(c[32]), b5 = word(c[40]), b6 = word(c[48]), b7 = word(c[56]);
  if ((b1 | b2 | b3 | b4 | b5 | b6 | b7) == 0) {
    const int16_t dc = low16((static_cast<int32_t>(c[0]) + 32) >> 6);
    for (int i = 0; i < 8; ++i) c[8 * i] = dc;
    return;
  }
  // Every product pair is rounded down to 1/8 before the butterflies.
  auto eighth = [](uint32_t v) { return word(sra(v + 4u, 3)); };
  uint32_t out[8];
  butterflies(b0 * 256u + 8192u, b4 * 256u, eighth(W1 * b1 + W7 * b7), eighth(W7 * b1 - W1 * b7),
              eighth(W3 * b3 + W5 * b5), eighth(W3 * b5 - W5 * b3), eighth(W6 * b2 - W2 * b6),
              eighth(W2 * b2 + W6 * b6), out);
  for (int i = 0; i < 8; ++i) c[8 * i] = low16(sra(out[i], 14));
}

void idct_8x8_c(CoefficientBlock *blk) {
  for (int r = 0; r < 8; ++r) idct_row_c(blk->value + 8 * r);
  for (int c = 0; c < 8; ++c) idct_column_c(blk->value + c);
}

const KernelForm<IdctRoutine> IDCT8X8_FORMS[5] = {
    {"idct_8x8_c", idct_8x8_c, 0},  // never installed
    {"idct_8x8_mmx", idct_8x8_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
    {"idct_8x8_mmxext", idct_8x8_mmxext, CPU_MMX | CPU_MMX_EXT, {RECON_ON_MMX_EXT, CPU_MMX_EXT, 0}},
    {"idct_8x8_3dnow", idct_8x8_3dnow, CPU_MMX | CPU_3DNOW, {RECON_ON_3DNOW, CPU_3DNOW, 0}},
    {"idct_8x8_sse2", idct_8x8_sse2, CPU_SSE2, {RECON_ON_SSE2, CPU_SSE2, 0}},
};
const KernelForm<IdctRoutine> IDCT_HALF_WIDTH_FORMS[1] = {
    {"idct_halfwidth_mmx", idct_halfwidth_mmx, CPU_MMX, {RECON_FLOOR, 0, 0}},
};

}  // namespace zelnar

/*
 * Predicts the output of the inverse DCT forms by imitating their 16-bit and 32-bit arithmetic one
 * value at a time, and supplies a double-precision transform pair to measure against.
 * run_idct_model picks a row pass and a column pass that work on the same 64 values in place; the
 * MMX, 3DNow and SSE2 models share the row pass and differ in the columns. Rows must run first:
 * they leave extra scale in the values, which the column passes shift out. The cosine tables are
 * built on first use, so no set-up call is needed.
 */
#include "kernels/idct_models.h"

#include <math.h>

namespace zelnar {
namespace test {

namespace {

const double PI = 3.14159265358979323846;

int sat(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int>(v)); }
// Keeps the high half of the product, which rounds towards minus infinity: mulhi(-1, 13036) is -1,
// where mulhr gives 0.
int mulhi(int a, int c) { return static_cast<int>((static_cast<int64_t>(a) * c) >> 16); }
int mulhr(int a, int c) { return static_cast<int>((static_cast<int64_t>(a) * c + 32768) >> 16); }
int wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFll)); }

// Row r uses the matrix scaled by cos(g pi / 16), which takes that multiplication out of the
// column pass; rows r and 8 - r share a matrix.
const int GROUP_OF_ROW[8] = {4, 1, 2, 3, 4, 3, 2, 1};
// mulhi divides by 65536, so T1 acts as 0.1989 and T2 as 0.4142. A factor of 0.5 or more does not
// fit a signed 16-bit constant, so T3M1 and C4M1 hold the factor minus 1 and the code adds the
// operand back, giving 0.6682 and 0.7071. C4 acts as 0.3536 and needs a doubling.
const int T1 = 13036, T2 = 27146, T3M1 = -21746, C4 = 23170, C4M1 = -19195;

// Row pass of the MMX family: y_n = sat(wrap32(sum + 2048) >> 12).
void rows_mmx(int16_t b[64]) {
  for (int r = 0; r < 8; ++r) {
    int16_t *x = b + 8 * r;
    int out[8];
    for (int n = 0; n < 8; ++n) {
      int64_t sum = 2048;
      for (int k = 0; k < 8; ++k) sum += static_cast<int64_t>(row_matrix_entry(GROUP_OF_ROW[r], n, k)) * x[k];
      // A lone coefficient of 100 in row 0 gives 16384 * 100 + 2048 = 1640448, and 400 after the
      // shift, in all eight places. The sum wraps at 32 bits first; only the shifted value
      // saturates.
      out[n] = sat(wrap32(sum) >> 12);
    }
    for (int n = 0; n < 8; ++n) x[n] = static_cast<int16_t>(out[n]);
  }
}

struct Column {
  int x[8];
};

// Each sum and difference land in mirrored rows n and 7 - n. Saturation comes before the shift, so
// a shift of 5 limits the output to -1024..1023.
void finish(int16_t b[64], int c, int a[4], int bb[4], int shift) {
  b[8 * 0 + c] = static_cast<int16_t>(sat(a[0] + bb[0]) >> shift);
  b[8 * 7 + c] = static_cast<int16_t>(sat(a[0] - bb[0]) >> shift);
  b[8 * 1 + c] = static_cast<int16_t>(sat(a[1] + bb[1]) >> shift);
  b[8 * 6 + c] = static_cast<int16_t>(sat(a[1] - bb[1]) >> shift);
  b[8 * 2 + c] = static_cast<int16_t>(sat(a[2] + bb[2]) >> shift);
  b[8 * 5 + c] = static_cast<int16_t>(sat(a[2] - bb[2]) >> shift);
  b[8 * 3 + c] = static_cast<int16_t>(sat(a[3] + bb[3]) >> shift);
  b[8 * 4 + c] = static_cast<int16_t>(sat(a[3] - bb[3]) >> shift);
}

void columns_mmx(int16_t b[64], bool rounding_3dnow) {
  for (int c = 0; c < 8; ++c) {
    int x[8];
    for (int i = 0; i < 8; ++i) x[i] = b[8 * i + c];
    auto mul = [&](int a, int k) { return rounding_3dnow ? mulhr(a, k) : mulhi(a, k); };
    // Or-ing in 1 makes the truncated odd-part terms odd, so they are not zero even for a column
    // with only x[0]. With x[0] = 400, bb[0] is 2 and a[0] is 416, so row 0 gets 418 >> 5 = 13 and
    // row 7 gets 414 >> 5 = 12.
    const int force = rounding_3dnow ? 0 : 1;
    const int tm17 = sat(mul(x[1], T1) - x[7]) | force;
    const int tp17 = sat(x[1] + mul(x[7], T1)) | force;
    const int x3t = rounding_3dnow ? wrap16(mul(x[3], T3M1) + x[3]) : sat(mul(x[3], T3M1) + x[3]);
    const int x5t = rounding_3dnow ? wrap16(mul(x[5], T3M1) + x[5]) : sat(mul(x[5], T3M1) + x[5]);
    const int tm35 = sat(x3t - x[5]) | force;
    const int tp35 = sat(x5t + x[3]) | force;
    int bb[4], a[4];
    bb[0] = sat(tp17 + tp35);
    const int u = sat(tp17 - tp35), t = sat(tm17 + tm35);
    bb[3] = sat(tm17 - tm35);
    // Doubling before the multiplication saturates early: u + t = 20000 becomes 32767, and mulhi
    // then gives 11584, while half_width doubles afterwards and gets 14140.
    const int s = sat(2 * sat(u + t)), d = sat(2 * sat(u - t));
    bb[1] = mul(s, C4) | force;
    bb[2] = mul(d, C4) | force;
    const int tm26 = sat(mulhi(x[2], T2) - x[6]), tp26 = sat(mulhi(x[6], T2) + x[2]);
    const int tp04 = sat(x[0] + x[4]), tm04 = sat(x[0] - x[4]);
    a[0] = sat(sat(tp04 + tp26) + 16);
    a[1] = sat(sat(tm04 + tm26) + 16);
    a[2] = sat(sat(tm04 - tm26) + 15);
    // The 15 goes in before the subtraction, which matters only at saturation: tp04 = 32760 and
    // tp26 = 100 give 32667 here and 32675 in columns_sse2.
    a[3] = sat(sat(tp04 + 15) - tp26);
    finish(b, c, a, bb, 5);
  }
}

void columns_sse2(int16_t b[64]) {
  for (int c = 0; c < 8; ++c) {
    int x[8];
    for (int i = 0; i < 8; ++i) x[i] = b[8 * i + c];
    const int tm17 = sat(mulhi(x[1], T1) - x[7]), tp17 = sat(mulhi(x[7], T1) + x[1]);
    const int x3t = sat(mulhi(x[3], T3M1) + x[3]), x5t = sat(mulhi(x[5], T3M1) + x[5]);
    // ntm35 is the negated tm35 of the MMX pass, so its sign flips in t and bb[3].
    const int tp35 = sat(x5t + x[3]), ntm35 = sat(x[5] - x3t);
    int bb[4], a[4];
    bb[0] = sat(sat(tp35 + tp17) + 1);
    const int u = sat(tp17 - tp35), t = sat(sat(tm17 - ntm35) + 1);
    bb[3] = sat(tm17 + ntm35);
    const int s = sat(u + t), d = sat(u - t);
    bb[1] = sat(s + mulhi(s, C4M1)) | 1;
    bb[2] = sat(d + mulhi(d, C4M1)) | 1;
    const int tm26 = sat(mulhi(x[2], T2) - x[6]), tp26 = sat(mulhi(x[6], T2) + x[2]);
    const int tp04 = sat(x[0] + x[4]), tm04 = sat(x[0] - x[4]);
    a[0] = sat(sat(tp04 + tp26) + 16);
    a[1] = sat(sat(tm04 + tm26) + 16);
    a[2] = sat(sat(tm04 - tm26) + 15);
    a[3] = sat(sat(tp04 - tp26) + 15);
    finish(b, c, a, bb, 5);
  }
}

void half_width(int16_t b[64]) {
  // These go in before the shift by 11. Row 0 also carries the rounding for the final shift by 6:
  // 65536 >> 11 is 32, half of 64, so a coefficient of 100 gives 800 + 32 = 832.
  static const int ROUNDER[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};
  for (int r = 0; r < 8; ++r) {
    int16_t *x = b + 8 * r;
    int out[4];
    for (int i = 0; i < 4; ++i) {
      int64_t sum = ROUNDER[r];
      for (int k = 0; k < 4; ++k) sum += static_cast<int64_t>(row_matrix_entry(GROUP_OF_ROW[r], 2 * i, k)) * x[k];
      out[i] = sat(wrap32(sum) >> 11);
    }
    for (int i = 0; i < 4; ++i) x[i] = static_cast<int16_t>(out[i]);
  }
  for (int c = 0; c < 4; ++c) {
    int x[8];
    for (int i = 0; i < 8; ++i) x[i] = b[8 * i + c];
    const int tm35 = sat(sat(mulhi(x[3], T3M1) + x[3]) - x[5]);
    const int tp35 = sat(sat(mulhi(x[5], T3M1) + x[3]) + x[5]);
    const int tp17 = sat(mulhi(x[7], T1) + x[1]), tm17 = sat(mulhi(x[1], T1) - x[7]);
    int bb[4], a[4];
    bb[0] = sat(tp17 + tp35);
    bb[3] = sat(tm17 - tm35);
    const int u = sat(tp17 - tp35), t = sat(tm17 + tm35);
    bb[1] = sat(2 * mulhi(sat(u + t), C4));
    bb[2] = sat(2 * mulhi(sat(u - t), C4));
    const int tm26 = sat(mulhi(x[2], T2) - x[6]), tp26 = sat(mulhi(x[6], T2) + x[2]);
    const int tp04 = sat(x[0] + x[4]), tm04 = sat(x[0] - x[4]);
    a[0] = sat(tp04 + tp26);
    a[1] = sat(tm04 + tm26);
    a[2] = sat(tm04 - tm26);
    a[3] = sat(tp04 - tp26);
    finish(b, c, a, bb, 6);
  }
}

// One pass of the plain transform over eight values at `step` apart, without shortcuts.
bool plain_pass(int16_t *v, int step, bool column) {
  const int64_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;
  int64_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = v[i * step];
  bool fits = true;
  // Records an overflow but passes the value on, so the pass always finishes and v is written even
  // when the result is false.
  auto check = [&](int64_t x) {
    if (x < INT32_MIN || x > INT32_MAX) fits = false;
    return x;
  };
  auto pair = [&](int64_t x) { return column ? check(check(x + 4) >> 3) : check(x); };
  // The added constant is half of the final divisor, 256 for rows and 16384 for columns. A lone
  // 100 becomes (204800 + 128) >> 8 = 800, then (204800 + 8192) >> 14 = 13.
  const int64_t x0 = check(column ? b[0] * 256 + 8192 : b[0] * 2048 + 128);
  const int64_t x1 = check(column ? b[4] * 256 : b[4] * 2048);
  const int64_t p4 = pair(check(W1 * b[1] + W7 * b[7])), p5 = pair(check(W7 * b[1] - W1 * b[7]));
  const int64_t p6 = pair(check(W3 * b[3] + W5 * b[5])), p7 = pair(check(W3 * b[5] - W5 * b[3]));
  const int64_t e3 = pair(check(W2 * b[2] + W6 * b[6])), e2 = pair(check(W6 * b[2] - W2 * b[6]));
  const int64_t s0 = check(x0 + x1), s1 = check(x0 - x1);
  const int64_t q1 = check(p4 + p6), q4 = check(p4 - p6), q6 = check(p5 + p7), q5 = check(p5 - p7);
  const int64_t r7 = check(s0 + e3), r8 = check(s0 - e3), r3 = check(s1 + e2), r0 = check(s1 - e2);
  const int64_t m2 = check(check(181 * check(q4 + q5)) + 128) >> 8;
  const int64_t m4 = check(check(181 * check(q4 - q5)) + 128) >> 8;
  const int64_t out[8] = {r7 + q1, r3 + m2, r0 + m4, r8 + q6, r8 - q6, r0 - m4, r3 - m2, r7 - q1};
  const int shift = column ? 14 : 8;
  for (int i = 0; i < 8; ++i) v[i * step] = static_cast<int16_t>(wrap16(check(out[i]) >> shift));
  return fits;
}

}  // namespace

int row_matrix_entry(int g, int n, int k) {
  struct Matrices {
    int m[5][8][8];
    Matrices() {
      for (int gg = 1; gg <= 4; ++gg) {
        for (int nn = 0; nn < 8; ++nn) {
          for (int kk = 0; kk < 8; ++kk) {
            const double ck = kk == 0 ? 1.0 / sqrt(2.0) : 1.0;
            m[gg][nn][kk] =
                static_cast<int>(lround(32768.0 * cos(gg * PI / 16) * ck * cos((2 * nn + 1) * kk * PI / 16)));
          }
        }
      }
    }
  };
  static const Matrices matrices;
  return matrices.m[g][n][k];
}

void run_idct_model(IdctModel model, int16_t block[64]) {
  switch (model) {
    case IdctModel::PLAIN:
      plain_idct_wide(block);
      break;
    case IdctModel::MMX:
      rows_mmx(block);
      columns_mmx(block, false);
      break;
    case IdctModel::THREE_DNOW:
      rows_mmx(block);
      columns_mmx(block, true);
      break;
    case IdctModel::SSE2:
      rows_mmx(block);
      columns_sse2(block);
      break;
    case IdctModel::HALF_WIDTH:
      half_width(block);
      break;
  }
}

bool plain_idct_wide(int16_t block[64]) {
  bool fits = true;
  // The call stands before && so that it runs even after fits has become false; the other order
  // would leave rows untransformed.
  for (int r = 0; r < 8; ++r) fits = plain_pass(block + 8 * r, 1, false) && fits;
  for (int c = 0; c < 8; ++c) fits = plain_pass(block + c, 8, true) && fits;
  return fits;
}

namespace {
struct Basis {
  double c[8][8];  // c[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16)
  Basis() {
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) c[x][u] = (u == 0 ? sqrt(0.5) : 1.0) * 0.5 * cos((2 * x + 1) * u * PI / 16);
    }
  }
};
const Basis &basis() {
  static const Basis b;
  return b;
}
}  // namespace

// One dimension at a time: tmp holds sample row y against horizontal frequency u. A flat block of
// 100 gives a DC coefficient of 800.
void forward_dct_double(const int samples[64], double coefficients[64]) {
  const Basis &b = basis();
  double tmp[64];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += b.c[x][u] * samples[8 * y + x];
      tmp[8 * y + u] = s;
    }
  }
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += b.c[y][v] * tmp[8 * y + u];
      coefficients[8 * v + u] = s;
    }
  }
}

// The basis is orthonormal, so the same table inverts the transform by summing over frequencies
// instead of positions.
void inverse_dct_double(const double coefficients[64], double samples[64]) {
  const Basis &b = basis();
  double tmp[64];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += b.c[x][u] * coefficients[8 * v + u];
      tmp[8 * v + x] = s;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += b.c[y][v] * tmp[8 * v + x];
      samples[8 * y + x] = s;
    }
  }
}

}  // namespace test
}  // namespace zelnar

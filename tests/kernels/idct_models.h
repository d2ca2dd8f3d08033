// Scalar models of the inverse DCT forms, one value at a time, written from each form's documented
// steps; the tests compare every form with its model byte for byte. Also the double-precision
// transforms that accuracy tests measure against.
#ifndef ZELNAR_TESTS_KERNELS_IDCT_MODELS_H
#define ZELNAR_TESTS_KERNELS_IDCT_MODELS_H

#include <stdint.h>

namespace zelnar {
namespace test {

enum class IdctModel { PLAIN, MMX, THREE_DNOW, SSE2, HALF_WIDTH };

// The row-group matrix entry M_g[n][k] from its cosine formula, rounded to nearest.
int row_matrix_entry(int g, int n, int k);

// Transforms 64 values in place as the form's steps define.
void run_idct_model(IdctModel model, int16_t block[64]);

// The plain form's steps without its all-zero shortcuts, in 64-bit arithmetic. Returns false when
// an intermediate value leaves the 32-bit range (where the plain form's result is its own choice).
bool plain_idct_wide(int16_t block[64]);

// Forward and inverse 8x8 DCT in double precision (the defining formulas, separable).
void forward_dct_double(const int samples[64], double coefficients[64]);
void inverse_dct_double(const double coefficients[64], double samples[64]);

}  // namespace test
}  // namespace zelnar

#endif

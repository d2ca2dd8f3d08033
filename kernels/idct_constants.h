// Constants of the integer inverse DCTs: the row matrices of the MMX family and the column-pass
// multipliers. Each form lays the matrices out in the order its multiply-add instructions need;
// all of them read the entries from idct_row_matrix().
#ifndef ZELNAR_KERNELS_IDCT_CONSTANTS_H
#define ZELNAR_KERNELS_IDCT_CONSTANTS_H

#include <stdint.h>

namespace zelnar {
namespace idct {

// Column-pass multipliers (signed 16-bit).
constexpr int16_t T1 = 13036;     // tan(pi/16) * 65536
constexpr int16_t T2 = 27146;     // tan(2pi/16) * 65536
constexpr int16_t T3M1 = -21746;  // (tan(3pi/16) - 1) * 65536
constexpr int16_t C4 = 23170;     // cos(pi/4) * 32768
constexpr int16_t C4M1 = -19195;  // (cos(pi/4) - 1) * 65536

// Row group of each block row: rows r and 8 - r share a matrix.
constexpr int ROW_GROUP[8] = {4, 1, 2, 3, 4, 3, 2, 1};

// 32768 * cos(g pi / 16) * cos(j pi / 16) rounded, for g = 1..4 and j = 1..7 (index 0 unused); the
// DC entry of a group, 32768 * cos(g pi / 16) / sqrt(2), equals its j = 4 value.
constexpr int32_t GROUP_VALUE[5][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {0, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {0, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
    {0, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
};

// Entry M_g[n][k] (output n, coefficient k) of the matrix of row group g: the group's value for the
// j in 1..7 whose cosine has the magnitude of cos((2n + 1) k pi / 16), with that cosine's sign.
constexpr int16_t idct_row_matrix(int g, int n, int k) {
  if (k == 0) return static_cast<int16_t>(GROUP_VALUE[g][4]);
  int m = ((2 * n + 1) * k) % 32;  // angle in units of pi / 16, folded into 0..16
  if (m > 16) m = 32 - m;
  return static_cast<int16_t>(m < 8 ? GROUP_VALUE[g][m] : -GROUP_VALUE[g][16 - m]);
}

// A row table: `count` 16-bit entries, built at compile time by a form's layout function.
template <int COUNT>
struct alignas(16) RowTable {
  int16_t entry[COUNT];
};

// Builds the tables of the four row groups (g = 1..4 at index g - 1) from a layout that maps an
// entry index to (n, k).
template <int COUNT, class Layout>
constexpr RowTable<COUNT> make_row_table(int g, Layout layout) {
  RowTable<COUNT> table{};
  for (int i = 0; i < COUNT; ++i) {
    int n = 0, k = 0;
    layout(i, n, k);
    table.entry[i] = idct_row_matrix(g, n, k);
  }
  return table;
}

}  // namespace idct
}  // namespace zelnar

#endif

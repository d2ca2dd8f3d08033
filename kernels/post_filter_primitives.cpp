// The plain forms of the post-filter primitives and the form tables. The plain forms are the
// arithmetic that every other form reproduces byte for byte.
#include "kernels/post_filter_primitives.h"

#include <string.h>

#include "zelnar.h"

namespace zelnar {

namespace {

inline int32_t absolute(int32_t v) { return v < 0 ? -v : v; }
inline int32_t minimum(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maximum(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t average(int32_t a, int32_t b) { return (a + b + 1) >> 1; }
inline int32_t clamp_sample(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Twice the quantiser byte, saturated as a byte.
inline int32_t twice_qp(int32_t qp) { return minimum(2 * (qp & 0xFF), 255); }

// Counts the neighbour pairs (v1, v2) .. (v7, v8) of one line whose samples differ by 0 or 1.
inline int32_t flat_pairs(const uint8_t *p, int32_t step) {
  int32_t count = 0;
  for (int32_t i = 1; i < 8; ++i) count += absolute(p[i * step] - p[(i + 1) * step]) <= 1;
  return count;
}

// The default filter on one line of ten samples, step bytes apart.
inline void default_filter_line(uint8_t *p, int32_t step, int32_t qp) {
  const int32_t v1 = p[1 * step], v2 = p[2 * step], v3 = p[3 * step], v4 = p[4 * step];
  const int32_t v5 = p[5 * step], v6 = p[6 * step], v7 = p[7 * step], v8 = p[8 * step];
  const int32_t a0 = 2 * v3 - 5 * v4 + 5 * v5 - 2 * v6;
  if (absolute(a0) >= 8 * (qp & 0xFF)) return;
  const int32_t a1 = 2 * v1 - 5 * v2 + 5 * v3 - 2 * v4;
  const int32_t a2 = 2 * v5 - 5 * v6 + 5 * v7 - 2 * v8;
  const int32_t m = minimum(absolute(a1), absolute(a2));
  const int32_t c = (5 * maximum(absolute(a0) - m, 0) + 32) >> 6;
  const int32_t difference = v4 - v5;
  const int32_t d = minimum(c, absolute(difference) >> 1);
  if (difference > 0 && a0 < 0) {
    p[4 * step] = static_cast<uint8_t>(v4 - d);
    p[5 * step] = static_cast<uint8_t>(v5 + d);
  } else if (difference < 0 && a0 > 0) {
    p[4 * step] = static_cast<uint8_t>(v4 + d);
    p[5 * step] = static_cast<uint8_t>(v5 - d);
  }
}

// The DC-offset filter on one line; inclusive selects the padding test |v0 - v1| <= qp instead of
// |v0 - v1| < qp.
inline void dc_filter_line(uint8_t *p, int32_t step, int32_t qp, bool inclusive) {
  int32_t v[10];
  for (int32_t i = 0; i < 10; ++i) v[i] = p[i * step];
  qp &= 0xFF;
  const int32_t d0 = absolute(v[0] - v[1]), d9 = absolute(v[8] - v[9]);
  const int32_t p0 = (inclusive ? d0 <= qp : d0 < qp) ? v[0] : v[1];
  const int32_t p9 = (inclusive ? d9 <= qp : d9 < qp) ? v[9] : v[8];
  // x(m) for m = -3 .. 12 at x[m + 3].
  int32_t x[16];
  for (int32_t m = -3; m <= 12; ++m) x[m + 3] = m < 1 ? p0 : (m > 8 ? p9 : v[m]);
  static const int32_t WEIGHTS[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  for (int32_t n = 1; n <= 8; ++n) {
    int32_t sum = 8;
    for (int32_t j = -4; j <= 4; ++j) sum += WEIGHTS[j + 4] * x[n + j + 3];
    p[n * step] = static_cast<uint8_t>(sum >> 4);
  }
}

// The MMX-extension forms use no SSE register, so the MMX extensions are all they need (the
// Athlon's own extensions give the same instructions; the installation accepts either bit).
constexpr uint32_t MMX_EXT_BITS = CPU_MMX | CPU_MMX_EXT;

// The primitives are installed as one set: every SIMD form (the MMX copy_rows4 among them) when the
// processor has MMX, conditional moves and the byte average, otherwise every plain form, which gives
// the same bytes.
constexpr FormChoice PLAIN_CHOICE = {1, 0, 0};
constexpr FormChoice SIMD_CHOICE = {2, CPU_MMX | CPU_CMOV, BYTE_AVERAGE_BITS};

}  // namespace

int32_t postfilter_flat_rows_c(const uint8_t *p, int32_t pitch) {
  int32_t count = 0;
  for (int32_t row = 0; row < 4; ++row) count += flat_pairs(p + row * pitch, 1);
  return count >= 20 ? 1 : 0;
}

int32_t postfilter_flat_columns_c(const uint8_t *p, int32_t pitch) {
  int32_t count = 0;
  for (int32_t column = 0; column < 8; ++column) count += flat_pairs(p + column, pitch);
  return count > 40 ? 1 : 0;
}

void deblock_default_horizontal_edge_c(uint8_t *p, int32_t pitch, int32_t qp) {
  for (int32_t column = 0; column < 8; ++column) default_filter_line(p + column, pitch, qp);
}

void deblock_dc_vertical_edge_c(uint8_t *p, int32_t pitch, int32_t qp) {
  for (int32_t row = 0; row < 4; ++row) dc_filter_line(p + row * pitch, 1, qp, false);
}

void deblock_dc_horizontal_edge_c(uint8_t *p, int32_t pitch, int32_t qp) {
  for (int32_t column = 0; column < 8; ++column) dc_filter_line(p + column, pitch, qp, true);
}

int32_t deblock_dc_allowed_horizontal_edge_c(const uint8_t *p, int32_t pitch, int32_t qp) {
  const int32_t limit = twice_qp(qp);
  for (int32_t column = 0; column < 8; ++column) {
    if (absolute(p[pitch + column] - p[8 * pitch + column]) > limit) return 0;
  }
  return 1;
}

void dering_block_c(uint8_t *p, int32_t pitch, int32_t qp) {
  // s(r, c) for the ten rows and columns -1 .. 8, as on entry.
  int32_t s[10][10];
  for (int32_t r = 0; r < 10; ++r) {
    for (int32_t c = -1; c <= 8; ++c) s[r][c + 1] = p[r * pitch + c];
  }
  int32_t high = 0, low = 255;
  for (int32_t r = 1; r <= 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      high = maximum(high, s[r][c + 1]);
      low = minimum(low, s[r][c + 1]);
    }
  }
  if (high - low < 20) return;
  const int32_t threshold = (high + low + 1) >> 1;
  int32_t h[10][8], k[10][8];
  for (int32_t r = 0; r < 10; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t left = s[r][c], centre = s[r][c + 1], right = s[r][c + 2];
      h[r][c] = average(average(left, right), centre);
      k[r][c] = (left <= threshold) + (centre <= threshold) + (right <= threshold);
    }
  }
  const int32_t limit = twice_qp(qp);
  for (int32_t r = 1; r <= 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      if (k[r - 1][c] + k[r][c] + k[r + 1][c] > 2) continue;
      const int32_t sample = s[r][c + 1];
      int32_t f = average(average(h[r - 1][c], h[r + 1][c]), h[r][c]);
      f = maximum(f, clamp_sample(sample - limit));
      f = minimum(f, clamp_sample(sample + limit));
      p[r * pitch + c] = static_cast<uint8_t>(f);
    }
  }
}

void copy_rows4_c(const uint8_t *source, uint8_t *destination, int32_t pitch) {
  const int32_t words = pitch >> 2;
  if (words <= 0) return;
  for (int32_t row = 0; row < 4; ++row) memcpy(destination + row * pitch, source + row * pitch, 4u * words);
}

const KernelForm<PostFilterFlatRoutine> POSTFILTER_FLAT_ROWS_FORMS[2] = {
    {"postfilter_flat_rows_c", postfilter_flat_rows_c, 0, PLAIN_CHOICE},
    {"postfilter_flat_rows_mmxext", postfilter_flat_rows_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterFlatRoutine> POSTFILTER_FLAT_COLUMNS_FORMS[2] = {
    {"postfilter_flat_columns_c", postfilter_flat_columns_c, 0, PLAIN_CHOICE},
    {"postfilter_flat_columns_mmxext", postfilter_flat_columns_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DEFAULT_HORIZONTAL_EDGE_FORMS[2] = {
    {"deblock_default_horizontal_edge_c", deblock_default_horizontal_edge_c, 0, PLAIN_CHOICE},
    {"deblock_default_horizontal_edge_mmxext", deblock_default_horizontal_edge_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DC_VERTICAL_EDGE_FORMS[2] = {
    {"deblock_dc_vertical_edge_c", deblock_dc_vertical_edge_c, 0, PLAIN_CHOICE},
    {"deblock_dc_vertical_edge_mmxext", deblock_dc_vertical_edge_mmxext, MMX_EXT_BITS | CPU_CMOV, SIMD_CHOICE},
};
const KernelForm<PostFilterEdgeRoutine> DEBLOCK_DC_HORIZONTAL_EDGE_FORMS[2] = {
    {"deblock_dc_horizontal_edge_c", deblock_dc_horizontal_edge_c, 0, PLAIN_CHOICE},
    {"deblock_dc_horizontal_edge_mmxext", deblock_dc_horizontal_edge_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterTestRoutine> DEBLOCK_DC_ALLOWED_HORIZONTAL_EDGE_FORMS[2] = {
    {"deblock_dc_allowed_horizontal_edge_c", deblock_dc_allowed_horizontal_edge_c, 0, PLAIN_CHOICE},
    {"deblock_dc_allowed_horizontal_edge_mmxext", deblock_dc_allowed_horizontal_edge_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterEdgeRoutine> DERING_BLOCK_FORMS[2] = {
    {"dering_block_c", dering_block_c, 0, PLAIN_CHOICE},
    {"dering_block_mmxext", dering_block_mmxext, MMX_EXT_BITS, SIMD_CHOICE},
};
const KernelForm<PostFilterCopyRoutine> COPY_ROWS4_FORMS[2] = {
    {"copy_rows4_c", copy_rows4_c, 0, PLAIN_CHOICE},
    {"copy_rows4_mmx", copy_rows4_mmx, CPU_MMX, SIMD_CHOICE},
};

}  // namespace zelnar

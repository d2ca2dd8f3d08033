// Plain row kernels: ITU-R BT.601 studio range to full-range RGB, R32C's luma-scale conversion,
// and the packed YUV layouts. The SIMD forms finish their rows with the tails defined here.
#include <string.h>

#include "convert/row_kernels.h"

namespace zelnar {

namespace {

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Rgb {
  uint8_t r, g, b;
};

// Studio range: y = Y - 16, u = Cb - 128, v = Cr - 128; sums exact in 32 bits, >> arithmetic.
inline Rgb studio_rgb(int32_t luma, int32_t u, int32_t v) {
  const int32_t y = luma - 16;
  return {clamp255((19077 * y + 26149 * v + 8192) >> 14), clamp255((19077 * y - 6419 * u - 13320 * v + 8192) >> 14),
          clamp255((9539 * y + 16525 * u + 4096) >> 13)};
}

// R32C keeps the luma scale. The plain form rounds green as Y - round(...); the SIMD forms as
// Y + round(-...), which differs at exact ties.
template <bool SIMD_GREEN>
inline Rgb r32c_rgb(int32_t luma, int32_t u, int32_t v) {
  const int32_t g =
      SIMD_GREEN ? luma + ((-11437 * v - 5506 * u + 8192) >> 14) : luma - ((11437 * v + 5506 * u + 8192) >> 14);
  return {clamp255(luma + ((22463 * v + 8192) >> 14)), clamp255(g), clamp255(luma + ((28378 * u + 8192) >> 14))};
}

inline void put16(uint8_t *out, uint32_t word) {
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
}

// The layout of a packed format's pixels, by its ConvertFormat. RGB formats: bytes per pixel and
// the store of one pixel.
template <int32_t FORMAT>
struct Layout;
template <>
struct Layout<CONV_FMT_BGRA> {
  static constexpr int BYTES = 4;
  static void put(uint8_t *o, Rgb c) { o[0] = c.b, o[1] = c.g, o[2] = c.r, o[3] = 255; }
};
template <>
struct Layout<CONV_FMT_R32C> : Layout<CONV_FMT_BGRA> {};
template <>
struct Layout<CONV_FMT_ARGB> {
  static constexpr int BYTES = 4;
  static void put(uint8_t *o, Rgb c) { o[0] = 255, o[1] = c.r, o[2] = c.g, o[3] = c.b; }
};
template <>
struct Layout<CONV_FMT_BGR3> {
  static constexpr int BYTES = 3;
  static void put(uint8_t *o, Rgb c) { o[0] = c.b, o[1] = c.g, o[2] = c.r; }
};
template <>
struct Layout<CONV_FMT_R565> {
  static constexpr int BYTES = 2;
  static void put(uint8_t *o, Rgb c) { put16(o, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }
};
template <>
struct Layout<CONV_FMT_R555> {
  static constexpr int BYTES = 2;
  static void put(uint8_t *o, Rgb c) { put16(o, ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)); }
};

enum class Matrix { STUDIO, R32C_PLAIN, R32C_SIMD };

template <Matrix MATRIX>
inline Rgb to_rgb(int32_t luma, int32_t cb, int32_t cr) {
  if (MATRIX == Matrix::STUDIO) return studio_rgb(luma, cb - 128, cr - 128);
  return r32c_rgb<MATRIX == Matrix::R32C_SIMD>(luma, cb - 128, cr - 128);
}

// Pairs [first_pair, width >> 1) from left to right, then an odd last pixel.
template <class Format, Matrix MATRIX>
void rgb_pairs(const RowJob *job, int32_t first_pair) {
  const int32_t width = job->width;
  if (width <= 0) return;
  const uint8_t *y = job->row_y;
  const uint8_t *cb = job->row_cb;
  const uint8_t *cr = job->row_cr;
  uint8_t *out = job->row_out;
  const int32_t pairs = width >> 1;
  for (int32_t i = first_pair < 0 ? 0 : first_pair; i < pairs; ++i) {
    Format::put(out + (2 * i) * Format::BYTES, to_rgb<MATRIX>(y[2 * i], cb[i], cr[i]));
    Format::put(out + (2 * i + 1) * Format::BYTES, to_rgb<MATRIX>(y[2 * i + 1], cb[i], cr[i]));
  }
  if (width & 1) {
    const int32_t c = chroma_count(width) - 1;
    Format::put(out + (width - 1) * Format::BYTES, to_rgb<MATRIX>(y[width - 1], cb[c], cr[c]));
  }
}

// Packed YUV: pair k's bytes from (Y0, Y1, Cb, Cr); the lone pixel of an odd width writes only the
// bytes of its own pixel.
template <int CLAMP>
inline uint8_t luma_of(uint8_t v) {
  return CLAMP ? static_cast<uint8_t>(StudioClampTables.luma[v]) : v;
}
template <int CLAMP>
inline uint8_t chroma_of(uint8_t v) {
  return CLAMP ? static_cast<uint8_t>(StudioClampTables.chroma[v]) : v;
}

// Packed YUV formats: bytes per pixel pair and the stores of a pair and of a lone last pixel.
template <int CLAMP>
struct Yuy2 {
  static constexpr int PAIR_BYTES = 4;
  static void put(uint8_t *o, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    o[0] = luma_of<CLAMP>(y0), o[1] = chroma_of<CLAMP>(u), o[2] = luma_of<CLAMP>(y1), o[3] = chroma_of<CLAMP>(v);
  }
  static void put_single(uint8_t *o, uint8_t y0, uint8_t u, uint8_t) {
    o[0] = luma_of<CLAMP>(y0), o[1] = chroma_of<CLAMP>(u);
  }
};
template <int CLAMP>
struct Uyvy {
  static constexpr int PAIR_BYTES = 4;
  static void put(uint8_t *o, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    o[0] = chroma_of<CLAMP>(u), o[1] = luma_of<CLAMP>(y0), o[2] = chroma_of<CLAMP>(v), o[3] = luma_of<CLAMP>(y1);
  }
  static void put_single(uint8_t *o, uint8_t y0, uint8_t u, uint8_t) {
    o[0] = chroma_of<CLAMP>(u), o[1] = luma_of<CLAMP>(y0);
  }
};
struct Ayuv {
  static constexpr int PAIR_BYTES = 8;
  static void put_single(uint8_t *o, uint8_t y0, uint8_t u, uint8_t v) { o[0] = 255, o[1] = y0, o[2] = u, o[3] = v; }
  static void put(uint8_t *o, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    put_single(o, y0, u, v);
    put_single(o + 4, y1, u, v);
  }
};
struct Vuya {
  static constexpr int PAIR_BYTES = 8;
  static void put_single(uint8_t *o, uint8_t y0, uint8_t u, uint8_t v) { o[0] = v, o[1] = u, o[2] = y0, o[3] = 255; }
  static void put(uint8_t *o, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    put_single(o, y0, u, v);
    put_single(o + 4, y1, u, v);
  }
};

template <>
struct Layout<CONV_FMT_YUY2> : Yuy2<0> {};
template <>
struct Layout<CONV_FMT_YUY2_CLAMP> : Yuy2<1> {};
template <>
struct Layout<CONV_FMT_UYVY> : Uyvy<0> {};
template <>
struct Layout<CONV_FMT_UYVY_CLAMP> : Uyvy<1> {};
template <>
struct Layout<CONV_FMT_AYUV> : Ayuv {};
template <>
struct Layout<CONV_FMT_VUYA> : Vuya {};

// Pairs from the right end down to first_pair, after the odd last pixel.
template <class Format>
void yuv_pairs(const RowJob *job, int32_t first_pair) {
  const int32_t width = job->width;
  if (width <= 0) return;
  const uint8_t *y = job->row_y;
  const uint8_t *cb = job->row_cb;
  const uint8_t *cr = job->row_cr;
  uint8_t *out = job->row_out;
  if (width & 1) {
    const int32_t c = chroma_count(width) - 1;
    Format::put_single(out + (width >> 1) * Format::PAIR_BYTES, y[width - 1], cb[c], cr[c]);
  }
  const int32_t first = first_pair < 0 ? 0 : first_pair;
  for (int32_t k = (width >> 1) - 1; k >= first; --k) {
    Format::put(out + k * Format::PAIR_BYTES, y[2 * k], y[2 * k + 1], cb[k], cr[k]);
  }
}

}  // namespace

namespace {
constexpr uint32_t clamp_entry(int i, int high) { return static_cast<uint32_t>(i < 16 ? 16 : (i > high ? high : i)); }
constexpr StudioClampTableSet make_clamp_tables() {
  StudioClampTableSet tables{};
  for (int i = 0; i < 256; ++i) {
    tables.luma[i] = clamp_entry(i, 235);
    tables.chroma[i] = clamp_entry(i, 240);
  }
  return tables;
}
}  // namespace

constexpr StudioClampTableSet StudioClampTables = make_clamp_tables();

namespace {

// Every packed format's row: the plain form (tail false) and the plain finishing of the SIMD forms
// (tail true), which differ only in R32C's green rounding.
template <int32_t FORMAT, bool TAIL>
void plain_row(const RowJob *job, int32_t first_pair) {
  if constexpr (conv_format_is_rgb(FORMAT)) {
    constexpr Matrix MATRIX =
        FORMAT != CONV_FMT_R32C ? Matrix::STUDIO : (TAIL ? Matrix::R32C_SIMD : Matrix::R32C_PLAIN);
    rgb_pairs<Layout<FORMAT>, MATRIX>(job, first_pair);
  } else {
    yuv_pairs<Layout<FORMAT>>(job, first_pair);
  }
}

}  // namespace

#define ZELNAR_ROW_C(NAME, out, ...)                                                   \
  void row_##out##_c(const RowJob *job) { plain_row<CONV_FMT_##NAME, false>(job, 0); } \
  void row_##out##_tail(const RowJob *job, int32_t first_pair) { plain_row<CONV_FMT_##NAME, true>(job, first_pair); }
ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_ROW_C)
#undef ZELNAR_ROW_C

}  // namespace zelnar

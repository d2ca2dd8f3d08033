// Row kernels against a scalar model of their arithmetic (BT.601 studio range, R32C, the packed
// YUV layouts) over every (Cb, Cr) pair, and every form over a table of widths and alignments with
// canaries around the rows.
#include "convert/row_kernels.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "convert/convert_support.h"
#include "harness/forms.h"

namespace zelnar {
namespace {

using test::Canvas;
using test::Random;

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Rgb {
  int r, g, b;
};

// BT.601 studio range to full-range RGB, 14 fraction bits (13 for blue), halves rounded up.
Rgb studio(int Y, int Cb, int Cr) {
  const int y = Y - 16, u = Cb - 128, v = Cr - 128;
  return {clamp255((19077 * y + 26149 * v + 8192) >> 14), clamp255((19077 * y - 6419 * u - 13320 * v + 8192) >> 14),
          clamp255((9539 * y + 16525 * u + 4096) >> 13)};
}

// R32C: luma unscaled; the plain form rounds green as Y - round(t), the SIMD forms as Y + round(-t).
Rgb r32c(int Y, int Cb, int Cr, bool simd) {
  const int u = Cb - 128, v = Cr - 128;
  const int g = simd ? Y + ((-11437 * v - 5506 * u + 8192) >> 14) : Y - ((11437 * v + 5506 * u + 8192) >> 14);
  return {clamp255(Y + ((22463 * v + 8192) >> 14)), clamp255(g), clamp255(Y + ((28378 * u + 8192) >> 14))};
}

enum Out { BGRA, R32C, ARGB, BGR3, R565, R555, YUY2, YUY2_CLAMP, UYVY, UYVY_CLAMP, AYUV, VUYA };
Out out_of(const std::string &name) {
  static const char *NAMES[] = {"bgra", "r32c",       "argb", "bgr3",       "r565", "r555",
                                "yuy2", "yuy2_clamp", "uyvy", "uyvy_clamp", "ayuv", "vuya"};
  for (int i = 0; i < 12; ++i)
    if (name == NAMES[i]) return static_cast<Out>(i);
  ADD_FAILURE() << "unknown output " << name;
  return BGRA;
}

bool is_yuv(const std::string &out) {
  return out.find("yuy2") == 0 || out.find("uyvy") == 0 || out == "ayuv" || out == "vuya";
}

int pixel_bytes(const std::string &out) {
  if (out == "bgr3") return 3;
  if (out == "r565" || out == "r555") return 2;
  if (out == "bgra" || out == "r32c" || out == "argb" || out == "ayuv" || out == "vuya") return 4;
  return 2;  // the 4:2:2 YUV outputs
}

// Writes one RGB pixel.
void rgb_pixel(Out out, int Y, int Cb, int Cr, bool simd, uint8_t *o) {
  const Rgb c = out == R32C ? r32c(Y, Cb, Cr, simd) : studio(Y, Cb, Cr);
  if (out == BGRA || out == R32C) {
    o[0] = c.b, o[1] = c.g, o[2] = c.r, o[3] = 255;
  } else if (out == ARGB) {
    o[0] = 255, o[1] = c.r, o[2] = c.g, o[3] = c.b;
  } else if (out == BGR3) {
    o[0] = c.b, o[1] = c.g, o[2] = c.r;
  } else {
    const int w = out == R565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                              : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
    o[0] = uint8_t(w), o[1] = uint8_t(w >> 8);
  }
}

int clamp_luma(int v) { return v < 16 ? 16 : (v > 235 ? 235 : v); }
int clamp_chroma(int v) { return v < 16 ? 16 : (v > 240 ? 240 : v); }

// Writes one pixel pair of a packed YUV output (only the first pixel's bytes when `single`).
void yuv_pair(Out out, int y0, int y1, int cb, int cr, bool single, uint8_t *o) {
  if (out == YUY2_CLAMP || out == UYVY_CLAMP)
    y0 = clamp_luma(y0), y1 = clamp_luma(y1), cb = clamp_chroma(cb), cr = clamp_chroma(cr);
  uint8_t p[8];
  int n = 4;
  if (out == YUY2 || out == YUY2_CLAMP) {
    p[0] = uint8_t(y0), p[1] = uint8_t(cb), p[2] = uint8_t(y1), p[3] = uint8_t(cr);
  } else if (out == UYVY || out == UYVY_CLAMP) {
    p[0] = uint8_t(cb), p[1] = uint8_t(y0), p[2] = uint8_t(cr), p[3] = uint8_t(y1);
  } else if (out == AYUV) {
    p[0] = p[4] = 255, p[1] = uint8_t(y0), p[5] = uint8_t(y1), p[2] = p[6] = uint8_t(cb), p[3] = p[7] = uint8_t(cr);
    n = 8;
  } else {
    p[0] = p[4] = uint8_t(cr), p[1] = p[5] = uint8_t(cb), p[2] = uint8_t(y0), p[6] = uint8_t(y1), p[3] = p[7] = 255;
    n = 8;
  }
  memcpy(o, p, single ? n / 2 : n);
}

// The model of a whole row: every pair, then an odd last pixel with the chroma sample of its own
// pair, the last of the row's (width + 1) / 2.
void model_row(const std::string &name, const uint8_t *y, const uint8_t *cb, const uint8_t *cr, int width, bool simd,
               uint8_t *o) {
  const Out out = out_of(name);
  const bool yuv = is_yuv(name);
  const int bytes = pixel_bytes(name);
  const int pairs = width >> 1;
  for (int i = 0; i < pairs; ++i) {
    if (yuv) {
      yuv_pair(out, y[2 * i], y[2 * i + 1], cb[i], cr[i], false, o + 2 * i * bytes);
    } else {
      rgb_pixel(out, y[2 * i], cb[i], cr[i], simd, o + 2 * i * bytes);
      rgb_pixel(out, y[2 * i + 1], cb[i], cr[i], simd, o + (2 * i + 1) * bytes);
    }
  }
  if (width & 1) {
    const int c = width >> 1;
    if (yuv)
      yuv_pair(out, y[width - 1], 0, cb[c], cr[c], true, o + (width - 1) * bytes);
    else
      rgb_pixel(out, y[width - 1], cb[c], cr[c], simd, o + (width - 1) * bytes);
  }
}

const RowKernelFamily *family(const char *output) {
  for (const RowKernelFamily &f : ROW_KERNEL_FAMILIES)
    if (strcmp(f.output, output) == 0) return &f;
  return nullptr;
}

// One row through a kernel: inputs and output as canvases of one row.
struct RowCase {
  Canvas y, cb, cr, out;
  RowCase(int width, int out_bytes, int misalign, Random &random)
      : y(1, width, width, misalign, random),
        cb(1, width / 2 + 1, width / 2 + 1, misalign, random),
        cr(1, width / 2 + 1, width / 2 + 1, misalign, random),
        out(1, out_bytes, out_bytes, misalign, random) {}
  RowJob job(int width) { return {y.data(), cb.data(), cr.data(), out.data(), width}; }
};

class RowKernels : public testing::TestWithParam<RowKernelFamily> {};

// Every (Cb, Cr) pair with luma at the clamp points and varied between the two pixels of a pair.
TEST_P(RowKernels, MatchModelOverAllChroma) {
  const RowKernelFamily &f = GetParam();
  const std::string out = f.output;
  const int width = 2 * 65536;
  const int bytes = pixel_bytes(out);
  Random random(0xC0105);
  RowCase row(width, width * bytes, 0, random);
  for (int i = 0; i < 65536; ++i) row.cb.data()[i] = uint8_t(i & 255), row.cr.data()[i] = uint8_t(i >> 8);
  std::vector<uint8_t> expected(static_cast<size_t>(width) * bytes);
  static const int LUMA[] = {0, 1, 15, 16, 17, 100, 126, 128, 200, 235, 236, 254, 255};
  // One round per luma value.
  test::check_convert_forms(
      f.forms, 4, {0xC0106, 13}, -1, [&](const KernelForm<RowKernel> &form, int level, test::FormRound &r) {
        const int luma = LUMA[r.round];
        for (int i = 0; i < 65536; ++i) {
          row.y.data()[2 * i] = uint8_t(luma);
          row.y.data()[2 * i + 1] = uint8_t((luma + 97 * i) & 255);
        }
        model_row(out, row.y.data(), row.cb.data(), row.cr.data(), width, level > 0, expected.data());
        const RowJob job = row.job(width);
        r.call([&] { form.routine(&job); });
        ASSERT_EQ(memcmp(row.out.data(), expected.data(), expected.size()), 0) << "luma " << luma;
      });
}

// Widths with and without whole SIMD steps, odd widths, and rows at several alignments (the SSE2
// forms need 16-byte aligned rows): every form writes exactly the row, the same bytes as the plain
// form (R32C: as the model of its green rounding).
TEST_P(RowKernels, EveryFormWritesTheWholeRowOnly) {
  const RowKernelFamily &f = GetParam();
  const std::string out = f.output;
  static const int WIDTHS[] = {1,  2,  3,  6,  7,  8,  9,  14, 16,  17,  24,  30,  31,
                               32, 33, 40, 48, 62, 64, 65, 96, 130, 200, 256, 720, 738};
  const int widths = static_cast<int>(sizeof WIDTHS / sizeof WIDTHS[0]);
  // One round per width, at every alignment (the SSE2 forms at aligned rows only).
  test::check_convert_forms(f.forms, 4, {0x5EEDu + out.size(), widths, 16}, CONV_LEVEL_SSE2,
                            [&](const KernelForm<RowKernel> &form, int level, test::FormRound &r) {
                              const int width = WIDTHS[r.round];
                              RowCase row(width, width * pixel_bytes(out), r.alignment, r.random);
                              std::vector<uint8_t> expected(row.out.row_bytes());
                              model_row(out, row.y.data(), row.cb.data(), row.cr.data(), width, level > 0,
                                        expected.data());
                              const RowJob job = row.job(width);
                              const RowJob copy = job;
                              r.call([&] { form.routine(&job); });
                              ASSERT_EQ(row.out.area(), expected) << "width " << width;
                              ASSERT_TRUE(row.out.canaries_intact()) << "width " << width;
                              ASSERT_EQ(memcmp(&job, &copy, sizeof job), 0) << "the record changed";
                            });
}

// A width of 0 or below writes nothing.
TEST_P(RowKernels, EmptyWidthWritesNothing) {
  static const int EMPTY[] = {0, -1, -32};
  test::check_each_form(GetParam().forms, {7, 3}, [&](const KernelForm<RowKernel> &form, test::FormRound &r) {
    const int width = EMPTY[r.round];
    RowCase row(0, 0, 0, r.random);
    const RowJob job = row.job(width);
    r.call([&] { form.routine(&job); });
    EXPECT_TRUE(row.out.canaries_intact()) << "width " << width;
  });
}

INSTANTIATE_TEST_SUITE_P(Outputs, RowKernels, testing::ValuesIn(ROW_KERNEL_FAMILIES),
                         [](const testing::TestParamInfo<RowKernelFamily> &info) {
                           return std::string(info.param.output);
                         });

// Every (Y, Cb, Cr) triple through every SIMD form of the studio-range outputs, against the plain
// form: row i's pair p takes chroma (p & 255, p >> 8) and lumas 2i + p and 2i + 1 + 3p, so over the
// 128 rows each pair's two pixels see every luma value.
TEST(RowKernelsEveryInput, StudioSimdFormsMatchThePlainForm) {
  const int pairs = 65536, width = 2 * pairs;
  Random random(0x7A1);
  for (const char *name : {"bgra", "argb", "bgr3", "r565", "r555"}) {
    const RowKernelFamily &f = *family(name);
    const int bytes = pixel_bytes(name);
    RowCase row(width, width * bytes, 0, random);
    for (int p = 0; p < pairs; ++p) row.cb.data()[p] = uint8_t(p & 255), row.cr.data()[p] = uint8_t(p >> 8);
    std::vector<uint8_t> plain(static_cast<size_t>(width) * bytes);
    for (int i = 0; i < 128; ++i) {
      for (int p = 0; p < pairs; ++p) {
        row.y.data()[2 * p] = uint8_t(2 * i + p);
        row.y.data()[2 * p + 1] = uint8_t(2 * i + 1 + 3 * p);
      }
      const RowJob job = row.job(width);
      f.forms[CONV_LEVEL_C].routine(&job);
      memcpy(plain.data(), row.out.data(), plain.size());
      for (int level = CONV_LEVEL_MMX; level <= CONV_LEVEL_SSE2; ++level) {
        const KernelForm<RowKernel> &form = f.forms[level];
        if (!test::can_run(form.name, form.cpu_bits)) continue;
        memset(row.out.data(), 0, plain.size());
        form.routine(&job);
        clear_mmx_state();
        ASSERT_EQ(memcmp(row.out.data(), plain.data(), plain.size()), 0) << form.name << " luma step " << i;
      }
    }
  }
}

// The worked values: every form of every RGB output gives these pixels for a pair of equal pixels.
TEST(RowKernelExamples, RgbValues) {
  struct Example {
    const char *output;
    uint8_t y, cb, cr;
    std::vector<uint8_t> pixel;
  } examples[] = {
      {"bgra", 16, 128, 128, {0, 0, 0, 255}},
      {"bgra", 235, 128, 128, {255, 255, 255, 255}},
      {"bgra", 126, 128, 128, {128, 128, 128, 255}},
      {"bgra", 0, 128, 128, {0, 0, 0, 255}},
      {"bgra", 255, 128, 128, {255, 255, 255, 255}},
      {"bgra", 81, 90, 240, {0, 0, 254, 255}},
      {"bgra", 145, 54, 34, {1, 255, 0, 255}},
      {"bgra", 41, 240, 110, {255, 0, 0, 255}},
      {"argb", 81, 90, 240, {255, 254, 0, 0}},
      {"bgr3", 41, 240, 110, {255, 0, 0}},
      {"r32c", 81, 90, 240, {15, 16, 235, 255}},
      {"r32c", 145, 54, 34, {17, 235, 16, 255}},
      {"r32c", 41, 240, 110, {235, 16, 16, 255}},
      {"r32c", 16, 128, 128, {16, 16, 16, 255}},
      {"r32c", 235, 128, 128, {235, 235, 235, 255}},
      {"r565", 235, 128, 128, {0xFF, 0xFF}},
      {"r555", 235, 128, 128, {0xFF, 0x7F}},
      // (128, 128, 128): R565 fields 16, 32, 16; R555 fields 16, 16, 16.
      {"r565", 126, 128, 128, {uint8_t((16 << 11 | 32 << 5 | 16) & 255), uint8_t((16 << 11 | 32 << 5 | 16) >> 8)}},
      {"r555", 126, 128, 128, {uint8_t((16 << 10 | 16 << 5 | 16) & 255), uint8_t((16 << 10 | 16 << 5 | 16) >> 8)}},
  };
  for (const Example &e : examples) {
    const RowKernelFamily *f = family(e.output);
    ASSERT_NE(f, nullptr);
    test::check_each_form(f->forms, {1}, [&](const KernelForm<RowKernel> &form, test::FormRound &r) {
      alignas(16) uint8_t y[32], cb[16], cr[16], out[32 * 4];
      memset(y, e.y, sizeof y), memset(cb, e.cb, sizeof cb), memset(cr, e.cr, sizeof cr);
      const RowJob job = {y, cb, cr, out, 32};
      r.call([&] { form.routine(&job); });
      EXPECT_EQ(std::vector<uint8_t>(out, out + e.pixel.size()), e.pixel)
          << "(" << int(e.y) << ", " << int(e.cb) << ", " << int(e.cr) << ")";
    });
  }
}

// R32C green at an exact tie: 55 in the plain form, 56 in the SIMD forms; the other five tie pairs
// differ the same way before the clamp.
TEST(RowKernelExamples, R32cGreenTies) {
  const RowKernelFamily *f = family("r32c");
  const int ties[6][2] = {{7, 250}, {79, 42}, {92, 232}, {164, 24}, {177, 214}, {249, 6}};
  test::check_convert_forms(f->forms, 4, {1}, -1,
                            [&](const KernelForm<RowKernel> &form, int level, test::FormRound &r) {
                              for (const auto &tie : ties) {
                                alignas(16) uint8_t y[32], cb[16], cr[16], out[32 * 4];
                                memset(y, 100, sizeof y), memset(cb, tie[0], sizeof cb), memset(cr, tie[1], sizeof cr);
                                const RowJob job = {y, cb, cr, out, 32};
                                r.call([&] { form.routine(&job); });
                                const int u = tie[0] - 128, v = tie[1] - 128;
                                EXPECT_EQ((11437 * v + 5506 * u + 8192) % 16384, 0);
                                const int plain = 100 - ((11437 * v + 5506 * u + 8192) >> 14);
                                EXPECT_EQ(out[1], clamp255(level == 0 ? plain : plain + 1));
                              }
                              if (level == 0) {
                                alignas(16) uint8_t y[32], cb[16], cr[16], out[32 * 4];
                                memset(y, 100, sizeof y), memset(cb, 7, sizeof cb), memset(cr, 250, sizeof cr);
                                const RowJob job = {y, cb, cr, out, 32};
                                r.call([&] { form.routine(&job); });
                                EXPECT_EQ(out[1], 55);
                              }
                            });
}

// The clamped YUV layouts: luma to 16..235, chroma to 16..240; the others pass every value.
TEST(RowKernelExamples, YuvClampsAndLayouts) {
  for (const char *name : {"yuy2", "yuy2_clamp", "uyvy", "uyvy_clamp", "ayuv", "vuya"}) {
    const RowKernelFamily *f = family(name);
    test::check_each_form(f->forms, {1}, [&](const KernelForm<RowKernel> &form, test::FormRound &r) {
      for (int v : {0, 15, 16, 128, 235, 236, 240, 241, 255}) {
        alignas(16) uint8_t y[32], cb[16], cr[16], out[32 * 4];
        memset(y, v, sizeof y), memset(cb, v, sizeof cb), memset(cr, 255 - v, sizeof cr);
        const RowJob job = {y, cb, cr, out, 32};
        r.call([&] { form.routine(&job); });
        const bool clamp = strstr(name, "clamp") != nullptr;
        const int yl = clamp ? clamp_luma(v) : v, u = clamp ? clamp_chroma(v) : v,
                  w = clamp ? clamp_chroma(255 - v) : 255 - v;
        std::vector<uint8_t> expected;
        if (strncmp(name, "yuy2", 4) == 0) expected = {uint8_t(yl), uint8_t(u), uint8_t(yl), uint8_t(w)};
        if (strncmp(name, "uyvy", 4) == 0) expected = {uint8_t(u), uint8_t(yl), uint8_t(w), uint8_t(yl)};
        if (strcmp(name, "ayuv") == 0) expected = {255, uint8_t(v), uint8_t(v), uint8_t(255 - v)};
        if (strcmp(name, "vuya") == 0) expected = {uint8_t(255 - v), uint8_t(v), uint8_t(v), 255};
        EXPECT_EQ(std::vector<uint8_t>(out, out + expected.size()), expected) << "value " << v;
      }
    });
  }
}

}  // namespace
}  // namespace zelnar

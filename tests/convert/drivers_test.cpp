// The drivers of every cell of the routine table: each SIMD level gives the plain level's bytes,
// every level writes the whole destination area and nothing around it, reads only the source
// planes' rows (tight blocks, so the sanitizer sees any read outside), and the drivers follow
// their row walks; planar copies are exact.
#include "convert/drivers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "convert/convert_support.h"
#include "convert/row_walks.h"
#include "harness/forms.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

using test::Canvas;
using test::Random;

// A source plane in a block of exactly its rows' span, 64-byte aligned: a read before row 0 or past
// the last row's bytes leaves the block.
class TightPlane {
 public:
  // The gaps between rows are part of the block and are filled too, so a read past a row's end
  // brings in random bytes instead of a constant that could pass unnoticed.
  TightPlane(int rows, int row_bytes, int pitch, Random &random) : rows_(rows), row_bytes_(row_bytes), pitch_(pitch) {
    // The last row has no gap after it: 3 rows of 50 bytes at pitch 96 take 2 * 96 + 50 = 242
    // bytes. A plane with no rows or no columns still gets one byte, so the allocation is never of
    // size zero.
    size_ = rows > 0 && row_bytes > 0 ? static_cast<size_t>((rows - 1) * pitch + row_bytes) : 1;
    data_ = static_cast<uint8_t *>(::operator new(size_, std::align_val_t(64)));
    for (size_t i = 0; i < size_; ++i) data_[i] = random.byte();
  }
  // Memory from the aligned operator new must go back through the aligned operator delete with the
  // same alignment, hence the 64 here as in the constructor. Copying is deleted because two owners
  // would free the block twice.
  ~TightPlane() { ::operator delete(data_, std::align_val_t(64)); }
  TightPlane(const TightPlane &) = delete;
  TightPlane &operator=(const TightPlane &) = delete;
  // The row number is not checked; a row outside the plane gives a pointer outside the block,
  // which the sanitizer reports when it is read.
  uint8_t *row(int r) const { return data_ + r * pitch_; }
  int pitch() const { return pitch_; }
  // Joins the rows without the gaps between them, so the result compares directly with the area of
  // a canvas that has another pitch.
  std::vector<uint8_t> area() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows_; ++r) out.insert(out.end(), row(r), row(r) + row_bytes_);
    return out;
  }

 private:
  int rows_, row_bytes_, pitch_;
  size_t size_;
  uint8_t *data_;
};

// Next multiple of m at or above v, for v not negative and m positive: round_up(50, 32) is 64, and
// round_up(64, 32) stays 64.
int round_up(int v, int m) { return (v + m - 1) / m * m; }

// True for the formats that take three destination planes. Scene uses it to choose how many
// canvases to make and in which order the job names the source chroma.
bool planar(int format) { return format == CONV_FMT_YV12 || format == CONV_FMT_I420 || format == CONV_FMT_YV16; }

// One conversion's source planes (YV12 order: Y, Cr, Cb), destination and scratch lines.
struct Scene {
  int source, destination, width, height;
  // dest_chroma_rows is set for planar destinations only, so read it only for those.
  int chroma_width, source_chroma_rows, dest_chroma_rows;
  std::unique_ptr<TightPlane> y, cr, cb;
  std::vector<std::unique_ptr<Canvas>> dst;      // one plane, or three
  std::vector<std::unique_ptr<Canvas>> scratch;  // three lines

  // The source planes draw from `random` first and in a fixed order, before any canvas. Equal
  // seed, size and source format therefore give equal source planes whatever the destination
  // format, which the tests that compare two scenes rely on.
  Scene(int s, int d, int w, int h, Random &random) : source(s), destination(d), width(w), height(h) {
    chroma_width = chroma_count(w);
    source_chroma_rows = s == CONV_FMT_YV12 ? chroma_count(h) : h;
    // Both pitches are multiples of 32 and leave at least 32 bytes between rows: width 50 gives 64
    // + 32 = 96. As the block is 64-byte aligned, each row starts on a 32-byte boundary.
    const int luma_pitch = round_up(w, 32) + 32, chroma_pitch = round_up(chroma_width, 32) + 32;
    y.reset(new TightPlane(h, w, luma_pitch, random));
    cr.reset(new TightPlane(source_chroma_rows, chroma_width, chroma_pitch, random));
    cb.reset(new TightPlane(source_chroma_rows, chroma_width, chroma_pitch, random));
    if (planar(d)) {
      dest_chroma_rows = d == CONV_FMT_YV16 ? h : chroma_count(h);
      // The luma pitch differs from the source's (width 64: 128 here, 96 there), so a driver that
      // steps one plane by the other's pitch lands on wrong rows.
      dst.emplace_back(new Canvas(h, w, round_up(w, 32) + 64, 0, random));
      for (int i = 0; i < 2; ++i)
        dst.emplace_back(new Canvas(dest_chroma_rows, chroma_width, round_up(chroma_width, 32) + 32, 0, random));
    } else {
      // Bytes of one packed row: 50 pixels at 32 bits make 200 bytes, and the pitch then becomes
      // 224 + 32 = 256.
      const int bytes = w * ConvertBitsPerPixel[d] / 8;
      dst.emplace_back(new Canvas(h, bytes, round_up(bytes, 32) + 32, 0, random));
    }
    // The scratch lines are one row each and exactly as wide as the luma or chroma row, so a
    // driver that rounds its row length up to a whole step there hits the canaries that intact()
    // checks.
    scratch.emplace_back(new Canvas(1, w, w, 0, random));
    scratch.emplace_back(new Canvas(1, chroma_width, chroma_width, 0, random));
    scratch.emplace_back(new Canvas(1, chroma_width, chroma_width, 0, random));
  }

  // The job as the engine fills it for the whole picture.
  ConvertJob job(int field_select) const {
    // The job holds bare pointers into this scene's planes, canvases and scratch lines, so the
    // scene must outlive each call that uses the job.
    ConvertJob j;
    const bool p = planar(destination);
    j.src_y = y->row(0);
    // Planar destinations get the source chroma as Cr, Cb and packed ones as Cb, Cr. I420 gets the
    // same order as YV12, so its cells have to exchange the planes themselves.
    j.src_c1 = p ? cr->row(0) : cb->row(0);
    j.src_c2 = p ? cb->row(0) : cr->row(0);
    j.dst0 = dst[0]->data();
    // A packed destination has one plane only; the other two get null pointers and pitch 0.
    j.dst1 = p ? dst[1]->data() : nullptr;
    j.dst2 = p ? dst[2]->data() : nullptr;
    j.width = width, j.height = height;
    j.src_pitch0 = y->pitch();
    // One pitch serves both chroma planes because the constructor gives them the same one.
    j.src_pitch1 = j.src_pitch2 = cr->pitch();
    j.dst_pitch0 = dst[0]->pitch();
    j.dst_pitch1 = p ? dst[1]->pitch() : 0;
    j.dst_pitch2 = p ? dst[2]->pitch() : 0;
    j.field_select = field_select;
    j.scratch_y = scratch[0]->data();
    j.scratch_c1 = scratch[1]->data();
    j.scratch_c2 = scratch[2]->data();
    return j;
  }

  // Packs the destination planes one after the other without row gaps, so a difference index
  // counts bytes of picture only. For R32C this keeps green at index % 4 == 1, as r32c_equivalent
  // expects.
  std::vector<uint8_t> output() const {
    std::vector<uint8_t> out;
    for (const auto &c : dst) {
      const auto a = c->area();
      out.insert(out.end(), a.begin(), a.end());
    }
    return out;
  }

  ::testing::AssertionResult intact() const {
    // The first failure decides the message: a write outside the destination hides one outside the
    // scratch lines.
    for (const auto &c : dst)
      if (!c->canaries_intact()) return ::testing::AssertionFailure() << "destination written outside its area";
    for (const auto &c : scratch)
      if (!c->canaries_intact()) return ::testing::AssertionFailure() << "scratch written outside the band's columns";
    return ::testing::AssertionSuccess();
  }
};

// Runs one cell on fresh destination and scratch bytes from `seed`; the source depends on the
// size only, so every level sees the same picture. `run` calls the cell's routine.
template <class Run>
std::vector<uint8_t> run_cell(int level, int s, int d, int v, int w, int h, int fs, uint32_t seed, bool *intact,
                              Run run) {
  // Neither level, variant nor `seed` enters here; two calls with the same formats and size
  // convert the same source bytes.
  Random source_random(0x50C + w * 131 + h);
  Scene setup(s, d, w, h, source_random);
  Random background(seed);
  // Replaces the bytes that the scene put into the destination with ones from `seed`. A byte the
  // driver skips keeps its background, so two runs with different seeds disagree there, except
  // where the two backgrounds happen to match.
  for (auto &c : setup.dst) c->fill([&](int, int) { return background.byte(); });
  ConvertJob job = setup.job(fs);
  // The entry is not tested for null, so callers must leave out YV12 to YV16, the one pair without
  // a routine.
  const auto cell = ConvertRoutineTable.cell[level][s][d][v];
  // The call is handed over as a callable, which lets the caller wrap just the routine in
  // FormRound::call and leave the setup and checks outside it.
  run([&] { cell(&job); });
  *intact = static_cast<bool>(setup.intact());
  return setup.output();
}

// Indexed by format value to build test names, so the order must follow the CONV_FMT values and a
// new format needs an entry here. UYVY and UyVy differ in case only.
const char *FORMAT_NAMES[] = {"YV12", "YV16", "I420", "UYVY", "UyVy", "YUY2", "YuYv", "VUYA",
                              "AYUV", "BGRA", "R32C", "ARGB", "BGR3", "R565", "R555"};

TEST(ConvertDrivers, TableCellsAndNames) {
  int empty = 0;
  for (int l = 0; l < CONV_LEVEL_COUNT; ++l)
    for (int s = 0; s < 2; ++s)
      for (int d = 0; d < CONV_FORMAT_COUNT; ++d)
        for (int v = 0; v < CONV_VARIANT_COUNT; ++v) {
          const bool null = ConvertRoutineTable.cell[l][s][d][v] == nullptr;
          // The comparison runs both ways: a missing routine for another pair fails, and so does a
          // routine that appears for YV12 to YV16. The name function must return null for exactly
          // the same cells.
          EXPECT_EQ(null, s == CONV_FMT_YV12 && d == CONV_FMT_YV16) << l << " " << s << " " << d << " " << v;
          EXPECT_EQ(null, conv_driver_name(l, s, d, v) == nullptr);
          empty += null;
        }
  // One pair is empty at 4 levels and 7 variants, 28 cells. The number also pins the table's size:
  // a new level or variant changes it.
  EXPECT_EQ(empty, 4 * 7);
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_SSE2, CONV_FMT_YV12, CONV_FMT_BGR3, CONV_VAR_FILTER_FIELDS),
               "conv_yv12_bgr3_filter_fields_sse2");
  // The copy and swap members have no MMX-extension version of their own, so that level's cells
  // name the MMX one; averaging members such as the YV16 to YV12 frame one below do have their
  // own.
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_MMXEXT, CONV_FMT_YV12, CONV_FMT_I420, CONV_VAR_FRAME),
               "conv_yv12_i420_copy_mmx");
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_MMXEXT, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_FIELD_SWAP),
               "conv_yv16_yv16_swap_mmx");
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_MMXEXT, CONV_FMT_YV16, CONV_FMT_YV12, CONV_VAR_FRAME),
               "conv_yv16_yv12_frame_mmxext");
  // AYUV and VUYA have no chroma filter members: the filter variant falls back to the frame
  // routine and the filter-by-fields variant to the fields routine. The walk test repeats this
  // through its `filtered` flag.
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_C, CONV_FMT_YV12, CONV_FMT_AYUV, CONV_VAR_FILTER), "conv_yv12_ayuv_frame_c");
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_C, CONV_FMT_YV12, CONV_FMT_VUYA, CONV_VAR_FILTER_FIELDS),
               "conv_yv12_vuya_fields_c");
  // A YV16 source has a chroma row for each luma row, so there is nothing to filter and this
  // variant shares the plain row-by-row routine.
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_MMX, CONV_FMT_YV16, CONV_FMT_UYVY_CLAMP, CONV_VAR_FILTER),
               "conv_yv16_uyvy_clamp_rows_mmx");
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_C, CONV_FMT_YV16, CONV_FMT_I420, CONV_VAR_FIELD_INTERP),
               "conv_yv16_i420_fields_c");
  EXPECT_STREQ(conv_driver_name(CONV_LEVEL_SSE2, CONV_FMT_YV16, CONV_FMT_YV16, CONV_VAR_BLEND),
               "conv_yv16_yv16_copy_sse2");
  // Every name carries its level's token, except the shared copy and swap members.
  const char *tokens[] = {"_c", "_mmx", "_mmxext", "_sse2"};
  for (int l = 0; l < CONV_LEVEL_COUNT; ++l)
    for (int s = 0; s < 2; ++s)
      for (int d = 0; d < CONV_FORMAT_COUNT; ++d)
        for (int v = 0; v < CONV_VARIANT_COUNT; ++v) {
          const char *name = conv_driver_name(l, s, d, v);
          if (name == nullptr) continue;
          const std::string n = name;
          const bool shared_pair = (s == CONV_FMT_YV12 && (d == CONV_FMT_YV12 || d == CONV_FMT_I420)) ||
                                   (s == CONV_FMT_YV16 && d == CONV_FMT_YV16);
          const bool shared = l == CONV_LEVEL_MMXEXT && shared_pair &&
                              (n.find("_copy_") != std::string::npos || n.find("_swap_") != std::string::npos);
          const std::string token = shared ? "_mmx" : tokens[l];
          // Comparing the end of the name keeps the two MMX tokens apart: the last four letters of
          // a name ending in _mmxext are "xext", not "_mmx".
          EXPECT_EQ(n.substr(n.size() - token.size()), token) << n;
        }
}

struct CellCase {
  int source, destination;
};

class DriverCells : public testing::TestWithParam<CellCase> {};

// Each level of each variant against the plain level, over widths with and without whole SIMD
// steps and every height class; the plain level itself writes its whole area whatever the
// destination held.
TEST_P(DriverCells, LevelsMatchPlainAndWriteTheWholeArea) {
  const int s = GetParam().source, d = GetParam().destination;
  // all_pairs() lists this pair as well; its cells are null, so the test passes without calling
  // anything.
  if (s == CONV_FMT_YV12 && d == CONV_FMT_YV16) return;
  static const int WIDTHS[] = {1, 2, 7, 32, 50, 96};
  static const int HEIGHTS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 17, 18, 19, 20, 23, 24};
  struct Shape {
    int variant, field_select, width, height;
  };
  std::vector<Shape> shapes;
  for (int v = 0; v < CONV_VARIANT_COUNT; ++v) {
    for (int fs : {0, 1}) {
      // Only field interpolation is run with both field selections; the others use 0. With 7
      // variants that makes 8 combinations, times 6 widths and 19 heights: 912 shapes.
      if (fs == 1 && v != CONV_VAR_FIELD_INTERP) continue;
      for (int w : WIDTHS) {
        for (int h : HEIGHTS) shapes.push_back({v, fs, w, h});
      }
    }
  }
  // One round per shape; the plain level, checked first, writes its whole area whatever the
  // destination held, and the others match its bytes.
  std::vector<std::vector<uint8_t>> plain(shapes.size()), mmx(shapes.size());
  test::check_each_form(test::CONVERT_LEVELS, {1, static_cast<int>(shapes.size())},
                        [&](const test::ConvertLevelForm &form, test::FormRound &r) {
                          const Shape &k = shapes[r.round];
                          const int v = k.variant, w = k.width, h = k.height, fs = k.field_select;
                          const char *name = conv_driver_name(form.level, s, d, v);
                          SCOPED_TRACE(testing::Message() << name << " " << w << "x" << h << " fs " << fs);
                          bool intact = false;
                          // Each level starts from a different background, so a byte that a SIMD
                          // level leaves unwritten does not take over the plain level's value.
                          const auto out = run_cell(form.level, s, d, v, w, h, fs, 10 + form.level, &intact,
                                                    [&](auto call) { r.call(call); });
                          // run_cell returns the bytes, and a fatal assertion needs a function
                          // returning void, so the canary result comes out through `intact` and is
                          // asserted here.
                          ASSERT_TRUE(intact);
                          if (form.level == CONV_LEVEL_C) {
                            // Same source, other background: bytes that differ between the two
                            // runs came from the background and not from the driver.
                            const auto again =
                                run_cell(CONV_LEVEL_C, s, d, v, w, h, fs, 2, &intact, [&](auto call) { r.call(call); });
                            ASSERT_EQ(test::first_difference(out, again), -1) << "bytes left unwritten";
                            // Stored only once the checks above have passed, so an empty slot
                            // tells the later levels that the plain level failed for this shape.
                            plain[r.round] = out;
                            return;
                          }
                          ASSERT_FALSE(plain[r.round].empty()) << "the plain level failed first";
                          if (d == CONV_FMT_R32C) {
                            // A SIMD green of 101 against a plain 100 passes; 99 or 102 fails, as
                            // does a difference of one in another byte of the pixel.
                            ASSERT_TRUE(test::r32c_equivalent(plain[r.round], out));
                            // The SIMD levels round alike.
                            if (form.level == CONV_LEVEL_MMX) mmx[r.round] = out;
                            // An empty slot means that the MMX level left no result for this
                            // shape; the levels after it are then compared with the plain level
                            // only. For the MMX level itself the comparison is with its own bytes.
                            if (!mmx[r.round].empty()) {
                              ASSERT_EQ(test::first_difference(mmx[r.round], out), -1);
                            }
                          } else {
                            ASSERT_EQ(test::first_difference(plain[r.round], out), -1);
                          }
                        });
}

// Sources are formats 0 and 1, YV12 and YV16, the only ones the routine table takes.
std::vector<CellCase> all_pairs() {
  std::vector<CellCase> pairs;
  for (int s = 0; s < 2; ++s)
    for (int d = 0; d < CONV_FORMAT_COUNT; ++d) pairs.push_back({s, d});
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, DriverCells, testing::ValuesIn(all_pairs()),
                         [](const testing::TestParamInfo<CellCase> &info) {
                           // Gives names such as YV12_to_BGRA. The test library wants them unique
                           // and made of letters, digits and underscores.
                           return std::string(FORMAT_NAMES[info.param.source]) + "_to_" +
                                  FORMAT_NAMES[info.param.destination];
                         });

// ---- drivers against their walks --------------------------------------------------------

int avg(int a, int b) { return (a + b + 1) >> 1; }
// Weights -1, 5, 5, -1 over 8, rounded and clamped to a byte. A flat 100 gives (1000 - 200 + 4) >>
// 3 = 100; 0, 255, 255, 0 gives 319 and is cut to 255; 255, 0, 0, 255 is negative and becomes 0.
// With each neighbour repeated (a, a, c, c) it equals avg(a, c).
int interp4(int a, int b, int c, int d) {
  const int t = 5 * (b + c) - a - d + 4;
  return t < 0 ? 0 : ((t >> 3) > 255 ? 255 : (t >> 3));
}
// Six-tap filter in unsigned 16-bit steps. The weights are magnitudes: taps 1 and 4 are
// subtracted, the others added. `set` is read at every CHROMA_TAP_WORDS-th word, one weight per
// tap.
int filter6(const int *r, const uint16_t *set) {
  auto sat = [](unsigned v) { return v > 65535u ? 65535u : v; };
  unsigned p[6];
  // Keeps only the low 16 bits of the product, as a 16-bit multiply does.
  for (int t = 0; t < 6; ++t) p[t] = (static_cast<unsigned>(r[t]) * set[t * CHROMA_TAP_WORDS]) & 0xFFFFu;
  unsigned a = sat(p[0] + p[2]);
  // The difference stops at zero: sums of 1000 against 1200 give 0, not -200. Each half is limited
  // before the two are added, so regrouping the terms would change results at the extremes.
  a = a > p[1] ? a - p[1] : 0;
  unsigned b = sat(p[3] + p[5]);
  b = b > p[4] ? b - p[4] : 0;
  // Adds half of 256 and drops the fraction: 25600 gives 25728 >> 8 = 100. Saturating at 65535
  // first keeps the result at 255 or below.
  return static_cast<int>(sat(sat(a + b) + 128) >> 8);
}

// Rebuilds every output row of a walk from the source planes with the scalar line models, then
// converts it with the destination's plain row kernel: the expected destination of a driver.
struct ModelWriter {
  const Scene &setup;
  RowKernel kernel;
  std::vector<uint8_t> y, cb, cr;
  // Writes to the first destination plane only, so the model serves packed formats. RowJob takes
  // the lines as Y, Cb, Cr, unlike the Cr-first planes of the scene.
  void convert(int r) {
    uint8_t *out = setup.dst[0]->row(r);
    const RowJob row = {y.data(), cb.data(), cr.data(), out, setup.width};
    kernel(&row);
  }
  // Fills the three lines for output row r and converts them. `kind` decides how many source rows
  // the lists must hold: 'd' one, 'b' two, 'i' four; 'f' takes one luma row and six chroma rows.
  void load(int r, const std::vector<int> &luma, const std::vector<int> &chroma, char kind, const uint16_t *set) {
    const int w = setup.width, cw = setup.chroma_width;
    y.assign(w, 0), cb.assign(cw, 0), cr.assign(cw, 0);
    auto sample = [&](const TightPlane &p, int row, int x) { return int(p.row(row)[x]); };
    for (int x = 0; x < w; ++x) {
      int v[6];
      for (size_t i = 0; i < luma.size(); ++i) v[i] = sample(*setup.y, luma[i], x);
      // For 'f' as for 'd' the luma is a plain copy of its one row; only chroma is filtered.
      y[x] = uint8_t(kind == 'b' ? avg(v[0], v[1]) : kind == 'i' ? interp4(v[0], v[1], v[2], v[3]) : v[0]);
    }
    for (int plane = 0; plane < 2; ++plane) {
      const TightPlane &p = plane == 0 ? *setup.cb : *setup.cr;
      std::vector<uint8_t> &dst = plane == 0 ? cb : cr;
      for (int x = 0; x < cw; ++x) {
        int v[6];
        // Repeated rows in the list are normal: at the picture's edges the walks name the same row
        // several times.
        for (size_t i = 0; i < chroma.size(); ++i) v[i] = sample(p, chroma[i], x);
        dst[x] = uint8_t(kind == 'b'   ? avg(v[0], v[1])
                         : kind == 'i' ? interp4(v[0], v[1], v[2], v[3])
                         : kind == 'f' ? filter6(v, set)
                                       : v[0]);
      }
    }
    convert(r);
  }
  // This and the three methods below are what the walks call on their writer, so names and
  // argument orders must match row_walks.h. First comes the output row, then the luma rows, then
  // the chroma rows.
  void direct(int32_t r, int32_t l, int32_t c) { load(r, {l}, {c}, 'd', nullptr); }
  // `ca` and `cb_row` are the first and second chroma row of the average, and both apply to the Cb
  // plane as well as to the Cr plane.
  void blend(int32_t r, int32_t la, int32_t lb, int32_t ca, int32_t cb_row) {
    load(r, {la, lb}, {ca, cb_row}, 'b', nullptr);
  }
  void interp(int32_t r, const int32_t *l, const int32_t *c) {
    load(r, {l[0], l[1], l[2], l[3]}, {c[0], c[1], c[2], c[3]}, 'i', nullptr);
  }
  // The one weight set serves both chroma planes; the model has no use for the flag at the end.
  void filter(int32_t r, int32_t l, const int32_t *c, const uint16_t *set, bool) {
    load(r, {l}, {c[0], c[1], c[2], c[3], c[4], c[5]}, 'f', set);
  }
};

TEST(ConvertDrivers, PackedDriversFollowTheirWalks) {
  struct Output {
    int format;
    RowKernel kernel;
    walk::Style style;
  } outputs[] = {{CONV_FMT_YUY2, row_yuy2_c, walk::Style::YUV},
                 {CONV_FMT_BGRA, row_bgra_c, walk::Style::RGB},
                 {CONV_FMT_AYUV, row_ayuv_c, walk::Style::YUV}};
  for (const Output &o : outputs) {
    for (int s = 0; s < 2; ++s) {
      for (int v = 0; v < CONV_VARIANT_COUNT; ++v) {
        for (int fs : {0, 1}) {
          if (fs == 1 && v != CONV_VAR_FIELD_INTERP) continue;
          for (int h : {1, 3, 4, 6, 9, 12, 16, 18, 20, 23}) {
            for (int w : {6, 33}) {
              Random random(0x7A9 + h);
              Scene actual(s, o.format, w, h, random);
              ConvertJob job = actual.job(fs);
              // Only the plain level is checked against the walks; the SIMD levels are tied to it
              // by LevelsMatchPlainAndWriteTheWholeArea.
              ConvertRoutineTable.cell[CONV_LEVEL_C][s][o.format][v](&job);
              // A second generator with the same seed is needed because the first has moved on; it
              // gives the expected scene the same source planes.
              Random again(0x7A9 + h);
              Scene expected(s, o.format, w, h, again);
              ModelWriter model{expected, o.kernel, {}, {}, {}};
              const bool filtered = o.format != CONV_FMT_AYUV;
              if (s == CONV_FMT_YV16) {
                // Frame, fields and both filter variants of a YV16 source end in the same
                // row-by-row walk below.
                if (v == CONV_VAR_FIELD_SWAP)
                  walk::yv16_swap(model, h);
                else if (v == CONV_VAR_BLEND)
                  walk::yv16_blend(model, h);
                else if (v == CONV_VAR_FIELD_INTERP)
                  walk::yv16_interp(model, h, fs, o.style);
                else
                  walk::yv16_rows(model, h);
              } else {
                switch (v) {
                  case CONV_VAR_FRAME:
                    walk::yv12_frame(model, h);
                    break;
                  case CONV_VAR_FIELDS:
                    walk::yv12_fields(model, h);
                    break;
                  case CONV_VAR_FIELD_INTERP:
                    walk::yv12_interp(model, h, fs, o.style);
                    break;
                  case CONV_VAR_BLEND:
                    walk::yv12_blend(model, h);
                    break;
                  case CONV_VAR_FILTER:
                    filtered ? walk::yv12_filter(model, h, o.style) : walk::yv12_frame(model, h);
                    break;
                  case CONV_VAR_FILTER_FIELDS:
                    filtered ? walk::yv12_filter_fields(model, h, o.style) : walk::yv12_fields(model, h);
                    break;
                  case CONV_VAR_FIELD_SWAP:
                    walk::yv12_swap(model, h);
                    break;
                }
              }
              // Output rows are compared after conversion, so a wrong source row and a wrong line
              // formula both show up here.
              ASSERT_EQ(test::first_difference(actual.output(), expected.output()), -1)
                  << conv_driver_name(0, s, o.format, v) << " " << w << "x" << h << " fs " << fs;
            }
          }
        }
      }
    }
  }
}

// ---- planar destinations ----------------------------------------------------------------

TEST(ConvertDrivers, PlanarCopiesAreExact) {
  static const int WIDTHS[] = {2, 9, 64, 96}, HEIGHTS[] = {1, 2, 5, 12, 16};
  // One round per size.
  test::check_each_form(test::CONVERT_LEVELS, {1, 4 * 5}, [](const test::ConvertLevelForm &form, test::FormRound &r) {
    // Round 7 is width WIDTHS[1] = 9 and height HEIGHTS[2] = 5.
    const int level = form.level, w = WIDTHS[r.round / 5], h = HEIGHTS[r.round % 5];
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Random random(w * 7 + h);
    // These four variants differ only in how chroma rows are built for other formats; between
    // 4:2:0 formats nothing is to be rebuilt, so each must give an exact copy.
    for (int v : {CONV_VAR_FRAME, CONV_VAR_FIELDS, CONV_VAR_FILTER, CONV_VAR_FILTER_FIELDS}) {
      Scene yv12(CONV_FMT_YV12, CONV_FMT_YV12, w, h, random);
      ConvertJob job = yv12.job(0);
      r.call([&] { ConvertRoutineTable.cell[level][CONV_FMT_YV12][CONV_FMT_YV12][v](&job); });
      EXPECT_EQ(yv12.dst[0]->area(), yv12.y->area());
      EXPECT_EQ(yv12.dst[1]->area(), yv12.cr->area());
      EXPECT_EQ(yv12.dst[2]->area(), yv12.cb->area());
      Scene i420(CONV_FMT_YV12, CONV_FMT_I420, w, h, random);
      // The job must be filled again, since the old one still points into the YV12 scene.
      job = i420.job(0);
      r.call([&] { ConvertRoutineTable.cell[level][CONV_FMT_YV12][CONV_FMT_I420][v](&job); });
      EXPECT_EQ(i420.dst[0]->area(), i420.y->area());
      EXPECT_EQ(i420.dst[1]->area(), i420.cb->area()) << "I420 plane 1 is Cb";
      EXPECT_EQ(i420.dst[2]->area(), i420.cr->area());
    }
    // Variants 0 to 5 leave this pair's planes unchanged; the seventh is outside the loop.
    for (int v = 0; v < 6; ++v) {
      Scene yv16(CONV_FMT_YV16, CONV_FMT_YV16, w, h, random);
      ConvertJob job = yv16.job(0);
      r.call([&] { ConvertRoutineTable.cell[level][CONV_FMT_YV16][CONV_FMT_YV16][v](&job); });
      EXPECT_EQ(yv16.dst[0]->area(), yv16.y->area()) << "variant " << v;
      EXPECT_EQ(yv16.dst[1]->area(), yv16.cr->area());
      EXPECT_EQ(yv16.dst[2]->area(), yv16.cb->area());
    }
  });
}

// I420 equals YV12 with planes 1 and 2 exchanged, for every member.
TEST(ConvertDrivers, I420IsYv12WithChromaPlanesExchanged) {
  for (int s = 0; s < 2; ++s) {
    for (int v = 0; v < CONV_VARIANT_COUNT; ++v) {
      // Two generators with one seed, so that both scenes convert the same picture.
      Random r1(99), r2(99);
      Scene a(s, CONV_FMT_YV12, 64, 16, r1), b(s, CONV_FMT_I420, 64, 16, r2);
      ConvertJob ja = a.job(0), jb = b.job(0);
      ConvertRoutineTable.cell[CONV_LEVEL_C][s][CONV_FMT_YV12][v](&ja);
      ConvertRoutineTable.cell[CONV_LEVEL_C][s][CONV_FMT_I420][v](&jb);
      EXPECT_EQ(a.dst[0]->area(), b.dst[0]->area()) << conv_driver_name(0, s, CONV_FMT_I420, v);
      EXPECT_EQ(a.dst[1]->area(), b.dst[2]->area()) << conv_driver_name(0, s, CONV_FMT_I420, v);
      EXPECT_EQ(a.dst[2]->area(), b.dst[1]->area()) << conv_driver_name(0, s, CONV_FMT_I420, v);
    }
  }
}

// 4:2:2 chroma rows into 4:2:0 by frames, by fields, swapped, and blended.
TEST(ConvertDrivers, Yv16ToYv12ChromaRows) {
  auto chroma_out = [](int v, int h) {
    Random random(5);
    Scene setup(CONV_FMT_YV16, CONV_FMT_YV12, 8, h, random);
    // Gives each source chroma row one flat value, 10 * r in Cr and 200 - 10 * r in Cb, so an
    // output value tells which rows it came from. The 4 is the chroma width of 8 pixels.
    for (int r = 0; r < h; ++r) memset(setup.cr->row(r), 10 * r, 4), memset(setup.cb->row(r), 200 - 10 * r, 4);
    ConvertJob job = setup.job(0);
    ConvertRoutineTable.cell[CONV_LEVEL_C][CONV_FMT_YV16][CONV_FMT_YV12][v](&job);
    std::vector<int> rows;
    // Plane 1 of YV12 is Cr, and as its rows are flat the first byte stands for the whole row.
    for (int r = 0; r < setup.dest_chroma_rows; ++r) rows.push_back(setup.dst[1]->row(r)[0]);
    return rows;
  };
  // Rounded average of source rows x and y, given as row numbers: a(0, 1) is 5 and a(0, 2) is 10.
  auto a = [](int x, int y) { return (10 * x + 10 * y + 1) >> 1; };
  EXPECT_EQ(chroma_out(CONV_VAR_FRAME, 12), (std::vector<int>{a(0, 1), a(2, 3), a(4, 5), a(6, 7), a(8, 9), a(10, 11)}));
  EXPECT_EQ(chroma_out(CONV_VAR_FIELDS, 12),
            (std::vector<int>{a(0, 2), a(1, 3), a(4, 6), a(5, 7), a(8, 10), a(9, 11)}));
  // The same pairs as by fields, but the second field's row comes first in each two.
  EXPECT_EQ(chroma_out(CONV_VAR_FIELD_SWAP, 12),
            (std::vector<int>{a(1, 3), a(0, 2), a(5, 7), a(4, 6), a(9, 11), a(8, 10)}));
  // 10 rows: the fifth 4:2:0 row comes from the first field's only row left, row 8.
  EXPECT_EQ(chroma_out(CONV_VAR_FIELDS, 10), (std::vector<int>{a(0, 2), a(1, 3), a(4, 6), a(5, 7), 80}));
  const auto f0 = [&](int j) { return a(4 * j, 4 * j + 2); };
  const auto f1 = [&](int j) { return a(4 * j + 1, 4 * j + 3); };
  // Unlike `a`, this averages values. For 8 rows f0 and f1 give 10, 20, 50 and 60, so the blended
  // rows are 10, 15, 35 and 55: each after the first is the mean of two neighbouring field rows.
  auto b = [](int x, int y) { return (x + y + 1) >> 1; };
  EXPECT_EQ(chroma_out(CONV_VAR_BLEND, 8),
            (std::vector<int>{f0(0), b(f0(0), f1(0)), b(f1(0), f0(1)), b(f0(1), f1(1))}));
}

}  // namespace
}  // namespace zelnar

namespace zelnar {
namespace {

// Each destination row of one plane from the source rows that the worked plans name.
struct PlaneRows {
  const TightPlane &src;
  const Canvas &dst;
  // Number of bytes compared in each row, the plane's width without the gap after it.
  int bytes;
  ::testing::AssertionResult copied(int r, int from) const {
    if (memcmp(dst.row(r), src.row(from), bytes) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << r << " is not source row " << from;
  }
  ::testing::AssertionResult rebuilt(int r, int a, int b, int c, int d) const {
    for (int x = 0; x < bytes; ++x)
      if (dst.row(r)[x] != interp4(src.row(a)[x], src.row(b)[x], src.row(c)[x], src.row(d)[x]))
        return ::testing::AssertionFailure()
               << "row " << r << " is not rebuilt from " << a << ", " << b << ", " << c << ", " << d;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult blended(int r, int a, int b) const {
    for (int x = 0; x < bytes; ++x)
      if (dst.row(r)[x] != avg(src.row(a)[x], src.row(b)[x]))
        return ::testing::AssertionFailure() << "row " << r << " is not the average of " << a << " and " << b;
    return ::testing::AssertionSuccess();
  }
};

TEST(ConvertDrivers, PlanarFieldInterpolationPlans) {
  // Rounds: both fields of 12 and of 11 rows.
  test::check_each_form(test::CONVERT_LEVELS, {1, 4}, [](const test::ConvertLevelForm &form, test::FormRound &r) {
    // Rounds 0 and 1 are the first field with 12 and 11 rows, rounds 2 and 3 the second field.
    const int fs = r.round / 2, h = r.round % 2 ? 11 : 12;
    SCOPED_TRACE(testing::Message() << h << " rows, field " << fs);
    Random random(h * 2 + fs);
    Scene s(CONV_FMT_YV12, CONV_FMT_YV12, 64, h, random);
    ConvertJob job = s.job(fs);
    r.call([&] { ConvertRoutineTable.cell[form.level][CONV_FMT_YV12][CONV_FMT_YV12][CONV_VAR_FIELD_INTERP](&job); });
    const PlaneRows luma{*s.y, *s.dst[0], 64}, chroma{*s.cr, *s.dst[1], 32};
    if (h == 12 && fs == 0) {
      // The first field's rows, the even ones, are kept; odd rows are rebuilt from kept rows only.
      for (int r = 0; r < 12; r += 2) EXPECT_TRUE(luma.copied(r, r));
      // The first rebuilt row repeats both neighbours instead of reaching on to row 4, which makes
      // it their plain average.
      EXPECT_TRUE(luma.rebuilt(1, 0, 0, 2, 2));
      EXPECT_TRUE(luma.rebuilt(3, 0, 2, 4, 6));
      EXPECT_TRUE(luma.rebuilt(5, 2, 4, 6, 8));
      EXPECT_TRUE(luma.rebuilt(7, 4, 6, 8, 10));
      // Rows r - 3, r - 1, r + 1 and r + 3 are wanted; row 12 does not exist, so the last kept
      // row, 10, stands in for it.
      EXPECT_TRUE(luma.rebuilt(9, 6, 8, 10, 10));
      EXPECT_TRUE(luma.rebuilt(11, 8, 10, 10, 10));
      // The 6-row chroma plane of the same band.
      EXPECT_TRUE(chroma.rebuilt(1, 0, 0, 2, 2));
      EXPECT_TRUE(chroma.rebuilt(3, 0, 2, 4, 4));
      EXPECT_TRUE(chroma.rebuilt(5, 2, 4, 4, 4));
    } else if (h == 12) {
      // With the second field the odd rows are kept. Row 0 has no kept row above it and is copied
      // as well.
      for (int r : {0, 1, 3, 5, 7, 9, 11}) EXPECT_TRUE(luma.copied(r, r));
      EXPECT_TRUE(luma.rebuilt(2, 1, 1, 3, 3));
      EXPECT_TRUE(luma.rebuilt(4, 1, 3, 5, 7));
      EXPECT_TRUE(luma.rebuilt(6, 3, 5, 7, 9));
      EXPECT_TRUE(luma.rebuilt(8, 5, 7, 9, 11));
      EXPECT_TRUE(luma.rebuilt(10, 7, 9, 11, 11));
    } else if (fs == 0) {
      // 11 rows: the walk covers 10, row 9 from (6, 8, 8, 8); the last row, a kept one, is copied.
      EXPECT_TRUE(luma.rebuilt(9, 6, 8, 8, 8));
      EXPECT_TRUE(luma.copied(10, 10));
    } else {
      // 11 rows, second field: the last row is rebuilt from the kept rows before it.
      EXPECT_TRUE(luma.rebuilt(8, 5, 7, 9, 9));
      // Rows 11 and 13 are past the end, so row 9, the last kept one, fills three of the four
      // places.
      EXPECT_TRUE(luma.rebuilt(10, 7, 9, 9, 9));
    }
  });
}

TEST(ConvertDrivers, PlanarSwapAndBlendPlans) {
  for (int h : {10, 9}) {
    Random random(h);
    Scene s(CONV_FMT_YV12, CONV_FMT_YV12, 32, h, random);
    ConvertJob job = s.job(0);
    ConvertRoutineTable.cell[CONV_LEVEL_C][CONV_FMT_YV12][CONV_FMT_YV12][CONV_VAR_FIELD_SWAP](&job);
    const PlaneRows luma{*s.y, *s.dst[0], 32}, chroma{*s.cr, *s.dst[1], 16};
    for (int i = 0; i < h / 2; ++i) {
      EXPECT_TRUE(luma.copied(2 * i, 2 * i + 1));
      EXPECT_TRUE(luma.copied(2 * i + 1, 2 * i));
    }
    // With 9 rows, 0 to 7 change places in pairs and row 8 has no partner.
    if (h & 1) {
      EXPECT_TRUE(luma.copied(h - 1, h - 1));
    }
    // Chroma: 5 (or 4) rows, pairs exchanged, an odd last row in its place.
    EXPECT_TRUE(chroma.copied(0, 1));
    EXPECT_TRUE(chroma.copied(3, 2));
    if (h == 10) {
      EXPECT_TRUE(chroma.copied(4, 4));
    }
  }
  Random random(8);
  Scene s(CONV_FMT_YV12, CONV_FMT_YV12, 32, 8, random);
  ConvertJob job = s.job(0);
  ConvertRoutineTable.cell[CONV_LEVEL_C][CONV_FMT_YV12][CONV_FMT_YV12][CONV_VAR_BLEND](&job);
  // Plane 2 with Cb here, where the checks above look at plane 1 with Cr.
  const PlaneRows luma{*s.y, *s.dst[0], 32}, chroma{*s.cb, *s.dst[2], 16};
  EXPECT_TRUE(luma.copied(0, 0));
  // Both rows of the average are source rows, so the blend does not build up down the picture: row
  // 3 comes from source rows 2 and 3, not from output row 2.
  for (int r = 1; r < 8; ++r) EXPECT_TRUE(luma.blended(r, r - 1, r));
  EXPECT_TRUE(chroma.copied(0, 0));
  for (int r = 1; r < 4; ++r) EXPECT_TRUE(chroma.blended(r, r - 1, r));
}

}  // namespace
}  // namespace zelnar

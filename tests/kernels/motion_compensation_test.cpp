#include "kernels/motion_compensation.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/random.h"
#include "support/guarded_pages.h"

namespace zelnar {
namespace {

using test::FormName;
using test::Random;

// How a routine's 2-D prediction deviates from the exact rule.
enum class Method { EXACT, VERTICAL_FIRST, HORIZONTAL_FIRST };

// What the tests know of one routine, from its set and slot.
struct Routine {
  int set = 0, slot = 0, width = 0;
  bool half_x = false, half_y = false, average = false;
  Method method = Method::EXACT;
  bool aligned_dst = false;  // stores (and averages) with aligned 16-byte accesses
  bool shifted = false;      // reads the aligned 8-byte groups that hold its samples
};

Routine routine_of(const char *name) {
  int index = -1;
  for (int i = 0; i < MC_SET_COUNT * 16; ++i) {
    if (strcmp(MC_ROUTINE_FORMS[i].name, name) == 0) index = i;
  }
  EXPECT_GE(index, 0) << name;
  Routine r;
  r.set = index / 16;
  r.slot = index % 16;
  const bool narrow = (r.slot & MC_NARROW) != 0;
  r.width = r.set == MC_SET_HALFWIDTH ? (narrow ? 4 : 8) : (narrow ? 8 : 16);
  r.half_x = (r.slot & MC_HALF_X) != 0;
  r.half_y = (r.slot & MC_HALF_Y) != 0;
  r.average = (r.slot & MC_AVG) != 0;
  const bool two_d = r.half_x && r.half_y;
  if (two_d && (r.set == MC_SET_MMXEXT || r.set == MC_SET_3DNOW)) {
    r.method = narrow ? Method::HORIZONTAL_FIRST : Method::VERTICAL_FIRST;
  } else if (two_d && r.set == MC_SET_SSE2 && r.average) {
    r.method = Method::HORIZONTAL_FIRST;
  }
  r.aligned_dst = (r.set == MC_SET_MMXEXT && r.slot == 0) ||
                  (r.set == MC_SET_SSE2 && (r.slot <= 2 || (r.slot >= 8 && r.slot <= 11)));
  r.shifted = r.half_x && (r.set == MC_SET_MMX || r.set == MC_SET_HALFWIDTH ||
                           ((r.set == MC_SET_MMXEXT || r.set == MC_SET_3DNOW) && !narrow));
  return r;
}

int avg(int a, int b) { return (a + b + 1) >> 1; }
int dec(int a) { return a > 0 ? a - 1 : 0; }

// The prediction of one output sample, as the routine's rule defines it.
int predict(const Routine &r, const uint8_t *src, int stride, int row, int i) {
  auto s = [&](int y, int x) { return static_cast<int>(src[y * stride + x]); };
  const int a = s(row, i);
  if (!r.half_x && !r.half_y) return a;
  if (!r.half_y) return avg(a, s(row, i + 1));
  if (!r.half_x) return avg(a, s(row + 1, i));
  const int b = s(row, i + 1), c = s(row + 1, i), d = s(row + 1, i + 1);
  switch (r.method) {
    case Method::EXACT:
      return (a + b + c + d + 2) >> 2;
    case Method::VERTICAL_FIRST:
      return avg(avg(a, c), dec(avg(b, d)));
    case Method::HORIZONTAL_FIRST: {
      auto h = [&](int y) {
        const int v = avg(s(y, i), s(y, i + 1));
        return (y & 1) ? dec(v) : v;  // the source row with odd index is decremented
      };
      return avg(h(row), h(row + 1));
    }
  }
  return -1;
}

void run_model(const Routine &r, int rows, uint8_t *dst, const uint8_t *src, int stride) {
  for (int y = 0; y < rows; ++y) {
    for (int i = 0; i < r.width; ++i) {
      const int p = predict(r, src, stride, y, i);
      uint8_t &d = dst[y * stride + i];
      d = static_cast<uint8_t>(r.average ? avg(d, p) : p);
    }
  }
}

// A byte buffer with room around a plane of `rows` rows and a start that can be placed at any
// offset from a 16-byte boundary.
struct Buffer {
  static constexpr int MARGIN = 48;
  std::vector<uint8_t> bytes;
  int base;  // a 16-byte aligned index past the front margin
  Buffer(int rows, int stride) : bytes(MARGIN * 2 + 16 + rows * stride + 32) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes.data()) + MARGIN;
    base = MARGIN + static_cast<int>((16 - (start & 15)) & 15);
  }
  uint8_t *at(int offset) { return bytes.data() + base + offset; }
};

void fill(std::vector<uint8_t> &bytes, int kind, Random &random) {
  static const uint8_t extremes[] = {0, 1, 254, 255};
  for (uint8_t &b : bytes) {
    switch (kind) {
      case 0:
        b = random.byte();
        break;
      case 1:
        b = 255;
        break;
      default:
        b = extremes[random.next() & 3];
    }
  }
}

class McRoutines : public testing::TestWithParam<KernelForm<McRoutine>> {};

// Every routine against its rule: rows 4, 8 and 16, every source alignment, strides that keep or
// change the alignment from row to row, contents that stress the carries; the whole destination
// buffer is compared, so a byte written outside the rows x W block shows.
TEST_P(McRoutines, MatchesItsRule) {
  const auto &form = GetParam();
  const Routine r = routine_of(form.name);
  const int strides[2] = {r.aligned_dst ? 48 : 37, 64};
  test::check_form(form, {0x3C0u + r.set * 16 + r.slot, 18, 16}, [&](test::FormRound &round) {
    const int rows = 4 << (round.round / 6), stride = strides[round.round / 3 % 2], kind = round.round % 3;
    const int src_offset = round.alignment;
    SCOPED_TRACE(testing::Message() << "rows " << rows << " stride " << stride << " contents " << kind);
    Buffer src(rows + 1, stride), dst(rows, stride);
    fill(src.bytes, kind, round.random);
    fill(dst.bytes, (kind + src_offset) % 3, round.random);
    const int dst_offset = r.aligned_dst ? 0 : (src_offset * 7 + kind) % 16;
    std::vector<uint8_t> expected = dst.bytes;
    run_model(r, rows, expected.data() + dst.base + dst_offset, src.at(src_offset), stride);
    round.call([&] { form.routine(rows, dst.at(dst_offset), src.at(src_offset), stride); });
    ASSERT_TRUE(test::same_bytes(dst.bytes, expected)) << "destination offset " << dst_offset;
  });
}

// Each row's reads stay inside the routine's window: exactly its samples, or for the shifted-load
// forms the aligned 8-byte groups that hold at least one of them (so never a group past the plane's
// last sample). Every source row lies in its own page between two inaccessible pages, with the
// window's first (or last) byte on the page's first (or last) byte, so a read of one byte more faults.
// The alignments are the offsets of column 0 in its 8-byte group.
TEST_P(McRoutines, ReadsOnlyItsWindow) {
  const auto &form = GetParam();
  const Routine r = routine_of(form.name);
  test::GuardedPages pages(17);
  ASSERT_TRUE(pages.ok());
  const int page = static_cast<int>(test::GuardedPages::page_size());
  const int stride = 2 * page;
  const int needed = r.width + (r.half_x ? 1 : 0);
  test::check_form(form, {0x6A9Eu + r.slot, 6, r.shifted ? 8 : 1}, [&](test::FormRound &round) {
    if (round.round == 0 && round.alignment == 0) {
      for (int k = 0; k < 17; ++k) {
        for (int i = 0; i < page; ++i) pages.usable(k)[i] = round.random.byte();
      }
    }
    const int rows = 4 << (round.round / 2), at_end = round.round % 2, offset = round.alignment;
    SCOPED_TRACE(testing::Message() << "rows " << rows << (at_end ? " at the end" : " at the start"));
    Buffer dst(rows, stride);
    // The window of row 0 starts at the first byte of its page or ends at the last one.
    const uint8_t *page_start = pages.usable(0);
    const uint8_t *src;
    if (r.shifted) {
      // Groups from the one holding column 0 to the one holding the last column read.
      const int groups = (offset + needed - 1) / 8 + 1;
      src = (at_end ? page_start + page - 8 * groups : page_start) + offset;
    } else {
      src = at_end ? page_start + page - needed : page_start;
    }
    fill(dst.bytes, 0, round.random);
    std::vector<uint8_t> expected = dst.bytes;
    run_model(r, rows, expected.data() + dst.base, src, stride);
    round.call([&] { form.routine(rows, dst.at(0), src, stride); });
    ASSERT_TRUE(test::same_bytes(dst.bytes, expected));
  });
}

INSTANTIATE_TEST_SUITE_P(Forms, McRoutines, testing::ValuesIn(MC_ROUTINE_FORMS), FormName());

// The table: six sets in order, each routine at the slot its name gives.
TEST(McRoutineSets, TableOrderAndNames) {
  const char *suffix[MC_SET_COUNT] = {"c", "mmx", "mmxext", "sse2", "3dnow", "halfwidth"};
  const char *slot_names[16] = {"put_16_full", "put_16_x", "put_16_y",    "put_16_xy", "put_8_full", "put_8_x",
                                "put_8_y",     "put_8_xy", "avg_16_full", "avg_16_x",  "avg_16_y",   "avg_16_xy",
                                "avg_8_full",  "avg_8_x",  "avg_8_y",     "avg_8_xy"};
  const char *half_slot_names[16] = {"put_8_full", "put_8_x",  "put_8_y",    "put_8_xy", "put_4_full", "put_4_x",
                                     "put_4_y",    "put_4_xy", "avg_8_full", "avg_8_x",  "avg_8_y",    "avg_8_xy",
                                     "avg_4_full", "avg_4_x",  "avg_4_y",    "avg_4_xy"};
  for (int set = 0; set < MC_SET_COUNT; ++set) {
    EXPECT_EQ(MC_SET_FORMS[set].routine, &MC_ROUTINE_SETS[set]);
    for (int slot = 0; slot < 16; ++slot) {
      const KernelForm<McRoutine> &form = MC_ROUTINE_FORMS[16 * set + slot];
      const std::string name =
          std::string("mc_") + (set == MC_SET_HALFWIDTH ? half_slot_names : slot_names)[slot] + "_" + suffix[set];
      EXPECT_EQ(name, form.name);
      EXPECT_EQ(form.routine, MC_ROUTINE_SETS[set].routine[slot]) << name;
      EXPECT_EQ(form.cpu_bits, MC_SET_FORMS[set].cpu_bits) << name;
    }
  }
  EXPECT_EQ(MC_ROUTINE_SETS[MC_SET_C].routine[MC_AVG | MC_NARROW | MC_HALF_Y | MC_HALF_X], &mc_avg_8_xy_c);
  EXPECT_EQ(MC_ROUTINE_SETS[MC_SET_HALFWIDTH].routine[MC_NARROW], &mc_put_4_full_halfwidth);
}

// Averaging a prediction of 2 into a destination of 3 gives 3, (2 + 3 + 1) >> 1, in every set.
TEST(McRoutineSets, AverageRoundsUp) {
  test::check_each_form(MC_SET_FORMS, {1}, [](const KernelForm<const McRoutineSet *> &set, test::FormRound &r) {
    for (int slot : {int(MC_AVG), MC_AVG | MC_NARROW}) {
      alignas(16) uint8_t src[17 * 32], dst[16 * 32];
      memset(src, 2, sizeof src);
      memset(dst, 3, sizeof dst);
      r.call([&] { set.routine->routine[slot](16, dst, src, 32); });
      for (int i = 0; i < 16 * 32; ++i) ASSERT_EQ(dst[i], 3) << "slot " << slot << " byte " << i;
    }
  });
}

// Even source rows 0, 1, 0, 1, ..., odd rows 0: the exact 2-D slots give 0, horizontal-first gives
// 1 everywhere and vertical-first 0, 1, 0, 1, ...
TEST(McRoutineSets, TwoDimensionalApproximationsOnAStripedSource) {
  alignas(16) uint8_t src[17 * 32];
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 32; ++x) src[32 * y + x] = (y % 2 == 0) ? static_cast<uint8_t>(x & 1) : 0;
  }
  test::check_each_form(MC_SET_FORMS, {1}, [&](const KernelForm<const McRoutineSet *> &set, test::FormRound &r) {
    const int position = static_cast<int>(&set - MC_SET_FORMS);
    for (int slot : {MC_HALF_X | MC_HALF_Y, MC_NARROW | MC_HALF_X | MC_HALF_Y}) {
      const bool narrow = (slot & MC_NARROW) != 0;
      const int width = position == MC_SET_HALFWIDTH ? (narrow ? 4 : 8) : (narrow ? 8 : 16);
      Method method = Method::EXACT;
      if (position == MC_SET_MMXEXT || position == MC_SET_3DNOW)
        method = narrow ? Method::HORIZONTAL_FIRST : Method::VERTICAL_FIRST;
      alignas(16) uint8_t dst[16 * 32];
      memset(dst, 0xAA, sizeof dst);
      r.call([&] { set.routine->routine[slot](16, dst, src, 32); });
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < width; ++x) {
          const int expected = method == Method::EXACT ? 0 : (method == Method::HORIZONTAL_FIRST ? 1 : (x & 1));
          ASSERT_EQ(dst[32 * y + x], expected) << "slot " << slot << " row " << y << " column " << x;
        }
      }
    }
  });
}

// On random sources the approximate 2-D slots differ from the exact rule by at most 1, in about one
// sample in eight (put) or one in sixteen (average, where the destination halves the difference).
TEST(McRoutineSets, ApproximationsStayWithinOne) {
  struct Case {
    const char *name;
    double low, high;  // the fraction of samples that differ from the exact rule
  } cases[] = {{"mc_put_16_xy_mmxext", 0.09, 0.16}, {"mc_put_8_xy_mmxext", 0.09, 0.16},
               {"mc_put_16_xy_3dnow", 0.09, 0.16},  {"mc_put_8_xy_3dnow", 0.09, 0.16},
               {"mc_avg_16_xy_mmxext", 0.04, 0.09}, {"mc_avg_8_xy_mmxext", 0.04, 0.09},
               {"mc_avg_16_xy_sse2", 0.04, 0.09},   {"mc_avg_8_xy_sse2", 0.04, 0.09}};
  for (const Case &c : cases) {
    const KernelForm<McRoutine> *form = nullptr;
    for (const auto &f : MC_ROUTINE_FORMS) {
      if (strcmp(f.name, c.name) == 0) form = &f;
    }
    ASSERT_NE(form, nullptr);
    Routine exact = routine_of(c.name);
    exact.method = Method::EXACT;
    long differing = 0, samples = 0;
    const bool ran = test::check_form(
        *form, {0xD1FF, 400},
        [&](test::FormRound &r) {
          alignas(16) uint8_t src[17 * 32], dst[16 * 32], model[16 * 32];
          for (uint8_t &b : src) b = r.random.byte();
          for (uint8_t &b : dst) b = r.random.byte();
          memcpy(model, dst, sizeof dst);
          run_model(exact, 16, model, src, 32);
          r.call([&] { form->routine(16, dst, src, 32); });
          for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < exact.width; ++x) {
              const int difference = dst[32 * y + x] - model[32 * y + x];
              ASSERT_LE(abs(difference), 1);
              differing += difference != 0;
              ++samples;
            }
          }
        },
        false);
    if (!ran) continue;
    const double fraction = static_cast<double>(differing) / samples;
    EXPECT_GE(fraction, c.low) << c.name;
    EXPECT_LE(fraction, c.high) << c.name;
  }
}

}  // namespace
}  // namespace zelnar

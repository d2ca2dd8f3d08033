// The model of the quick converters' row schedules, shared by the tests of every pixel stage (packed
// YUV, 32-bit RGB, 16-bit RGB, BGR3): which
// source rows and bytes a member reads, the luma and chroma samples of every output pixel, and one
// case run three ways (the model, the member's plain twin, the member) on planes cut to the exact
// bytes the schedule may read, with canary bytes around every destination row. A stage's test adds
// only its pixel bytes (a PixelPacker) and its table of members.
#ifndef ZELNAR_TESTS_QUICK_QUICK_MEMBER_MODEL_H
#define ZELNAR_TESTS_QUICK_QUICK_MEMBER_MODEL_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "harness/forms.h"
#include "harness/random.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"
#include "quick/quick_output.h"
#include "quick/quick_test_support.h"
#include "quick/quick_yuv.h"
#include "support/guarded_pages.h"

namespace zelnar {

// Test parameters print as the converter's name.
inline void PrintTo(const QuickMemberRecord &c, std::ostream *os) { *os << c.name; }

namespace test {

inline uint8_t mean(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

inline int32_t max_width(QuickMember member) {
  switch (member) {
    case QUICK_MEMBER_FULL_INTERP:
      return QUICK_FULL_INTERP_MAX_WIDTH;
    case QUICK_MEMBER_HALF_422:
      return QUICK_HALF422_MAX_WIDTH;
    default:
      return QUICK_HALF_MAX_WIDTH;
  }
}

// The width a member converts: clipped to its buffers, nothing for a negative one.
inline int32_t converted_width(QuickMember member, int32_t width) {
  return std::max(0, std::min(width, max_width(member)));
}

// Every row of the frame, in every mode: a last row group that the height cuts short writes the
// rows the frame has.
inline int32_t rows_written(int32_t h) { return h > 0 ? h : 0; }

inline int field_of_even_rows(uint32_t value) { return (value & FRAME_EVEN_FROM_BOTTOM) ? 1 : 0; }
inline int field_of_odd_rows(uint32_t value) { return (value & FRAME_ODD_FROM_TOP) ? 0 : 1; }

// Source rows and bytes per row that a call may read.
struct Extent {
  int32_t luma_rows, luma_bytes, chroma_rows, chroma_bytes;
};
// The source rows that output row r reads: its luma row and chroma row, and in full_interp the rows
// of the means (the same row where the last group takes its own rows for the ones below).
struct RowSources {
  int32_t luma[2], chroma[2];
};
inline RowSources row_sources(QuickMember member, int32_t h, uint32_t value, int32_t r) {
  switch (member) {
    case QUICK_MEMBER_HALF:
      return {{4 * (r >> 1) + 2 * (r & 1), -1}, {2 * (r >> 1), -1}};
    case QUICK_MEMBER_HALF_FIELDS: {
      const int f = (r & 1) ? field_of_odd_rows(value) : field_of_even_rows(value);
      return {{4 * (r >> 1) + f, -1}, {4 * (r >> 2) + f, -1}};
    }
    case QUICK_MEMBER_HALF_422:
      return {{2 * r, -1}, {2 * r, -1}};
    case QUICK_MEMBER_FULL_INTERP: {
      // The last whole group, and a partial group after it, take their own rows for the ones below
      // them; a partial group of 2 rows has no luma row 4k + 2 of its own, and takes row 4k.
      const int32_t k = r >> 2, K = h >> 2;
      const bool last = k >= K - 1;
      const int32_t y0 = 4 * k, y2 = 4 * k + 2 < h ? 4 * k + 2 : y0, y4 = last ? y2 : 4 * k + 4;
      const int32_t c0 = 2 * k, c2 = last ? c0 : 2 * k + 2;
      switch (r & 3) {
        case 0:
          return {{y0, y0}, {c0, c0}};
        case 1:
          return {{y0, y2}, {c0, c0}};
        case 2:
          return {{y2, y2}, {c0, c2}};
        default:
          return {{y2, y4}, {c0, c2}};
      }
    }
  }
  return {{-1, -1}, {-1, -1}};
}
inline Extent source_extent(QuickMember member, int32_t width, int32_t h, uint32_t value) {
  const int32_t w = converted_width(member, width);
  int32_t luma = -1, chroma = -1;
  for (int32_t r = 0; r < rows_written(h); ++r) {
    const RowSources s = row_sources(member, h, value, r);
    luma = std::max({luma, s.luma[0], s.luma[1]});
    chroma = std::max({chroma, s.chroma[0], s.chroma[1]});
  }
  if (luma < 0) return {0, 0, 0, 0};
  const bool full = member == QUICK_MEMBER_FULL_INTERP;
  return {luma + 1, full ? w : 2 * w, chroma + 1, full ? (w + 1) >> 1 : w};
}

// The model reads the source through this view (rows of each plane at its own pitch).
struct SourceView {
  const uint8_t *y, *cb, *cr;
  int32_t luma, cb_pitch, cr_pitch;
  int at_y(int32_t row, int32_t col) const { return y[row * luma + col]; }
  int at_c(const uint8_t *plane, int32_t pitch, int32_t row, int32_t col) const { return plane[row * pitch + col]; }
};

// A half-size sample: the mean of a horizontal pair, or the lone byte of a last pair.
inline int half_sample(const uint8_t *row, int32_t index, int32_t length) {
  return 2 * index + 1 < length ? mean(row[2 * index], row[2 * index + 1]) : row[2 * index];
}

// The samples of an output pixel, and whether its row is the second row of its pair (rows 2j + 1 of
// half and full_interp, rows 4s + 2 and 4s + 3 of half_fields; no row of half_422), where the 16-bit
// formats put their odd-pixel bias on the even columns.
struct Pixel {
  int y, cb, cr;
  bool second_row;
};

inline bool second_row_of_pair(QuickMember member, int32_t r) {
  switch (member) {
    case QUICK_MEMBER_HALF:
    case QUICK_MEMBER_FULL_INTERP:
      return (r & 1) != 0;
    case QUICK_MEMBER_HALF_FIELDS:
      return (r & 2) != 0;
    default:
      return false;
  }
}

// The samples of output pixel x of output row r (r < rows_written): the half-size modes halve the
// pairs of one luma and one chroma row, full_interp takes the means of its two rows of each.
inline Pixel model_pixel(const SourceView &s, QuickMember member, int32_t w, int32_t h, uint32_t value, int32_t r,
                         int32_t x) {
  const int32_t m = x >> 1;
  const RowSources rows = row_sources(member, h, value, r);
  if (member == QUICK_MEMBER_FULL_INTERP) {
    auto chroma = [&](const uint8_t *plane, int32_t pitch) {
      return mean(s.at_c(plane, pitch, rows.chroma[0], m), s.at_c(plane, pitch, rows.chroma[1], m));
    };
    return {mean(s.at_y(rows.luma[0], x), s.at_y(rows.luma[1], x)), chroma(s.cb, s.cb_pitch), chroma(s.cr, s.cr_pitch),
            second_row_of_pair(member, r)};
  }
  const uint8_t *luma_line = s.y + rows.luma[0] * s.luma;
  return {half_sample(luma_line, x, 2 * w), half_sample(s.cb + rows.chroma[0] * s.cb_pitch, m, w),
          half_sample(s.cr + rows.chroma[0] * s.cr_pitch, m, w), second_row_of_pair(member, r)};
}

// Writes the bytes of output pixel x (its samples p) of a member's format; returns their count.
using PixelPacker = int (*)(const QuickMemberRecord &c, const Pixel &p, int32_t x, uint8_t *out);

// A table of members and the pixel bytes of their formats.
struct MemberList {
  const QuickMemberRecord *table;
  int count;
  PixelPacker pack;
  const QuickMemberRecord *begin() const { return table; }
  const QuickMemberRecord *end() const { return table + count; }
};

// Fills `expected` (a copy of the destination's canary buffer) with the model's rows.
inline void model_frame(const SourceView &s, const QuickMemberRecord &c, PixelPacker pack, int32_t width, int32_t h,
                        uint32_t value, const CanaryPlane &plane, std::vector<uint8_t> &expected) {
  const int32_t w = converted_width(c.member, width);
  for (int32_t r = 0; r < rows_written(h); ++r) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t bytes[4];
      const int n = pack(c, model_pixel(s, c.member, w, h, value, r, x), x, bytes);
      memcpy(&expected[plane.index(r, x * n)], bytes, n);
    }
  }
}

// ---- Running a converter ------------------------------------------------------------------------

inline void run(const QuickMemberRecord &c, uint8_t *dst, int32_t dst_pitch, const SourcePitches &pitches,
                const SourcePlanes &planes, int32_t width, int32_t height, uint32_t value) {
  if (c.member == QUICK_MEMBER_HALF_FIELDS) {
    c.fields_routine(dst, dst_pitch, &pitches, &planes, width, height, value);
  } else {
    c.routine(dst, dst_pitch, &pitches, &planes, width, height);
  }
}

// The plain member of the same format and mode in `members` (c itself when c is plain).
inline const QuickMemberRecord &plain_twin(const MemberList &members, const QuickMemberRecord &c) {
  for (const QuickMemberRecord &other : members) {
    if (other.build == QUICK_BUILD_PLAIN && other.member == c.member && strcmp(other.format, c.format) == 0) {
      return other;
    }
  }
  return c;
}

inline ::testing::AssertionResult same_bytes(const char *what, const std::vector<uint8_t> &actual,
                                             const std::vector<uint8_t> &expected, const CanaryPlane &plane) {
  if (actual == expected) return ::testing::AssertionSuccess();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << what << ": buffer byte " << i << " is " << int(actual[i]) << ", expected " << int(expected[i])
             << " (row 0 at " << plane.index(0, 0) << ", pitch " << plane.pitch() << ")";
    }
  }
  return ::testing::AssertionFailure() << what << ": sizes differ";
}

// Pitch styles of source and destination: tight; the decoder's layout (rows rounded up to 32, the
// chroma pitches equal); odd and different for every plane; every pitch negative.
enum PitchStyle { TIGHT, LAYOUT, DISTINCT, NEGATIVE };
constexpr const char *STYLE_NAMES[] = {"tight", "layout", "distinct", "negative"};

inline int32_t styled_pitch(PitchStyle style, int32_t bytes, int32_t extra) {
  switch (style) {
    case TIGHT:
      return bytes;
    case LAYOUT:
      return (bytes + 31) & ~31;
    case DISTINCT:
      return bytes + 2 * extra + 1;
    default:
      return -(bytes + 4 * extra);
  }
}

struct Case {
  int32_t width, height;
  PitchStyle style;
  uint32_t value;
};

inline std::string describe(const QuickMemberRecord &c, const Case &k) {
  char text[200];
  snprintf(text, sizeof text, "%s %dx%d pitches %s value 0x%x", c.name, k.width, k.height, STYLE_NAMES[k.style],
           k.value);
  return text;
}

// Runs one case: the model, the plain twin and the member on identical canary buffers.
inline void check_case(const MemberList &members, const QuickMemberRecord &c, const Case &k, FormRound &r) {
  Random &random = r.random;
  SCOPED_TRACE(describe(c, k));
  const Extent e = source_extent(c.member, k.width, k.height, k.value);
  const ExactPlane y(e.luma_rows, e.luma_bytes, styled_pitch(k.style, e.luma_bytes, 3), random);
  const ExactPlane cb(e.chroma_rows, e.chroma_bytes, styled_pitch(k.style, e.chroma_bytes, 5), random);
  const ExactPlane cr(e.chroma_rows, e.chroma_bytes, styled_pitch(k.style, e.chroma_bytes, 11), random);
  const int32_t row_bytes = std::max(0, k.width) * c.bytes_per_pixel;
  CanaryPlane out(std::max(0, k.height), row_bytes, styled_pitch(k.style, row_bytes, 7), random);
  const std::vector<uint8_t> canaries = out.bytes;

  const SourcePlanes planes = {y.row0(), cb.row0(), cr.row0()};
  const SourcePitches pitches = {y.pitch(), cb.pitch(), cr.pitch()};
  std::vector<uint8_t> expected = canaries;
  const SourceView view = {y.row0(), cb.row0(), cr.row0(), y.pitch(), cb.pitch(), cr.pitch()};
  model_frame(view, c, members.pack, k.width, k.height, k.value, out, expected);

  const QuickMemberRecord &plain = plain_twin(members, c);
  if (&plain != &c) {
    r.reference([&] { run(plain, out.row0(), out.pitch(), pitches, planes, k.width, k.height, k.value); });
    EXPECT_TRUE(same_bytes(plain.name, out.bytes, expected, out));
    out.bytes = canaries;
  }
  r.call([&] { run(c, out.row0(), out.pitch(), pitches, planes, k.width, k.height, k.value); });
  EXPECT_TRUE(same_bytes(c.name, out.bytes, expected, out));
}

inline std::vector<uint32_t> values_for(const QuickMemberRecord &c) {
  if (c.member != QUICK_MEMBER_HALF_FIELDS) return {0x31};
  return {0x00, 0x10, 0x20, 0x30, 0x01, 0xFFFFFFFFu, 0xCF};
}

// What a member needs to run here. The extended-MMX members that store non-temporally end with
// SFENCE, which the Athlon's MMX extensions include but QEMU's athlon model without SSE rejects as
// an illegal instruction; on such a runner those members are skipped (the half_422 members, which
// issue no fence, still run).
inline QuickMemberRecord runnable(const QuickMemberRecord &c) {
  QuickMemberRecord form = c;
  if (c.build == QUICK_BUILD_MMXEXT && c.member != QUICK_MEMBER_HALF_422) {
    form.cpu_bits |= CPU_SSE;
    if (form.alternative_cpu_bits != 0) form.alternative_cpu_bits |= CPU_SSE;
  }
  return form;
}

// True when the member runs here (as runnable() says), quietly.
inline bool runs_here(const QuickMemberRecord &c) {
  const QuickMemberRecord form = runnable(c);
  return runs_on(form.cpu_bits, form.alternative_cpu_bits, processor_cpu_features());
}

struct MemberName {
  std::string operator()(const ::testing::TestParamInfo<QuickMemberRecord> &info) const { return info.param.name; }
};

// Every width from nothing to two whole steps and a tail (every tail length after zero, one and two
// steps), wider ones; heights below one row group, and heights that end with every count of rows
// of a last partial group after none, one and two whole groups; every pitch style; the field bits.
// The planes are exactly as large as the schedule reads, so a sanitizer build also sees every byte
// read past them. Stops at the first failing case.
inline void check_size_sweep(const MemberList &members, const QuickMemberRecord &c, uint32_t seed) {
  std::vector<int32_t> widths;
  for (int32_t w = 0; w <= 35; ++w) widths.push_back(w);
  for (int32_t w : {40, 47, 100}) widths.push_back(w);
  const int32_t heights[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, -1, -4};
  std::vector<Case> cases;
  for (int32_t w : widths) {
    for (int32_t h : heights) {
      for (int style = TIGHT; style <= NEGATIVE; ++style) {
        for (uint32_t value : values_for(c)) cases.push_back({w, h, static_cast<PitchStyle>(style), value});
      }
    }
  }
  const FormPlan plan = {seed + static_cast<uint32_t>(c.member) * 7 + static_cast<uint32_t>(c.build),
                         static_cast<int>(cases.size()), 1, MmxExit::EMPTIED};
  check_form(runnable(c), plan, [&](FormRound &r) { check_case(members, c, cases[r.round], r); });
}

// The sizes the quick path meets: a 720x576 picture (luma pitch 736, chroma pitch 384) at half or
// full size, the widest outputs the buffers hold, and widths beyond them (clipped) or negative.
inline void check_picture_sizes(const MemberList &members, const QuickMemberRecord &c, uint32_t seed) {
  const int32_t full = c.member == QUICK_MEMBER_FULL_INTERP;
  std::vector<Case> cases = {{full ? 720 : 360, full ? 576 : 288, LAYOUT, 0x00}};
  if (c.member == QUICK_MEMBER_HALF_FIELDS) cases.push_back({360, 288, LAYOUT, 0x30});
  cases.push_back({max_width(c.member), 9, DISTINCT, 0x10});
  cases.push_back({max_width(c.member) - 1, 8, NEGATIVE, 0x20});
  cases.push_back({max_width(c.member) + 1, 4, TIGHT, 0x00});
  cases.push_back({2100, 5, LAYOUT, 0x00});
  cases.push_back({-5, 8, TIGHT, 0x00});
  const FormPlan plan = {seed, static_cast<int>(cases.size()), 1, MmxExit::EMPTIED};
  check_form(runnable(c), plan, [&](FormRound &r) { check_case(members, c, cases[r.round], r); });
}

// The members read only the source bytes the schedule names and write only the rows' exact bytes:
// every plane ends (then starts) at the edge of an inaccessible page.
inline void check_guarded_pages(const QuickMemberRecord &c) {
  const size_t page = test::GuardedPages::page_size();
  test::GuardedPages pages(4);
  ASSERT_TRUE(pages.ok());
  Random random(0x6A6E);
  const struct { int32_t w, h; } sizes[] = {{24, 8}, {17, 9}, {5, 4}, {16, 5}, {33, 12}};
  for (const auto &size : sizes) {
    for (bool at_end : {true, false}) {
      for (bool negative : {false, true}) {
        const uint32_t value = 0x20;  // the bottom field on both passes reads the last rows
        const Extent e = source_extent(c.member, size.w, size.h, value);
        const int32_t row_bytes = size.w * c.bytes_per_pixel;
        const int32_t rows = rows_written(size.h);
        struct Plane {
          int32_t rows, bytes;
          uint8_t *row0;
          int32_t pitch;
        } p[4] = {{e.luma_rows, e.luma_bytes, nullptr, 0},
                  {e.chroma_rows, e.chroma_bytes, nullptr, 0},
                  {e.chroma_rows, e.chroma_bytes, nullptr, 0},
                  {rows, row_bytes, nullptr, 0}};
        for (int i = 0; i < 4; ++i) {
          const int32_t pitch = p[i].bytes + 3;
          const size_t span = p[i].rows > 0 ? static_cast<size_t>((p[i].rows - 1) * pitch + p[i].bytes) : 0;
          ASSERT_LE(span, page);
          uint8_t *const start = pages.usable(i) + (at_end ? page - span : 0);
          for (size_t b = 0; b < span; ++b) start[b] = random.byte();
          p[i].pitch = negative ? -pitch : pitch;
          p[i].row0 = negative && p[i].rows > 0 ? start + (p[i].rows - 1) * pitch : start;
        }
        const SourcePlanes planes = {p[0].row0, p[1].row0, p[2].row0};
        const SourcePitches pitches = {p[0].pitch, p[1].pitch, p[2].pitch};
        run(c, p[3].row0, p[3].pitch, pitches, planes, size.w, size.h, value);
        clear_mmx_state();
      }
    }
  }
}

}  // namespace test
}  // namespace zelnar

#endif

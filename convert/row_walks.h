// The row walks of the packed-output drivers: for each output row, which source rows feed it and
// whether a line helper blends, rebuilds or filters them first. A walk drives a Writer:
//   direct(r, luma, chroma)                  row r from luma row `luma` and chroma row `chroma`
//   blend(r, la, lb, ca, cb)                 row r from the averages of rows la/lb and ca/cb
//   interp(r, luma[4], chroma[4])            row r rebuilt by the 4-tap filter from four rows
//   filter(r, luma, chroma[6], set, fields)  row r with chroma from the 6-tap filter
// Every walk writes each row 0 .. height - 1 exactly once and names only rows inside the planes: a
// 4:2:2 source has `height` chroma rows, a 4:2:0 source chroma_count(height). Rows that the
// regular pattern of a walk does not reach (the rows after the last whole group of an odd or short
// height) are converted from their own rows, or rebuilt from their nearest kept neighbours.
#ifndef ZELNAR_CONVERT_ROW_WALKS_H
#define ZELNAR_CONVERT_ROW_WALKS_H

#include <stdint.h>

#include "convert/row_kernels.h"

namespace zelnar {
namespace walk {

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The chroma row of luma row r when each field keeps its own chroma (4:2:0).
inline int32_t field_chroma(int32_t r) { return 2 * (r >> 2) + (r & 1); }

// The style of a walk where the RGB and the packed-YUV outputs of one template differ.
enum class Style { RGB, YUV };

// ---- 4:2:2 source -------------------------------------------------------------------------

template <class W>
void yv16_rows(W &w, int32_t h) {
  for (int32_t r = 0; r < h; ++r) w.direct(r, r, r);
}

template <class W>
void yv16_swap(W &w, int32_t h) {
  for (int32_t p = 0; p < (h >> 1); ++p) {
    w.direct(2 * p + 1, 2 * p, 2 * p);
    w.direct(2 * p, 2 * p + 1, 2 * p + 1);
  }
  if (h > 0 && (h & 1)) w.direct(h - 1, h - 1, h - 1);
}

template <class W>
void yv16_blend(W &w, int32_t h) {
  if (h <= 0) return;
  w.direct(0, 0, 0);
  for (int32_t r = 1; r < h; ++r) w.blend(r, r - 1, r, r - 1, r);
}

// Rows past the regular plan of a field interpolation: a kept row is converted as it is, a row of
// the other field is the rounded average of its kept neighbours (the one above repeated when there
// is none below). chroma_of maps a luma row to its chroma row.
template <class W, class ChromaOf>
void interp_extra_row(W &w, int32_t r, int32_t h, bool keep_odd, ChromaOf chroma_of) {
  const bool kept = (r == 0) || (((r & 1) != 0) == keep_odd);
  if (kept) {
    w.direct(r, r, chroma_of(r));
    return;
  }
  const int32_t above = r - 1;
  const int32_t below = r + 1 < h ? r + 1 : r - 1;
  const int32_t luma[4] = {above, above, below, below};
  const int32_t chroma[4] = {chroma_of(above), chroma_of(above), chroma_of(below), chroma_of(below)};
  w.interp(r, luma, chroma);
}

// Field interpolation from a 4:2:2 source; chroma rows follow the luma rows. The plan covers
// h2 = h rounded down to even rows. The first field keeps the even rows and caps the lower taps at
// its last kept row h2 - 2. The second field keeps the odd rows (and converts row 0 as it is); the
// packed-YUV outputs cap at its last kept row h2 - 1, the RGB outputs at h2 - 3 (h2 - 1 at 8 rows).
template <class W>
void yv16_interp(W &w, int32_t h, int32_t field_select, Style style) {
  if (h <= 0) return;
  const int32_t h2 = h & ~1;
  auto same = [](int32_t r) { return r; };
  auto rebuild = [&](int32_t r, int32_t cap) {
    int32_t t[4];
    if (r == 1 || r == 2) {
      t[0] = t[1] = r - 1;
      t[2] = t[3] = r + 1;
    } else {
      t[0] = r - 3, t[1] = r - 1, t[2] = r + 1, t[3] = r + 3;
    }
    for (int32_t &x : t) x = min32(x, cap);
    w.interp(r, t, t);
  };
  if (field_select == 0) {
    for (int32_t r = 0; r < h2; ++r) {
      if (r & 1)
        rebuild(r, h2 - 2);
      else
        w.direct(r, r, r);
    }
  } else {
    const int32_t cap = (style == Style::RGB && h2 >= 10) ? h2 - 3 : h2 - 1;
    for (int32_t r = 0; r < min32(h2, 4); ++r) {
      if (r == 2)
        rebuild(2, cap);
      else
        w.direct(r, r, r);
    }
    for (int32_t k = 2; 2 * k + 1 < h2; ++k) {
      w.direct(2 * k + 1, 2 * k + 1, 2 * k + 1);
      rebuild(2 * k, cap);
    }
  }
  for (int32_t r = h2; r < h; ++r) interp_extra_row(w, r, h, field_select != 0, same);
}

// ---- 4:2:0 source -------------------------------------------------------------------------

// Both rows of a pair share one chroma row.
template <class W>
void yv12_frame(W &w, int32_t h) {
  const int32_t k_last = chroma_count(h) - 1;
  for (int32_t r = 0; r < h; ++r) w.direct(r, r, min32(r >> 1, k_last));
}

// Each field keeps its own chroma: rows 4j and 4j+2 take chroma row 2j, rows 4j+1 and 4j+3 chroma
// row 2j+1; rows past the last chroma row take the last one.
template <class W>
void yv12_fields(W &w, int32_t h) {
  const int32_t k_last = chroma_count(h) - 1;
  auto chroma = [&](int32_t r) { return min32(field_chroma(r), k_last); };
  const int32_t groups = h > 0 ? h >> 2 : 0;
  for (int32_t j = 0; j < groups; ++j) {
    const int32_t r = 4 * j;
    w.direct(r, r, chroma(r));
    w.direct(r + 2, r + 2, chroma(r + 2));
    w.direct(r + 1, r + 1, chroma(r + 1));
    w.direct(r + 3, r + 3, chroma(r + 3));
  }
  for (int32_t r = 4 * groups; r < h; ++r) w.direct(r, r, chroma(r));
}

// As fields, with the two rows of every pair exchanged (each keeping its own chroma); an odd last
// row stays in its place.
template <class W>
void yv12_swap(W &w, int32_t h) {
  if (h <= 0) return;
  const int32_t k_last = chroma_count(h) - 1;
  auto chroma = [&](int32_t r) { return min32(field_chroma(r), k_last); };
  const int32_t groups = h >> 2;
  for (int32_t j = 0; j < groups; ++j) {
    const int32_t r = 4 * j;
    w.direct(r + 1, r, chroma(r));
    w.direct(r + 3, r + 2, chroma(r + 2));
    w.direct(r, r + 1, chroma(r + 1));
    w.direct(r + 2, r + 3, chroma(r + 3));
  }
  int32_t r = 4 * groups;
  for (; r + 1 < h; r += 2) {
    w.direct(r + 1, r, chroma(r));
    w.direct(r, r + 1, chroma(r + 1));
  }
  if (r < h) w.direct(r, r, chroma(r));
}

// Every row but the first averaged with the row above, chroma by fields.
template <class W>
void yv12_blend(W &w, int32_t h) {
  if (h <= 0) return;
  const int32_t k_last = chroma_count(h) - 1;
  auto chroma = [&](int32_t r) { return min32(field_chroma(r), k_last); };
  w.direct(0, 0, 0);
  for (int32_t r = 1; r < h; ++r) w.blend(r, r - 1, r, chroma(r - 1), chroma(r));
}

// Field interpolation from a 4:2:0 source. The plan covers h4 = h rounded down to a multiple of 4
// rows; chroma taps step over the kept field's own chroma rows (even ones for the first field, odd
// ones for the second). The lower taps are capped at the kept field's last row and chroma row, and
// for the RGB outputs with the second field kept (from 16 rows on) at h4 - 3 and k4 - 3 (k4 - 1 at
// 16 rows), k4 = h4 / 2.
template <class W>
void yv12_interp(W &w, int32_t h, int32_t field_select, Style style) {
  if (h <= 0) return;
  const int32_t h4 = h & ~3;
  const int32_t k4 = h4 / 2;
  const int32_t k_last = chroma_count(h) - 1;
  auto chroma_of = [&](int32_t r) { return min32(field_chroma(r), k_last); };
  if (field_select == 0) {
    const int32_t cap = h4 - 2, cap_c = k4 - 2;
    for (int32_t r = 0; r < h4; ++r) {
      if (!(r & 1)) {
        w.direct(r, r, field_chroma(r));
        continue;
      }
      int32_t l[4], c[4];
      if (r == 1) {
        l[0] = l[1] = 0, l[2] = l[3] = 2;
      } else {
        l[0] = r - 3, l[1] = r - 1, l[2] = r + 1, l[3] = r + 3;
      }
      const int32_t j = r >> 2;
      if (j == 0) {
        c[0] = c[1] = 0, c[2] = c[3] = 2;
      } else {
        c[0] = 2 * j - 2, c[1] = 2 * j, c[2] = 2 * j + 2, c[3] = 2 * j + 4;
      }
      for (int32_t i = 0; i < 4; ++i) l[i] = min32(l[i], cap), c[i] = min32(c[i], cap_c);
      w.interp(r, l, c);
    }
  } else if (h4 > 0) {
    const bool rgb = style == Style::RGB && h4 >= 16;
    const int32_t cap = rgb ? h4 - 3 : h4 - 1;
    const int32_t cap_c = rgb ? (h4 == 16 ? k4 - 1 : k4 - 3) : k4 - 1;
    auto rebuild = [&](int32_t r) {
      int32_t l[4], c[4];
      if (r == 2) {
        l[0] = l[1] = 1, l[2] = l[3] = 3;
        c[0] = c[1] = c[2] = c[3] = 1;
      } else {
        l[0] = r - 3, l[1] = r - 1, l[2] = r + 1, l[3] = r + 3;
        const int32_t j = r >> 2;
        if (j == 1) {
          c[0] = c[1] = 1, c[2] = c[3] = 3;
        } else {
          c[0] = 2 * j - 3, c[1] = 2 * j - 1, c[2] = 2 * j + 1, c[3] = 2 * j + 3;
        }
      }
      for (int32_t i = 0; i < 4; ++i) l[i] = min32(l[i], cap), c[i] = min32(c[i], cap_c);
      w.interp(r, l, c);
    };
    for (int32_t r = 0; r < min32(h4, 8); ++r) {
      if (r == 0 || (r & 1))
        w.direct(r, r, field_chroma(r));
      else
        rebuild(r);
    }
    for (int32_t g = 8; g < h4; g += 4) {
      w.direct(g + 1, g + 1, field_chroma(g + 1));
      rebuild(g);
      w.direct(g + 3, g + 3, field_chroma(g + 3));
      rebuild(g + 2);
    }
  }
  for (int32_t r = h4; r < h; ++r) interp_extra_row(w, r, h, field_select != 0, chroma_of);
}

// 6-tap chroma upsampling of a progressive frame: for chroma row k, output row 2k takes the taps
// (k-3 .. k+2) and row 2k+1 the mirrored ones (k+3 .. k-2), clamped to the plane. The RGB outputs
// take chroma row 1 for tap k-3 of the first three chroma rows. An odd last row takes the last
// chroma row unfiltered.
template <class W>
void yv12_filter(W &w, int32_t h, Style style) {
  if (h <= 0) return;
  const int32_t k_last = chroma_count(h) - 1;
  const uint16_t *set = ChromaUpsampleCoefficients;
  for (int32_t k = 0; k < (h >> 1); ++k) {
    int32_t even[6] = {k - 3, k - 2, k - 1, k, k + 1, k + 2};
    if (style == Style::RGB && k <= 2) even[0] = 1;
    int32_t odd[6] = {k + 3, k + 2, k + 1, k, k - 1, k - 2};
    for (int32_t i = 0; i < 6; ++i) even[i] = clamp32(even[i], 0, k_last), odd[i] = clamp32(odd[i], 0, k_last);
    w.filter(2 * k, 2 * k, even, set, false);
    w.filter(2 * k + 1, 2 * k + 1, odd, set, false);
  }
  if (h & 1) w.direct(h - 1, h - 1, k_last);
}

// 6-tap chroma upsampling within each field: the taps step two chroma rows at a time over the
// row's own field. The RGB outputs use coefficient set 0 for every row; the packed-YUV outputs set 1
// for the rows next to their own field's chroma row (4j, 4j+3) and set 2 for the rows between two
// of them (4j+1, 4j+2). Rows past the last group of four take their own field's chroma row.
template <class W>
void yv12_filter_fields(W &w, int32_t h, Style style) {
  if (h <= 0) return;
  const int32_t h4 = h & ~3;
  const int32_t c4 = h4 / 2;
  const uint16_t *near_set = ChromaUpsampleCoefficients + (style == Style::RGB ? 0 : CHROMA_SET_WORDS);
  const uint16_t *between_set = ChromaUpsampleCoefficients + (style == Style::RGB ? 0 : 2 * CHROMA_SET_WORDS);
  auto even = [&](int32_t x) { return clamp32(x, 0, c4 - 2); };
  auto odd = [&](int32_t x) { return clamp32(x, 1, c4 - 1); };
  for (int32_t r = 0; r < h4; r += 4) {
    const int32_t k = r >> 1;
    const int32_t t0[6] = {even(k - 6), even(k - 4), even(k - 2), k, even(k + 2), even(k + 4)};
    const int32_t t1[6] = {odd(k + 5), odd(k + 3), k + 1, odd(k - 1), odd(k - 3), odd(k - 5)};
    const int32_t t2[6] = {even(k - 4), even(k - 2), k, even(k + 2), even(k + 4), even(k + 6)};
    const int32_t t3[6] = {odd(k + 7), odd(k + 5), odd(k + 3), k + 1, odd(k - 1), odd(k - 3)};
    w.filter(r, r, t0, near_set, true);
    w.filter(r + 1, r + 1, t1, between_set, true);
    w.filter(r + 2, r + 2, t2, between_set, true);
    w.filter(r + 3, r + 3, t3, near_set, true);
  }
  const int32_t k_last = chroma_count(h) - 1;
  for (int32_t r = h4; r < h; ++r) w.direct(r, r, min32(field_chroma(r), k_last));
}

}  // namespace walk
}  // namespace zelnar

#endif

/*
 * Measures how far two runs of decoded pictures differ and turns the result into a report that a
 * failing test can print. compare_sequences pairs pictures by index and measures the planes with
 * compare_plane; the first pair outside the tolerance goes to locate_fault, which repeats the work
 * macroblock by macroblock. It then tries nearby pictures to see whether the sequences are merely
 * out of step. The plane and area loops take their sizes from the first picture alone, so a shape
 * check has to come before them.
 */
#include "support/picture_compare.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <limits>

namespace zelnar {
namespace test {
namespace {

const double INFINITE_PSNR = std::numeric_limits<double>::infinity();

bool same_shape(const DecodedPicture &a, const DecodedPicture &b) {
  return a.width == b.width && a.height == b.height && a.chroma == b.chroma;
}

std::string describe_shape(const DecodedPicture &p) {
  char text[64];
  snprintf(text, sizeof text, "%dx%d %s", p.width, p.height, chroma_format_name(p.chroma));
  return text;
}

// Both limits are inclusive. An infinite PSNR meets an infinite minimum, which is what lets
// exact_tolerance accept identical planes.
bool within(const PlaneDifference &d, const Tolerance &t) {
  return d.max_difference <= t.max_difference && d.psnr >= t.min_psnr;
}

// Checks the shape itself, because the shift search calls it on pairs that the main loop has not
// compared.
bool pictures_match(const DecodedPicture &a, const DecodedPicture &b, const Tolerance &t) {
  if (!same_shape(a, b)) return false;
  for (int p = 0; p < 3; ++p)
    if (!within(compare_plane(a, b, p), t)) return false;
  return true;
}

// Macroblock area of a plane: 16x16 luma; chroma halved where the format halves it.
int mb_plane_width(ChromaFormat chroma, int plane) { return plane == 0 || chroma == ChromaFormat::CHROMA_444 ? 16 : 8; }
int mb_plane_height(ChromaFormat chroma, int plane) {
  return plane == 0 || chroma != ChromaFormat::CHROMA_420 ? 16 : 8;
}

struct AreaDifference {
  int max_difference = 0;
  double squared_error = 0;
  int first_x = -1, first_y = -1;  // first sample over the limit
  int worst_x = 0, worst_y = 0;    // a sample with the largest difference
};

AreaDifference compare_area(const DecodedPicture &a, const DecodedPicture &b, int plane, int mb_x, int mb_y,
                            int limit) {
  AreaDifference d;
  const int w = mb_plane_width(a.chroma, plane), h = mb_plane_height(a.chroma, plane);
  const int x0 = mb_x * w, y0 = mb_y * h;
  // The last column or row may be partial: in a 40x24 picture macroblock column 2 covers luma x 32
  // to 39 only, and without the clip the loop would read past the row.
  const int x1 = std::min(x0 + w, a.plane_width(plane)), y1 = std::min(y0 + h, a.plane_height(plane));
  for (int y = y0; y < y1; ++y) {
    const uint8_t *ra = a.row(plane, y), *rb = b.row(plane, y);
    for (int x = x0; x < x1; ++x) {
      const int diff = abs(ra[x] - rb[x]);
      d.squared_error += static_cast<double>(diff) * diff;
      if (diff > limit && d.first_x < 0) {
        d.first_x = x;
        d.first_y = y;
      }
      if (diff > d.max_difference) {
        d.max_difference = diff;
        d.worst_x = x;
        d.worst_y = y;
      }
    }
  }
  return d;
}

// One pass serves both kinds of fault: the best candidate by squared error is kept along the way
// and is dropped as soon as a macroblock holds a sample over the limit.
FaultLocation locate_fault(const DecodedPicture &a, const DecodedPicture &b, int index, const Tolerance &t) {
  FaultLocation location;
  location.picture = index;
  for (int p = 0; p < 3; ++p) location.planes[p] = compare_plane(a, b, p);
  // Rounds up so that a partial macroblock at the edge counts: a width of 40 gives 3.
  const int mbs_x = (a.width + 15) / 16, mbs_y = (a.height + 15) / 16;
  // Below any real error, so the first macroblock fills in the location even if its error is 0.
  double worst_error = -1;
  for (int my = 0; my < mbs_y; ++my) {
    for (int mx = 0; mx < mbs_x; ++mx) {
      AreaDifference areas[3];
      int plane = 0;
      double error = 0;
      for (int p = 0; p < 3; ++p) {
        areas[p] = compare_area(a, b, p, mx, my, t.max_difference);
        error += areas[p].squared_error;
        if (areas[p].max_difference > areas[plane].max_difference) plane = p;
      }
      const AreaDifference &chosen = areas[plane];
      const bool over = chosen.max_difference > t.max_difference;
      if (over || error > worst_error) {
        location.plane = plane;
        location.mb_x = mx;
        location.mb_y = my;
        // When no sample is over the limit first_x is still -1, so the worst sample stands in.
        location.sample_x = over ? chosen.first_x : chosen.worst_x;
        location.sample_y = over ? chosen.first_y : chosen.worst_y;
        location.max_difference = chosen.max_difference;
        worst_error = error;
      }
      if (over) return location;
    }
  }
  return location;
}

}  // namespace

std::string format_psnr(double psnr) {
  if (isinf(psnr)) return "inf";
  char text[32];
  snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

PlaneDifference compare_plane(const DecodedPicture &a, const DecodedPicture &b, int plane) {
  PlaneDifference d;
  double squared_error = 0;
  const int w = a.plane_width(plane), h = a.plane_height(plane);
  for (int y = 0; y < h; ++y) {
    const uint8_t *ra = a.row(plane, y), *rb = b.row(plane, y);
    for (int x = 0; x < w; ++x) {
      const int diff = abs(ra[x] - rb[x]);
      squared_error += static_cast<double>(diff) * diff;
      d.max_difference = std::max(d.max_difference, diff);
    }
  }
  const double samples = static_cast<double>(w) * h;
  // Zero error would divide by zero, and an empty plane has nothing to differ, so both count as
  // infinite. One luma sample off by 4 in a 64x48 picture gives 10 * log10(65025 * 3072 / 16),
  // about 70.96 dB, so such a fault shows in max_difference and not in the PSNR.
  d.psnr = squared_error == 0 || samples == 0 ? INFINITE_PSNR : 10.0 * log10(255.0 * 255.0 * samples / squared_error);
  return d;
}

Tolerance exact_tolerance() {
  Tolerance t;
  t.max_difference = 0;
  t.min_psnr = std::numeric_limits<double>::infinity();
  return t;
}

bool same_samples(const DecodedPicture &a, const DecodedPicture &b) {
  if (a.width != b.width || a.height != b.height || a.chroma != b.chroma) return false;
  for (int p = 0; p < 3; ++p)
    if (a.planes[p] != b.planes[p]) return false;
  return true;
}

ComparisonReport::ComparisonReport() {
  // Infinity is the neutral start for a running minimum; it also remains when no pair is compared.
  for (double &psnr : plane_min_psnr) psnr = INFINITE_PSNR;
}

ComparisonReport compare_sequences(const std::vector<DecodedPicture> &a, const std::vector<DecodedPicture> &b,
                                   const Tolerance &tolerance, const std::string &name_a, const std::string &name_b) {
  ComparisonReport report;
  report.name_a = name_a;
  report.name_b = name_b;
  report.count_a = static_cast<int>(a.size());
  report.count_b = static_cast<int>(b.size());
  const int count = std::min(report.count_a, report.count_b);
  for (int i = 0; i < count; ++i) {
    // Stops at the first pair of unequal shape. That pair and the later ones are not measured, so
    // compared holds only the pairs before it.
    if (!same_shape(a[i], b[i])) {
      report.problem = "picture " + std::to_string(i) + " is " + describe_shape(a[i]) + " in " + name_a + " but " +
                       describe_shape(b[i]) + " in " + name_b;
      break;
    }
    bool bad = false;
    PlaneDifference planes[3];
    for (int p = 0; p < 3; ++p) {
      planes[p] = compare_plane(a[i], b[i], p);
      report.plane_max_difference[p] = std::max(report.plane_max_difference[p], planes[p].max_difference);
      report.plane_min_psnr[p] = std::min(report.plane_min_psnr[p], planes[p].psnr);
      report.max_difference = std::max(report.max_difference, planes[p].max_difference);
      if (!within(planes[p], tolerance)) bad = true;
    }
    ++report.compared;
    if (!bad) continue;
    ++report.failed;
    // picture is -1 until a fault is stored, so later failures only raise the count.
    if (report.first_fault.picture < 0) report.first_fault = locate_fault(a[i], b[i], i, tolerance);
  }
  if (report.problem.empty() && report.count_a != report.count_b)
    report.problem = "picture counts differ: " + std::to_string(report.count_a) + " in " + name_a + ", " +
                     std::to_string(report.count_b) + " in " + name_b;
  const int k = report.first_fault.picture;
  // Looks up to three pictures ahead, nearest first, and stops at the first hit. At each distance
  // a[k] is tried against a later b before b[k] against a later a. With no fault k is -1 and the
  // loop does not run.
  for (int d = 1; k >= 0 && d <= 3 && report.shift_hint.empty(); ++d) {
    if (k + d < report.count_b && pictures_match(a[k], b[k + d], tolerance))
      report.shift_hint =
          name_a + " picture " + std::to_string(k) + " matches " + name_b + " picture " + std::to_string(k + d);
    else if (k + d < report.count_a && pictures_match(a[k + d], b[k], tolerance))
      report.shift_hint =
          name_b + " picture " + std::to_string(k) + " matches " + name_a + " picture " + std::to_string(k + d);
  }
  return report;
}

std::string ComparisonReport::summary() const {
  static const char *const PLANES[3] = {"Y", "Cb", "Cr"};
  char line[512];
  // The temporary strings from format_psnr live until the call ends, so their pointers stay valid.
  // snprintf cuts the line to the buffer if the names are long.
  snprintf(line, sizeof line,
           "%s vs %s: %d pictures compared (%d and %d), max difference %d, min PSNR Y %s Cb %s Cr %s dB",
           name_a.c_str(), name_b.c_str(), compared, count_a, count_b, max_difference,
           format_psnr(plane_min_psnr[0]).c_str(), format_psnr(plane_min_psnr[1]).c_str(),
           format_psnr(plane_min_psnr[2]).c_str());
  std::string text = line;
  text += passed() ? ": passed" : ": FAILED";
  if (!problem.empty()) text += "\n  " + problem;
  if (first_fault.picture >= 0) {
    const FaultLocation &f = first_fault;
    snprintf(
        line, sizeof line,
        "\n  %d picture(s) outside the tolerance; first: picture %d, macroblock (%d, %d), plane %s, sample (%d, %d), "
        "max difference %d there; picture max difference Y %d Cb %d Cr %d, PSNR Y %s Cb %s Cr %s dB",
        failed, f.picture, f.mb_x, f.mb_y, PLANES[f.plane], f.sample_x, f.sample_y, f.max_difference,
        f.planes[0].max_difference, f.planes[1].max_difference, f.planes[2].max_difference,
        format_psnr(f.planes[0].psnr).c_str(), format_psnr(f.planes[1].psnr).c_str(),
        format_psnr(f.planes[2].psnr).c_str());
    text += line;
  }
  if (!shift_hint.empty()) text += "\n  " + shift_hint;
  return text;
}

}  // namespace test
}  // namespace zelnar

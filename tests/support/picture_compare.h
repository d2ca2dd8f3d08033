// Compares two sequences of decoded pictures the way two independent conforming decoders are
// compared: they may differ by inverse DCT rounding only, at most 3 per sample and with a PSNR of
// 55 dB or more in every plane of every picture. A report says how many pictures were compared,
// the largest difference and the lowest PSNR per plane, and where the first picture outside the
// tolerance goes wrong (plane and macroblock), so a failure points at its cause.
#ifndef ZELNAR_TESTS_SUPPORT_PICTURE_COMPARE_H
#define ZELNAR_TESTS_SUPPORT_PICTURE_COMPARE_H

#include <string>
#include <vector>

#include "support/decoded_picture.h"

namespace zelnar {
namespace test {

struct Tolerance {
  int max_difference = 3;  // largest |a - b| allowed for any sample
  double min_psnr = 55.0;  // lowest PSNR (dB) allowed for any plane of any picture
};

// No difference at all: the same bytes.
Tolerance exact_tolerance();
// The same size, chroma format and samples.
bool same_samples(const DecodedPicture &a, const DecodedPicture &b);

// Differences of one plane of one picture pair.
struct PlaneDifference {
  int max_difference = 0;
  double psnr = 0;  // +infinity when the planes are identical
};

// The macroblock-sized area (16x16 luma and the chroma samples that go with it) of a picture pair
// that shows a fault first: the first one in raster order with a sample over the allowed
// difference or, when every sample is within it but the PSNR is too low, the one with the largest
// squared error.
struct FaultLocation {
  int picture = -1;  // index in the sequences; -1 when every picture is within tolerance
  int plane = 0;     // 0 Y, 1 Cb, 2 Cr: the plane with the largest difference in that macroblock
  int mb_x = 0, mb_y = 0;
  int sample_x = 0, sample_y = 0;  // the first sample of that plane over the allowed difference
  int max_difference = 0;          // in that macroblock, over all planes
  PlaneDifference planes[3];       // of the whole picture
};

struct ComparisonReport {
  std::string name_a = "a", name_b = "b";
  int count_a = 0, count_b = 0;
  int compared = 0;  // pictures compared: the shorter count, or 0 when the first sizes differ
  int failed = 0;    // compared pictures outside the tolerance
  int max_difference = 0;
  int plane_max_difference[3] = {0, 0, 0};
  double plane_min_psnr[3];  // over the compared pictures; +infinity when all are identical
  FaultLocation first_fault;
  // Set when the sequences cannot match whatever their samples: "picture counts differ: ..." or
  // "picture N is WxH 4:2:0 in a, ... in b".
  std::string problem;
  // When the first faulty picture of one sequence matches a neighbouring picture of the other:
  // "a picture 5 matches b picture 6" (a lost, extra or reordered picture).
  std::string shift_hint;

  ComparisonReport();
  bool passed() const { return problem.empty() && failed == 0 && count_a == count_b; }
  // One line with the figures, then lines that describe the problem and the first fault.
  std::string summary() const;
};

PlaneDifference compare_plane(const DecodedPicture &a, const DecodedPicture &b, int plane);

ComparisonReport compare_sequences(const std::vector<DecodedPicture> &a, const std::vector<DecodedPicture> &b,
                                   const Tolerance &tolerance = Tolerance(), const std::string &name_a = "a",
                                   const std::string &name_b = "b");

// "inf" or the value with two decimals.
std::string format_psnr(double psnr);

}  // namespace test
}  // namespace zelnar

#endif

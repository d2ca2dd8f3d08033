// The records that the frame converter hands from its engine to the drivers, and from the drivers
// to the row kernels and line helpers. Every record is a run of 32-bit words in a fixed order.
#ifndef ZELNAR_CONVERT_CONVERT_RECORDS_H
#define ZELNAR_CONVERT_CONVERT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "convert/formats.h"

namespace zelnar {

// Formats, by the index of conv_format_index (the order of ZELNAR_CONVERT_FORMATS). Only YV12 and
// YV16 are sources.
enum ConvertFormat : int32_t {
#define ZELNAR_FORMAT_ENUMERATOR(NAME, ...) CONV_FMT_##NAME,
  ZELNAR_CONVERT_FORMATS(ZELNAR_FORMAT_ENUMERATOR)
#undef ZELNAR_FORMAT_ENUMERATOR
};
constexpr int32_t CONV_FORMAT_COUNT = 0 ZELNAR_CONVERT_FORMATS(ZELNAR_COUNT_ENTRY);
constexpr int32_t CONV_SOURCE_COUNT = 2;
static_assert(CONV_FMT_YV12 == 0 && CONV_FMT_YV16 == 1, "the sources come first");

// Bits per pixel of each format, indexed by ConvertFormat.
extern const uint8_t ConvertBitsPerPixel[CONV_FORMAT_COUNT];

enum ConvertLevel : int32_t {
#define ZELNAR_LEVEL_ENUMERATOR(NAME, ...) CONV_LEVEL_##NAME,
  ZELNAR_CONVERT_LEVELS(ZELNAR_LEVEL_ENUMERATOR)
#undef ZELNAR_LEVEL_ENUMERATOR
};
constexpr int32_t CONV_LEVEL_COUNT = 0 ZELNAR_CONVERT_LEVELS(ZELNAR_COUNT_ENTRY);

enum ConvertVariant : int32_t {
  CONV_VAR_FRAME = 0,
  CONV_VAR_FIELDS = 1,
  CONV_VAR_FIELD_INTERP = 2,
  CONV_VAR_BLEND = 3,
  CONV_VAR_FILTER = 4,
  CONV_VAR_FILTER_FIELDS = 5,
  CONV_VAR_FIELD_SWAP = 6,
};
constexpr int32_t CONV_VARIANT_COUNT = 7;

// The one argument of every driver: the whole picture, or one column band of it.
struct ConvertJob {
  const uint8_t *src_y;
  const uint8_t *src_c1;  // planar destinations: source plane 1; all others: source plane 2
  const uint8_t *src_c2;  // the other source chroma plane
  uint8_t *dst0;
  uint8_t *dst1;  // planar destinations only (null in bands of a packed destination)
  uint8_t *dst2;
  int32_t width;
  int32_t height;
  int32_t src_pitch0;
  int32_t src_pitch1;
  int32_t src_pitch2;
  int32_t dst_pitch0;
  int32_t dst_pitch1;
  int32_t dst_pitch2;
  int32_t field_select;  // 0 keeps the first field in field interpolation, anything else the second
  uint8_t *scratch_y;    // scratch line 1 (luma sized)
  uint8_t *scratch_c1;   // scratch line 2 (chroma sized)
  uint8_t *scratch_c2;   // scratch line 3 (chroma sized)
};
static_assert(sizeof(ConvertJob) == 18 * 4, "ConvertJob is 18 words");

using ConvertDriver = void (*)(ConvertJob *job);

// One row for a row kernel: luma, the Cb and Cr rows (one sample per pixel pair) and the output.
struct RowJob {
  const uint8_t *row_y;
  const uint8_t *row_cb;
  const uint8_t *row_cr;
  uint8_t *row_out;
  int32_t width;
};
static_assert(sizeof(RowJob) == 5 * 4, "RowJob is 5 words");
using RowKernel = void (*)(const RowJob *job);

// Two lines into one (blend_line, average_lines).
struct BlendJob {
  const uint8_t *line_a;
  const uint8_t *line_b;
  uint8_t *line_out;
  int32_t count;
};
static_assert(sizeof(BlendJob) == 4 * 4, "BlendJob is 4 words");
using BlendLineRoutine = void (*)(const BlendJob *job);

// Two rows of each of the three planes into the three scratch lines.
struct Blend3Job {
  const uint8_t *y_a, *y_b;
  const uint8_t *c1_a, *c1_b;
  const uint8_t *c2_a, *c2_b;
  uint8_t *out_y, *out_c1, *out_c2;
  int32_t width;  // luma samples; each chroma line has width / 2
};
static_assert(sizeof(Blend3Job) == 10 * 4, "Blend3Job is 10 words");
using Blend3Routine = void (*)(const Blend3Job *job);

// Four lines of the kept field into the missing line between them.
struct InterpJob {
  const uint8_t *line_a;  // outer line above (weight -1)
  const uint8_t *line_b;  // inner line above (weight 5)
  const uint8_t *line_c;  // inner line below (weight 5)
  const uint8_t *line_d;  // outer line below (weight -1)
  uint8_t *line_out;
  int32_t count;
};
static_assert(sizeof(InterpJob) == 6 * 4, "InterpJob is 6 words");
using InterpLineRoutine = void (*)(const InterpJob *job);

struct Interp3Job {
  const uint8_t *y_a, *y_b, *y_c, *y_d;
  const uint8_t *c1_a, *c1_b, *c1_c, *c1_d;
  const uint8_t *c2_a, *c2_b, *c2_c, *c2_d;
  uint8_t *out_y, *out_c1, *out_c2;
  int32_t width;
};
static_assert(sizeof(Interp3Job) == 16 * 4, "Interp3Job is 16 words");
using Interp3Routine = void (*)(const Interp3Job *job);

// Six chroma rows of each plane through the 6-tap vertical filter.
struct ChromaFilterJob {
  const uint8_t *c1_tap[6];
  const uint8_t *c2_tap[6];
  const uint16_t *coefficients;  // one set of ChromaUpsampleCoefficients
  uint8_t *out_c1;
  uint8_t *out_c2;
  int32_t width;  // luma pixels; each chroma line has width / 2 samples
};
static_assert(sizeof(ChromaFilterJob) == 16 * 4, "ChromaFilterJob is 16 words");
using ChromaFilterRoutine = void (*)(const ChromaFilterJob *job);

// One line of bytes copied.
struct CopyLineJob {
  const uint8_t *source;
  uint8_t *destination;
  int32_t count;
};
static_assert(sizeof(CopyLineJob) == 3 * 4, "CopyLineJob is 3 words");
using CopyLineRoutine = void (*)(const CopyLineJob *job);

// Three coefficient sets of six taps, each tap its magnitude in eight 16-bit words. Taps 1 and 4
// are subtracted, the others added; each set's signed taps sum to 256.
//   set 0: 3, -16, 67, 227, -32, 7  (4:2:0 to 4:2:2 for progressive frames)
//   set 1: 1, -7, 30, 248, -21, 5   (weight on tap 3: a field row next to its own chroma row)
//   set 2: 7, -35, 194, 110, -24, 4 (weights on taps 2 and 3: a field row between two chroma rows)
constexpr int32_t CHROMA_TAP_WORDS = 8;
constexpr int32_t CHROMA_SET_WORDS = 6 * CHROMA_TAP_WORDS;
extern const uint16_t ChromaUpsampleCoefficients[3 * CHROMA_SET_WORDS];

}  // namespace zelnar

#endif

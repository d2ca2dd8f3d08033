// Row kernels: one luma row and its Cb and Cr rows (one sample per pixel pair) into one row of a
// packed output format, in one form per converter level; and the vertical line helpers.
//
// Every form of a routine writes the same bytes over the whole row: the SIMD forms convert whole
// steps (8, 16 or 32 pixels) and finish what is left at the row's right end, and an odd last pixel,
// with the plain code. The one exception is R32C green at exact ties (see row_r32c_c).
//
// Rows of width w have (w + 1) >> 1 chroma samples: the last pixel of an odd width takes the last of
// them, the sample of its own column pair. A width of 0 or below writes nothing.
#ifndef ZELNAR_CONVERT_ROW_KERNELS_H
#define ZELNAR_CONVERT_ROW_KERNELS_H

#include <stdint.h>

#include "convert/convert_records.h"
#include "kernels/kernel_form.h"

namespace zelnar {

// The chroma samples of a row (or chroma rows of a 4:2:0 plane) of n luma samples (rows): an odd
// last sample (row) has a chroma sample (row) of its own.
inline int32_t chroma_count(int32_t n) { return n > 0 ? (n + 1) >> 1 : 0; }

// The row kernels of every packed format: row_<token>_<level>, one per level, and the plain
// finishing of the SIMD forms, row_<token>_tail, which converts the pairs [first_pair, width >> 1)
// and an odd last pixel as the SIMD forms do (for R32C with their green rounding).
#define ZELNAR_DECLARE_ROW_FORM(NAME, lvl, shared, bits, out) void row_##out##_##lvl(const RowJob *job);
#define ZELNAR_DECLARE_ROW(NAME, out, ...)            \
  ZELNAR_CONVERT_LEVELS(ZELNAR_DECLARE_ROW_FORM, out) \
  void row_##out##_tail(const RowJob *job, int32_t first_pair);
ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_DECLARE_ROW)
#undef ZELNAR_DECLARE_ROW
#undef ZELNAR_DECLARE_ROW_FORM
constexpr int32_t CONV_PACKED_FORMAT_COUNT = 0 ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_COUNT_ENTRY);

// Line helpers.
void blend_line_c(const BlendJob *job);
void blend_line_mmx(const BlendJob *job);
void blend_line_mmxext(const BlendJob *job);
void blend_line_sse2(const BlendJob *job);
void average_lines_c(const BlendJob *job);
void average_lines_mmx(const BlendJob *job);
void average_lines_mmxext(const BlendJob *job);
void average_lines_sse2(const BlendJob *job);
void blend_lines3_c(const Blend3Job *job);
void blend_lines3_mmx(const Blend3Job *job);
void blend_lines3_mmxext(const Blend3Job *job);
void blend_lines3_sse2(const Blend3Job *job);
void interp_line_c(const InterpJob *job);
void interp_line_mmx(const InterpJob *job);
void interp_line_mmxext(const InterpJob *job);
void interp_line_sse2(const InterpJob *job);
void interp_lines3_c(const Interp3Job *job);
void interp_lines3_mmx(const Interp3Job *job);
void interp_lines3_mmxext(const Interp3Job *job);
void interp_lines3_sse2(const Interp3Job *job);
void chroma_filter_row_c(const ChromaFilterJob *job);
void chroma_filter_row_mmx(const ChromaFilterJob *job);
void chroma_filter_row_sse2(const ChromaFilterJob *job);
void copy_line_c(const CopyLineJob *job);
void copy_line_mmx(const CopyLineJob *job);
void copy_line_sse2(const CopyLineJob *job);

// Plain finishing of the SIMD helpers: the bytes [first, count) of a one-line helper, and pairs
// [first_pair, width >> 1) plus an odd last luma sample of a three-plane helper.
void blend_line_tail(const BlendJob *job, int32_t first);
void interp_line_tail(const InterpJob *job, int32_t first);
void blend_lines3_tail(const Blend3Job *job, int32_t first_pair);
void interp_lines3_tail(const Interp3Job *job, int32_t first_pair);
void chroma_filter_row_tail(const ChromaFilterJob *job, int32_t first);
void copy_line_tail(const CopyLineJob *job, int32_t first);

// Clamp tables of the studio-range outputs: luma 16..235, chroma 16..240.
struct StudioClampTableSet {
  uint32_t luma[256];
  uint32_t chroma[256];
};
extern const StudioClampTableSet StudioClampTables;

// The forms of every routine, for the tests and the benchmarks.
struct RowKernelFamily {
  const char *output;
  KernelForm<RowKernel> forms[CONV_LEVEL_COUNT];  // one per ConvertLevel
};
extern const RowKernelFamily ROW_KERNEL_FAMILIES[CONV_PACKED_FORMAT_COUNT];
extern const KernelForm<BlendLineRoutine> BLEND_LINE_FORMS[4];
extern const KernelForm<BlendLineRoutine> AVERAGE_LINES_FORMS[4];
extern const KernelForm<Blend3Routine> BLEND_LINES3_FORMS[4];
extern const KernelForm<InterpLineRoutine> INTERP_LINE_FORMS[4];
extern const KernelForm<Interp3Routine> INTERP_LINES3_FORMS[4];
extern const KernelForm<ChromaFilterRoutine> CHROMA_FILTER_FORMS[3];
extern const KernelForm<CopyLineRoutine> COPY_LINE_FORMS[3];

}  // namespace zelnar

#endif

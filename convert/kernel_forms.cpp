// The form tables of the row kernels and line helpers, one entry per converter level (the chroma
// filter and the line copy: per shared level), from the lists of convert/formats.h.
#include "convert/row_kernels.h"
#include "zelnar.h"

namespace zelnar {

namespace {
constexpr uint32_t MMX = CPU_MMX;
constexpr uint32_t SSE2 = CPU_SSE2;
}  // namespace

#define ZELNAR_LEVEL_FORM(NAME, lvl, shared, bits, name) {#name "_" #lvl, name##_##lvl, bits},
#define ZELNAR_ROW_FAMILY(NAME, out, ...) {#out, {ZELNAR_CONVERT_LEVELS(ZELNAR_LEVEL_FORM, row_##out)}},
const RowKernelFamily ROW_KERNEL_FAMILIES[CONV_PACKED_FORMAT_COUNT] = {
    ZELNAR_CONVERT_PACKED_FORMATS(ZELNAR_ROW_FAMILY)};
#undef ZELNAR_ROW_FAMILY

#define ZELNAR_LEVEL_FORMS(name) \
  { ZELNAR_CONVERT_LEVELS(ZELNAR_LEVEL_FORM, name) }
const KernelForm<BlendLineRoutine> BLEND_LINE_FORMS[4] = ZELNAR_LEVEL_FORMS(blend_line);
const KernelForm<BlendLineRoutine> AVERAGE_LINES_FORMS[4] = ZELNAR_LEVEL_FORMS(average_lines);
const KernelForm<Blend3Routine> BLEND_LINES3_FORMS[4] = ZELNAR_LEVEL_FORMS(blend_lines3);
const KernelForm<InterpLineRoutine> INTERP_LINE_FORMS[4] = ZELNAR_LEVEL_FORMS(interp_line);
const KernelForm<Interp3Routine> INTERP_LINES3_FORMS[4] = ZELNAR_LEVEL_FORMS(interp_lines3);
#undef ZELNAR_LEVEL_FORMS
#undef ZELNAR_LEVEL_FORM

const KernelForm<ChromaFilterRoutine> CHROMA_FILTER_FORMS[3] = {
    {"chroma_filter_row_c", chroma_filter_row_c, 0},
    {"chroma_filter_row_mmx", chroma_filter_row_mmx, MMX},
    {"chroma_filter_row_sse2", chroma_filter_row_sse2, SSE2}};
const KernelForm<CopyLineRoutine> COPY_LINE_FORMS[3] = {
    {"copy_line_c", copy_line_c, 0}, {"copy_line_mmx", copy_line_mmx, MMX}, {"copy_line_sse2", copy_line_sse2, SSE2}};

}  // namespace zelnar

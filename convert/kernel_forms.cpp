// The form tables of the row kernels and line helpers, one entry per converter level.
#include "convert/row_kernels.h"
#include "zelnar.h"

namespace zelnar {

namespace {
constexpr uint32_t MMX = CPU_MMX;
constexpr uint32_t MMX_EXT = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t SSE2 = CPU_SSE2;
}  // namespace

#define ZELNAR_ROW_FAMILY(out)                            \
  {#out,                                                  \
   {{"row_" #out "_c", row_##out##_c, 0},                 \
    {"row_" #out "_mmx", row_##out##_mmx, MMX},           \
    {"row_" #out "_mmxext", row_##out##_mmxext, MMX_EXT}, \
    {"row_" #out "_sse2", row_##out##_sse2, SSE2}}},
const RowKernelFamily ROW_KERNEL_FAMILIES[12] = {ZELNAR_ALL_OUTPUTS(ZELNAR_ROW_FAMILY)};
#undef ZELNAR_ROW_FAMILY

#define ZELNAR_FOUR_FORMS(name)                                                                              \
  {                                                                                                          \
    {#name "_c", name##_c, 0}, {#name "_mmx", name##_mmx, MMX}, {#name "_mmxext", name##_mmxext, MMX_EXT}, { \
#name "_sse2", name##_sse2, SSE2                                                                       \
    }                                                                                                        \
  }
const KernelForm<BlendLineRoutine> BLEND_LINE_FORMS[4] = ZELNAR_FOUR_FORMS(blend_line);
const KernelForm<BlendLineRoutine> AVERAGE_LINES_FORMS[4] = ZELNAR_FOUR_FORMS(average_lines);
const KernelForm<Blend3Routine> BLEND_LINES3_FORMS[4] = ZELNAR_FOUR_FORMS(blend_lines3);
const KernelForm<InterpLineRoutine> INTERP_LINE_FORMS[4] = ZELNAR_FOUR_FORMS(interp_line);
const KernelForm<Interp3Routine> INTERP_LINES3_FORMS[4] = ZELNAR_FOUR_FORMS(interp_lines3);
#undef ZELNAR_FOUR_FORMS

const KernelForm<ChromaFilterRoutine> CHROMA_FILTER_FORMS[3] = {
    {"chroma_filter_row_c", chroma_filter_row_c, 0},
    {"chroma_filter_row_mmx", chroma_filter_row_mmx, MMX},
    {"chroma_filter_row_sse2", chroma_filter_row_sse2, SSE2}};
const KernelForm<CopyLineRoutine> COPY_LINE_FORMS[3] = {
    {"copy_line_c", copy_line_c, 0}, {"copy_line_mmx", copy_line_mmx, MMX}, {"copy_line_sse2", copy_line_sse2, SSE2}};

}  // namespace zelnar

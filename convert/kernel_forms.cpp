// The form tables of the row kernels and line helpers, one entry per converter level.
#include "convert/row_kernels.h"
#include "zelnar.h"

namespace zelnar {

namespace {
constexpr uint32_t kMmx = CPU_MMX;
constexpr uint32_t kMmxExt = CPU_MMX | CPU_MMX_EXT;
constexpr uint32_t kSse2 = CPU_SSE2;
}  // namespace

#define ZELNAR_ROW_FAMILY(out)                                                                   \
  {#out,                                                                                         \
   {{"row_" #out "_c", row_##out##_c, 0},                                                        \
    {"row_" #out "_mmx", row_##out##_mmx, kMmx},                                                 \
    {"row_" #out "_mmxext", row_##out##_mmxext, kMmxExt},                                        \
    {"row_" #out "_sse2", row_##out##_sse2, kSse2}}},
const RowKernelFamily kRowKernelFamilies[12] = {ZELNAR_ALL_OUTPUTS(ZELNAR_ROW_FAMILY)};
#undef ZELNAR_ROW_FAMILY

#define ZELNAR_FOUR_FORMS(name)                                                                    \
  {{#name "_c", name##_c, 0}, {#name "_mmx", name##_mmx, kMmx}, {#name "_mmxext", name##_mmxext, kMmxExt}, \
   {#name "_sse2", name##_sse2, kSse2}}
const KernelForm<BlendLineRoutine> kBlendLineForms[4] = ZELNAR_FOUR_FORMS(blend_line);
const KernelForm<BlendLineRoutine> kAverageLinesForms[4] = ZELNAR_FOUR_FORMS(average_lines);
const KernelForm<Blend3Routine> kBlendLines3Forms[4] = ZELNAR_FOUR_FORMS(blend_lines3);
const KernelForm<InterpLineRoutine> kInterpLineForms[4] = ZELNAR_FOUR_FORMS(interp_line);
const KernelForm<Interp3Routine> kInterpLines3Forms[4] = ZELNAR_FOUR_FORMS(interp_lines3);
#undef ZELNAR_FOUR_FORMS

const KernelForm<ChromaFilterRoutine> kChromaFilterForms[3] = {
    {"chroma_filter_row_c", chroma_filter_row_c, 0},
    {"chroma_filter_row_mmx", chroma_filter_row_mmx, kMmx},
    {"chroma_filter_row_sse2", chroma_filter_row_sse2, kSse2}};
const KernelForm<CopyLineRoutine> kCopyLineForms[3] = {
    {"copy_line_c", copy_line_c, 0}, {"copy_line_mmx", copy_line_mmx, kMmx}, {"copy_line_sse2", copy_line_sse2, kSse2}};

}  // namespace zelnar

// One processor form of a kernel family: its exact name, its routine, the CPU_* bits it needs to
// run and how the product chooses it. Every family lists its forms in a table, which the tests and
// benchmarks iterate, comparing each form the processor can run with the plain one. Where the
// product chooses a form by the feature word (the reconstruction kernels, the post-filter
// primitives, the quick converters' build), the choice reads the same table (choose_form,
// choose_routine); the other tables only list forms that are installed another way: the frame
// converter's row kernels and line helpers come with the driver of a level (convert/drivers.h), the
// half-width classes install the half-width inverse DCT and motion-compensation set on every
// processor, and a model (the reference inverse DCT) is never installed (rank 0).
#ifndef ZELNAR_KERNELS_KERNEL_FORM_H
#define ZELNAR_KERNELS_KERNEL_FORM_H

#include <stddef.h>
#include <stdint.h>

#include "zelnar.h"  // the CPU_* bits

namespace zelnar {

// When the product installs a form for a feature word. A form is a candidate when the word has every
// bit of all_bits and, if any_bits is not 0, at least one bit of any_bits. Of the candidates the one
// of the highest rank is installed: rank is the form's place in its family's fixed order of
// preference (1 the floor, which has no bits and is taken when nothing better fits), and rank 0 marks
// a form that is never installed (plain models, forms that another rule installs).
struct FormChoice {
  uint8_t rank;
  uint32_t all_bits;
  uint32_t any_bits;
};

// The bits by which a processor is known to have the byte average PAVGB and the non-temporal store
// MOVNTQ: the MMX extensions, or the 3DNow! extensions that carry the same instructions.
constexpr uint32_t BYTE_AVERAGE_BITS = CPU_MMX_EXT | CPU_3DNOW_EXT;

// The order of the reconstruction kernels (inverse DCT, block routines, motion-compensation sets): the
// MMX forms are the floor, installed without a test; then come the forms for CPU_MMX_EXT, CPU_3DNOW
// and CPU_SSE2, each preferred to the ones before it.
constexpr uint8_t RECON_FLOOR = 1;
constexpr uint8_t RECON_ON_MMX_EXT = 2;
constexpr uint8_t RECON_ON_3DNOW = 3;
constexpr uint8_t RECON_ON_SSE2 = 4;

template <class Routine>
struct KernelForm {
  const char *name;
  Routine routine;
  uint32_t cpu_bits;  // every one of these CPU_* bits is needed to run the form
  FormChoice choice;  // when the product installs it (rank 0, never, unless the table says so)
  // Another set of CPU_* bits that runs the form as well, every one of them needed (0: none): the
  // 3DNow! extensions carry the MMX-extension instructions, so a form of those instructions that the
  // choice installs on either bit says CPU_MMX_EXT in cpu_bits and CPU_3DNOW_EXT here.
  uint32_t alternative_cpu_bits;
};

inline bool form_fits(const FormChoice &choice, uint32_t cpu_features) {
  if (choice.rank == 0) return false;
  if ((cpu_features & choice.all_bits) != choice.all_bits) return false;
  return choice.any_bits == 0 || (cpu_features & choice.any_bits) != 0;
}

// The form that the product installs for a feature word: the fitting form of the highest rank, or
// null when none fits (a family with a floor always has one). A table is of KernelForm records, or
// of any record with the same `routine` and `choice` (a family that says more of its forms).
template <class Form>
const Form *choose_form(const Form *forms, size_t count, uint32_t cpu_features) {
  const Form *chosen = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (form_fits(forms[i].choice, cpu_features) && (chosen == nullptr || forms[i].choice.rank > chosen->choice.rank))
      chosen = &forms[i];
  }
  return chosen;
}

template <class Form, size_t Count>
const Form *choose_form(const Form (&forms)[Count], uint32_t cpu_features) {
  return choose_form(forms, Count, cpu_features);
}

// The routine of the chosen form. Only for families with a floor.
template <class Form, size_t Count>
auto choose_routine(const Form (&forms)[Count], uint32_t cpu_features) -> decltype(forms[0].routine) {
  return choose_form(forms, Count, cpu_features)->routine;
}

}  // namespace zelnar

#endif

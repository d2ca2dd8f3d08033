// One processor form of a kernel family: its exact name, its routine and the CPU_* bits it needs.
// Every family lists its forms in a table; the routine choice reads the same table and the tests
// iterate it, comparing each form the processor can run with the plain one.
#ifndef ZELNAR_KERNELS_KERNEL_FORM_H
#define ZELNAR_KERNELS_KERNEL_FORM_H

#include <stdint.h>

namespace zelnar {

template <class Routine>
struct KernelForm {
  const char *name;
  Routine routine;
  uint32_t cpu_bits;  // every one of these CPU_* bits is needed to run the form
};

}  // namespace zelnar

#endif

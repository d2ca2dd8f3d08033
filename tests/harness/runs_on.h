// Whether a processor runs a form, from the bits of its record (KernelForm's cpu_bits and
// alternative_cpu_bits): for the forms driver and the benchmarks that skip what they cannot run.
#ifndef ZELNAR_TESTS_HARNESS_RUNS_ON_H
#define ZELNAR_TESTS_HARNESS_RUNS_ON_H

#include <stdint.h>

namespace zelnar {

// True when a processor with `cpu_features` runs code that needs every bit of `cpu_bits`, or every
// bit of `alternative` when that is not 0.
inline bool runs_on(uint32_t cpu_bits, uint32_t alternative, uint32_t cpu_features) {
  return (cpu_features & cpu_bits) == cpu_bits || (alternative != 0 && (cpu_features & alternative) == alternative);
}

}  // namespace zelnar

#endif

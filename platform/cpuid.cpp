// The CPUID instruction on this processor.
#include <cpuid.h>

#include "platform/cpu_features.h"

namespace zelnar {

CpuidRegisters cpuid_query_processor(uint32_t leaf, void *) {
  CpuidRegisters r = {0, 0, 0, 0};
  // Without the instruction (EFLAGS.ID cannot be toggled) every leaf reads as zeros, which the
  // decoding takes for "no standard leaves".
  unsigned ebx_dummy = 0;
  if (__get_cpuid_max(0, &ebx_dummy) == 0 && ebx_dummy == 0) return r;
  unsigned a, b, c, d;
  __cpuid(leaf, a, b, c, d);
  r.eax = a;
  r.ebx = b;
  r.ecx = c;
  r.edx = d;
  return r;
}

}  // namespace zelnar

// Processor feature word: detection from CPUID and the "CPUFeatures" profile override.
#ifndef ZELNAR_PLATFORM_CPU_FEATURES_H
#define ZELNAR_PLATFORM_CPU_FEATURES_H

#include <stdint.h>

#include "zelnar.h"  // the CPU_* bits

namespace zelnar {

// The four registers one CPUID leaf returns.
struct CpuidRegisters {
  uint32_t eax, ebx, ecx, edx;
};

// Something that answers CPUID leaves: the processor itself, or a test's table.
using CpuidQuery = CpuidRegisters (*)(uint32_t leaf, void *context);

// Executes CPUID on this processor. A processor without the instruction answers all zeros.
CpuidRegisters cpuid_query_processor(uint32_t leaf, void *context);

// Decodes the feature word from the answers of `query`: a pure function of its CPUID outputs.
uint32_t cpu_features_from_cpuid(CpuidQuery query, void *context);

// The override word of a "CPUFeatures" value, or -1 when the value asks for detection.
int32_t cpu_features_from_string(const char *value);

// Reads "CPUFeatures" of section "QORVANT": the override word, or -1 for detection.
int32_t cpu_features_from_profile();

// The feature word: the profile's override when there is one, otherwise the processor's.
uint32_t detect_cpu_features();

// The processor's own word, ignoring the profile (what the tests use to know what can run).
uint32_t processor_cpu_features();

}  // namespace zelnar

#endif

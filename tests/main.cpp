// The test program's entry: prints what the processor (or emulator) offers, then runs the suite.
#include <gtest/gtest.h>
#include <stdio.h>

#include "harness/forms.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const uint32_t features = zelnar::processor_cpu_features();
  fprintf(stderr, "processor features 0x%X:%s\n", features, zelnar::test::describe_cpu_bits(features).c_str());
  return RUN_ALL_TESTS();
}

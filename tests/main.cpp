// The test program's entry: prints what the processor (or emulator) offers, then runs the suite
// with a profile of the program's own (on Windows: see begin_test_profile).
#include <gtest/gtest.h>
#include <stdio.h>

#include "harness/forms.h"
#include "support/scoped_profile.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const uint32_t features = zelnar::processor_cpu_features();
  fprintf(stderr, "processor features 0x%X:%s\n", features, zelnar::test::describe_cpu_bits(features).c_str());
  if (!zelnar::test::begin_test_profile()) {
    fprintf(stderr, "no profile file of the program's own could be made\n");
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  zelnar::test::end_test_profile();
  return result;
}

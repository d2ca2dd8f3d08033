#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "harness/forms.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace {

TEST(CpuFeatureOverride, Words) {
  struct Case {
    const char *value;
    int32_t expected;
  } cases[] = {
      {"", -1},
      {"auto", -1},
      {"AUTO", 0x7},   // not detection: an unknown word
      {"auto ", 0x7},  // trailing space makes another value
      {"mmx, sse2", 0x2027},
      {"MMX\tSse", 0x627},
      {"sse", 0x607},  // MMX is not implied
      {",, mmx ,", 0x27},
      {"3dnow 3dnowext mmx", 0x1A7},
      {"tsc cmov k6_mtrr p6_mtrr ht sse3 mmxext", 0x7 | 0x10 | 0x40 | 0x800 | 0x1000 | 0x4000 | 0x8000 | 0x200},
      {"mmx\nsse2", 0x2027},
      {"mmxx ssse3 sse22", 0x7},
      {"mmx,mmx", 0x27},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cpu_features_from_string(c.value), c.expected) << '"' << c.value << '"';
  }
  EXPECT_EQ(cpu_features_from_string(nullptr), -1);
}

TEST(CpuFeatureOverride, ProfileReplacesDetection) {
  {
    test::ScopedProfile profile({{"CPUFeatures", "mmx, sse2"}});
    EXPECT_EQ(cpu_features_from_profile(), 0x2027);
    EXPECT_EQ(detect_cpu_features(), 0x2027u);
  }
  {
    test::ScopedProfile profile({{"CPUFeatures", "auto"}});
    EXPECT_EQ(cpu_features_from_profile(), -1);
    EXPECT_EQ(detect_cpu_features(), processor_cpu_features());
  }
  EXPECT_EQ(cpu_features_from_profile(), -1);  // no key: detection
  EXPECT_EQ(detect_cpu_features(), processor_cpu_features());
}

// A synthetic processor: answers from a table of leaves; unknown leaves answer zeros.
struct FakeProcessor {
  std::map<uint32_t, CpuidRegisters> leaves;
  static CpuidRegisters query(uint32_t leaf, void *context) {
    const auto &leaves = static_cast<FakeProcessor *>(context)->leaves;
    const auto it = leaves.find(leaf);
    return it == leaves.end() ? CpuidRegisters{0, 0, 0, 0} : it->second;
  }
  uint32_t features() { return cpu_features_from_cpuid(query, this); }
};

CpuidRegisters vendor_leaf(uint32_t highest, const char *vendor) {
  auto word = [&](int i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(vendor[i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(vendor[i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(vendor[i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(vendor[i + 3])) << 24;
  };
  return CpuidRegisters{highest, word(0), word(8), word(4)};
}

constexpr uint32_t bit(int n) { return 1u << n; }

TEST(CpuFeatureDetection, NoStandardLeaves) {
  FakeProcessor cpu;
  cpu.leaves[0] = vendor_leaf(0, "GenuineIntel");
  EXPECT_EQ(cpu.features(), 0x1u);
}

TEST(CpuFeatureDetection, Leaf1Bits) {
  FakeProcessor cpu;
  cpu.leaves[0] = vendor_leaf(1, "GenuineIntel");
  cpu.leaves[1] = CpuidRegisters{0x6F6, 0, bit(0), bit(4) | bit(23) | bit(15) | bit(12) | bit(25) | bit(26) | bit(28)};
  cpu.leaves[0x80000000u] = CpuidRegisters{0x80000000u, 0, 0, 0};
  // The highest extended leaf is exactly 0x80000000: no extended bits.
  EXPECT_EQ(cpu.features(), 0x1u | 0x2 | 0x10 | 0x20 | 0x40 | 0x1000 | 0x600 | 0x2000 | 0x4000 | 0x8000);
  cpu.leaves[1].edx = bit(23);
  cpu.leaves[1].ecx = 0;
  EXPECT_EQ(cpu.features(), 0x23u);
}

TEST(CpuFeatureDetection, VendorRules) {
  struct Case {
    const char *vendor;
    uint32_t signature;
    uint32_t ext_edx;
    uint32_t expected_extra;  // beyond 0x1 | 0x2 | 0x4 | MMX
  } cases[] = {
      // 3DNow! counts for every vendor; the AMD-only bits only for AuthenticAMD.
      {"GenuineIntel", 0x58C, bit(31) | bit(30) | bit(22), CPU_3DNOW},
      {"CyrixInstead", 0x540, bit(31), CPU_3DNOW},
      // An Athlon with 3DNow! extensions: the AMD MMX-extension bit does not set CPU_MMX_EXT.
      {"AuthenticAMD", 0x642, bit(31) | bit(30) | bit(22), CPU_3DNOW | CPU_3DNOW_EXT},
      // Without the extensions, the AMD MMX-extension bit does.
      {"AuthenticAMD", 0x642, bit(31) | bit(22), CPU_3DNOW | CPU_MMX_EXT},
      // K6-2 signature range 0x588..0x5FF: the K6 memory type range registers.
      {"AuthenticAMD", 0x58C, bit(31), CPU_3DNOW | CPU_K6_MTRR},
      {"AuthenticAMD", 0x588, 0, CPU_K6_MTRR},
      {"AuthenticAMD", 0x5FF, 0, CPU_K6_MTRR},
      {"AuthenticAMD", 0x587, 0, 0},
      {"AuthenticAMD", 0x600, 0, 0},
      {"AuthenticAMD", 0x1058C, 0, CPU_K6_MTRR},  // only the low 12 bits count
  };
  for (const Case &c : cases) {
    FakeProcessor cpu;
    cpu.leaves[0] = vendor_leaf(1, c.vendor);
    cpu.leaves[1] = CpuidRegisters{c.signature, 0, 0, bit(23)};
    cpu.leaves[0x80000000u] = CpuidRegisters{0x80000001u, 0, 0, 0};
    cpu.leaves[0x80000001u] = CpuidRegisters{0, 0, 0, c.ext_edx};
    EXPECT_EQ(cpu.features(), 0x7u | CPU_MMX | c.expected_extra) << c.vendor << " 0x" << std::hex << c.signature;
  }
}

TEST(CpuFeatureDetection, ExtendedLeafRangeIsUnsigned) {
  FakeProcessor cpu;
  cpu.leaves[0] = vendor_leaf(1, "AuthenticAMD");
  cpu.leaves[1] = CpuidRegisters{0x600, 0, 0, 0};
  cpu.leaves[0x80000000u] = CpuidRegisters{0x7FFFFFFFu, 0, 0, 0};  // below the range
  cpu.leaves[0x80000001u] = CpuidRegisters{0, 0, 0, bit(31)};
  EXPECT_EQ(cpu.features(), 0x3u);
}

// The processor this test runs on: its word is self-consistent, and a runner that promises bits
// (the 3DNow! runner under qemu) really has them.
TEST(Processor, DetectionMatchesRunner) {
  const uint32_t features = processor_cpu_features();
  EXPECT_TRUE(features & CPU_DETECTED);
  EXPECT_EQ(features & ~0xFFF7u, 0u) << "no other bits are ever set";
  EXPECT_TRUE(features & CPU_MMX) << "the library needs MMX";
  const uint32_t expected = test::expected_cpu_bits();
  EXPECT_EQ(features & expected, expected)
      << "runner promised" << test::describe_cpu_bits(expected) << ", got" << test::describe_cpu_bits(features);
}

}  // namespace
}  // namespace zelnar

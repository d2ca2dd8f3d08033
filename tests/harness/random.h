// A small deterministic random source for tests (xorshift), the same on every platform, and the
// seeds of the test families.
//
// Every family starts its source from a fixed seed of its own, so a run is repeatable. The
// environment variable ZELNAR_TEST_SEED (decimal or 0x-hexadecimal) moves every family to other
// inputs: a failing check prints the seed it ran with and the value of the variable, and running
// again with the same value repeats the failure.
#ifndef ZELNAR_TESTS_HARNESS_RANDOM_H
#define ZELNAR_TESTS_HARNESS_RANDOM_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace zelnar {
namespace test {

class Random {
 public:
  explicit Random(uint32_t seed = 0x12345678u) : state_(seed ? seed : 1u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [low, high].
  int32_t range(int32_t low, int32_t high) {
    const uint32_t span = static_cast<uint32_t>(high - low) + 1u;
    return span == 0 ? static_cast<int32_t>(next()) : low + static_cast<int32_t>(next() % span);
  }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }

 private:
  uint32_t state_;
};

// The value of ZELNAR_TEST_SEED, or null when it is unset or empty.
inline const char *seed_setting() {
  const char *value = getenv("ZELNAR_TEST_SEED");
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The seed a family with the fixed seed `base` runs with: `base` itself unless ZELNAR_TEST_SEED is
// set, then `base` mixed with its value (never 0).
inline uint32_t family_seed(uint32_t base) {
  const char *setting = seed_setting();
  if (setting == nullptr) return base;
  const uint32_t value = static_cast<uint32_t>(strtoul(setting, nullptr, 0));
  const uint32_t mixed = base ^ (value * 0x9E3779B9u + 0x7F4A7C15u);
  return mixed ? mixed : 1u;
}

// "seed 0x1234abcd (ZELNAR_TEST_SEED=...)": how to repeat a failure.
inline std::string describe_seed(uint32_t seed) {
  char text[96];
  const char *setting = seed_setting();
  snprintf(text, sizeof text, "seed 0x%08x (ZELNAR_TEST_SEED=%s)", static_cast<unsigned>(seed),
           setting != nullptr ? setting : "unset");
  return text;
}

}  // namespace test
}  // namespace zelnar

#endif

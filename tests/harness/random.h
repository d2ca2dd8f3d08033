// A small deterministic random source for tests (xorshift), the same on every platform.
#ifndef ZELNAR_TESTS_HARNESS_RANDOM_H
#define ZELNAR_TESTS_HARNESS_RANDOM_H

#include <stdint.h>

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

}  // namespace test
}  // namespace zelnar

#endif

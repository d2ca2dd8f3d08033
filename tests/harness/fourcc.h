// A FOURCC's 32-bit value from its four characters, as the tests' format tables spell it.
#ifndef ZELNAR_TESTS_HARNESS_FOURCC_H
#define ZELNAR_TESTS_HARNESS_FOURCC_H

#include <stdint.h>

#include "zelnar.h"

namespace zelnar {
namespace test {

inline uint32_t fourcc_of(const char *text) { return ZELNAR_FOURCC(text[0], text[1], text[2], text[3]); }

}  // namespace test
}  // namespace zelnar

#endif  // ZELNAR_TESTS_HARNESS_FOURCC_H

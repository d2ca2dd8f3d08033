// What a test can see of the MMX state, which shares its registers with the x87 unit: the tag word
// says whether any register is in use.
#ifndef ZELNAR_TESTS_HARNESS_MMX_STATE_H
#define ZELNAR_TESTS_HARNESS_MMX_STATE_H

#include <stdint.h>

namespace zelnar {
namespace test {

// The x87 tag word: 0xFFFF when every register is empty, as EMMS and FEMMS leave it; any MMX
// instruction marks every register in use.
inline uint16_t x87_tag_word() {
  struct {
    uint32_t words[7];
  } environment;
  __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "+m"(environment));
  return static_cast<uint16_t>(environment.words[2] & 0xFFFF);
}

inline bool mmx_state_empty() { return x87_tag_word() == 0xFFFF; }

// Puts the MMX state in use, as a reconstruction routine leaves it, so that a check afterwards
// shows whether the code under test emptied it.
inline void touch_mmx_state() { __asm__ __volatile__("pxor %%mm0, %%mm0" ::: "memory"); }

}  // namespace test
}  // namespace zelnar

#endif

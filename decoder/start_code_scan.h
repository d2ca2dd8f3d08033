// The search for the next start code that ends a unit: the prefix 00 00 01 followed by any value
// but the extension (0xB5) and user data (0xB2) start codes, which belong to the unit before them.
// The front end frames the pushed bytes with it, and the decoder finds where a slice ends with it
// when the framing did not tell (seek_slice_end). The forms give the same answer; the SSE2 form
// looks at 32 offsets a step, the plain form steps over three bytes at a time wherever the third
// cannot belong to a prefix.
#ifndef ZELNAR_DECODER_START_CODE_SCAN_H
#define ZELNAR_DECODER_START_CODE_SCAN_H

#include <stdint.h>

namespace zelnar {

// Returned when the data holds no such start code.
constexpr uint32_t START_CODE_NOT_FOUND = 0xFFFFFFFFu;

// The offset of the first start code that ends a unit and lies wholly in data[0, n) (its prefix at
// an offset of at most n - 4), or START_CODE_NOT_FOUND. Reads nothing outside data[0, n).
using UnitStartCodeScan = uint32_t (*)(const uint8_t *data, uint32_t n);

uint32_t find_unit_start_code_c(const uint8_t *data, uint32_t n);
uint32_t find_unit_start_code_sse2(const uint8_t *data, uint32_t n);

// The form for a processor feature word.
UnitStartCodeScan unit_start_code_scan(uint32_t cpu_features);

// Whether the four bytes at p are a start code that ends a unit.
inline bool is_unit_start_code_at(const uint8_t *p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] != 0xB5 && p[3] != 0xB2;
}

}  // namespace zelnar

#endif

#include "decoder/start_code_scan.h"

#include <string.h>

#include "platform/cpu_features.h"

namespace zelnar {

namespace {

uint32_t load_word(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Nonzero when one of the four bytes of v is zero.
uint32_t has_zero_byte(uint32_t v) { return (v - 0x01010101u) & ~v & 0x80808080u; }

}  // namespace

uint32_t find_unit_start_code_c(const uint8_t *data, uint32_t n) {
  if (n < 4) return START_CODE_NOT_FOUND;
  const uint32_t last = n - 4;  // the last offset a whole start code may begin at
  uint32_t p = 0;
  while (p <= last) {
    // Eight bytes without a zero hold no prefix, nor does a prefix begin in them and end after:
    // that one would begin with a zero among them. Step over them.
    if (p + 8 <= n && !has_zero_byte(load_word(data + p)) && !has_zero_byte(load_word(data + p + 4))) {
      p += 8;
      continue;
    }
    // Byte by byte: a byte above 1 at p + 2 rules out prefixes at p, p + 1 and p + 2.
    const uint8_t third = data[p + 2];
    if (third > 1) {
      p += 3;
    } else if (third == 0) {
      ++p;
    } else {
      if (data[p] == 0 && data[p + 1] == 0 && data[p + 3] != 0xB5 && data[p + 3] != 0xB2) return p;
      p += 3;
    }
  }
  return START_CODE_NOT_FOUND;
}

UnitStartCodeScan unit_start_code_scan(uint32_t cpu_features) {
  return (cpu_features & CPU_SSE2) ? find_unit_start_code_sse2 : find_unit_start_code_c;
}

}  // namespace zelnar

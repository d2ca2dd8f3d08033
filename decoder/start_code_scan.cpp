#include "decoder/start_code_scan.h"

#include "platform/cpu_features.h"

namespace zelnar {

uint32_t find_unit_start_code_c(const uint8_t *data, uint32_t n) {
  if (n < 4) return START_CODE_NOT_FOUND;
  const uint8_t *p = data;
  const uint8_t *const last = data + (n - 4);  // the last place a whole start code may begin
  while (p <= last) {
    // The third byte decides how far to step: above 1, no prefix begins at p, p + 1 or p + 2 (the
    // first two need it to be 1 or 0, the third needs it to be 0); 1, only p can begin one; 0,
    // only p + 1 or p + 2 can.
    const uint8_t third = p[2];
    if (third > 1) {
      p += 3;
    } else if (third == 1) {
      if (p[1] == 0 && p[0] == 0 && p[3] != 0xB5 && p[3] != 0xB2) return static_cast<uint32_t>(p - data);
      p += 3;
    } else {
      ++p;
    }
  }
  return START_CODE_NOT_FOUND;
}

UnitStartCodeScan unit_start_code_scan(uint32_t cpu_features) {
  return (cpu_features & CPU_SSE2) ? find_unit_start_code_sse2 : find_unit_start_code_c;
}

}  // namespace zelnar

#include <emmintrin.h>

#include "decoder/start_code_scan.h"

namespace zelnar {

uint32_t find_unit_start_code_sse2(const uint8_t *data, uint32_t n) {
  if (n < 4) return START_CODE_NOT_FOUND;
  const uint32_t last = n - 4;
  const __m128i zero = _mm_setzero_si128();
  uint32_t p = 0;
  // 32 candidate offsets a step: the bits of mask mark offsets k whose bytes k and k + 1 are both
  // zero (the two loads end at p + 33, within the data).
  while (p + 33 <= n) {
    const uint8_t *q = data + p;
    // The pushed bytes are new to the caches: ask for them a few steps ahead.
    _mm_prefetch(reinterpret_cast<const char *>(q) + 512, _MM_HINT_T0);
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 17));
    const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a0, b0), zero)));
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a1, b1), zero)));
    uint32_t mask = low | (high << 16);
    while (mask != 0) {
      const uint32_t k = p + static_cast<uint32_t>(__builtin_ctz(mask));
      if (k > last) return START_CODE_NOT_FOUND;
      if (data[k + 2] == 1 && data[k + 3] != 0xB5 && data[k + 3] != 0xB2) return k;
      mask &= mask - 1;
    }
    p += 32;
  }
  // The tail, fewer than 33 bytes.
  const uint32_t rest = find_unit_start_code_c(data + p, n - p);
  return rest == START_CODE_NOT_FOUND ? rest : p + rest;
}

}  // namespace zelnar

#include "decoder/bit_reader.h"

namespace zelnar {

int32_t bit_reader_next_start_code(BitReader *r) {
  const uint8_t *p = bit_reader_position(r);
  if (p < r->start) p = r->start;
  const uint8_t *const end = r->end;
  if (p > end || end - p < 4) {
    // Fewer than four bytes left: nothing to find; the position stays (at most at end).
    bit_reader_seek(r, p > end ? end : p);
    return -1;
  }
  uint32_t w = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
  while ((w >> 8) != 1u && p + 4 < end) {
    w = (w << 8) | p[4];
    ++p;
  }
  bit_reader_seek(r, p);
  return (w >> 8) == 1u ? static_cast<int32_t>(w) : -1;
}

void bit_reader_skip_start_code(BitReader *r) {
  const uint8_t *p = bit_reader_position(r) + 4;
  r->bit_buffer = load_be16_bounded(p, r->end) << 16;
  r->next_byte = p + 2;
  r->refill_shift = 0;
}

}  // namespace zelnar

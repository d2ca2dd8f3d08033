// The most-significant-bit-first reader over a byte range that another part owns.
//
// bit_buffer holds the next unread bits left-justified (the next bit is bit 31); refill_shift is
// 16 minus the number of valid bits. The header parser and the slice layer run the same refill
// rule inline on these fields (or a copy of them), so the rule is defined here once, in
// bit_reader_refill.
//
// The reader never reads outside [start, end): past the end it supplies zero bytes, so a damaged
// unit cannot run into memory beyond it, and the zero bits end any slice within a macroblock.
#ifndef ZELNAR_DECODER_BIT_READER_H
#define ZELNAR_DECODER_BIT_READER_H

#include <stdint.h>

namespace zelnar {

struct BitReader {
  uint32_t bit_buffer;
  int32_t refill_shift;
  const uint8_t *next_byte;
  const uint8_t *start;
  const uint8_t *end;
};

// Shifts that saturate instead of being undefined at 32 and beyond.
inline uint32_t shift_left(uint32_t value, int32_t count) { return count >= 32 ? 0u : value << count; }

// The big-endian 16-bit value at p, with zero bytes for whatever lies at or past end.
inline uint32_t load_be16_bounded(const uint8_t *p, const uint8_t *end) {
  if (p + 2 <= end) return (static_cast<uint32_t>(p[0]) << 8) | p[1];
  if (p + 1 == end) return static_cast<uint32_t>(p[0]) << 8;
  return 0;
}

// The refill rule: when at most 16 bits are valid, load the next two bytes below them. After a
// refill at least 16 bits are valid, unless a consume ran past the valid bits, in which case the
// skipped bits fall off the top of the buffer.
inline void bit_refill(uint32_t &bit_buffer, int32_t &refill_shift, const uint8_t *&next_byte, const uint8_t *end) {
  if (refill_shift > 0) {
    bit_buffer |= shift_left(load_be16_bounded(next_byte, end), refill_shift);
    next_byte += 2;
    refill_shift -= 16;
  }
}

// Consumes n bits (n may exceed 16; see bit_reader_skip_bits).
inline void bit_consume(uint32_t &bit_buffer, int32_t &refill_shift, int32_t n) {
  bit_buffer = shift_left(bit_buffer, n);
  refill_shift += n;
}

inline void bit_reader_refill(BitReader *r) { bit_refill(r->bit_buffer, r->refill_shift, r->next_byte, r->end); }

inline BitReader *bit_reader_clear(BitReader *r) {
  r->bit_buffer = 0;
  r->refill_shift = 0;
  r->next_byte = nullptr;
  r->start = nullptr;
  r->end = nullptr;
  return r;
}

inline void bit_reader_init(BitReader *r, const uint8_t *data, uint32_t length) {
  r->start = data;
  r->next_byte = data;
  r->end = data + length;
  r->bit_buffer = 0;
  r->refill_shift = 0;
}

// Moves the reader to the byte at p with an empty buffer: the next refill loads the bytes from p
// on, and the byte position is p.
inline void bit_reader_seek(BitReader *r, const uint8_t *p) {
  r->next_byte = p;
  r->refill_shift = 16;
  r->bit_buffer = 0;
}

// The byte that holds the next unread bit: next_byte minus the buffered bytes rounded up. Exact
// also after a skip beyond the buffered bits (it then lies beyond next_byte).
inline const uint8_t *bit_reader_position(const BitReader *r) { return r->next_byte - ((23 - r->refill_shift) >> 3); }

inline int32_t bit_reader_bytes_consumed(const BitReader *r) {
  return static_cast<int32_t>(bit_reader_position(r) - r->start);
}

inline uint32_t bit_reader_read_bits(BitReader *r, int32_t n) {
  bit_reader_refill(r);
  const uint32_t value = r->bit_buffer >> (32 - n);
  bit_consume(r->bit_buffer, r->refill_shift, n);
  return value;
}

inline uint32_t bit_reader_read_bit(BitReader *r) { return bit_reader_read_bits(r, 1); }

// One refill, then n bits consumed. For n above the valid bits only the byte position stays
// meaningful, which is all the header parser needs before its next start-code search.
inline void bit_reader_skip_bits(BitReader *r, int32_t n) {
  bit_reader_refill(r);
  bit_consume(r->bit_buffer, r->refill_shift, n);
}

inline void bit_reader_skip_bit(BitReader *r) { bit_reader_skip_bits(r, 1); }

// Searches forward from the byte position for the prefix 00 00 01. Returns the start code value
// (0x100..0x1FF) with the reader on the prefix's first byte and an empty buffer, or -1 with the
// reader on the last four bytes of the range (which may begin a start code that later data
// completes). The search never looks at a window past end.
int32_t bit_reader_next_start_code(BitReader *r);

// Moves past the 4-byte start code at the byte position and preloads the 16 bits after it.
void bit_reader_skip_start_code(BitReader *r);

}  // namespace zelnar

#endif

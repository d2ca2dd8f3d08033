// The slice layer's working copy of a BitReader's bit state. A slice decoder copies the reader's
// bit buffer, refill shift and next byte in when a slice starts and writes them back when it
// ends, so that every code of the slice is read on fields of its own object with the reader's
// refill rule inline. The copy keeps the reader's end as well: refills past it supply zero bytes,
// which no code of a slice accepts, so a damaged slice ends within a macroblock and never reads
// outside its unit.
#ifndef ZELNAR_DECODER_SLICE_BITS_H
#define ZELNAR_DECODER_SLICE_BITS_H

#include <stdint.h>

#include "decoder/bit_reader.h"

namespace zelnar {

struct SliceBits {
  uint32_t bit_buffer;
  int32_t refill_shift;
  const uint8_t *next_byte;
  const uint8_t *end;

  void load(const BitReader *reader) {
    bit_buffer = reader->bit_buffer;
    refill_shift = reader->refill_shift;
    next_byte = reader->next_byte;
    end = reader->end;
  }
  void store(BitReader *reader) const {
    reader->bit_buffer = bit_buffer;
    reader->refill_shift = refill_shift;
    reader->next_byte = next_byte;
  }

  // After a refill at least 16 bits are valid. The reader's rule, with the common case (two whole
  // bytes before the end) laid out first.
  void refill() {
    if (refill_shift > 0) {
      const uint8_t *p = next_byte;
      uint32_t v;
      if (__builtin_expect(p + 2 <= end, 1))
        v = (static_cast<uint32_t>(p[0]) << 8) | p[1];
      else
        v = load_be16_bounded(p, end);
      bit_buffer |= shift_left(v, refill_shift);
      next_byte = p + 2;
      refill_shift -= 16;
    }
  }
  // The next n bits (1..32) without consuming them.
  uint32_t peek(int32_t n) const { return bit_buffer >> (32 - n); }
  // The next n bits (1..32) as a two's-complement number.
  int32_t peek_signed(int32_t n) const { return static_cast<int32_t>(bit_buffer) >> (32 - n); }
  // Consumes n bits (0..31).
  void consume(int32_t n) {
    bit_buffer <<= n;
    refill_shift += n;
  }
  uint32_t take(int32_t n) {
    const uint32_t value = peek(n);
    consume(n);
    return value;
  }
  uint32_t take_bit() { return take(1); }
  // Whether a slice's data ends here: the next 23 bits are zero, as the stuffing and the start
  // code prefix that follow the last macroblock of every slice are. Reads nothing past the end
  // (which supplies zero bytes) and leaves this state as it is.
  bool at_end_of_slice_data() const {
    SliceBits b = *this;
    b.refill();
    if (b.peek(16) != 0) return false;
    b.consume(16);
    b.refill();
    return b.peek(7) == 0;
  }
  // The byte that holds the next unread bit (the reader's byte position of the same state).
  const uint8_t *position() const { return next_byte - ((23 - refill_shift) >> 3); }
  // Whether bits past the end were consumed: codes were read out of the zero bytes that stand in
  // for the data beyond it, so the data ran out before the slice did. (Refills load ahead of what
  // is consumed; only consumed bits count.)
  bool consumed_past_end() const {
    const int32_t valid_bits = 16 - refill_shift;
    return next_byte > end && (next_byte - end) * 8 > valid_bits;
  }
};

}  // namespace zelnar

#endif

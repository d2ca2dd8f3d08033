// The code-at-a-time reader of DCT coefficient codes: the tests' model of the coefficient syntax,
// against which the slice decoders' one-pass block decoding (decoder/block_coefficients.h) is
// checked, and the slice_vlc benchmark's reference. Reads through the slice decoder's bit window
// (decoder/slice_bits.h) with the code tables of decoder/vlc_tables.h.
#ifndef ZELNAR_TESTS_SUPPORT_DCT_CODE_READER_H
#define ZELNAR_TESTS_SUPPORT_DCT_CODE_READER_H

#include <stdint.h>

#include "decoder/block_coefficients.h"
#include "decoder/slice_vlc.h"

namespace zelnar {

// Results of the coefficient readers.
constexpr int32_t DCT_INVALID = -1;
constexpr int32_t DCT_END_OF_BLOCK = 0;
constexpr int32_t DCT_COEFFICIENT = 1;

// The code that the 32-bit window w begins with in the given table, or null when w begins with
// twelve or more zero bits (no code). Codes of 12 bits and more are shared by both tables.
template <int TABLE>
inline const DctCode *dct_code_of(uint32_t w) {
  if (TABLE == DCT_TABLE_ONE) {
    if (w >= 0x04000000u) return &DCT_ONE_8.entry[(w >> 24) - 4];
  } else {
    if (w >= 0x40000000u) return &DCT_ZERO_4.entry[(w >> 28) - 4];
    if (w >= 0x04000000u) return &DCT_ZERO_8.entry[(w >> 24) - 4];
  }
  return block_coefficients::dct_long_code<TABLE>(w);  // 10 bits and more
}

// Reads the next coefficient code of a block. DCT_COEFFICIENT gives the run of zero coefficients
// before it (0..63) and its signed level; an escape's level is taken as coded (0 and the most
// negative value included). DCT_END_OF_BLOCK consumes the end-of-block code. DCT_INVALID consumes
// nothing. Refills first, and again where a code and its sign or an escape's fields exceed the
// 16 bits that one refill guarantees.
template <int TABLE, int ESCAPE>
inline int32_t read_dct_coefficient(SliceBits &b, int32_t *run, int32_t *level) {
  b.refill();
  const uint32_t w = b.bit_buffer;
  const DctCode *c = dct_code_of<TABLE>(w);
  if (c == nullptr) return DCT_INVALID;
  const int32_t length = c->length;
  const int32_t run_plus_one = c->run_plus_one;
  if (run_plus_one < DCT_RUN_END_OF_BLOCK) {
    uint32_t negative;
    if (length < 12) {
      negative = (w << length) >> 31;
      b.consume(length + 1);
    } else {
      b.consume(length);
      b.refill();
      negative = b.take_bit();
    }
    *run = run_plus_one - 1;
    *level = negative ? -static_cast<int32_t>(c->level) : static_cast<int32_t>(c->level);
    return DCT_COEFFICIENT;
  }
  if (run_plus_one == DCT_RUN_END_OF_BLOCK) {
    b.consume(length);
    return DCT_END_OF_BLOCK;
  }
  b.consume(6);
  *run = static_cast<int32_t>(b.take(6));
  b.refill();
  if (ESCAPE == DCT_ESCAPE_MPEG2) {
    *level = b.peek_signed(12);
    b.consume(12);
  } else {
    const int32_t first = b.peek_signed(8);
    b.consume(8);
    if ((first & 0x7F) == 0) {
      const int32_t second = static_cast<int32_t>(b.take(8));
      *level = first == 0 ? second : second - 256;
    } else {
      *level = first;
    }
  }
  return DCT_COEFFICIENT;
}

// Reads the first coefficient code of a non-intra block, where table zero has the extra code 1s
// for run 0, level 1 (and so no end of block); otherwise as read_dct_coefficient with table zero.
template <int ESCAPE>
inline int32_t read_first_dct_coefficient(SliceBits &b, int32_t *run, int32_t *level) {
  b.refill();
  if (b.bit_buffer >= 0x80000000u) {
    *run = 0;
    *level = (b.bit_buffer & 0x40000000u) ? -1 : 1;
    b.consume(2);
    return DCT_COEFFICIENT;
  }
  return read_dct_coefficient<DCT_TABLE_ZERO, ESCAPE>(b, run, level);
}

}  // namespace zelnar

#endif

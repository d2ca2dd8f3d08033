// Readers of the variable-length codes of slices and macroblocks, on the slice layer's bit state.
// Each resolves its code with one or two lookups in the direct-index tables of vlc_tables.h on a
// fixed-width peek. A reader that refills does so first; the others say how many valid bits they
// need, which the slice layer's refill at the start of each macroblock provides.
#ifndef ZELNAR_DECODER_SLICE_VLC_H
#define ZELNAR_DECODER_SLICE_VLC_H

#include <stdint.h>

#include "decoder/decode_status.h"  // PICTURE_TYPE_*
#include "decoder/slice_bits.h"
#include "decoder/vlc_tables.h"

namespace zelnar {

// macroblock_type flags. The code tables hold the low five bits; MB_FIELD_DCT is added by the
// slice layer when dct_type is 1.
constexpr uint32_t MB_INTRA = 0x01;
constexpr uint32_t MB_PATTERN = 0x02;
constexpr uint32_t MB_BACKWARD = 0x04;
constexpr uint32_t MB_FORWARD = 0x08;
constexpr uint32_t MB_QUANT = 0x10;
constexpr uint32_t MB_FIELD_DCT = 0x10000;

// 11-bit peeks of the two codes that carry no increment of their own.
constexpr uint32_t MACROBLOCK_ESCAPE = 0x008;
constexpr uint32_t MACROBLOCK_STUFFING = 0x00F;

// Reads macroblock_address_increment, with any macroblock_stuffing and macroblock_escape codes
// before it (both accepted for MPEG-1 and MPEG-2), into *skip_count = increment - 1. Needs a
// refilled buffer; refills after each escape or stuffing code. Returns false, consuming nothing
// more, when the next 11 bits are no code (the zero bits of a start code among them): the
// slice ends there.
inline bool read_macroblock_address_increment(SliceBits &b, int32_t *skip_count) {
  int32_t skip = 0;
  uint32_t v = b.peek(11);
  while (v < 0x18) {
    if (v == MACROBLOCK_ESCAPE) {
      skip += 33;
    } else if (v != MACROBLOCK_STUFFING) {
      *skip_count = skip;
      return false;
    }
    b.consume(11);
    b.refill();
    v = b.peek(11);
  }
  if (v >= 0x400) {
    b.consume(1);
  } else {
    const VlcCode &c = v >= 0x080 ? MACROBLOCK_ADDRESS_SHORT.entry[v >> 6] : MACROBLOCK_ADDRESS_LONG.entry[v - 0x18];
    skip += c.value;
    b.consume(c.length);
  }
  *skip_count = skip;
  return true;
}

// Reads macroblock_type for the picture type: the MB_* flags, or 0 (nothing consumed) when the
// bits are no code of the type's table (six zero bits in a P or B picture, a zero bit in a D
// picture, any type outside I, P, B and D). In an I picture a first bit of 0 is intra with
// quantiser whatever the second bit is. Needs 6 valid bits.
inline uint32_t read_macroblock_type(SliceBits &b, int32_t picture_coding_type) {
  const uint32_t v = b.peek(6);
  switch (picture_coding_type) {
    case PICTURE_TYPE_I:
      if (v >= 32) {
        b.consume(1);
        return MB_INTRA;
      }
      b.consume(2);
      return MB_INTRA | MB_QUANT;
    case PICTURE_TYPE_P: {
      if (v == 0) return 0;
      const VlcCode &c = v >= 8 ? MACROBLOCK_TYPE_P_SHORT.entry[v >> 3] : MACROBLOCK_TYPE_P_LONG.entry[v];
      b.consume(c.length);
      return c.value;
    }
    case PICTURE_TYPE_B: {
      if (v == 0) return 0;
      const VlcCode &c = v >= 8 ? MACROBLOCK_TYPE_B_SHORT.entry[v >> 2] : MACROBLOCK_TYPE_B_LONG.entry[v];
      b.consume(c.length);
      return c.value;
    }
    case 4:  // D pictures of MPEG-1: intra macroblocks only
      if (v < 32) return 0;
      b.consume(1);
      return MB_INTRA;
    default:
      return 0;
  }
}

// Reads motion_code and motion_residual and returns the vector delta they give for r_size
// (f_code - 1, 0..14): ((|motion_code| - 1) << r_size) + 1 + motion_residual, with the sign of
// motion_code; 0 for motion_code 0. Refills first and again before the residual. Ten-bit prefixes
// below 0000 0011 00 are no code and decode as |motion_code| 1 over 10 bits. Afterwards at least
// 16 - r_size bits are valid (2 even for r_size 14), enough for a dmvector.
__attribute__((always_inline)) inline int32_t read_motion_code(SliceBits &b, int32_t r_size) {
  b.refill();
  if (b.bit_buffer >= 0x80000000u) {
    b.consume(1);
    return 0;
  }
  const VlcCode &c = b.peek(6) >= 3 ? MOTION_CODE_SHORT.entry[b.peek(4)] : MOTION_CODE_LONG.entry[b.peek(10)];
  b.consume(c.length);
  const uint32_t negative = b.take_bit();
  int32_t delta = ((static_cast<int32_t>(c.value) - 1) << r_size) + 1;
  if (r_size > 0) {
    b.refill();
    delta += static_cast<int32_t>(b.take(r_size));
  }
  return negative ? -delta : delta;
}

// Reads dmvector: 0 -> 0, 10 -> +1, 11 -> -1. Needs 2 valid bits.
inline int32_t read_dmvector(SliceBits &b) {
  if (b.bit_buffer < 0x80000000u) {
    b.consume(1);
    return 0;
  }
  const int32_t value = (b.bit_buffer & 0x40000000u) ? -1 : 1;
  b.consume(2);
  return value;
}

// Keeps the low 5 + r_size bits of a vector as a two's-complement number: the range rule that
// brings a predictor plus delta into [-16 << r_size, (16 << r_size) - 1]. r_size 0..14.
inline int32_t wrap_motion_vector(int32_t v, int32_t r_size) {
  const int32_t shift = 27 - r_size;
  return static_cast<int32_t>(static_cast<uint32_t>(v) << shift) >> shift;
}

// Reads coded_block_pattern (the 6-bit part; 4:2:2 and 4:4:4 extend it by 2 or 6 more bits read
// by the caller): 0..63, the 9-bit code 0000 0000 1 giving 0, or -1 (nothing consumed) for nine
// zero bits. Refills first.
inline int32_t read_coded_block_pattern(SliceBits &b) {
  b.refill();
  const uint32_t v = b.peek(9);
  if (v == 0) return -1;
  const VlcCode &c = v >= 128 ? CODED_BLOCK_PATTERN_5.entry[v >> 4]
                              : (v >= 8 ? CODED_BLOCK_PATTERN_8.entry[v >> 1] : CODED_BLOCK_PATTERN_9.entry[v]);
  b.consume(c.length);
  return c.value;
}

// Reads dct_dc_size_luminance or dct_dc_size_chrominance (sizes 0..11; both codes are complete,
// so every bit pattern is a size). Refills first.
inline int32_t read_dc_size_luminance(SliceBits &b) {
  b.refill();
  const uint32_t t = b.peek(5);
  const VlcCode &c = t < 31 ? DC_SIZE_LUMINANCE_SHORT.entry[t] : DC_SIZE_LUMINANCE_LONG.entry[b.peek(9) & 0xF];
  b.consume(c.length);
  return c.value;
}

inline int32_t read_dc_size_chrominance(SliceBits &b) {
  b.refill();
  const uint32_t t = b.peek(5);
  const VlcCode &c = t < 31 ? DC_SIZE_CHROMINANCE_SHORT.entry[t] : DC_SIZE_CHROMINANCE_LONG.entry[b.peek(10) & 0x1F];
  b.consume(c.length);
  return c.value;
}

// Reads the dct_dc_differential of `size` bits (0..11): size bits v give v when their top bit is
// 1, else v + 1 - 2^size; size 0 gives 0 and reads nothing. Refills first.
inline int32_t read_dc_differential(SliceBits &b, int32_t size) {
  if (size == 0) return 0;
  b.refill();
  const int32_t v = static_cast<int32_t>(b.take(size));
  return (v >> (size - 1)) ? v : v + 1 - (1 << size);
}

// The two tables of DCT coefficient codes and the two escape forms.
constexpr int DCT_TABLE_ZERO = 0;    // every block of MPEG-1, non-intra blocks and intra_vlc_format 0 of MPEG-2
constexpr int DCT_TABLE_ONE = 1;     // intra blocks of MPEG-2 with intra_vlc_format 1
constexpr int DCT_ESCAPE_MPEG1 = 1;  // 6-bit run, then an 8-bit level or 0x00 / 0x80 and 8 more bits
constexpr int DCT_ESCAPE_MPEG2 = 2;  // 6-bit run, then a 12-bit two's-complement level

}  // namespace zelnar

#endif

// The variable-length code tables of the slice and macroblock layers of MPEG-1 and MPEG-2 video,
// laid out for direct indexing by fixed-width peeks of the bit buffer: every code is resolved by
// one or two lookups, never by walking a tree bit by bit. The readers in slice_vlc.h say which
// peek indexes which table; the index of entry 0 of a table is its `base`.
#ifndef ZELNAR_DECODER_VLC_TABLES_H
#define ZELNAR_DECODER_VLC_TABLES_H

#include <stdint.h>

namespace zelnar {

// One code: its value and its length in bits. A length of 0 marks an index that no code reaches.
struct VlcCode {
  uint8_t value;
  uint8_t length;
};

template <int N>
struct VlcTable {
  VlcCode entry[N];
};

// One DCT coefficient code: run + 1 (DCT_RUN_END_OF_BLOCK and DCT_RUN_ESCAPE mark the two codes
// that carry no coefficient), level, and the length of the code without its sign bit.
struct DctCode {
  uint8_t run_plus_one;
  uint8_t level;
  uint8_t length;
  uint8_t unused;
};

constexpr uint8_t DCT_RUN_END_OF_BLOCK = 64;
constexpr uint8_t DCT_RUN_ESCAPE = 65;

template <int N>
struct DctTable {
  DctCode entry[N];
};

// macroblock_address_increment: the value is increment - 1. SHORT is indexed by the 11-bit peek
// shifted right by 6 (increments 2..7), LONG by the 11-bit peek minus 0x18 (increments 8..33).
extern const VlcTable<16> MACROBLOCK_ADDRESS_SHORT;
extern const VlcTable<104> MACROBLOCK_ADDRESS_LONG;

// macroblock_type of P and B pictures: the value holds the MB_* flags. With v the 6-bit peek:
// P: v >= 8 indexes P_SHORT by v >> 3, else P_LONG by v; B: v >= 8 indexes B_SHORT by v >> 2,
// else B_LONG by v. v = 0 is no code.
extern const VlcTable<8> MACROBLOCK_TYPE_P_SHORT;
extern const VlcTable<8> MACROBLOCK_TYPE_P_LONG;
extern const VlcTable<16> MACROBLOCK_TYPE_B_SHORT;
extern const VlcTable<8> MACROBLOCK_TYPE_B_LONG;

// coded_block_pattern with v the 9-bit peek: v >= 128 indexes CBP_5 by v >> 4, v >= 8 CBP_8 by
// v >> 1, else CBP_9 by v (v = 0 is no code).
extern const VlcTable<32> CODED_BLOCK_PATTERN_5;
extern const VlcTable<64> CODED_BLOCK_PATTERN_8;
extern const VlcTable<8> CODED_BLOCK_PATTERN_9;

// motion_code: the value is |motion_code|. A first bit of 1 is motion_code 0. Otherwise, when
// the 6-bit peek is at least 000011, SHORT is indexed by the 4-bit peek; else LONG by the 10-bit
// peek. LONG gives the 10-bit prefixes that are no code |motion_code| 1 and length 10.
extern const VlcTable<8> MOTION_CODE_SHORT;
extern const VlcTable<48> MOTION_CODE_LONG;

// dct_dc_size_luminance and dct_dc_size_chrominance: the value is the size. SHORT is indexed by
// the 5-bit peek when it is below 31; for 11111, LONG is indexed by the 4 (luminance) or 5
// (chrominance) bits after the five ones. Lengths are those of the whole code.
extern const VlcTable<32> DC_SIZE_LUMINANCE_SHORT;
extern const VlcTable<16> DC_SIZE_LUMINANCE_LONG;
extern const VlcTable<32> DC_SIZE_CHROMINANCE_SHORT;
extern const VlcTable<32> DC_SIZE_CHROMINANCE_LONG;

// DCT coefficients, chosen by the 32-bit window w (the left-justified bit buffer):
//   table zero:  w >= 0x40000000: ZERO_4 at (w >> 28) - 4;  w >= 0x04000000: ZERO_8 at (w >> 24) - 4;
//                w >= 0x02000000: ZERO_10 at (w >> 22) - 8
//   table one:   w >= 0x04000000: ONE_8 at (w >> 24) - 4;    w >= 0x02000000: ONE_10 at (w >> 22) - 8
//   both:        w >= 0x01000000: LONG_12 at (w >> 20) - 16; w >= 0x00800000: LONG_13 at (w >> 19) - 16;
//                w >= 0x00400000: LONG_14 at (w >> 18) - 16; w >= 0x00200000: LONG_15 at (w >> 17) - 16;
//                w >= 0x00100000: LONG_16 at (w >> 16) - 16; below: no code.
// The first coefficient of a non-intra block has the extra code 1s (run 0, level 1), which its
// reader handles before it looks at table zero.
extern const DctTable<12> DCT_ZERO_4;
extern const DctTable<60> DCT_ZERO_8;
extern const DctTable<8> DCT_ZERO_10;
extern const DctTable<252> DCT_ONE_8;
extern const DctTable<8> DCT_ONE_10;
extern const DctTable<16> DCT_LONG_12;
extern const DctTable<16> DCT_LONG_13;
extern const DctTable<16> DCT_LONG_14;
extern const DctTable<16> DCT_LONG_15;
extern const DctTable<16> DCT_LONG_16;

// quantiser_scale of the non-linear quantiser scale type, by quantiser_scale_code (entry 0 is 0).
extern const uint8_t NON_LINEAR_QUANTISER_SCALE[32];

}  // namespace zelnar

#endif

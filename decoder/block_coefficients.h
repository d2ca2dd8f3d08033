// The coefficient loop that the MPEG-1 and MPEG-2 block decoders share: the codes of one block
// after its first coefficient, read on a local copy of the slice bits and written, dequantised, to
// their raster positions in a block that is all zero before. The two standards differ in their
// escapes, their inverse quantisation and (MPEG-2 only) mismatch control; each is a template
// parameter, so every form is a loop of its own without tests of the kind inside.
#ifndef ZELNAR_DECODER_BLOCK_COEFFICIENTS_H
#define ZELNAR_DECODER_BLOCK_COEFFICIENTS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "decoder/slice_bits.h"
#include "decoder/slice_vlc.h"

namespace zelnar {

// One position of a block in scan order: its raster position and the weight of the matrix there
// (times the quantiser scale in the tables the block decoders read: at most 255 x 112).
struct ScanWeight {
  uint16_t weight;
  uint16_t pos;
};

// The 64 positions of the scan with the weights of the matrix W, times scale. With `order` the
// positions are those of the block order of the inverse DCT that reads the block
// (IdctStoreForm::order): raster position p stands at order[p].
void build_scan_weights(ScanWeight *out, const uint8_t *scan, const uint16_t *W, int32_t scale = 1,
                        const uint8_t *order = nullptr);
// `count` entries of `in` with their weights multiplied by q.
void scale_scan_weights(ScanWeight *out, const ScanWeight *in, int32_t count, int32_t q);

// The scan-order weights of COUNT positions (one or two matrices) times the quantiser scale, kept
// for every quantiser_scale_code: a table is scaled when a macroblock first asks for its code with
// a scale that the table does not hold (the first use after the weights changed, or after a change
// of the scale type), and used again by every later macroblock of that code. The weights are set
// per picture; the scaled tables stay as long as the weights stay the same.
template <int COUNT>
class ScaledWeightTables {
 public:
  // Takes the unscaled weights of the picture; the scaled tables are dropped when they differ
  // from the weights held.
  void set_weights(const ScanWeight *weights) {
    current_scale_ = -1;
    if (memcmp(weights_, weights, sizeof weights_) == 0) return;
    memcpy(weights_, weights, sizeof weights_);
    for (Table &t : tables_) t.scale = -1;
  }
  // The weights times `scale`, the quantiser scale of quantiser_scale_code `code`.
  const ScanWeight *scaled(int32_t code, int32_t scale) {
    if (scale != current_scale_) {
      Table &t = tables_[code & 31];
      if (t.scale != scale) {
        scale_scan_weights(t.weight, weights_, COUNT, scale);
        t.scale = scale;
      }
      current_ = t.weight;
      current_scale_ = scale;
    }
    return current_;
  }

 private:
  struct Table {
    ScanWeight weight[COUNT];
    int32_t scale = -1;  // the scale the table holds, or -1
  };
  ScanWeight weights_[COUNT] = {};
  Table tables_[32];
  const ScanWeight *current_ = nullptr;  // the table of current_scale_
  int32_t current_scale_ = -1;
};

// The coded blocks of a macroblock's coded_block_pattern of `count` bits, in their order: block k
// is bit count - 1 - k, so with the pattern shifted to the top of a word block k is the count of
// leading zero bits, the first coded block first. One step per coded block, and no test of each
// block's bit (a branch that no predictor learns, taken or not at random from block to block).
class CodedBlocks {
 public:
  CodedBlocks(int32_t pattern, int32_t count) : left_(static_cast<uint32_t>(pattern) << (32 - count)) {}
  bool any() const { return left_ != 0; }
  int32_t next() {
    const int32_t k = __builtin_clz(left_);
    left_ &= ~(0x80000000u >> k);
    return k;
  }

 private:
  uint32_t left_;
};

// The kinds of block the loop decodes.
enum BlockKind {
  BLOCK_MPEG1_INTRA,
  BLOCK_MPEG1_NON_INTRA,
  BLOCK_MPEG2_INTRA,
  BLOCK_MPEG2_NON_INTRA,
};

namespace block_coefficients {

// The codes of up to 8 bits of one table with the bit after them, indexed by the top 9 bits of
// the window minus 8 (windows of 0x04000000 and more): for a coefficient the sign bit is part of
// the index, so the entry gives the sign and the bits the code takes with its sign, and the loop
// looks at no bit of its own. For table zero the entries of the 4- and 8-bit tables in one; for
// end of block and escape, `taken` is the length of the code alone and `negative` is 0.
struct DctSignedCode {
  uint8_t run_plus_one;
  uint8_t level;
  uint8_t taken;    // bits the code takes: its length, plus the sign bit for a coefficient
  int8_t negative;  // 0 or -1
};
struct DctSignedTable {
  DctSignedCode entry[504];
  explicit DctSignedTable(int table);
};
extern const DctSignedTable DCT_ZERO_SIGNED;
extern const DctSignedTable DCT_ONE_SIGNED;

// The saturated magnitude of a value of the given sign (0 or -1): 2047, or 2048 for negative
// values. Out of line, so that the rare saturation costs the common path one test and branch.
__attribute__((noinline, cold)) int32_t saturated_magnitude(int32_t negative);

// The refill rule of the bit state with the common case (two whole bytes before the end) laid out
// first. The shift is masked: it never reaches 32 on this path, and masking keeps any corrupt
// state defined. Without CHECKED the end is not looked at: the caller has made sure that every
// byte the refill can reach lies before it.
template <bool CHECKED>
inline void refill_bits(SliceBits &b) {
  if (b.refill_shift > 0) {
    const uint8_t *p = b.next_byte;
    uint32_t v;
    if (!CHECKED || __builtin_expect(p + 2 <= b.end, 1))
      v = (static_cast<uint32_t>(p[0]) << 8) | p[1];
    else
      v = load_be16_bounded(p, b.end);
    b.bit_buffer |= v << (b.refill_shift & 31);
    b.next_byte = p + 2;
    b.refill_shift -= 16;
  }
}

// The bytes that the AC coefficients of one block can reach from the refill position: at most 65
// coefficients and one end of block (or one code that is none), each of at most 28 bits (an
// MPEG-1 escape with a 16-bit level), and the up to 4 bytes a refill fetches ahead, with room to
// spare.
constexpr ptrdiff_t BLOCK_READ_REACH = 256;

// The codes of 10 to 16 bits (windows below 0x04000000) of one table, indexed by the count of
// leading zero bits of the window (6 to 11, one code length each) and the 4 bits after the first
// one: entry 16 (zeros - 6) + those bits. The 10-bit codes have 3 bits after their first one, so
// each takes two entries. Every entry is a coefficient.
struct DctLongTable {
  DctCode entry[96];
  explicit DctLongTable(int table);
};
extern const DctLongTable DCT_ZERO_LONG;
extern const DctLongTable DCT_ONE_LONG;

// The code of 10 to 16 bits that the window w begins with, given the count of its leading zero
// bits (6 to 11). One lookup by that count, in place of a test per code length (which the lengths,
// about as frequent as each other, would make a string of mispredictions).
template <int TABLE>
inline const DctCode *dct_long_entry(uint32_t w, int32_t zeros) {
  return &(TABLE == DCT_TABLE_ONE ? DCT_ONE_LONG : DCT_ZERO_LONG).entry[16 * (zeros - 6) + ((w << (zeros + 1)) >> 28)];
}
// The code of 10 bits and more that the window w (below 0x04000000) begins with, or null when it
// begins with twelve or more zero bits (no code).
template <int TABLE>
inline const DctCode *dct_long_code(uint32_t w) {
  const int32_t zeros = __builtin_clz(w | 1);
  return zeros > 11 ? nullptr : dct_long_entry<TABLE>(w, zeros);
}

// The loop itself. index is the scan index of the last coefficient written (-1 or 0), sum the
// running sum of the values for mismatch control (MPEG-2). Values:
//   MPEG-2 intra (|level| W q) >> 4, non-intra ((2 |level| + 1) W q) >> 5, with the sign of the
//   level (truncation toward zero), saturated to -2048..2047, then mismatch control;
//   MPEG-1 the same products, an even magnitude other than 0 moved one step toward zero, then
//   the sign and the saturation.
// sw holds W q. The codes of up to 8 bits (nearly all of them) take the first branch, where the
// sign bit always lies within the 16 bits that a refill guarantees. False on a code that is not
// in the table or an index past 63.
template <int TABLE, BlockKind KIND, bool CHECKED>
__attribute__((always_inline)) inline bool decode_block_run(SliceBits &bits, int16_t *blk, const ScanWeight *sw,
                                                            int32_t index, int32_t sum) {
  constexpr bool INTRA = KIND == BLOCK_MPEG1_INTRA || KIND == BLOCK_MPEG2_INTRA;
  constexpr bool MPEG1 = KIND == BLOCK_MPEG1_INTRA || KIND == BLOCK_MPEG1_NON_INTRA;
  SliceBits b = bits;
  // The scan position as the address of its weight: one register for the index and the table.
  constexpr uintptr_t STEP = sizeof(ScanWeight);
  uintptr_t at = reinterpret_cast<uintptr_t>(sw) + static_cast<uintptr_t>(index) * STEP;
  const uintptr_t last = reinterpret_cast<uintptr_t>(sw) + 63 * STEP;
  const DctSignedCode *const first = TABLE == DCT_TABLE_ONE ? DCT_ONE_SIGNED.entry : DCT_ZERO_SIGNED.entry;
  for (;;) {
    refill_bits<CHECKED>(b);
    const uint32_t w = b.bit_buffer;
    int32_t level;
    int32_t negative;  // 0 or -1
    const DctCode *c;
    int32_t length;
    int32_t run_plus_one;
    if (__builtin_expect(w >= 0x04000000u, 1)) {
      const DctSignedCode *s = &first[(w >> 23) - 8];
      length = s->taken;
      run_plus_one = s->run_plus_one;
      if (__builtin_expect(run_plus_one < DCT_RUN_END_OF_BLOCK, 1)) {
        negative = s->negative;
        b.consume(length);
        at += static_cast<uintptr_t>(run_plus_one) * STEP;
        level = s->level;
        goto coefficient;
      }
    } else {
      const int32_t zeros = __builtin_clz(w | 1);
      if (zeros > 11) {
        bits = b;
        return false;
      }
      c = dct_long_entry<TABLE>(w, zeros);
      length = c->length;
      run_plus_one = c->run_plus_one;
      // The sign bit can lie past the 16 bits a refill guarantees (after a 16-bit code).
      b.consume(length);
      refill_bits<CHECKED>(b);
      negative = -static_cast<int32_t>(b.take_bit());
      at += static_cast<uintptr_t>(run_plus_one) * STEP;
      level = c->level;
      goto coefficient;
    }
    if (run_plus_one == DCT_RUN_END_OF_BLOCK) {
      b.consume(length);
      break;
    }
    {
      // Escape: 6-bit run, then MPEG-2 a 12-bit two's-complement level, MPEG-1 a level of 8 bits,
      // or 0x00 / 0x80 and 8 more (the 16 bits lie within one refill).
      b.consume(6);
      at += (b.take(6) + 1) * STEP;
      refill_bits<CHECKED>(b);
      int32_t coded;
      if (MPEG1) {
        coded = b.peek_signed(8);
        b.consume(8);
        if ((coded & 0x7F) == 0) {
          const int32_t low = static_cast<int32_t>(b.take(8));
          coded = coded == 0 ? low : low - 256;
        }
      } else {
        coded = b.peek_signed(12);
        b.consume(12);
      }
      negative = coded >> 31;
      level = (coded ^ negative) - negative;
    }
  coefficient:
    if (at > last) {
      bits = b;
      return false;
    }
    const ScanWeight e = *reinterpret_cast<const ScanWeight *>(at);
    const int32_t pos = e.pos;
    const int32_t weight = e.weight;
    int32_t magnitude = INTRA ? (level * weight) >> 4 : ((2 * level + 1) * weight) >> 5;
    if (MPEG1) {
      // Made odd toward zero; a magnitude of 0 stays 0 ((0 - 1) | 1 is -1, and -1 - (-1) is 0).
      magnitude = (magnitude - 1) | 1;
      magnitude -= magnitude >> 31;
    }
    // Saturation is rare: a branch, and then the limit of the sign (2048 for negative values).
    if (__builtin_expect(magnitude > 2047, 0)) magnitude = saturated_magnitude(negative);
    const int32_t value = (magnitude ^ negative) - negative;
    blk[pos] = static_cast<int16_t>(value);
    if (!MPEG1) sum += value;
  }
  bits = b;
  if (!MPEG1 && (sum & 1) == 0) {
    // Mismatch control: an even sum toggles the lowest bit of the last coefficient.
    blk[63] ^= 1;
  }
  return true;
}

}  // namespace block_coefficients

// The block's AC coefficients with refills that skip the end test while the whole reach of a block
// lies before the end, and with tested refills near the end.
template <int TABLE, BlockKind KIND>
__attribute__((always_inline)) inline bool decode_block_coefficients(SliceBits &bits, int16_t *blk,
                                                                     const ScanWeight *sw, int32_t index, int32_t sum) {
  using block_coefficients::BLOCK_READ_REACH;
  using block_coefficients::decode_block_run;
  if (__builtin_expect(bits.next_byte <= bits.end && bits.end - bits.next_byte >= BLOCK_READ_REACH, 1))
    return decode_block_run<TABLE, KIND, false>(bits, blk, sw, index, sum);
  return decode_block_run<TABLE, KIND, true>(bits, blk, sw, index, sum);
}

}  // namespace zelnar

#endif

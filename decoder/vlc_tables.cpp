// The code lists of the slice and macroblock layers, and the direct-index tables built from them
// at compile time. Each list gives every code as its text of bits and its value; a table takes
// the codes that fit its peek width and index range and repeats each one over every index that
// begins with it. Building fails to compile when a code crosses a table's edge or two codes claim
// one index, so a typing slip cannot leave a silent overlap.
#include "decoder/vlc_tables.h"

#include "decoder/slice_vlc.h"  // the MB_* flags

namespace zelnar {
namespace {

// Called only when a table would be built wrong: not constexpr, so a constant evaluation that
// reaches it does not compile.
void vlc_table_is_inconsistent() {}

// Counts only the 0 and 1 characters, so the spaces that group the bits in the lists add nothing:
// "0001 1" has length 5.
constexpr int code_length(const char *code) {
  int n = 0;
  for (const char *p = code; *p != '\0'; ++p) {
    if (*p == '0' || *p == '1') ++n;
  }
  return n;
}

// Reads the text as a binary number, first character most significant, skipping the grouping
// spaces. Leading zeros vanish in the result ("011" and "0011" both give 3), so the number
// identifies a code only together with its code_length.
constexpr uint32_t code_bits(const char *code) {
  uint32_t bits = 0;
  for (const char *p = code; *p != '\0'; ++p) {
    if (*p == '0' || *p == '1') bits = (bits << 1) | static_cast<uint32_t>(*p == '1');
  }
  return bits;
}

// One code of a list with a one-byte value. The code is kept as text because its leading zeros are
// part of it.
struct CodeSpec {
  const char *code;
  uint8_t value;
};

// One DCT code. The run is stored plus one, or as one of the DCT_RUN_* markers for end of block
// and escape, whose level is 0. The sign bit is not part of the code text.
struct DctSpec {
  const char *code;
  uint8_t run_plus_one;
  uint8_t level;
};

// The slots [first, first + count) of a table of n entries whose index is the peek of `width`
// bits (after `prefix_length` bits that every code of the table starts with) minus `base`.
// Returns false when the code does not belong to the table: it does not begin with the prefix,
// is longer than the peek, or all its slots lie outside the table.
struct Slots {
  // Already relative to the table's base, so it indexes the entry array directly.
  int first;
  // A power of two: it doubles with each bit by which the code is shorter than the peek.
  int count;
};

// Turns a code into the range of peek values that begin with it. With width 5, base 0 and n 16,
// "011" has two free bits after it, so lo is 3 << 2 = 12 and hi is 16: slots 12 to 15. With the
// same arguments "1" gives 16 to 32, wholly outside, and is refused. *slots is written only when
// the result is true.
constexpr bool slots_of(const char *code, uint32_t prefix, int prefix_length, int width, uint32_t base, int n,
                        Slots *slots) {
  const int length = code_length(code);
  // Must come before the shifts below: it leaves a tail of 1 to width bits, so neither length -
  // prefix_length nor width - tail can be negative. A code equal to the prefix alone is refused
  // too, as it has no bits left to index with.
  if (length <= prefix_length || length > prefix_length + width) return false;
  const uint32_t bits = code_bits(code);
  // Compares the leading prefix_length bits. Without a prefix the shift removes the whole code,
  // and 0 equals the default prefix 0, so nothing is refused here.
  if ((bits >> (length - prefix_length)) != prefix) return false;
  const int tail = length - prefix_length;
  // Drops the prefix bits, because the table's peek starts after them: "1111 110" behind the
  // five-bit prefix 0x1F leaves the tail "10".
  const uint32_t tail_bits = bits & ((1u << tail) - 1u);
  const uint32_t lo = tail_bits << (width - tail);
  const uint32_t hi = lo + (1u << (width - tail));
  // A code wholly outside the range is no error: one list feeds several tables, and such a code
  // belongs to another of them. Only a code that lies partly inside gets as far as the check
  // below.
  if (hi <= base || lo >= base + static_cast<uint32_t>(n)) return false;
  if (lo < base || hi > base + static_cast<uint32_t>(n)) vlc_table_is_inconsistent();
  slots->first = static_cast<int>(lo - base);
  slots->count = static_cast<int>(hi - lo);
  return true;
}

// Fills a table of N entries from the codes of one list that slots_of accepts; M is deduced from
// the list. The index range is base to base + N - 1, so N and base together decide which codes
// land here. Codes that are refused are skipped silently, which is why the static_asserts further
// down check the coverage. The overlap and edge checks stop the compiler only when the result is
// needed as a constant, so keep the tables constexpr.
template <int N, int M>
constexpr VlcTable<N> build(const CodeSpec (&codes)[M], int width, uint32_t base, uint32_t prefix = 0,
                            int prefix_length = 0) {
  // Value initialisation sets the lengths to 0, which from here on marks an index that no code has
  // claimed. Both the overlap check and covers() rely on it.
  VlcTable<N> table{};
  for (int i = 0; i < M; ++i) {
    Slots s{0, 0};
    if (!slots_of(codes[i].code, prefix, prefix_length, width, base, N, &s)) continue;
    for (int k = s.first; k < s.first + s.count; ++k) {
      if (table.entry[k].length != 0) vlc_table_is_inconsistent();
      table.entry[k].value = codes[i].value;
      // The length of the whole code, prefix included: size 7 of the luminance list is stored with
      // length 6 in the table behind the five-bit prefix, not with the single bit that was
      // indexed.
      table.entry[k].length = static_cast<uint8_t>(code_length(codes[i].code));
    }
  }
  return table;
}

// The same filling for DCT entries, with no prefix. The stored length leaves out the sign bit that
// follows a coefficient, so a reader has to account for that bit separately.
template <int N, int M>
constexpr DctTable<N> build_dct(const DctSpec (&codes)[M], int width, uint32_t base) {
  DctTable<N> table{};
  for (int i = 0; i < M; ++i) {
    Slots s{0, 0};
    if (!slots_of(codes[i].code, 0, 0, width, base, N, &s)) continue;
    for (int k = s.first; k < s.first + s.count; ++k) {
      if (table.entry[k].length != 0) vlc_table_is_inconsistent();
      table.entry[k].run_plus_one = codes[i].run_plus_one;
      table.entry[k].level = codes[i].level;
      // Also the claim mark tested above, so it must be nonzero; slots_of guarantees that by
      // refusing codes of length 0.
      table.entry[k].length = static_cast<uint8_t>(code_length(codes[i].code));
    }
  }
  return table;
}

// Every index of the table reached by a code.
template <int N>
constexpr bool covers(const VlcTable<N> &table, int from, int to) {
  // The range is half open: to itself is not looked at. It must stay within N, or the constant
  // evaluation fails on the array access.
  for (int k = from; k < to; ++k) {
    if (table.entry[k].length == 0) return false;
  }
  return true;
}

// The overload for DCT tables. It tests the length and not the level, because end of block and
// escape are real codes with level 0.
template <int N>
constexpr bool covers(const DctTable<N> &table, int from, int to) {
  for (int k = from; k < to; ++k) {
    if (table.entry[k].length == 0) return false;
  }
  return true;
}

// macroblock_address_increment, value increment - 1.
constexpr CodeSpec ADDRESS_INCREMENT[] = {
    {"1", 0},
    {"011", 1},
    {"010", 2},
    {"0011", 3},
    {"0010", 4},
    {"0001 1", 5},
    {"0001 0", 6},
    {"0000 111", 7},
    {"0000 110", 8},
    {"0000 1011", 9},
    {"0000 1010", 10},
    {"0000 1001", 11},
    {"0000 1000", 12},
    {"0000 0111", 13},
    {"0000 0110", 14},
    {"0000 0101 11", 15},
    {"0000 0101 10", 16},
    {"0000 0101 01", 17},
    {"0000 0101 00", 18},
    {"0000 0100 11", 19},
    {"0000 0100 10", 20},
    {"0000 0100 011", 21},
    {"0000 0100 010", 22},
    {"0000 0100 001", 23},
    {"0000 0100 000", 24},
    {"0000 0011 111", 25},
    {"0000 0011 110", 26},
    {"0000 0011 101", 27},
    {"0000 0011 100", 28},
    {"0000 0011 011", 29},
    {"0000 0011 010", 30},
    {"0000 0011 001", 31},
    {"0000 0011 000", 32},
};

// Each value is a set of MB_* flags, so one lookup yields the whole macroblock type. The codes of
// up to 3 bits and those of 5 and 6 bits go to separate tables.
constexpr CodeSpec MACROBLOCK_TYPE_P[] = {
    {"1", MB_FORWARD | MB_PATTERN},
    {"01", MB_PATTERN},
    {"001", MB_FORWARD},
    {"0001 1", MB_INTRA},
    {"0001 0", MB_QUANT | MB_FORWARD | MB_PATTERN},
    {"0000 1", MB_QUANT | MB_PATTERN},
    {"0000 01", MB_QUANT | MB_INTRA},
};

// The codes of 2 to 4 bits fill the short table. Those of 5 and 6 bits begin with 0000 or 0001,
// the two indexes that the short table leaves empty.
constexpr CodeSpec MACROBLOCK_TYPE_B[] = {
    {"10", MB_FORWARD | MB_BACKWARD},
    {"11", MB_FORWARD | MB_BACKWARD | MB_PATTERN},
    {"010", MB_BACKWARD},
    {"011", MB_BACKWARD | MB_PATTERN},
    {"0010", MB_FORWARD},
    {"0011", MB_FORWARD | MB_PATTERN},
    {"0001 1", MB_INTRA},
    {"0001 0", MB_QUANT | MB_FORWARD | MB_BACKWARD | MB_PATTERN},
    {"0000 11", MB_QUANT | MB_FORWARD | MB_PATTERN},
    {"0000 10", MB_QUANT | MB_BACKWARD | MB_PATTERN},
    {"0000 01", MB_QUANT | MB_INTRA},
};

// coded_block_pattern by pattern value (bit 32 is block 0).
constexpr CodeSpec CODED_BLOCK_PATTERN[] = {
    {"0000 0000 1", 0},  {"0101 1", 1},       {"0100 1", 2},       {"0011 01", 3},    {"1101", 4},
    {"0010 111", 5},     {"0010 011", 6},     {"0001 1111", 7},    {"1100", 8},       {"0010 110", 9},
    {"0010 010", 10},    {"0001 1110", 11},   {"1001 1", 12},      {"0001 1011", 13}, {"0001 0111", 14},
    {"0001 0011", 15},   {"1011", 16},        {"0010 101", 17},    {"0010 001", 18},  {"0001 1101", 19},
    {"1000 1", 20},      {"0001 1001", 21},   {"0001 0101", 22},   {"0001 0001", 23}, {"0011 11", 24},
    {"0000 1111", 25},   {"0000 1101", 26},   {"0000 0001 1", 27}, {"0111 1", 28},    {"0000 1011", 29},
    {"0000 0111", 30},   {"0000 0011 1", 31}, {"1010", 32},        {"0010 100", 33},  {"0010 000", 34},
    {"0001 1100", 35},   {"0011 10", 36},     {"0000 1110", 37},   {"0000 1100", 38}, {"0000 0001 0", 39},
    {"1000 0", 40},      {"0001 1000", 41},   {"0001 0100", 42},   {"0001 0000", 43}, {"0111 0", 44},
    {"0000 1010", 45},   {"0000 0110", 46},   {"0000 0011 0", 47}, {"1001 0", 48},    {"0001 1010", 49},
    {"0001 0110", 50},   {"0001 0010", 51},   {"0110 1", 52},      {"0000 1001", 53}, {"0000 0101", 54},
    {"0000 0010 1", 55}, {"0110 0", 56},      {"0000 1000", 57},   {"0000 0100", 58}, {"0000 0010 0", 59},
    {"111", 60},         {"0101 0", 61},      {"0100 0", 62},      {"0011 00", 63},
};

// motion_code magnitudes (the sign bit follows; motion_code 0 is the single bit 1).
constexpr CodeSpec MOTION_CODE[] = {
    {"01", 1},
    {"001", 2},
    {"0001", 3},
    {"0000 11", 4},
    {"0000 101", 5},
    {"0000 100", 6},
    {"0000 011", 7},
    {"0000 0101 1", 8},
    {"0000 0101 0", 9},
    {"0000 0100 1", 10},
    {"0000 0100 01", 11},
    {"0000 0100 00", 12},
    {"0000 0011 11", 13},
    {"0000 0011 10", 14},
    {"0000 0011 01", 15},
    {"0000 0011 00", 16},
};

// Sizes 0 to 11. A code longer than 5 bits starts with five ones, which lets the second table skip
// that prefix and index by the next 4 bits.
constexpr CodeSpec DC_SIZE_LUMINANCE[] = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};

// Built like the luminance list, but the longest codes have 10 bits, so the table behind the five
// ones needs a 5-bit index.
constexpr CodeSpec DC_SIZE_CHROMINANCE[] = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Stores a run as run + 1, the form DctSpec and the DCT tables hold: R(0) is 1 and R(31) is 32. It
// keeps the list readable by real run values.
constexpr uint8_t R(int run) { return static_cast<uint8_t>(run + 1); }

// DCT coefficients, table zero, by run and level (without the sign bit that follows each).
constexpr DctSpec DCT_ZERO[] = {
    {"10", DCT_RUN_END_OF_BLOCK, 0},
    {"0000 01", DCT_RUN_ESCAPE, 0},
    // run 0
    {"11", R(0), 1},
    {"0100", R(0), 2},
    {"0010 1", R(0), 3},
    {"0000 110", R(0), 4},
    {"0010 0110", R(0), 5},
    {"0010 0001", R(0), 6},
    {"0000 0010 10", R(0), 7},
    {"0000 0001 1101", R(0), 8},
    {"0000 0001 1000", R(0), 9},
    {"0000 0001 0011", R(0), 10},
    {"0000 0001 0000", R(0), 11},
    {"0000 0000 1101 0", R(0), 12},
    {"0000 0000 1100 1", R(0), 13},
    {"0000 0000 1100 0", R(0), 14},
    {"0000 0000 1011 1", R(0), 15},
    {"0000 0000 0111 11", R(0), 16},
    {"0000 0000 0111 10", R(0), 17},
    {"0000 0000 0111 01", R(0), 18},
    {"0000 0000 0111 00", R(0), 19},
    {"0000 0000 0110 11", R(0), 20},
    {"0000 0000 0110 10", R(0), 21},
    {"0000 0000 0110 01", R(0), 22},
    {"0000 0000 0110 00", R(0), 23},
    {"0000 0000 0101 11", R(0), 24},
    {"0000 0000 0101 10", R(0), 25},
    {"0000 0000 0101 01", R(0), 26},
    {"0000 0000 0101 00", R(0), 27},
    {"0000 0000 0100 11", R(0), 28},
    {"0000 0000 0100 10", R(0), 29},
    {"0000 0000 0100 01", R(0), 30},
    {"0000 0000 0100 00", R(0), 31},
    {"0000 0000 0011 000", R(0), 32},
    {"0000 0000 0010 111", R(0), 33},
    {"0000 0000 0010 110", R(0), 34},
    {"0000 0000 0010 101", R(0), 35},
    {"0000 0000 0010 100", R(0), 36},
    {"0000 0000 0010 011", R(0), 37},
    {"0000 0000 0010 010", R(0), 38},
    {"0000 0000 0010 001", R(0), 39},
    {"0000 0000 0010 000", R(0), 40},
    // run 1
    {"011", R(1), 1},
    {"0001 10", R(1), 2},
    {"0010 0101", R(1), 3},
    {"0000 0011 00", R(1), 4},
    {"0000 0001 1011", R(1), 5},
    {"0000 0000 1011 0", R(1), 6},
    {"0000 0000 1010 1", R(1), 7},
    {"0000 0000 0011 111", R(1), 8},
    {"0000 0000 0011 110", R(1), 9},
    {"0000 0000 0011 101", R(1), 10},
    {"0000 0000 0011 100", R(1), 11},
    {"0000 0000 0011 011", R(1), 12},
    {"0000 0000 0011 010", R(1), 13},
    {"0000 0000 0011 001", R(1), 14},
    {"0000 0000 0001 0011", R(1), 15},
    {"0000 0000 0001 0010", R(1), 16},
    {"0000 0000 0001 0001", R(1), 17},
    {"0000 0000 0001 0000", R(1), 18},
    // runs 2 to 5
    {"0101", R(2), 1},
    {"0000 100", R(2), 2},
    {"0000 0010 11", R(2), 3},
    {"0000 0001 0100", R(2), 4},
    {"0000 0000 1010 0", R(2), 5},
    {"0011 1", R(3), 1},
    {"0010 0100", R(3), 2},
    {"0000 0001 1100", R(3), 3},
    {"0000 0000 1001 1", R(3), 4},
    {"0011 0", R(4), 1},
    {"0000 0011 11", R(4), 2},
    {"0000 0001 0010", R(4), 3},
    {"0001 11", R(5), 1},
    {"0000 0010 01", R(5), 2},
    {"0000 0000 1001 0", R(5), 3},
    // runs 6 to 16
    {"0001 01", R(6), 1},
    {"0000 0001 1110", R(6), 2},
    {"0000 0000 0001 0100", R(6), 3},
    {"0001 00", R(7), 1},
    {"0000 0001 0101", R(7), 2},
    {"0000 111", R(8), 1},
    {"0000 0001 0001", R(8), 2},
    {"0000 101", R(9), 1},
    {"0000 0000 1000 1", R(9), 2},
    {"0010 0111", R(10), 1},
    {"0000 0000 1000 0", R(10), 2},
    {"0010 0011", R(11), 1},
    {"0000 0000 0001 1010", R(11), 2},
    {"0010 0010", R(12), 1},
    {"0000 0000 0001 1001", R(12), 2},
    {"0010 0000", R(13), 1},
    {"0000 0000 0001 1000", R(13), 2},
    {"0000 0011 10", R(14), 1},
    {"0000 0000 0001 0111", R(14), 2},
    {"0000 0011 01", R(15), 1},
    {"0000 0000 0001 0110", R(15), 2},
    {"0000 0010 00", R(16), 1},
    {"0000 0000 0001 0101", R(16), 2},
    // runs 17 to 31, level 1
    {"0000 0001 1111", R(17), 1},
    {"0000 0001 1010", R(18), 1},
    {"0000 0001 1001", R(19), 1},
    {"0000 0001 0111", R(20), 1},
    {"0000 0001 0110", R(21), 1},
    {"0000 0000 1111 1", R(22), 1},
    {"0000 0000 1111 0", R(23), 1},
    {"0000 0000 1110 1", R(24), 1},
    {"0000 0000 1110 0", R(25), 1},
    {"0000 0000 1101 1", R(26), 1},
    {"0000 0000 0001 1111", R(27), 1},
    {"0000 0000 0001 1110", R(28), 1},
    {"0000 0000 0001 1101", R(29), 1},
    {"0000 0000 0001 1100", R(30), 1},
    {"0000 0000 0001 1011", R(31), 1},
};

// DCT coefficients, table one: its own codes, all shorter than 12 bits. Its codes of 12 bits and
// more are those of table zero.
constexpr DctSpec DCT_ONE[] = {
    {"0110", DCT_RUN_END_OF_BLOCK, 0},
    {"0000 01", DCT_RUN_ESCAPE, 0},
    // run 0
    {"10", R(0), 1},
    {"110", R(0), 2},
    {"0111", R(0), 3},
    {"1110 0", R(0), 4},
    {"1110 1", R(0), 5},
    {"0001 01", R(0), 6},
    {"0001 00", R(0), 7},
    {"1111 011", R(0), 8},
    {"1111 100", R(0), 9},
    {"0010 0011", R(0), 10},
    {"0010 0010", R(0), 11},
    {"1111 1010", R(0), 12},
    {"1111 1011", R(0), 13},
    {"1111 1110", R(0), 14},
    {"1111 1111", R(0), 15},
    // run 1
    {"010", R(1), 1},
    {"0011 0", R(1), 2},
    {"1111 001", R(1), 3},
    {"0010 0111", R(1), 4},
    {"0010 0000", R(1), 5},
    // runs 2 to 5
    {"0010 1", R(2), 1},
    {"0000 111", R(2), 2},
    {"1111 1100", R(2), 3},
    {"0000 0011 00", R(2), 4},
    {"0011 1", R(3), 1},
    {"0010 0110", R(3), 2},
    {"0001 10", R(4), 1},
    {"1111 1101", R(4), 2},
    {"0001 11", R(5), 1},
    {"0000 0010 0", R(5), 2},
    // runs 6 to 16, level 1
    {"0000 110", R(6), 1},
    {"0000 100", R(7), 1},
    {"0000 101", R(8), 1},
    {"1111 000", R(9), 1},
    {"1111 010", R(10), 1},
    {"0010 0001", R(11), 1},
    {"0010 0101", R(12), 1},
    {"0010 0100", R(13), 1},
    {"0000 0010 1", R(14), 1},
    {"0000 0011 1", R(15), 1},
    {"0000 0011 01", R(16), 1},
};

// Indexed by a 4-bit peek below 8. Codes "01", "001" and "0001" fill entries 1 to 7, and entry 0
// is set by hand.
constexpr VlcTable<8> motion_code_short() {
  // 0000 11 is the one code of the 4-bit table that is longer than its peek: the caller only
  // looks here for 0000 when the 6-bit peek is 000011.
  VlcTable<8> t = build<8>(MOTION_CODE, 4, 0);
  // build() refuses this code for its length, so without the patch magnitude 4 would be missing
  // from both motion tables: in the long one it would start at index 48, just past the end.
  t.entry[0].value = 4;
  t.entry[0].length = 6;
  return t;
}

// Indexed by a 10-bit peek below 48. The listed codes reach from "0000 0011 00" at index 12 to
// "0000 101" at 40 to 47.
constexpr VlcTable<48> motion_code_long() {
  VlcTable<48> t = build<48>(MOTION_CODE, 10, 0);
  // Prefixes below 0000 0011 00 are no code: they decode as |motion_code| 1 over 10 bits.
  for (int k = 0; k < 12; ++k) {
    // Guards the overwrite: a listed code that reached down here would otherwise be replaced
    // without notice.
    if (t.entry[k].length != 0) vlc_table_is_inconsistent();
    t.entry[k].value = 1;
    t.entry[k].length = 10;
  }
  return t;
}

}  // namespace

// For a 5-bit peek below 16. The code "1" would start at index 16 and is not in the table, so a
// window that begins with 1 must be handled before the lookup. Entries 0 and 1 stay empty, since
// windows 0000x need the long table.
constexpr VlcTable<16> MACROBLOCK_ADDRESS_SHORT = build<16>(ADDRESS_INCREMENT, 5, 0);
// For an 11-bit peek of 24 to 127, less 0x18. The lowest code, "0000 0011 000", is 24 and takes
// entry 0; "0000 111" is 112 to 127 and takes entries 88 to 103. A smaller peek must not be used
// as an index, because the subtraction would go below 0.
constexpr VlcTable<104> MACROBLOCK_ADDRESS_LONG = build<104>(ADDRESS_INCREMENT, 11, 0x18);
// Entries 0 and 1 of the short table are left out on purpose, as they stand for prefixes of longer
// codes.
static_assert(covers(MACROBLOCK_ADDRESS_SHORT, 2, 16) && covers(MACROBLOCK_ADDRESS_LONG, 0, 104),
              "every index above the escape is an increment");

// For a 3-bit peek. Entry 0 is empty and means that the code is longer.
constexpr VlcTable<8> MACROBLOCK_TYPE_P_SHORT = build<8>(MACROBLOCK_TYPE_P, 3, 0);
// For a 6-bit peek below 8, which is where a 3-bit peek of 0 leads. "001" would start at 8, so the
// two tables share no code.
constexpr VlcTable<8> MACROBLOCK_TYPE_P_LONG = build<8>(MACROBLOCK_TYPE_P, 6, 0);
// For a 4-bit peek. Entries 0 and 1 are empty, and their windows continue in the long table.
constexpr VlcTable<16> MACROBLOCK_TYPE_B_SHORT = build<16>(MACROBLOCK_TYPE_B, 4, 0);
// For a 6-bit peek below 8: exactly the windows that start with 0000 or 0001.
constexpr VlcTable<8> MACROBLOCK_TYPE_B_LONG = build<8>(MACROBLOCK_TYPE_B, 6, 0);
// Entry 0 of the long tables stays empty with length 0, so a reader that meets it would advance by
// no bits; it has to be treated as an error.
static_assert(covers(MACROBLOCK_TYPE_P_SHORT, 1, 8) && covers(MACROBLOCK_TYPE_P_LONG, 1, 8) &&
                  covers(MACROBLOCK_TYPE_B_SHORT, 2, 16) && covers(MACROBLOCK_TYPE_B_LONG, 1, 8),
              "only six zero bits are no macroblock_type");

// The three tables split the list by window: a 5-bit peek from 8 up, then an 8-bit peek of 4 to
// 63, then a 9-bit peek of 1 to 7. The limits meet without a gap: 8 in five bits is 64 in eight,
// and 4 in eight bits is 8 in nine.
constexpr VlcTable<32> CODED_BLOCK_PATTERN_5 = build<32>(CODED_BLOCK_PATTERN, 5, 0);
constexpr VlcTable<64> CODED_BLOCK_PATTERN_8 = build<64>(CODED_BLOCK_PATTERN, 8, 0);
constexpr VlcTable<8> CODED_BLOCK_PATTERN_9 = build<8>(CODED_BLOCK_PATTERN, 9, 0);
static_assert(covers(CODED_BLOCK_PATTERN_5, 8, 32) && covers(CODED_BLOCK_PATTERN_8, 4, 64) &&
                  covers(CODED_BLOCK_PATTERN_9, 1, 8),
              "only nine zero bits are no coded_block_pattern");

// For a 4-bit peek below 8. A larger peek starts with the single bit 1 of motion_code 0, which has
// no entry.
constexpr VlcTable<8> MOTION_CODE_SHORT = motion_code_short();
constexpr VlcTable<48> MOTION_CODE_LONG = motion_code_long();
// Both tables are full only because of the entries set by hand: 0 in the short one and 0 to 11 in
// the long one.
static_assert(covers(MOTION_CODE_SHORT, 0, 8) && covers(MOTION_CODE_LONG, 0, 48), "motion codes");

constexpr VlcTable<32> DC_SIZE_LUMINANCE_SHORT = build<32>(DC_SIZE_LUMINANCE, 5, 0);
// Indexed by the 4 bits after five ones. "1111 10" has the tail "0" and takes entries 0 to 7;
// "1111 1111 1" has the tail "1111" and takes entry 15.
constexpr VlcTable<16> DC_SIZE_LUMINANCE_LONG = build<16>(DC_SIZE_LUMINANCE, 4, 0, 0x1F, 5);
constexpr VlcTable<32> DC_SIZE_CHROMINANCE_SHORT = build<32>(DC_SIZE_CHROMINANCE, 5, 0);
constexpr VlcTable<32> DC_SIZE_CHROMINANCE_LONG = build<32>(DC_SIZE_CHROMINANCE, 5, 0, 0x1F, 5);
// Entry 31 of each short table is the one left out: five ones begin a longer code and lead to the
// long table, which has no empty entry.
static_assert(covers(DC_SIZE_LUMINANCE_SHORT, 0, 31) && covers(DC_SIZE_LUMINANCE_LONG, 0, 16) &&
                  covers(DC_SIZE_CHROMINANCE_SHORT, 0, 31) && covers(DC_SIZE_CHROMINANCE_LONG, 0, 32),
              "the DC size codes are complete");

// The index is the peek less the base, so each DCT table serves only its own window range: here a
// 4-bit peek of 4 to 15, where "10" is 8 to 11 and takes entries 4 to 7. Smaller windows go on to
// an 8-bit peek of 4 to 63, then a 10-bit peek of 8 to 15.
constexpr DctTable<12> DCT_ZERO_4 = build_dct<12>(DCT_ZERO, 4, 4);
constexpr DctTable<60> DCT_ZERO_8 = build_dct<60>(DCT_ZERO, 8, 4);
constexpr DctTable<8> DCT_ZERO_10 = build_dct<8>(DCT_ZERO, 10, 8);
// Table one needs no 4-bit step: an 8-bit peek of 4 to 255 takes its codes of up to 8 bits, and
// the next table those of 9 and 10.
constexpr DctTable<252> DCT_ONE_8 = build_dct<252>(DCT_ONE, 8, 4);
constexpr DctTable<8> DCT_ONE_10 = build_dct<8>(DCT_ONE, 10, 8);
// The five long tables are built from table zero's list but serve both tables. Each covers peeks
// of 16 to 31, one bit wider than the table before. A code that is one bit shorter than the peek
// starts at 32 or above and drops out, so each table holds codes of exactly its own width.
constexpr DctTable<16> DCT_LONG_12 = build_dct<16>(DCT_ZERO, 12, 16);
constexpr DctTable<16> DCT_LONG_13 = build_dct<16>(DCT_ZERO, 13, 16);
constexpr DctTable<16> DCT_LONG_14 = build_dct<16>(DCT_ZERO, 14, 16);
constexpr DctTable<16> DCT_LONG_15 = build_dct<16>(DCT_ZERO, 15, 16);
constexpr DctTable<16> DCT_LONG_16 = build_dct<16>(DCT_ZERO, 16, 16);
// The ranges join up: 16 in a 12-bit peek is 32 in a 13-bit one, just past that table's last
// index, and so on down to 16 in 16 bits. That lowest code, at the top of a 32-bit window, is the
// 0x00100000 of the message.
static_assert(covers(DCT_ZERO_4, 0, 12) && covers(DCT_ZERO_8, 0, 60) && covers(DCT_ZERO_10, 0, 8) &&
                  covers(DCT_ONE_8, 0, 252) && covers(DCT_ONE_10, 0, 8) && covers(DCT_LONG_12, 0, 16) &&
                  covers(DCT_LONG_13, 0, 16) && covers(DCT_LONG_14, 0, 16) && covers(DCT_LONG_15, 0, 16) &&
                  covers(DCT_LONG_16, 0, 16),
              "every window above 0x00100000 is a coefficient code");

// Indexed by a 5-bit scale code. The step doubles along the table: 1 up to entry 8, 2 up to entry
// 16 (24), 4 up to entry 24 (56) and 8 up to entry 31 (112). Entry 0 yields a scale of 0.
const uint8_t NON_LINEAR_QUANTISER_SCALE[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

}  // namespace zelnar

// The variable-length code readers of the slice layer, checked against code lists typed here from
// the standard's tables in their printed order and bit-string form, independently of the
// library's own lists. Each table is checked twice: every listed code decodes to its value with
// its length, and every bit pattern up to the longest code decodes exactly as a search of the
// typed list says (so the lookup has no extra codes, no holes and the right failures).
#include "decoder/slice_vlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness/random.h"
#include "support/dct_code_reader.h"

namespace zelnar {
namespace {

using test::Random;

// A code as printed: '0' and '1' with spaces; a trailing 's' stands for the sign bit.
struct Typed {
  std::string bits;  // the code without its sign bit
  bool sign;
};

// Characters other than '0', '1' and 's' are skipped, so the spaces only group digits: "0001 1"
// gives the five bits 00011. A code's length is therefore bits.size(), not the length of the text.
// An empty text gives an empty code, which DcDifferential uses for size 0.
Typed parse_code(const char *text) {
  Typed t{"", false};
  for (const char *p = text; *p; ++p) {
    if (*p == '0' || *p == '1') t.bits.push_back(*p);
    if (*p == 's') t.sign = true;
  }
  return t;
}

// A bit string made into a SliceBits over its bytes, with 8 zero bytes after it.
struct Stream {
  // Owns the memory that b points into, so it has to outlive every read through b. A copied Stream
  // would hold a b that still points into the bytes of its source, so the tests build each Stream
  // in place.
  std::vector<uint8_t> bytes;
  SliceBits b;
  explicit Stream(const std::string &bits) {
    // Rounds up to whole bytes and then adds the 8 zero bytes: 12 bits take (12 + 7) / 8 + 8 = 10
    // bytes. The unused low bits of the last data byte are zero too, so a short input reads as if
    // followed by zeros.
    bytes.assign((bits.size() + 7) / 8 + 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      // The first character becomes the top bit of the first byte. Character 9, for example, sets
      // 0x80 >> 1 = 0x40 in byte 1.
      if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
    b.bit_buffer = 0;
    // A shift of 16 stands for an empty bit buffer, which makes consumed() start at 0. Tests that
    // call b.refill() first do so for readers that are handed a filled buffer; the pattern,
    // motion, DC and DCT readers are called on this empty state and have to fill it themselves.
    b.refill_shift = 16;
    b.next_byte = bytes.data();
    b.end = bytes.data() + bytes.size();
  }
  // Bits fetched from memory less the bits still waiting in the buffer, which number 16 -
  // refill_shift. With two bytes fetched and refill_shift at 5, 11 bits are waiting and 16 - 11 =
  // 5 have been consumed. The result does not depend on how far ahead a reader has fetched.
  int consumed() const { return static_cast<int>(b.next_byte - bytes.data()) * 8 - (16 - b.refill_shift); }
};

// Takes one draw per bit and uses its top bit. The tests seed Random with constants, so a failing
// string comes back on the next run; adding or removing a draw shifts all later ones.
std::string random_bits(Random &random, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back((random.next() >> 31) ? '1' : '0');
  return s;
}

// Most significant bit first, padded with zeros to the width: binary(5, 4) is "0101". Bits above
// the width are dropped, and a width of 32 is the largest that keeps the shift valid.
std::string binary(uint32_t value, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s.push_back(((value >> i) & 1u) ? '1' : '0');
  return s;
}

// A string shorter than the prefix gives false, because compare then sees a shorter substring.
// Callers of search must therefore pass at least as many bits as the longest code, or a long code
// could go unmatched.
bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The index of the listed code that the bit string begins with, or -1. Fails the test when two
// listed codes are prefixes of each other (a slip in the typed list itself).
// The code bits of each typed code, parsed once per list.
template <class Entry>
const std::vector<std::string> &parsed(const std::vector<Entry> &list) {
  // Keyed by the list's address, so a list given to search has to keep its address and its
  // contents for the whole run, as the namespace-scope constants do. A map keeps references to its
  // elements valid when others are added, so the vector returned for one list survives the parsing
  // of another.
  static std::map<const void *, std::vector<std::string>> cache;
  std::vector<std::string> &bits = cache[&list];
  // The size is the only sign that an entry is filled: a new entry is empty and gets parsed here.
  // A list changed without changing its length would keep its earlier codes.
  if (bits.size() != list.size()) {
    bits.clear();
    for (const Entry &e : list) bits.push_back(parse_code(e.code).bits);
  }
  return bits;
}

// Goes through the whole list instead of stopping at the first match, since only then can the
// expectation notice a second code that also fits. If two do fit, the later index is returned and
// the test has already failed.
template <class Entry>
int search(const std::vector<Entry> &list, const std::string &bits) {
  const std::vector<std::string> &codes = parsed(list);
  int found = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (starts_with(bits, codes[i])) {
      EXPECT_EQ(found, -1) << "two typed codes match " << bits;
      found = static_cast<int>(i);
    }
  }
  return found;
}

// Both orders of each pair are visited, so a code is tested as prefix and as extension of every
// other, and a code typed twice is caught because a string is a prefix of itself. It parses the
// texts anew and does not touch the cache of parsed(), so lists built inside a test can be passed
// too.
template <class Entry>
void expect_prefix_free(const std::vector<Entry> &list) {
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = 0; j < list.size(); ++j) {
      if (i == j) continue;
      const std::string a = parse_code(list[i].code).bits;
      const std::string b = parse_code(list[j].code).bits;
      EXPECT_FALSE(starts_with(b, a)) << list[i].code << " is a prefix of " << list[j].code;
    }
  }
}

// The meaning of a negative value depends on the table: in TYPED_INCREMENT it marks stuffing (-1)
// or escape (-2), while for motion codes and dmvector it is the decoded number itself.
struct Valued {
  const char *code;
  int value;
};

// ---------------------------------------------------------------------------------------------
// macroblock_address_increment

const std::vector<Valued> TYPED_INCREMENT = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
    {"0000 0001 111", -1},  // macroblock_stuffing
    {"0000 0001 000", -2},  // macroblock_escape
};

struct IncrementResult {
  bool ok;
  int increment;
  int consumed;
};

// The reader stores the count of skipped macroblocks, one less than the increment, so 1 is added
// to compare with the printed table. The starting value -7 would show up as increment -6, which no
// case expects, if a successful read left skip unwritten.
IncrementResult read_increment(const std::string &bits) {
  Stream s(bits);
  s.b.refill();
  int32_t skip = -7;
  const bool ok = read_macroblock_address_increment(s.b, &skip);
  return {ok, skip + 1, s.consumed()};
}

TEST(SliceVlc, AddressIncrementCodes) {
  expect_prefix_free(TYPED_INCREMENT);
  Random random(11);
  for (const Valued &v : TYPED_INCREMENT) {
    // Stuffing and escape do not end an increment, so they cannot be checked as codes standing
    // alone; the next two tests follow them with a further code.
    if (v.value < 0) continue;
    const std::string code = parse_code(v.code).bits;
    // The random tail shows that the bits after a code change neither its value nor its length.
    const IncrementResult r = read_increment(code + random_bits(random, 24));
    EXPECT_TRUE(r.ok) << v.code;
    EXPECT_EQ(r.increment, v.value) << v.code;
    EXPECT_EQ(r.consumed, static_cast<int>(code.size())) << v.code;
  }
}

TEST(SliceVlc, AddressIncrementEscapeAndStuffing) {
  struct Case {
    const char *bits;
    bool ok;
    int increment;
    int consumed;
  } cases[] = {
      {"0000 0001 000 1", true, 34, 12},                                      // escape, then 1
      {"0000 0001 000 0000 0001 000 0000 0011 000", true, 33 + 33 + 33, 33},  // two escapes, then 33
      {"0000 0001 111 1", true, 1, 12},                                       // stuffing is ignored
      {"0000 0001 111 0000 0001 111 0000 0001 000 011", true, 35, 36},        // stuffing, stuffing, escape, 2
      {"0000 0001 000 0000 0001 111 0010", true, 38, 26},                     // escape, stuffing, 5
      {"0000 0000 0000 0000 0000 0001", false, 1, 0},                         // a start code: nothing consumed
      {"0000 0001 001", false, 1, 0},                                         // no code
      {"0000 0001 000 0000 0000 000", false, 34, 11},  // escape, then zeros: the escape stays consumed
  };
  for (const Case &c : cases) {
    const IncrementResult r = read_increment(parse_code(c.bits).bits);
    EXPECT_EQ(r.ok, c.ok) << c.bits;
    // The increment is compared only after a successful read, so the increment typed in a failing
    // case has no effect. The consumed count is compared in both cases: a failure takes no bits of
    // the bad code, but the 11 bits of an escape already read stay consumed.
    if (c.ok) {
      EXPECT_EQ(r.increment, c.increment) << c.bits;
    }
    EXPECT_EQ(r.consumed, c.consumed) << c.bits;
  }
}

TEST(SliceVlc, AddressIncrementEveryPattern) {
  // Each 11-bit pattern, followed by the code 1: an increment code decodes as itself; stuffing
  // adds 0 and escape 33 to the increment 1 after it; anything else ends the slice at once.
  for (uint32_t p = 0; p < 2048; ++p) {
    // The "1" after the 11 bits gives stuffing and escape a code to finish on, for 11 + 1 = 12
    // bits in all. A shorter increment code inside the pattern stops before reaching it.
    const std::string bits = binary(p, 11) + "1" + "0000000000000000";
    const int k = search(TYPED_INCREMENT, bits);
    const IncrementResult r = read_increment(bits);
    if (k < 0) {
      EXPECT_FALSE(r.ok) << bits;
      EXPECT_EQ(r.consumed, 0) << bits;
    } else if (TYPED_INCREMENT[k].value > 0) {
      EXPECT_TRUE(r.ok && r.increment == TYPED_INCREMENT[k].value &&
                  r.consumed == static_cast<int>(parse_code(TYPED_INCREMENT[k].code).bits.size()))
          << bits;
    } else {
      EXPECT_TRUE(r.ok) << bits;
      EXPECT_EQ(r.increment, TYPED_INCREMENT[k].value == -2 ? 34 : 1) << bits;
      EXPECT_EQ(r.consumed, 12) << bits;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// macroblock_type. Flags as letters: Q quant, F forward, B backward, P pattern, I intra.

struct TypedType {
  const char *code;
  const char *flags;
};

// Builds the expected mask from plain numbers instead of the MB_ constants, so a changed constant
// cannot alter both sides of a comparison; the end of MacroblockTypeEveryPattern ties the
// constants to the same numbers. "QFP" gives 0x10 | 0x08 | 0x02 = 0x1A.
uint32_t flags_of(const char *letters) {
  uint32_t f = 0;
  for (const char *p = letters; *p; ++p) {
    switch (*p) {
      case 'Q':
        f |= 0x10;
        break;
      case 'F':
        f |= 0x08;
        break;
      case 'B':
        f |= 0x04;
        break;
      case 'P':
        f |= 0x02;
        break;
      case 'I':
        f |= 0x01;
        break;
    }
  }
  return f;
}

// The pattern 00 is left out because it is not a printed code. The test handles it in a branch of
// its own, where the reader is expected to accept it.
const std::vector<TypedType> TYPED_TYPE_I = {{"1", "I"}, {"01", "QI"}};
const std::vector<TypedType> TYPED_TYPE_P = {
    {"1", "FP"}, {"01", "P"}, {"001", "F"}, {"0001 1", "I"}, {"0001 0", "QFP"}, {"0000 1", "QP"}, {"0000 01", "QI"},
};
const std::vector<TypedType> TYPED_TYPE_B = {
    {"10", "FB"},    {"11", "FBP"},      {"010", "B"},       {"011", "BP"},      {"0010", "F"},     {"0011", "FP"},
    {"0001 1", "I"}, {"0001 0", "QFBP"}, {"0000 11", "QFP"}, {"0000 10", "QBP"}, {"0000 01", "QI"},
};
const std::vector<TypedType> TYPED_TYPE_D = {{"1", "I"}};

TEST(SliceVlc, MacroblockTypeEveryPattern) {
  struct Table {
    int32_t type;
    const std::vector<TypedType> *list;
  } tables[] = {{PICTURE_TYPE_I, &TYPED_TYPE_I},
                {PICTURE_TYPE_P, &TYPED_TYPE_P},
                {PICTURE_TYPE_B, &TYPED_TYPE_B},
                {4, &TYPED_TYPE_D}};
  for (const Table &t : tables) {
    expect_prefix_free(*t.list);
    // Six bits cover the longest code of the four lists, and the fixed tail supplies the bits
    // after it. With k found, flags and length come from the typed entry. Every typed entry has at
    // least one flag, so a result of 0 can only mean that no code was found.
    for (uint32_t p = 0; p < 64; ++p) {
      const std::string bits = binary(p, 6) + "0110100110010110";
      Stream s(bits);
      s.b.refill();
      const uint32_t flags = read_macroblock_type(s.b, t.type);
      const int k = search(*t.list, bits);
      if (k >= 0) {
        EXPECT_EQ(flags, flags_of((*t.list)[k].flags)) << "type " << t.type << " " << bits;
        EXPECT_EQ(s.consumed(), static_cast<int>(parse_code((*t.list)[k].code).bits.size())) << bits;
      } else if (t.type == PICTURE_TYPE_I) {
        // 00: intra with quantiser over two bits, whatever the second bit.
        EXPECT_EQ(flags, MB_INTRA | MB_QUANT) << bits;
        EXPECT_EQ(s.consumed(), 2) << bits;
      } else {
        EXPECT_EQ(flags, 0u) << "type " << t.type << " " << bits;
        EXPECT_EQ(s.consumed(), 0) << bits;
      }
    }
  }
  // The flag values themselves.
  EXPECT_EQ(MB_INTRA, 0x01u);
  EXPECT_EQ(MB_PATTERN, 0x02u);
  EXPECT_EQ(MB_BACKWARD, 0x04u);
  EXPECT_EQ(MB_FORWARD, 0x08u);
  EXPECT_EQ(MB_QUANT, 0x10u);
  EXPECT_EQ(MB_FIELD_DCT, 0x10000u);
  // No other picture type has macroblock types.
  Stream s("11111111");
  // With all ones in the stream, each of the four known types would find a code, so a result of 0
  // here comes from the type alone. Both calls share the stream, and the final check shows that
  // neither consumed a bit.
  s.b.refill();
  EXPECT_EQ(read_macroblock_type(s.b, 0), 0u);
  EXPECT_EQ(read_macroblock_type(s.b, 5), 0u);
  EXPECT_EQ(s.consumed(), 0);
}

// ---------------------------------------------------------------------------------------------
// coded_block_pattern

const std::vector<Valued> TYPED_PATTERN = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},        {"1010", 32},
    {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},      {"1000 0", 40},      {"0111 1", 28},
    {"0111 0", 44},      {"0110 1", 52},      {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},
    {"0100 1", 2},       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},    {"0010 100", 33},
    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},    {"0010 000", 34},    {"0001 1111", 7},
    {"0001 1110", 11},   {"0001 1101", 19},   {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},
    {"0001 1001", 21},   {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},   {"0001 0000", 43},
    {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},   {"0000 1100", 38},   {"0000 1011", 29},
    {"0000 1010", 45},   {"0000 1001", 53},   {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},
    {"0000 0101", 54},   {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

TEST(SliceVlc, CodedBlockPatternEveryPattern) {
  expect_prefix_free(TYPED_PATTERN);
  // The list has 64 entries, so finding all of 0 to 63 also proves that no value was typed twice.
  std::vector<bool> seen(64, false);
  for (const Valued &v : TYPED_PATTERN) seen[v.value] = true;
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(seen[i]) << "pattern " << i << " has a code";
  for (uint32_t p = 0; p < 512; ++p) {
    const std::string bits = binary(p, 9) + "1010011100101101";
    Stream s(bits);
    const int32_t cbp = read_coded_block_pattern(s.b);
    const int k = search(TYPED_PATTERN, bits);
    // Only nine zeros in a row match no typed code. The failure value has to be -1 and not 0,
    // because 0 is a real pattern with the code 0000 0000 1.
    if (k < 0) {
      EXPECT_EQ(cbp, -1) << bits;
      EXPECT_EQ(s.consumed(), 0) << bits;
    } else {
      EXPECT_EQ(cbp, TYPED_PATTERN[k].value) << bits;
      EXPECT_EQ(s.consumed(), static_cast<int>(parse_code(TYPED_PATTERN[k].code).bits.size())) << bits;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// motion_code (printed with its sign bit) and dmvector

const std::vector<Valued> TYPED_MOTION = {
    {"0000 0011 001", -16},
    {"0000 0011 011", -15},
    {"0000 0011 101", -14},
    {"0000 0011 111", -13},
    {"0000 0100 001", -12},
    {"0000 0100 011", -11},
    {"0000 0100 11", -10},
    {"0000 0101 01", -9},
    {"0000 0101 11", -8},
    {"0000 0111", -7},
    {"0000 1001", -6},
    {"0000 1011", -5},
    {"0000 111", -4},
    {"0001 1", -3},
    {"0011", -2},
    {"011", -1},
    {"1", 0},
    {"010", 1},
    {"0010", 2},
    {"0001 0", 3},
    {"0000 110", 4},
    {"0000 1010", 5},
    {"0000 1000", 6},
    {"0000 0110", 7},
    {"0000 0101 10", 8},
    {"0000 0101 00", 9},
    {"0000 0100 10", 10},
    {"0000 0100 010", 11},
    {"0000 0100 000", 12},
    {"0000 0011 110", 13},
    {"0000 0011 100", 14},
    {"0000 0011 010", 15},
    {"0000 0011 000", 16},
};

TEST(SliceVlc, MotionCodeEveryPattern) {
  expect_prefix_free(TYPED_MOTION);
  // r_size 0: the delta is motion_code itself. Ten-bit prefixes below 0000 0011 00 are no code
  // and decode as a magnitude of 1 over 10 bits, then the sign.
  for (uint32_t p = 0; p < 2048; ++p) {
    const std::string bits = binary(p, 11) + "0110011010011011";
    Stream s(bits);
    const int32_t delta = read_motion_code(s.b, 0);
    const int k = search(TYPED_MOTION, bits);
    // The typed motion codes already contain their sign as the last bit, so the matched length is
    // the full count of consumed bits. For p = 24, 0000 0011 000, the value is 16; for p = 25 the
    // last bit makes it -16.
    if (k >= 0) {
      EXPECT_EQ(delta, TYPED_MOTION[k].value) << bits;
      EXPECT_EQ(s.consumed(), static_cast<int>(parse_code(TYPED_MOTION[k].code).bits.size())) << bits;
    } else {
      EXPECT_LT(p >> 1, 12u) << bits << " is not a typed code";
      // This reader has no failure result, so a pattern without a code still yields a number. For
      // p = 7 the ten-bit prefix is 3, below 12, and the eleventh bit is 1: the delta is -1 and
      // all 11 bits are taken.
      EXPECT_EQ(delta, (p & 1) ? -1 : 1) << bits;
      EXPECT_EQ(s.consumed(), 11) << bits;
    }
  }
}

TEST(SliceVlc, MotionCodeResidual) {
  // delta = ((|motion_code| - 1) << r_size) + 1 + motion_residual, signed by motion_code.
  Random random(5);
  for (const Valued &v : TYPED_MOTION) {
    for (int32_t r_size = 1; r_size <= 14; ++r_size) {
      const uint32_t residual = random.next() & ((1u << r_size) - 1u);
      const std::string code = parse_code(v.code).bits;
      // The code for 0 carries no residual, so none is written and only the code may be consumed.
      // The ones that follow would disturb the count if the reader took r_size bits anyway.
      Stream s(code + (v.value != 0 ? binary(residual, r_size) : "") + "1111111111111111");
      const int32_t delta = read_motion_code(s.b, r_size);
      const int32_t magnitude = v.value < 0 ? -v.value : v.value;
      // Worked through for motion code -5, r_size 3 and residual 6: (5 - 1) << 3 is 32, plus 1
      // plus 6 is 39, and the sign makes the delta -39. The length is 8 code bits plus 3 residual
      // bits.
      const int32_t expected = magnitude == 0 ? 0 : ((magnitude - 1) << r_size) + 1 + static_cast<int32_t>(residual);
      EXPECT_EQ(delta, v.value < 0 ? -expected : expected) << v.code << " r_size " << r_size;
      EXPECT_EQ(s.consumed(), static_cast<int>(code.size()) + (v.value != 0 ? r_size : 0)) << v.code;
      // A dmvector still fits after the longest code and residual.
      EXPECT_GE(16 - s.b.refill_shift, 2);
    }
  }
}

TEST(SliceVlc, DmvectorAndWrap) {
  const std::vector<Valued> typed = {{"11", -1}, {"0", 0}, {"10", 1}};
  for (const Valued &v : typed) {
    // Tails of all zeros and all ones check that "0" takes one bit whatever follows it, and that
    // "10" and "11" stop after their second bit.
    for (const char *tail : {"0000000000000000", "1111111111111111"}) {
      Stream s(parse_code(v.code).bits + tail);
      s.b.refill();
      EXPECT_EQ(read_dmvector(s.b), v.value) << v.code;
      EXPECT_EQ(s.consumed(), static_cast<int>(parse_code(v.code).bits.size()));
    }
  }
  // The range for r_size r is -(16 << r) to (16 << r) - 1, and values outside it come back by 32
  // << r. So 17 becomes 17 - 32 = -15 at r_size 0 but stays 17 at r_size 1, where the range ends
  // at 31. The last two cases sit on both sides of the upper limit at r_size 14.
  struct Case {
    int32_t v, r_size, wrapped;
  } cases[] = {
      {15 + 1, 0, -16},
      {15 + 2, 0, -15},
      {15 + 2, 1, 17},
      {-17, 0, 15},
      {-16, 0, -16},
      {31, 1, 31},
      {32, 1, -32},
      {-33, 1, 31},
      {16 * 16384, 14, -16 * 16384},
      {16 * 16384 - 1, 14, 16 * 16384 - 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wrap_motion_vector(c.v, c.r_size), c.wrapped) << c.v << " r_size " << c.r_size;
  }
  // Every sum of a predictor in range and a delta that one code and residual can give lands in
  // [-16 << r, (16 << r) - 1] and is congruent to the sum.
  for (int32_t r = 0; r <= 6; ++r) {
    const int32_t f = 1 << r;
    // The predictor lies in -16f to 16f - 1 and the delta in -16f to 16f, so a sum lies in -32f to
    // 32f - 1. One step of 32f up or down is therefore always enough to bring it into range.
    for (int32_t pred = -16 * f; pred < 16 * f; pred += f) {
      for (int32_t delta = -16 * f; delta <= 16 * f; delta += 3) {
        const int32_t w = wrap_motion_vector(pred + delta, r);
        // The remainder may be taken of a negative difference, which is fine here: it is 0 exactly
        // when the difference is a multiple of 32f, whatever the sign.
        EXPECT_TRUE(w >= -16 * f && w < 16 * f && ((pred + delta - w) % (32 * f)) == 0) << pred << "+" << delta;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// dct_dc_size_luminance, dct_dc_size_chrominance and the DC differential

const std::vector<Valued> TYPED_DC_LUMINANCE = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
const std::vector<Valued> TYPED_DC_CHROMINANCE = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

TEST(SliceVlc, DcSizeEveryPattern) {
  for (int chroma = 0; chroma < 2; ++chroma) {
    const std::vector<Valued> &list = chroma ? TYPED_DC_CHROMINANCE : TYPED_DC_LUMINANCE;
    expect_prefix_free(list);
    // Ten bits cover the longest chrominance code; the longest luminance code has nine.
    for (uint32_t p = 0; p < 1024; ++p) {
      const std::string bits = binary(p, 10) + "1001011001101001";
      Stream s(bits);
      const int32_t size = chroma ? read_dc_size_chrominance(s.b) : read_dc_size_luminance(s.b);
      const int k = search(list, bits);
      // Both lists cover every pattern, so these readers need no failure result. The check is an
      // ASSERT because the next lines index the list with k, which must not be -1.
      ASSERT_GE(k, 0) << "the typed DC size code is complete: " << bits;
      EXPECT_EQ(size, list[k].value) << bits;
      EXPECT_EQ(s.consumed(), static_cast<int>(parse_code(list[k].code).bits.size())) << bits;
    }
  }
}

TEST(SliceVlc, DcDifferential) {
  // size bits v: v when the top bit is 1, else v + 1 - 2^size.
  struct Case {
    int32_t size;
    const char *bits;
    int32_t value;
  } cases[] = {
      {0, "", 0},
      {1, "0", -1},
      {1, "1", 1},
      {2, "00", -3},
      {2, "01", -2},
      {2, "10", 2},
      {2, "11", 3},
      {3, "011", -4},
      {8, "0000 0000", -255},
      {8, "1111 1111", 255},
      {8, "1000 0000", 128},
      {11, "000 0000 0000", -2047},
      {11, "111 1111 1111", 2047},
      {11, "100 0000 0000", 1024},
      {11, "011 1111 1111", -1024},
  };
  // For size 3 and bits 011, v is 3 and the top bit is 0, so the value is 3 + 1 - 8 = -4. Values
  // between the negative and positive halves, here -3 to 3, belong to smaller sizes. Size 0 has no
  // bits at all and must give 0 without consuming anything.
  for (const Case &c : cases) {
    const std::string code = parse_code(c.bits).bits;
    Stream s(code + "1010101010101010");
    EXPECT_EQ(read_dc_differential(s.b, c.size), c.value) << c.bits;
    EXPECT_EQ(s.consumed(), c.size);
  }
}

// ---------------------------------------------------------------------------------------------
// DCT coefficients. Run -1 marks end of block, -2 the escape, -3 the first-coefficient code.

struct TypedDct {
  // The level is a magnitude; the sign comes from the bit after the code. For the entries marked
  // EOB and ESCAPE the level is unused, and the run is one of the negative markers below.
  const char *code;
  int run;
  int level;
};

// The markers share the run field with real runs, so they have to stay negative: the test that
// compares the coefficients of the two tables keeps the entries with run >= 0 and drops the rest.
const int EOB = -1;
const int ESCAPE = -2;
const int FIRST = -3;

// Table zero in its printed order.
const std::vector<TypedDct> TYPED_ZERO = {
    {"10", EOB, 0},
    {"1 s", FIRST, 1},
    {"11 s", 0, 1},
    {"011 s", 1, 1},
    {"0100 s", 0, 2},
    {"0101 s", 2, 1},
    {"0010 1 s", 0, 3},
    {"0011 1 s", 3, 1},
    {"0011 0 s", 4, 1},
    {"0001 10 s", 1, 2},
    {"0001 11 s", 5, 1},
    {"0001 01 s", 6, 1},
    {"0001 00 s", 7, 1},
    {"0000 110 s", 0, 4},
    {"0000 100 s", 2, 2},
    {"0000 111 s", 8, 1},
    {"0000 101 s", 9, 1},
    {"0000 01", ESCAPE, 0},
    {"0010 0110 s", 0, 5},
    {"0010 0001 s", 0, 6},
    {"0010 0101 s", 1, 3},
    {"0010 0100 s", 3, 2},
    {"0010 0111 s", 10, 1},
    {"0010 0011 s", 11, 1},
    {"0010 0010 s", 12, 1},
    {"0010 0000 s", 13, 1},
    {"0000 0010 10 s", 0, 7},
    {"0000 0011 00 s", 1, 4},
    {"0000 0010 11 s", 2, 3},
    {"0000 0011 11 s", 4, 2},
    {"0000 0010 01 s", 5, 2},
    {"0000 0011 10 s", 14, 1},
    {"0000 0011 01 s", 15, 1},
    {"0000 0010 00 s", 16, 1},
    {"0000 0001 1101 s", 0, 8},
    {"0000 0001 1000 s", 0, 9},
    {"0000 0001 0011 s", 0, 10},
    {"0000 0001 0000 s", 0, 11},
    {"0000 0001 1011 s", 1, 5},
    {"0000 0001 0100 s", 2, 4},
    {"0000 0001 1100 s", 3, 3},
    {"0000 0001 0010 s", 4, 3},
    {"0000 0001 1110 s", 6, 2},
    {"0000 0001 0101 s", 7, 2},
    {"0000 0001 0001 s", 8, 2},
    {"0000 0001 1111 s", 17, 1},
    {"0000 0001 1010 s", 18, 1},
    {"0000 0001 1001 s", 19, 1},
    {"0000 0001 0111 s", 20, 1},
    {"0000 0001 0110 s", 21, 1},
    {"0000 0000 1101 0 s", 0, 12},
    {"0000 0000 1100 1 s", 0, 13},
    {"0000 0000 1100 0 s", 0, 14},
    {"0000 0000 1011 1 s", 0, 15},
    {"0000 0000 1011 0 s", 1, 6},
    {"0000 0000 1010 1 s", 1, 7},
    {"0000 0000 1010 0 s", 2, 5},
    {"0000 0000 1001 1 s", 3, 4},
    {"0000 0000 1001 0 s", 5, 3},
    {"0000 0000 1000 1 s", 9, 2},
    {"0000 0000 1000 0 s", 10, 2},
    {"0000 0000 1111 1 s", 22, 1},
    {"0000 0000 1111 0 s", 23, 1},
    {"0000 0000 1110 1 s", 24, 1},
    {"0000 0000 1110 0 s", 25, 1},
    {"0000 0000 1101 1 s", 26, 1},
    {"0000 0000 0111 11 s", 0, 16},
    {"0000 0000 0111 10 s", 0, 17},
    {"0000 0000 0111 01 s", 0, 18},
    {"0000 0000 0111 00 s", 0, 19},
    {"0000 0000 0110 11 s", 0, 20},
    {"0000 0000 0110 10 s", 0, 21},
    {"0000 0000 0110 01 s", 0, 22},
    {"0000 0000 0110 00 s", 0, 23},
    {"0000 0000 0101 11 s", 0, 24},
    {"0000 0000 0101 10 s", 0, 25},
    {"0000 0000 0101 01 s", 0, 26},
    {"0000 0000 0101 00 s", 0, 27},
    {"0000 0000 0100 11 s", 0, 28},
    {"0000 0000 0100 10 s", 0, 29},
    {"0000 0000 0100 01 s", 0, 30},
    {"0000 0000 0100 00 s", 0, 31},
    {"0000 0000 0011 000 s", 0, 32},
    {"0000 0000 0010 111 s", 0, 33},
    {"0000 0000 0010 110 s", 0, 34},
    {"0000 0000 0010 101 s", 0, 35},
    {"0000 0000 0010 100 s", 0, 36},
    {"0000 0000 0010 011 s", 0, 37},
    {"0000 0000 0010 010 s", 0, 38},
    {"0000 0000 0010 001 s", 0, 39},
    {"0000 0000 0010 000 s", 0, 40},
    {"0000 0000 0011 111 s", 1, 8},
    {"0000 0000 0011 110 s", 1, 9},
    {"0000 0000 0011 101 s", 1, 10},
    {"0000 0000 0011 100 s", 1, 11},
    {"0000 0000 0011 011 s", 1, 12},
    {"0000 0000 0011 010 s", 1, 13},
    {"0000 0000 0011 001 s", 1, 14},
    {"0000 0000 0001 0011 s", 1, 15},
    {"0000 0000 0001 0010 s", 1, 16},
    {"0000 0000 0001 0001 s", 1, 17},
    {"0000 0000 0001 0000 s", 1, 18},
    {"0000 0000 0001 0100 s", 6, 3},
    {"0000 0000 0001 1010 s", 11, 2},
    {"0000 0000 0001 1001 s", 12, 2},
    {"0000 0000 0001 1000 s", 13, 2},
    {"0000 0000 0001 0111 s", 14, 2},
    {"0000 0000 0001 0110 s", 15, 2},
    {"0000 0000 0001 0101 s", 16, 2},
    {"0000 0000 0001 1111 s", 27, 1},
    {"0000 0000 0001 1110 s", 28, 1},
    {"0000 0000 0001 1101 s", 29, 1},
    {"0000 0000 0001 1100 s", 30, 1},
    {"0000 0000 0001 1011 s", 31, 1},
};

// Table one in its printed order, up to its codes of 12 bits and more, which are those of table
// zero.
const std::vector<TypedDct> TYPED_ONE_SHORT = {
    {"0110", EOB, 0},          {"10 s", 0, 1},          {"010 s", 1, 1},          {"110 s", 0, 2},
    {"0010 1 s", 2, 1},        {"0111 s", 0, 3},        {"0011 1 s", 3, 1},       {"0001 10 s", 4, 1},
    {"0011 0 s", 1, 2},        {"0001 11 s", 5, 1},     {"0000 110 s", 6, 1},     {"0000 100 s", 7, 1},
    {"1110 0 s", 0, 4},        {"0000 111 s", 2, 2},    {"0000 101 s", 8, 1},     {"1111 000 s", 9, 1},
    {"0000 01", ESCAPE, 0},    {"1110 1 s", 0, 5},      {"0001 01 s", 0, 6},      {"1111 001 s", 1, 3},
    {"0010 0110 s", 3, 2},     {"1111 010 s", 10, 1},   {"0010 0001 s", 11, 1},   {"0010 0101 s", 12, 1},
    {"0010 0100 s", 13, 1},    {"0001 00 s", 0, 7},     {"0010 0111 s", 1, 4},    {"1111 1100 s", 2, 3},
    {"1111 1101 s", 4, 2},     {"0000 0010 0 s", 5, 2}, {"0000 0010 1 s", 14, 1}, {"0000 0011 1 s", 15, 1},
    {"0000 0011 01 s", 16, 1}, {"1111 011 s", 0, 8},    {"1111 100 s", 0, 9},     {"0010 0011 s", 0, 10},
    {"0010 0010 s", 0, 11},    {"1111 1010 s", 0, 12},  {"1111 1011 s", 0, 13},   {"1111 1110 s", 0, 14},
    {"1111 1111 s", 0, 15},    {"0010 0000 s", 1, 5},   {"0000 0011 00 s", 2, 4},
};

// The length test counts code bits without the sign. Ten run and level pairs end up in the list
// twice, once with a short code and once with a long one: run 0 with level 8 is both 1111 011 and
// 0000 0001 1101, and the reader has to accept both.
std::vector<TypedDct> typed_table_one() {
  std::vector<TypedDct> list = TYPED_ONE_SHORT;
  for (const TypedDct &d : TYPED_ZERO) {
    if (parse_code(d.code).bits.size() >= 12) list.push_back(d);
  }
  return list;
}

// TYPED_ZERO as a whole is not prefix-free, because the first-coefficient code "1" begins both
// "10" and "11". Leaving FIRST out gives the list that holds for every later coefficient and,
// through TABLE_ZERO, for read_dct_coefficient.
std::vector<TypedDct> typed_table_zero_next() {
  std::vector<TypedDct> list;
  for (const TypedDct &d : TYPED_ZERO) {
    if (d.run != FIRST) list.push_back(d);
  }
  return list;
}

struct DctResult {
  int32_t kind;
  int32_t run;
  int32_t level;
  int consumed;
  // Run and level count only for a coefficient, so a reader may leave anything in them at an end
  // of block or a failure. Kind and length are compared in every case, which also pins a failed
  // read to 0 consumed bits.
  bool operator==(const DctResult &o) const {
    return kind == o.kind && consumed == o.consumed && (kind != DCT_COEFFICIENT || (run == o.run && level == o.level));
  }
};

std::ostream &operator<<(std::ostream &os, const DctResult &r) {
  return os << "{kind " << r.kind << " run " << r.run << " level " << r.level << " bits " << r.consumed << "}";
}

enum Reader { TABLE_ZERO, TABLE_ONE, FIRST_OF_NON_INTRA };

// Table and escape form are template arguments of the readers, so the run-time choice has to be
// spelled out as a switch. Every branch is compiled for each ESC, including combinations that no
// test calls. The -99 values stay visible in a failure message when a reader did not write its
// outputs.
template <int ESC>
DctResult read_dct(Reader reader, const std::string &bits) {
  Stream s(bits);
  int32_t run = -99, level = -99;
  int32_t kind;
  switch (reader) {
    case TABLE_ZERO:
      kind = read_dct_coefficient<DCT_TABLE_ZERO, ESC>(s.b, &run, &level);
      break;
    case TABLE_ONE:
      kind = read_dct_coefficient<DCT_TABLE_ONE, ESC>(s.b, &run, &level);
      break;
    default:
      kind = read_first_dct_coefficient<ESC>(s.b, &run, &level);
      break;
  }
  return {kind, run, level, s.consumed()};
}

// Reads n bits as an unsigned number, most significant first. The string must hold at least at + n
// characters, since the index is not checked.
int32_t bits_value(const std::string &bits, size_t at, int n) {
  int32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | (bits[at + i] == '1');
  return v;
}

// What the typed list says a bit string begins with, with the MPEG-2 escape. `index` maps each
// typed code's bits to its entry.
DctResult expected_dct(const std::vector<TypedDct> &list, const std::map<std::string, int> &index,
                       const std::string &bits) {
  int k = -1;
  // Tries ever longer prefixes, up to the 16 bits of the longest code. As the list is prefix-free,
  // the first hit is the only possible one.
  for (size_t n = 1; n <= 16 && k < 0; ++n) {
    const auto it = index.find(bits.substr(0, n));
    if (it != index.end()) k = it->second;
  }
  if (k < 0) return {DCT_INVALID, 0, 0, 0};
  const TypedDct &d = list[k];
  const Typed t = parse_code(d.code);
  const int n = static_cast<int>(t.bits.size());
  if (d.run == EOB) return {DCT_END_OF_BLOCK, 0, 0, n};
  if (d.run == ESCAPE) {
    // The escape code has 6 bits, so the run sits at bits 6 to 11 and the level at 12 to 23, for 6
    // + 18 = 24 bits. The level is two's complement: 1000 0000 0001 reads as 2049 and becomes 2049
    // - 4096 = -2047.
    int32_t level = bits_value(bits, n + 6, 12);
    if (level >= 2048) level -= 4096;
    return {DCT_COEFFICIENT, bits_value(bits, n, 6), level, n + 18};
  }
  // The sign bit follows the code directly and adds 1 to the length. The first-coefficient code
  // stands for run 0, so its marker is replaced here: "11" gives run 0 and level -1 over 2 bits.
  const bool negative = bits[n] == '1';
  return {DCT_COEFFICIENT, d.run == FIRST ? 0 : d.run, negative ? -d.level : d.level, n + 1};
}

// Every 16-bit pattern (the longest code) followed by random bits, which hold the sign bit of a
// 16-bit code and an escape's fields.
void check_every_dct_pattern(Reader reader, const std::vector<TypedDct> &list) {
  expect_prefix_free(list);
  std::map<std::string, int> index;
  // Two equal codes would overwrite each other in this map, but the prefix check above has already
  // reported them.
  for (size_t i = 0; i < list.size(); ++i) index[parse_code(list[i].code).bits] = static_cast<int>(i);
  Random random(0xDC7 + reader);
  int invalid = 0;
  for (uint32_t p = 0; p < (1u << 16); ++p) {
    // 16 pattern bits and 32 random ones make 48, well over the 24 that an MPEG-2 escape needs, so
    // expected_dct never indexes past the end of the string.
    const std::string bits = binary(p, 16) + binary(random.next(), 32);
    const DctResult expected = expected_dct(list, index, bits);
    const DctResult got = read_dct<DCT_ESCAPE_MPEG2>(reader, bits);
    if (expected.kind == DCT_INVALID) ++invalid;
    // ASSERT leaves the function at the first mismatch, so one wrong table entry does not print
    // thousands of failures. It is allowed here only because the function returns void.
    ASSERT_EQ(got, expected) << "reader " << reader << " bits " << bits;
  }
  // Exactly the patterns with twelve or more leading zeros are no code.
  EXPECT_EQ(invalid, 1 << (16 - 12));
}

TEST(SliceVlc, DctTableZeroEveryPattern) { check_every_dct_pattern(TABLE_ZERO, typed_table_zero_next()); }

TEST(SliceVlc, DctTableOneEveryPattern) { check_every_dct_pattern(TABLE_ONE, typed_table_one()); }

TEST(SliceVlc, DctFirstCoefficientOfNonIntraBlockEveryPattern) {
  std::vector<TypedDct> first;
  for (const TypedDct &d : TYPED_ZERO) {
    // Drops the two codes that "1 s" replaces, leaving a single entry for all patterns that start
    // with 1. The comparison is with the printed text, spaces included: if that entry in
    // TYPED_ZERO were spaced differently, it would stay in the list and the prefix check would
    // fail.
    if (d.run != EOB && std::string(d.code) != "11 s") first.push_back(d);
  }
  check_every_dct_pattern(FIRST_OF_NON_INTRA, first);
}

TEST(SliceVlc, DctTablesHoldTheSameCoefficients) {
  // Both tables code run 0..31 with the same levels, each pair once, below 12 bits in table
  // one wherever it has a short code.
  auto pairs = [](const std::vector<TypedDct> &list, bool skip_shadowed) {
    std::vector<std::pair<int, int>> out;
    for (const TypedDct &d : list) {
      if (d.run >= 0) out.push_back({d.run, d.level});
    }
    std::sort(out.begin(), out.end());
    // std::unique removes only neighbouring duplicates, so the sort before it is required. Table
    // one has 41 short pairs plus 80 long ones, 121 in all, and losing its 10 doubles leaves the
    // 111 of table zero. For table zero the flag is false so that a double would be seen.
    if (skip_shadowed) out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  const auto zero = pairs(typed_table_zero_next(), false);
  EXPECT_EQ(std::adjacent_find(zero.begin(), zero.end()), zero.end()) << "table zero codes each pair once";
  EXPECT_EQ(zero.size(), 111u);
  EXPECT_EQ(pairs(typed_table_one(), true), zero);
  EXPECT_EQ(pairs(TYPED_ONE_SHORT, false).size(), 41u);
}

TEST(SliceVlc, DctEscapes) {
  // MPEG-2: 6-bit run and a 12-bit two's-complement level, all values taken as coded.
  struct Mpeg2Case {
    const char *bits;
    int32_t run, level;
  } mpeg2[] = {
      {"000000 0000 0000 0001", 0, 1},   {"111111 0111 1111 1111", 63, 2047}, {"000001 1000 0000 0000", 1, -2048},
      {"100000 1111 1111 1111", 32, -1}, {"010101 0000 0000 0000", 21, 0},    {"000111 1000 0000 0001", 7, -2047},
  };
  for (Reader reader : {TABLE_ZERO, TABLE_ONE, FIRST_OF_NON_INTRA}) {
    for (const Mpeg2Case &c : mpeg2) {
      // The escape code is 000001 for all three readers, so the same fields follow it each time. A
      // level of 0 and a level of -2048 are expected back as coded, not as failures.
      const DctResult r = read_dct<DCT_ESCAPE_MPEG2>(reader, "000001" + parse_code(c.bits).bits + "1010");
      EXPECT_EQ(r, (DctResult{DCT_COEFFICIENT, c.run, c.level, 24})) << c.bits;
    }
  }
  // MPEG-1: 6-bit run, then a signed byte; 0x00 and 0x80 announce a second byte.
  struct Mpeg1Case {
    const char *bits;
    int32_t run, level, consumed;
  } mpeg1[] = {
      {"000011 1000 0001", 3, -127, 20},
      {"000000 0111 1111", 0, 127, 20},
      {"000000 0000 0001", 0, 1, 20},
      {"111111 1111 1111", 63, -1, 20},
      {"000001 0000 0000 1000 0001", 1, 129, 28},
      {"000001 1000 0000 0111 1111", 1, -129, 28},
      {"000010 0000 0000 1111 1111", 2, 255, 28},
      {"000010 1000 0000 0000 0001", 2, -255, 28},
      {"000100 0000 0000 0000 0000", 4, 0, 28},
      {"000100 1000 0000 0000 0000", 4, -256, 28},
  };
  // MPEG-1 has only the one coefficient table, so table one is not run with this escape. The short
  // form takes 6 + 6 + 8 = 20 bits and the long form 28. After 0x00 the second byte is the level,
  // so 0x81 gives 129; after 0x80 it is that byte less 256, so 0x7F gives 127 - 256 = -129.
  for (Reader reader : {TABLE_ZERO, FIRST_OF_NON_INTRA}) {
    for (const Mpeg1Case &c : mpeg1) {
      const DctResult r = read_dct<DCT_ESCAPE_MPEG1>(reader, "000001" + parse_code(c.bits).bits + "0110");
      EXPECT_EQ(r, (DctResult{DCT_COEFFICIENT, c.run, c.level, c.consumed})) << c.bits;
    }
  }
}

TEST(SliceVlc, DctReadsAcrossRefills) {
  // A block of long codes, escapes and signs read back to back from an arbitrary bit offset:
  // every code whose fields pass the 16 bits of one refill still reads whole.
  const std::vector<std::pair<std::string, DctResult>> codes = {
      {"0000 0000 0001 1011 1", {DCT_COEFFICIENT, 31, -1, 17}},
      {"0000 01 111111 1000 0000 0000", {DCT_COEFFICIENT, 63, -2048, 24}},
      {"0000 0000 0010 000 0", {DCT_COEFFICIENT, 0, 40, 16}},
      {"11 1", {DCT_COEFFICIENT, 0, -1, 3}},
      {"0000 0000 0001 0000 0", {DCT_COEFFICIENT, 1, 18, 17}},
      {"0000 01 000000 0111 1111 1111", {DCT_COEFFICIENT, 0, 2047, 24}},
      {"10", {DCT_END_OF_BLOCK, 0, 0, 2}},
  };
  for (int offset = 0; offset < 16; ++offset) {
    // The leading ones are filler that moves the first code to each of the 16 positions within a
    // 16-bit unit. The codes are typed with their sign bit as a digit, so parse_code keeps it
    // among the bits.
    std::string bits(offset, '1');
    for (const auto &c : codes) bits += parse_code(c.first.c_str()).bits;
    Stream s(bits + "0000000000000000");
    // The buffer starts empty, so it has to be filled before the filler can be consumed. The
    // largest offset, 15, stays within the 16 bits of one refill.
    s.b.refill();
    s.b.consume(offset);
    for (const auto &c : codes) {
      // The length is measured for each code separately, so a wrong count is reported at the code
      // that caused it. No refill is called between the reads: each one has to cope with whatever
      // the one before left in the buffer.
      const int before = s.consumed();
      int32_t run = -9, level = -9;
      const int32_t kind = read_dct_coefficient<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG2>(s.b, &run, &level);
      EXPECT_EQ((DctResult{kind, run, level, s.consumed() - before}), c.second) << c.first << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace zelnar

// The slice layer on hand-built slices: decode_slice drives a macroblock stage that records what
// it is given and parses a small, real payload per macroblock (one intra block, motion codes, a
// coded_block_pattern and its non-intra blocks) with the library's code readers. The tests check
// the order of the per-class operations, the addresses, types and motion types they see, every
// way out of a slice with the reader position it leaves, and the macroblock counts.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "support/bit_writer.h"
#include "support/dct_code_reader.h"

namespace zelnar {
namespace {

using test::BitWriter;

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%X", v);
  return text;
}

class RecordingStage : public SliceDecoder {
 public:
  explicit RecordingStage(VideoDecoder *d) : SliceDecoder(d, SLICE_DECODER_MPEG2) {}

  std::vector<std::string> log;
  int32_t forward_r_size = 0;
  int32_t backward_r_size = 0;
  bool fail_reset = false;

  bool reset_predictors() override {
    log.push_back("reset");
    return !fail_reset;
  }
  void store_macroblock_qscale() override {
    log.push_back("mb " + std::to_string(macroblock_address) + " type " + hex(macroblock_type) + " motion " +
                  std::to_string(motion_type) + " q " + std::to_string(quantiser_scale));
  }
  void read_quantiser_scale() override {
    quantiser_scale_code = static_cast<int32_t>(bits.take(5));
    quantiser_scale = 2 * quantiser_scale_code;
  }
  bool decode_intra_macroblock() override {
    log.push_back("intra");
    return intra_block();
  }
  bool decode_motion() override {
    std::string s = "motion";
    if (macroblock_type & MB_FORWARD) {
      const int32_t x = decode_motion_code(forward_r_size);
      const int32_t y = decode_motion_code(forward_r_size);
      s += " f " + std::to_string(x) + "," + std::to_string(y);
    }
    if (macroblock_type & MB_BACKWARD) {
      const int32_t x = decode_motion_code(backward_r_size);
      const int32_t y = decode_motion_code(backward_r_size);
      s += " b " + std::to_string(x) + "," + std::to_string(y);
    }
    log.push_back(s);
    return true;
  }
  bool decode_coded_blocks() override {
    const int32_t cbp = read_coded_block_pattern(bits);
    log.push_back("cbp " + std::to_string(cbp));
    if (cbp < 0) return false;
    for (int k = 0; k < 6; ++k) {
      if ((cbp & block_bits[k]) && !non_intra_block()) return false;
    }
    return true;
  }
  bool skip_macroblocks() override {
    log.push_back("skip " + std::to_string(skip_count) + " at " + std::to_string(macroblock_address));
    if (picture_coding_type != PICTURE_TYPE_P && picture_coding_type != PICTURE_TYPE_B) return false;
    for (int32_t n = skip_count; n > 0; --n) {
      ++macroblock_address;
      ++macroblock_count;
      if (macroblock_address >= macroblocks_in_picture) break;
    }
    return true;
  }
  void fill_macroblock() override { log.push_back("fill " + std::to_string(macroblock_address)); }

 private:
  // One luminance intra block: DC size and differential, then coefficients up to end of block.
  bool intra_block() {
    read_dc_differential(bits, read_dc_size_luminance(bits));
    return coefficients(0);
  }
  bool non_intra_block() {
    int32_t run, level;
    const int32_t kind = read_first_dct_coefficient<DCT_ESCAPE_MPEG2>(bits, &run, &level);
    if (kind == DCT_INVALID) return false;
    return coefficients(run);
  }
  bool coefficients(int32_t index) {
    for (;;) {
      int32_t run, level;
      const int32_t kind = read_dct_coefficient<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG2>(bits, &run, &level);
      if (kind == DCT_INVALID) return false;
      if (kind == DCT_END_OF_BLOCK) return true;
      index += run + 1;
      if (index >= 64) return false;
    }
  }
};

// Codes used to build slices.
const char *INCREMENT[] = {"", "1", "011", "010", "0011", "0010", "0001 1", "0001 0", "0000 111"};
const char *ESCAPE = "0000 0001 000";
const char *STUFFING = "0000 0001 111";
const char *INTRA_BLOCK = "100 10";                                  // DC size 0, end of block
const char *INTRA_BLOCK_COEFFICIENTS = "01 10 0101 0 0001 10 1 10";  // size 2, diff 2, (2,1), (1,-2), end

struct Picture {
  int32_t type = PICTURE_TYPE_I;
  int32_t structure = 3;
  int32_t frame_pred_frame_dct = 1;
  int32_t mb_width = 4;
  int32_t mb_rows = 3;
  bool mpeg2 = true;
  int32_t vertical_size = 48;
};

struct Fixture {
  VideoDecoder decoder{1, false};
  RecordingStage stage{&decoder};
  std::vector<uint8_t> bytes;
  BitReader reader;
  int32_t counter = 0;

  explicit Fixture(const Picture &p) {
    decoder.mpeg2 = p.mpeg2;
    decoder.sequence.vertical_size = p.vertical_size;
    decoder.picture.picture_coding_type = p.type;
    decoder.coding.picture_structure = p.structure;
    decoder.coding.frame_pred_frame_dct = p.frame_pred_frame_dct;
    decoder.mb_width = p.mb_width;
    decoder.mb_count = p.mb_width * p.mb_rows;
    decoder.blocks_per_macroblock = 6;
    EXPECT_TRUE(stage.begin_picture());
  }

  // Decodes the slice with the given start code: w holds it from its start code on, followed by
  // the start code that ends the unit.
  bool decode(BitWriter &w) {
    w.start_code(0x00).bits(0, 32);
    bytes = w.data();
    bit_reader_init(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int32_t code = bit_reader_next_start_code(&reader);
    reader.next_byte += 4;
    return stage.decode_slice(&reader, code, &counter);
  }
  int32_t position() const { return static_cast<int32_t>(bit_reader_position(&reader) - bytes.data()); }
  // A search from the reader's position finds the start code that ends the unit.
  void expect_next_start_code_found() {
    BitReader r = reader;
    EXPECT_EQ(bit_reader_next_start_code(&r), 0x100);
    EXPECT_EQ(bit_reader_position(&r), bytes.data() + bytes.size() - 8);
  }
};

// A slice start code and a header with quantiser_scale_code q.
BitWriter slice(int32_t row, int32_t q = 4) {
  BitWriter w;
  w.start_code(static_cast<uint8_t>(row)).bits(static_cast<uint32_t>(q), 5).bits(0, 1);
  return w;
}

// The byte that holds bit n of the unit.
int32_t byte_of(size_t bit) { return static_cast<int32_t>(bit / 8); }

TEST(SliceLayer, IntraSliceToTheNextStartCode) {
  Fixture f(Picture{});
  BitWriter w = slice(2, 5);
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);                           // mb 4
  w.code(INCREMENT[1]).code("01").bits(9, 5).code(INTRA_BLOCK_COEFFICIENTS);  // mb 5, quantiser 9
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);                           // mb 6
  const size_t end = w.bit_count();
  EXPECT_TRUE(f.decode(w));
  EXPECT_EQ(f.stage.log,
            (std::vector<std::string>{"reset", "mb 4 type 1 motion 0 q 10", "intra", "mb 5 type 11 motion 0 q 18",
                                      "intra", "mb 6 type 1 motion 0 q 18", "intra"}));
  EXPECT_EQ(f.counter, 3);
  // The reader goes back towards the start of the last macroblock: at or before the first byte
  // not consumed, after the slice start code, so that the next start code is found from there.
  EXPECT_LE(f.position(), byte_of(end));
  EXPECT_GE(f.position(), 4);
  f.expect_next_start_code_found();
}

TEST(SliceLayer, CounterAddsToTheCallersCount) {
  Fixture f(Picture{});
  f.counter = 7;
  BitWriter w = slice(1);
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);
  EXPECT_TRUE(f.decode(w));
  EXPECT_EQ(f.counter, 8);
  EXPECT_EQ(f.stage.macroblock_count, 0) << "the count is handed over";
}

TEST(SliceLayer, FirstIncrement) {
  struct Case {
    const char *what;
    std::string increment;
    int32_t row;
    int32_t first_address;  // -1: nothing decoded
  } cases[] = {
      {"1 on row 1", INCREMENT[1], 1, 0},
      {"3 on row 2", INCREMENT[3], 2, 42},
      {"escape and 1: 33 further on", std::string(ESCAPE) + INCREMENT[1], 1, 33},
      {"stuffing before the increment", std::string(STUFFING) + STUFFING + INCREMENT[2], 1, 1},
      {"escape, stuffing, 4", std::string(ESCAPE) + STUFFING + INCREMENT[4], 1, 36},
  };
  for (const Case &c : cases) {
    Picture p;
    p.mb_width = 40;  // wide enough that an escape stays in the slice's row
    p.mb_rows = 3;
    Fixture f(p);
    BitWriter w = slice(c.row);
    w.code(c.increment.c_str()).code("1").code(INTRA_BLOCK);
    EXPECT_TRUE(f.decode(w)) << c.what;
    ASSERT_EQ(f.stage.log.size(), 3u) << c.what;
    EXPECT_EQ(f.stage.log[1], "mb " + std::to_string(c.first_address) + " type 1 motion 0 q 8") << c.what;
    EXPECT_EQ(f.counter, 1) << c.what;
  }
}

TEST(SliceLayer, StuffingBetweenMacroblocksBothStandards) {
  for (bool mpeg2 : {false, true}) {
    Picture p;
    p.mpeg2 = mpeg2;
    p.type = PICTURE_TYPE_P;
    Fixture f(p);
    BitWriter w = slice(1);
    w.code(INCREMENT[1]).code("0001 1").code(INTRA_BLOCK);        // mb 0, intra
    w.code(STUFFING).code(INCREMENT[2]).code("001").code("1 1");  // mb 2 after one skipped, forward only
    EXPECT_TRUE(f.decode(w));
    EXPECT_EQ(f.stage.log, (std::vector<std::string>{"reset", "mb 0 type 1 motion 0 q 8", "intra", "skip 1 at 1",
                                                     "mb 2 type 8 motion 2 q 8", "motion f 0,0"}))
        << "mpeg2 " << mpeg2;
    EXPECT_EQ(f.counter, 3);
  }
}

TEST(SliceLayer, SliceThatBeginsWithAStartCode) {
  Fixture f(Picture{});
  BitWriter w = slice(1);
  const size_t header_end = w.bit_count();
  EXPECT_FALSE(f.decode(w));
  EXPECT_TRUE(f.stage.log.empty()) << "no predictor reset, no macroblock";
  EXPECT_EQ(f.counter, 0);
  EXPECT_EQ(f.position(), byte_of(header_end)) << "the reader stands after the slice header";
}

TEST(SliceLayer, FirstIncrementNotACode) {
  Fixture f(Picture{});
  BitWriter w = slice(1);
  const size_t header_end = w.bit_count();
  w.code("0000 0001 001 1111");
  EXPECT_FALSE(f.decode(w));
  EXPECT_TRUE(f.stage.log.empty());
  EXPECT_EQ(f.position(), byte_of(header_end));
}

TEST(SliceLayer, SliceBelowThePicture) {
  for (int32_t row : {4, 175}) {
    Fixture f(Picture{});  // three rows
    BitWriter w = slice(row);
    w.code(INCREMENT[1]);
    const size_t after = w.bit_count();
    w.code("1").code(INTRA_BLOCK);
    EXPECT_TRUE(f.decode(w)) << row;
    EXPECT_TRUE(f.stage.log.empty()) << row;
    EXPECT_EQ(f.counter, 0);
    EXPECT_EQ(f.position(), byte_of(after)) << "after the first increment";
  }
  // An increment that reaches past the last row is outside the picture too.
  Fixture f(Picture{});
  BitWriter w = slice(3);
  w.code(INCREMENT[5]).code("1").code(INTRA_BLOCK);
  EXPECT_TRUE(f.decode(w));
  EXPECT_TRUE(f.stage.log.empty());
}

TEST(SliceLayer, VerticalPositionExtension) {
  // MPEG-2 pictures taller than 2800 lines: 3 more bits of row before quantiser_scale_code.
  Picture p;
  p.mb_width = 2;
  p.mb_rows = 300;
  p.vertical_size = 4800;
  Fixture f(p);
  BitWriter w;
  w.start_code(0x05).bits(1, 3).bits(4, 5).bits(0, 1);  // row 128 + 5
  w.code(INCREMENT[2]).code("1").code(INTRA_BLOCK);
  EXPECT_TRUE(f.decode(w));
  ASSERT_GE(f.stage.log.size(), 2u);
  EXPECT_EQ(f.stage.log[1], "mb " + std::to_string((128 + 5 - 1) * 2 + 1) + " type 1 motion 0 q 8");
}

TEST(SliceLayer, LastMacroblockOfThePictureEndsTheSlice) {
  Fixture f(Picture{});
  BitWriter w = slice(3);
  w.code(INCREMENT[3]).code("1").code(INTRA_BLOCK);  // mb 10
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);  // mb 11, the last
  const size_t after = w.bit_count();
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);  // more data before the next start code
  EXPECT_TRUE(f.decode(w));
  EXPECT_EQ(f.stage.log.back(), "intra");
  EXPECT_EQ(f.stage.log[f.stage.log.size() - 2], "mb 11 type 1 motion 0 q 8");
  EXPECT_EQ(f.counter, 2);
  EXPECT_EQ(f.position(), byte_of(after)) << "the reader stands after the last macroblock";
}

// A slice whose data ends before the slice does (its unit cut short, as by the end of the stream):
// the macroblocks past the end read the zero bits that stand in for the missing bytes. A zero bit
// can complete a code ("10", end of block), so the last macroblock of the picture may come out
// whole from them; the slice fails all the same once it has read a bit past the end. Data that
// ends right after a macroblock ends the slice there (the zero bits are no increment), and a slice
// whose data ends right after its last macroblock is whole.
TEST(SliceLayer, DataThatEndsInsideTheSliceFailsIt) {
  for (int stuffing = 0; stuffing < 8; ++stuffing) {  // moves the macroblocks against the bytes
    BitWriter w = slice(3);
    for (int k = 0; k < stuffing; ++k) w.code(STUFFING);
    std::vector<size_t> ends;                          // the bit after each macroblock
    w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);  // mb 8
    ends.push_back(w.bit_count());
    w.code(INCREMENT[1]).code("01").bits(9, 5).code(INTRA_BLOCK_COEFFICIENTS);  // mb 9
    ends.push_back(w.bit_count());
    w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);  // mb 10
    ends.push_back(w.bit_count());
    w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);  // mb 11, the last of the picture
    ends.push_back(w.bit_count());
    const std::vector<uint8_t> whole = w.data();
    for (size_t length = 5; length <= whole.size(); ++length) {
      Fixture f(Picture{});
      f.bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      bit_reader_init(&f.reader, f.bytes.data(), static_cast<uint32_t>(length));
      const int32_t code = bit_reader_next_start_code(&f.reader);
      f.reader.next_byte += 4;
      const bool ok = f.stage.decode_slice(&f.reader, code, &f.counter);
      const size_t bits = length * 8;
      size_t whole_macroblocks = 0;
      while (whole_macroblocks < ends.size() && ends[whole_macroblocks] <= bits) ++whole_macroblocks;
      // Whole when the data ends after the slice's last bit or right after a macroblock.
      const bool expected = bits >= ends.back() || (whole_macroblocks > 0 && bits == ends[whole_macroblocks - 1]);
      EXPECT_EQ(ok, expected) << stuffing << " stuffing codes, data of " << length << " bytes";
      if (ok) {
        EXPECT_EQ(f.counter, static_cast<int32_t>(whole_macroblocks)) << stuffing << ", " << length;
      }
    }
  }
}

// What each slice marks in the coverage map of the picture (4 x 3 macroblocks): the macroblocks
// it decoded, once and cleanly when its data ends right after its last macroblock ('1'), in doubt
// when they were covered before or the slice's data goes on ('2').
TEST(SliceLayer, CoverageMarks) {
  struct Case {
    const char *what;
    int32_t type;
    std::vector<std::pair<int32_t, std::string>> slices;  // start code, the bits after the header
    const char *marks;
  } cases[] = {
      {"a slice that ends at the next start code",
       PICTURE_TYPE_I,
       {{2, "1 1 100 10 1 1 100 10 1 1 100 10"}},
       "....111....."},
      {"the last macroblock of a row, then the start code",
       PICTURE_TYPE_I,
       {{2, "1 1 100 10 1 1 100 10 1 1 100 10 1 1 100 10"}},
       "....1111...."},
      {"the last macroblock of a row, then more data",
       PICTURE_TYPE_I,
       {{2, "1 1 100 10 1 1 100 10 1 1 100 10 1 1 100 10 1 1 100 10"}},
       "....2222...."},
      {"the last macroblock of the picture, then more data",
       PICTURE_TYPE_I,
       {{3, "010 1 100 10 1 1 100 10 1 1 100 10"}},
       "..........22"},
      {"a code that is no increment ends the slice, and data follows",
       PICTURE_TYPE_I,
       {{1, "1 1 100 10 0000 0001 001 1111 1111"}},
       "2..........."},
      {"skips up to the end of the row, then more data",
       PICTURE_TYPE_P,
       {{1, "1 01 0101 1 10 10 0011 1 1 1 1"}},
       "2222........"},
      {"a slice that fails marks what it decoded before",
       PICTURE_TYPE_I,
       {{1, "1 1 100 10 1 1 100 0000 0000 0000 1111"}},
       "1..........."},
      {"two slices of one row",
       PICTURE_TYPE_I,
       {{1, "1 1 100 10 1 1 100 10"}, {1, "010 1 100 10 1 1 100 10"}},
       "1111........"},
      {"one slice twice", PICTURE_TYPE_I, {{1, "1 1 100 10 1 1 100 10"}, {1, "1 1 100 10 1 1 100 10"}}, "22.........."},
      {"a slice below the picture", PICTURE_TYPE_I, {{4, "1 1 100 10"}}, "............"},
  };
  for (const Case &c : cases) {
    Fixture f(Picture{c.type});
    DecodeControl *control = DecodeControl::create(&f.decoder);
    ASSERT_NE(control, nullptr);
    f.decoder.decode_control = control;  // the decoder deletes it
    ASSERT_TRUE(control->coverage.allocate(4, 3));
    control->coverage.begin(4, 3, 3);
    for (const auto &slice_bits : c.slices) {
      BitWriter w = slice(slice_bits.first);
      w.code(slice_bits.second.c_str());
      f.decode(w);
    }
    std::string marks;
    for (int32_t a = 0; a < 12; ++a) marks += ".12"[control->coverage.at(a)];
    EXPECT_EQ(marks, c.marks) << c.what;
  }
}

TEST(SliceLayer, SkipsThatReachTheEndOfThePicture) {
  Picture p;
  p.type = PICTURE_TYPE_P;
  Fixture f(p);
  BitWriter w = slice(3);
  w.code(INCREMENT[1]).code("01").code("0101 1").code("10 10");  // mb 8: pattern, block 5 only: +1, end
  w.code(INCREMENT[8]).code("1").code("1 1");                    // would skip past the end
  EXPECT_TRUE(f.decode(w));
  EXPECT_EQ(f.stage.log,
            (std::vector<std::string>{"reset", "mb 8 type 2 motion 0 q 8", "motion", "cbp 1", "skip 7 at 9"}));
  EXPECT_EQ(f.counter, 4) << "one decoded, three skipped up to the end";
}

TEST(SliceLayer, IntraTypeCodes) {
  // In an I picture a first bit of 0 is intra with quantiser, whatever the second bit.
  for (const char *code : {"01", "00"}) {
    Fixture f(Picture{});
    BitWriter w = slice(1);
    w.code(INCREMENT[1]).code(code).bits(3, 5).code(INTRA_BLOCK);
    EXPECT_TRUE(f.decode(w)) << code;
    EXPECT_EQ(f.stage.log[1], "mb 0 type 11 motion 0 q 6") << code;
  }
}

TEST(SliceLayer, MotionTypeAndDctType) {
  struct Case {
    const char *what;
    int32_t structure, frame_pred_frame_dct;
    const char *bits;  // macroblock_type and what follows up to the quantiser / payload
    const char *expected;
  } cases[] = {
      {"frame picture, frame prediction only: motion_type 2, no dct_type", 3, 1, "1 1 1 0101 1 10 10",
       "mb 0 type A motion 2 q 8"},
      {"frame picture: motion_type read, dct_type 1", 3, 0, "1 01 1 1 1 0101 1 10 10", "mb 0 type 1000A motion 1 q 8"},
      {"frame picture: dual prime, dct_type 0", 3, 0, "1 11 0 1 1 0101 1 10 10", "mb 0 type A motion 3 q 8"},
      {"frame picture: no pattern, no dct_type", 3, 0, "001 10 1 1", "mb 0 type 8 motion 2 q 8"},
      {"frame picture: no motion, dct_type 1", 3, 0, "01 1 0101 1 10 10", "mb 0 type 10002 motion 0 q 8"},
      {"frame picture: intra, dct_type 1", 3, 0, "0001 1 1 100 10", "mb 0 type 10001 motion 0 q 8"},
      {"top field: motion_type read, no dct_type", 1, 0, "1 10 1 1 0101 1 10 10", "mb 0 type A motion 2 q 8"},
      {"bottom field: quantiser after motion_type", 2, 0, "0001 0 01 00111 1 1 0101 1 10 10",
       "mb 0 type 1A motion 1 q 14"},
  };
  for (const Case &c : cases) {
    Picture p;
    p.type = PICTURE_TYPE_P;
    p.structure = c.structure;
    p.frame_pred_frame_dct = c.frame_pred_frame_dct;
    Fixture f(p);
    BitWriter w = slice(1);
    w.code(INCREMENT[1]).code(c.bits);
    EXPECT_TRUE(f.decode(w)) << c.what;
    ASSERT_GE(f.stage.log.size(), 2u) << c.what;
    EXPECT_EQ(f.stage.log[1], c.expected) << c.what;
  }
}

TEST(SliceLayer, BidirectionalMotionCodes) {
  Picture p;
  p.type = PICTURE_TYPE_B;
  Fixture f(p);
  f.stage.forward_r_size = 1;
  f.stage.backward_r_size = 2;
  BitWriter w = slice(1);
  // Interpolated, not coded: forward (-1 residual 1) (+3 residual 0), backward (0) (-2 residual 3).
  w.code(INCREMENT[1]).code("10").code("011 1").code("0001 0 0").code("1").code("0011 11");
  EXPECT_TRUE(f.decode(w));
  EXPECT_EQ(f.stage.log[2], "motion f -2,5 b 0,-8");
}

// Every way out of a failing slice: the result, the macroblocks counted and the reader position.
TEST(SliceLayer, FailureTable) {
  struct Case {
    const char *what;
    int32_t type;
    const char *good;  // macroblocks decoded before the failing one
    int32_t good_count;
    const char *bad;          // the failing macroblock, increment included
    int32_t fail_bit;         // where in it decoding stops: the bits before it are consumed
    bool back_to_macroblock;  // the reader goes back towards the start of the failing macroblock
  } cases[] = {
      {"invalid macroblock_type: six zero bits", PICTURE_TYPE_P, "1 01 0101 1 10 10", 1, "1 000000 1111", 1, true},
      {"invalid coefficient code", PICTURE_TYPE_I, "1 1 100 10", 1, "1 1 100 0000 0000 0000 1111", 5, true},
      {"coefficient index past 63", PICTURE_TYPE_I, "1 1 100 10", 1,
       "1 1 100 0000 01 111111 0000 0000 0001 0000 01 000000 0000 0000 0001 10", 29, true},
      {"coded_block_pattern 000000000", PICTURE_TYPE_B, "1 11 1 1 1 1 0101 1 10 10", 1, "1 011 1 1 0000 0000 0 111", 6,
       true},
      {"a skip in an I picture", PICTURE_TYPE_I, "1 1 100 10", 1, "011 1 100 10", 3, false},
  };
  for (const Case &c : cases) {
    Fixture f(Picture{c.type});
    BitWriter w = slice(1);
    w.code(c.good);
    const size_t bad_start = w.bit_count();
    w.code(c.bad);
    EXPECT_FALSE(f.decode(w)) << c.what;
    EXPECT_EQ(f.counter, c.good_count) << c.what;
    const int32_t stop = byte_of(bad_start + c.fail_bit);
    if (c.back_to_macroblock) {
      EXPECT_LE(f.position(), stop) << c.what;
      EXPECT_GE(f.position(), 4) << c.what << ": not before the slice data";
    } else {
      EXPECT_EQ(f.position(), stop) << c.what << ": right after the increment";
    }
    f.expect_next_start_code_found();
  }
}

TEST(SliceLayer, PredictorResetFailureEndsTheSlice) {
  Fixture f(Picture{});
  f.stage.fail_reset = true;
  BitWriter w = slice(1);
  w.code(INCREMENT[1]).code("1").code(INTRA_BLOCK);
  EXPECT_FALSE(f.decode(w));
  EXPECT_EQ(f.stage.log, std::vector<std::string>{"reset"});
  EXPECT_EQ(f.counter, 0);
}

TEST(SliceLayer, ForbiddenFcodeFailsTheSlice) {
  // f_code 0 is stored as r_size -1: a macroblock that reads a vector with it fails, and nothing
  // shifts by a negative count (the sanitizer build checks that).
  for (int32_t direction = 0; direction < 2; ++direction) {
    Picture p;
    p.type = PICTURE_TYPE_B;
    Fixture f(p);
    (direction == 0 ? f.stage.forward_r_size : f.stage.backward_r_size) = -1;
    BitWriter w = slice(1);
    w.code(INCREMENT[1]).code("0001 1").code(INTRA_BLOCK);  // intra: no vectors, decodes
    w.code(INCREMENT[1]).code(direction == 0 ? "0010" : "010").code("0000 0011 001 0000 0011 000");
    w.code(INCREMENT[1]).code("0001 1").code(INTRA_BLOCK);
    EXPECT_FALSE(f.decode(w)) << direction;
    EXPECT_EQ(f.counter, 1) << direction;
    // The other direction with a valid f_code decodes.
    Fixture g(p);
    (direction == 0 ? g.stage.backward_r_size : g.stage.forward_r_size) = -1;
    BitWriter v = slice(1);
    v.code(INCREMENT[1]).code(direction == 0 ? "0010" : "010").code("0000 0011 001 0000 0011 000");
    EXPECT_TRUE(g.decode(v)) << direction;
    EXPECT_EQ(g.counter, 1);
  }
}

TEST(SliceLayer, FillRemainingMacroblocks) {
  Fixture f(Picture{});
  f.stage.macroblock_address = 9;
  f.stage.fill_remaining_macroblocks();
  EXPECT_EQ(f.stage.log, (std::vector<std::string>{"mb 9 type 1 motion 0 q 0", "fill 9", "mb 10 type 1 motion 0 q 0",
                                                   "fill 10", "mb 11 type 1 motion 0 q 0", "fill 11"}));
  EXPECT_EQ(f.stage.macroblock_address, 12);
}

TEST(SliceLayer, BeginPictureCopiesThePictureFields) {
  VideoDecoder d(1, false);
  static const uint8_t scan[64] = {};
  d.picture.picture_coding_type = PICTURE_TYPE_B;
  d.coding.picture_structure = 2;
  d.coding.frame_pred_frame_dct = 0;
  d.coding.q_scale_type = 1;
  d.mb_width = 45;
  d.mb_count = 45 * 18;
  d.blocks_per_macroblock = 8;
  d.scan = scan;
  d.dc_predictor_reset = 128;
  RecordingStage s(&d);
  s.macroblock_count = 5;
  s.block_bits = BLOCK_BITS_12;
  EXPECT_TRUE(s.begin_picture());
  EXPECT_EQ(s.picture_coding_type, PICTURE_TYPE_B);
  EXPECT_EQ(s.picture_structure, 2);
  EXPECT_EQ(s.frame_pred_frame_dct, 0);
  EXPECT_EQ(s.q_scale_type, 1);
  EXPECT_EQ(s.mb_width, 45);
  EXPECT_EQ(s.macroblocks_in_picture, 45 * 18);
  EXPECT_EQ(s.blocks_per_macroblock, 8);
  EXPECT_EQ(s.total_blocks, 45 * 18 * 8);
  EXPECT_EQ(s.plane_of_block, d.plane_of_block);
  EXPECT_EQ(s.scan, scan);
  EXPECT_EQ(s.luma_dc_reset, 128);
  EXPECT_EQ(s.block_bits, BLOCK_BITS_6) << "the concrete classes choose the 8 and 12 block tables";
  EXPECT_EQ(s.macroblock_count, 0);
  EXPECT_EQ(s.class_flags(), SLICE_DECODER_MPEG2);
}

TEST(SliceLayer, BlockBitTables) {
  for (int k = 0; k < 6; ++k) EXPECT_EQ(BLOCK_BITS_6[k], 1 << (5 - k));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(BLOCK_BITS_8[k], 1 << (7 - k));
  for (int k = 0; k < 12; ++k) EXPECT_EQ(BLOCK_BITS_12[k], 1 << (11 - k));
}

}  // namespace
}  // namespace zelnar

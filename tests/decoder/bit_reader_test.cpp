/*
 * Checks the bit reader on small hand-made byte strings: start code search, reads across byte
 * borders, long skips, and behaviour at the end of the data. The tests watch the byte position,
 * which counts consumed bits in whole bytes and is rounded down. A freshly initialised reader
 * holds 16 zero bits, so tests that want the first real bits put next_byte at the data and set
 * refill_shift to 16, which marks the buffer as empty.
 */
#include "decoder/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelnar {
namespace {

// Keeps the bytes next to the reader because the reader holds pointers into them. A copy's reader
// would still point into the original's bytes.
struct Reader {
  std::vector<uint8_t> bytes;
  BitReader r;
  explicit Reader(std::vector<uint8_t> data) : bytes(std::move(data)) {
    bit_reader_init(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  int32_t position() const { return static_cast<int32_t>(bit_reader_position(&r) - bytes.data()); }
};

TEST(BitReader, ClearAndInit) {
  BitReader r;
  bit_reader_clear(&r);
  EXPECT_EQ(r.bit_buffer, 0u);
  EXPECT_EQ(r.refill_shift, 0);
  EXPECT_EQ(r.next_byte, nullptr);
  Reader reader({1, 2, 3});
  EXPECT_EQ(reader.r.start, reader.bytes.data());
  EXPECT_EQ(reader.r.end, reader.bytes.data() + 3);
  // The 16 zero bits loaded at init count as two unread bytes in front of the data.
  EXPECT_EQ(reader.position(), -2) << "after init the formula gives start - 2";
}

TEST(BitReader, StartCodeSearch) {
  struct Case {
    std::vector<uint8_t> data;
    int32_t skip;  // bytes read before the search
    int32_t code;
    int32_t position;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x01, 0xB3, 0x12}, 0, 0x1B3, 1},  // the prefix is the last three zeros
      {{0x00, 0x00, 0x01, 0xB8}, 0, 0x1B8, 0},
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, 0, -1, 1},                       // none: four bytes before the end
      {{0x00, 0x00, 0x01}, 0, -1, 0},                                   // too short for a window
      {{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01}, 1, 0x101, 4},  // starts inside a code
      {{0xFF, 0x00, 0x00, 0x01, 0xFF}, 0, 0x1FF, 1},
  };
  // A found code leaves the position on the first byte of its prefix, so the caller still has to
  // skip it. Without one, the search stops four bytes before the end, or at the start when the
  // data is shorter than that.
  for (const Case &c : cases) {
    Reader reader(c.data);
    if (c.skip > 0) {
      reader.r.next_byte = reader.bytes.data() + c.skip;
      reader.r.refill_shift = 16;
    }
    EXPECT_EQ(bit_reader_next_start_code(&reader.r), c.code);
    EXPECT_EQ(reader.position(), c.position);
    EXPECT_EQ(reader.r.refill_shift, 16) << "the buffer is empty";
  }
  Reader none({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  EXPECT_EQ(bit_reader_next_start_code(&none.r), -1);
  EXPECT_EQ(bit_reader_bytes_consumed(&none.r), 2) << "the last four bytes are not consumed";
}

TEST(BitReader, ReadsAfterSkippingAStartCode) {
  Reader reader({0x00, 0x00, 0x01, 0xB3, 0xAB, 0xCD, 0xEF, 0x12, 0x80});
  ASSERT_EQ(bit_reader_next_start_code(&reader.r), 0x1B3);
  bit_reader_skip_start_code(&reader.r);
  EXPECT_EQ(reader.position(), 4);
  EXPECT_EQ(bit_reader_read_bits(&reader.r, 16), 0xABCDu);
  EXPECT_EQ(bit_reader_read_bits(&reader.r, 4), 0xEu) << "the next read refills from the byte after them";
  EXPECT_EQ(bit_reader_read_bits(&reader.r, 12), 0xF12u);
  EXPECT_EQ(bit_reader_read_bit(&reader.r), 1u);
  // 33 bits are consumed since byte 4, and the started byte does not count yet.
  EXPECT_EQ(reader.position(), 8);
  EXPECT_EQ(bit_reader_read_bits(&reader.r, 7), 0u);
  EXPECT_EQ(reader.position(), 9);
}

TEST(BitReader, LongSkipsKeepThePositionExact) {
  // The lengths lie around the 8, 16, 32 and 48 bit borders; 47 bits must give byte 5 and 48 bits
  // byte 6.
  for (int n : {1, 7, 8, 15, 16, 17, 23, 31, 32, 33, 46, 47, 48}) {
    Reader reader(std::vector<uint8_t>(16, 0x5A));
    reader.r.next_byte = reader.bytes.data();
    reader.r.refill_shift = 16;
    bit_reader_skip_bits(&reader.r, n);
    EXPECT_EQ(reader.position(), n / 8) << n << " bits";
  }
}

TEST(BitReader, ConsumePastValidBitsDropsThemAtRefill) {
  // 16 valid bits, consume 25 (9 past the valid ones): the refill drops the 9 skipped bits.
  Reader reader({0xFF, 0xFF, 0x01, 0x80, 0xF0, 0x00});
  reader.r.next_byte = reader.bytes.data();
  reader.r.refill_shift = 16;
  bit_reader_refill(&reader.r);
  bit_consume(reader.r.bit_buffer, reader.r.refill_shift, 16);
  bit_consume(reader.r.bit_buffer, reader.r.refill_shift, 9);  // skips 0x01 and the top bit of 0x80
  bit_reader_refill(&reader.r);
  // refill_shift is 16 minus the valid bits: 16 new bits less 9 leave 7, and 16 - 7 = 9.
  EXPECT_EQ(reader.r.refill_shift, 9) << "16 minus the 9 excess bits are valid";
  EXPECT_EQ(reader.position(), 3);
  EXPECT_EQ(bit_reader_read_bits(&reader.r, 11), 0xFu) << "the low 7 bits of 0x80, then the top of 0xF0";
}

TEST(BitReader, NeverReadsPastTheEnd) {
  // The range ends after one byte: reads supply zeros beyond it (ASan would catch a stray load).
  std::vector<uint8_t> *heap = new std::vector<uint8_t>{0xC3};
  BitReader r;
  bit_reader_init(&r, heap->data(), 1);
  EXPECT_EQ(bit_reader_read_bits(&r, 16), 0u) << "after init the buffer holds 16 zero bits";
  // Discards the zero bits from init, so that the next read starts at 0xC3.
  r.refill_shift = 16;
  r.bit_buffer = 0;
  EXPECT_EQ(bit_reader_read_bits(&r, 16), 0xC300u);
  EXPECT_EQ(bit_reader_read_bits(&r, 16), 0u);
  bit_reader_skip_bits(&r, 46);
  EXPECT_EQ(bit_reader_read_bits(&r, 16), 0u);
  EXPECT_EQ(bit_reader_next_start_code(&r), -1);
  bit_reader_init(&r, heap->data(), 1);
  bit_reader_skip_start_code(&r);  // a start code cannot be there: still no read outside
  EXPECT_EQ(bit_reader_read_bits(&r, 16), 0u);
  // Freed last, because the reader points into these bytes until its final read.
  delete heap;
}

}  // namespace
}  // namespace zelnar

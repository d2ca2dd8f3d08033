#include "decoder/slice_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bit_writer.h"

namespace zelnar {
namespace {

using test::BitWriter;

// A slice unit as the unit dispatcher hands it on: the reader right after the slice start code
// with an empty buffer.
struct SliceUnit {
  std::vector<uint8_t> bytes;
  BitReader reader;
  explicit SliceUnit(const BitWriter &w) : bytes(w.data()) {
    bit_reader_init(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bit_reader_next_start_code(&reader), 0x101);
    reader.next_byte += 4;
  }
};

TEST(SliceHeader, FieldsAndPosition) {
  struct Case {
    const char *what;
    bool mpeg2;
    uint32_t vertical_size;
    int32_t q_scale_type;
    const char *header;  // the bits after the start code
    int32_t extension, code, scale;
  } cases[] = {
      {"MPEG-1, no extra information", false, 240, 0, "01010 0", 0, 10, 20},
      {"MPEG-1, two extra bytes", false, 240, 0, "00001 1 1010 1010 1 0101 0101 0", 0, 1, 2},
      {"MPEG-1, tall picture: no extension", false, 4000, 0, "11111 0", 0, 31, 62},
      {"MPEG-2, intra_slice_flag", true, 576, 0, "00111 1 1 0000000 0", 0, 7, 14},
      {"MPEG-2, intra_slice_flag and two items", true, 576, 0, "00111 1 0 0000000 1 1111 1111 1 0000 0000 0", 0, 7, 14},
      {"MPEG-2, 2800 lines: no extension", true, 2800, 0, "00100 0", 0, 4, 8},
      {"MPEG-2, 2801 lines: extension", true, 2801, 0, "101 00100 0", 5, 4, 8},
      {"MPEG-2, extension and items across refills", true, 4320, 1, "111 11111 1 1 1111111 1 1111 1111 0", 7, 31, 112},
      {"non-linear code 9", true, 576, 1, "01001 0", 0, 9, 10},
      {"non-linear code 17", true, 576, 1, "10001 0", 0, 17, 28},
      {"non-linear code 0", true, 576, 1, "00000 0", 0, 0, 0},
      {"linear code 0", true, 576, 0, "00000 0", 0, 0, 0},
  };
  for (const Case &c : cases) {
    for (int marker_shift = 0; marker_shift < 2; ++marker_shift) {
      BitWriter w;
      w.start_code(0x01).code(c.header);
      // The first macroblock: a recognisable pattern that must be the next bits read.
      w.bits(0xA5C3 >> marker_shift, 16).bits(0, 32);
      SliceUnit unit(w);
      SliceHeaderFields fields{c.mpeg2, c.vertical_size, c.q_scale_type, -1, -1};
      EXPECT_EQ(parse_slice_header(&unit.reader, &fields), c.extension) << c.what;
      EXPECT_EQ(fields.quantiser_scale_code, c.code) << c.what;
      EXPECT_EQ(fields.quantiser_scale, c.scale) << c.what;
      EXPECT_EQ(bit_reader_read_bits(&unit.reader, 16), 0xA5C3u >> marker_shift) << c.what;
    }
  }
}

TEST(SliceHeader, NonLinearScale) {
  const int32_t expected[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  for (int32_t code = 0; code < 32; ++code) {
    for (int32_t q_scale_type = 0; q_scale_type < 2; ++q_scale_type) {
      BitWriter w;
      w.start_code(0x01).bits(static_cast<uint32_t>(code), 5).bits(0, 1).bits(0, 32);
      SliceUnit unit(w);
      SliceHeaderFields fields{true, 1080, q_scale_type, -1, -1};
      parse_slice_header(&unit.reader, &fields);
      EXPECT_EQ(fields.quantiser_scale, q_scale_type ? expected[code] : 2 * code) << code;
    }
  }
}

TEST(SliceHeader, ExtraInformationRunningToTheEnd) {
  // A header of ones up to the end of the unit: the zero bits supplied past the end stop the
  // loop, and nothing outside the unit is read.
  BitWriter w;
  w.start_code(0x01).bits(0x1F, 5);
  for (int i = 0; i < 7; ++i) w.bits(0xFF, 8);
  SliceUnit unit(w);
  SliceHeaderFields fields{false, 240, 0, -1, -1};
  EXPECT_EQ(parse_slice_header(&unit.reader, &fields), 0);
  EXPECT_EQ(fields.quantiser_scale_code, 31);
  EXPECT_GE(bit_reader_position(&unit.reader), unit.bytes.data() + unit.bytes.size());
}

}  // namespace
}  // namespace zelnar

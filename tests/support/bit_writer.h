// A test-side MPEG bitstream writer: bits most significant first, start codes and byte alignment,
// for units that no encoder makes.
#ifndef ZELNAR_TESTS_SUPPORT_BIT_WRITER_H
#define ZELNAR_TESTS_SUPPORT_BIT_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace zelnar {
namespace test {

class BitWriter {
 public:
  // Appends the low `count` bits of value (count 0..32), most significant first.
  BitWriter &bits(uint32_t value, int count);
  BitWriter &flag(bool value) { return bits(value ? 1u : 0u, 1); }
  // A marker bit (1).
  BitWriter &marker() { return bits(1, 1); }
  // Pads with zero bits to the next byte boundary.
  BitWriter &align();
  // Aligns, then writes 00 00 01 code.
  BitWriter &start_code(uint8_t code);
  // Aligns, then appends raw bytes.
  BitWriter &bytes(const std::vector<uint8_t> &data);
  BitWriter &bytes(const uint8_t *data, size_t count);
  // A variable-length code written as its text of '0' and '1' characters (spaces ignored).
  BitWriter &code(const char *pattern);

  size_t bit_count() const { return data_.size() * 8 - (free_bits_ == 8 ? 0 : free_bits_); }
  // The bytes so far; a partial last byte is padded with zeros.
  const std::vector<uint8_t> &data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int free_bits_ = 8;  // free bits in the last byte (8: no partial byte)
};

}  // namespace test
}  // namespace zelnar

#endif

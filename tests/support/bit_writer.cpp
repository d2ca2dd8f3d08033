/*
 * Builds a byte vector bit by bit, with free_bits_ tracking the room left in the last byte and
 * whole-byte writes aligning first.
 */
#include "support/bit_writer.h"

namespace zelnar {
namespace test {

BitWriter &BitWriter::bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // A byte is added only when a bit needs it: bits(5, 3) on an empty writer leaves 0xA0 and
    // free_bits_ at 5.
    if (free_bits_ == 8) data_.push_back(0);
    --free_bits_;
    if ((value >> i) & 1u) data_.back() |= static_cast<uint8_t>(1u << free_bits_);
    if (free_bits_ == 0) free_bits_ = 8;
  }
  return *this;
}

BitWriter &BitWriter::align() {
  // New bytes start as zero, so the padding is already there.
  free_bits_ = 8;
  return *this;
}

BitWriter &BitWriter::start_code(uint8_t code) {
  align();
  data_.push_back(0);
  data_.push_back(0);
  data_.push_back(1);
  data_.push_back(code);
  return *this;
}

BitWriter &BitWriter::bytes(const std::vector<uint8_t> &data) { return bytes(data.data(), data.size()); }

BitWriter &BitWriter::bytes(const uint8_t *data, size_t count) {
  align();
  data_.insert(data_.end(), data, data + count);
  return *this;
}

BitWriter &BitWriter::code(const char *pattern) {
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (*p == '0' || *p == '1') bits(*p == '1' ? 1u : 0u, 1);
  }
  return *this;
}

}  // namespace test
}  // namespace zelnar

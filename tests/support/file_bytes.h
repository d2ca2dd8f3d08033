// Whole files as bytes, for the tests and for the programs beside them that have no test framework
// (the fuzz seed maker): header only, the C library's files alone.
#ifndef ZELNAR_TESTS_SUPPORT_FILE_BYTES_H
#define ZELNAR_TESTS_SUPPORT_FILE_BYTES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace zelnar {
namespace test {

// Reads the whole file into *bytes; false when it cannot be opened or a read fails.
inline bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

// The whole file's bytes: as many as could be read, none when it cannot be opened.
inline std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  read_file(path, &bytes);
  return bytes;
}

// Writes the bytes as the whole file; false when it cannot be made or a write or the close fails.
inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

}  // namespace test
}  // namespace zelnar

#endif

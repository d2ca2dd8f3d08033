// Decodes a whole video elementary stream through the library's decoder core (VideoDecoder, on
// the calling thread) and keeps a copy of every output picture in display order, the way the
// front end receives them. At the end a sequence_end_code is appended when the stream has none,
// as the front end's end-of-stream drain does, so the last reference picture comes out too.
#ifndef ZELNAR_TESTS_SUPPORT_LIBRARY_DECODE_H
#define ZELNAR_TESTS_SUPPORT_LIBRARY_DECODE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/decoded_picture.h"

namespace zelnar {
namespace test {

struct LibraryDecodeOptions {
  uint32_t cpu_features = 0;  // 0: the decoder's own choice (profile override or detection)
  bool half_width = false;
  bool reference_idct = false;
  bool display_order = true;
};

struct LibraryPicture {
  DecodedPicture picture;  // the displayed size (half the width, rounded up, at half width)
  int32_t type = 0;        // 1 I, 2 P, 3 B
  bool damaged = false;
  bool skipped = false;
  bool progressive_frame = true;
};

struct LibraryDecode {
  std::vector<LibraryPicture> pictures;
  int32_t units = 0;
  std::string error;  // set when the decoder stopped early (no memory, a header error)
  // The pictures that were decoded (not skipped), as DecodedPicture records.
  std::vector<DecodedPicture> decoded() const;
};

LibraryDecode library_decode(const std::vector<uint8_t> &stream, const LibraryDecodeOptions &options);

// The picture with each pair of columns averaged, (a + b + 1) >> 1 (an odd last column stays as
// it is): a full-width decode brought to the size of a half-width one.
DecodedPicture average_column_pairs(const DecodedPicture &picture);

}  // namespace test
}  // namespace zelnar

#endif

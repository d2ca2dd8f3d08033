// Streams that end inside a unit, as a file cut short or a transmission that stops does: the host
// pushes the bytes it has and drains. The unit the data ends in is decoded as it stands, and what it
// lacks must show: every picture the host receives unmarked is byte for byte the picture of the
// whole stream's decode (each picture is tagged with its place in the whole stream), and the
// pictures decoded before the cut all come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

bool is_slice_code(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

Bytes read_stream(const std::string &name) {
  Bytes data;
  read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name, &data);
  return data;
}

// The offsets of the stream's picture start codes.
std::vector<size_t> picture_starts(const Bytes &stream) {
  std::vector<size_t> starts;
  for (size_t at : start_code_offsets(stream))
    if (at + 4 <= stream.size() && stream[at + 3] == 0x00) starts.push_back(at);
  return starts;
}

// The stream's first `length` bytes through the exports, in display order, each picture tagged
// with the index of its picture start code.
PublicDecode decode_prefix(const Bytes &stream, size_t length, bool single_thread) {
  const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
  PublicDecodeOptions options;
  options.single_thread = single_thread;
  options.piece = 4096;
  const std::vector<size_t> starts = picture_starts(stream);
  for (size_t k = 0; k < starts.size() && starts[k] < length; ++k)
    options.tags.push_back({starts[k], static_cast<uint32_t>(k)});
  return public_decode(prefix, options);
}

// Every unmarked picture of the cut decode is the picture of the whole decode with the same tag.
std::string unmarked_pictures_that_differ(const PublicDecode &whole, const PublicDecode &cut) {
  std::string faults;
  for (size_t i = 0; i < cut.pictures.size(); ++i) {
    if (cut.marked[i]) continue;
    bool same = false;
    for (size_t j = 0; j < whole.pictures.size(); ++j)
      if (whole.tags[j] == cut.tags[i]) same = same_samples(whole.pictures[j], cut.pictures[i]);
    if (!same) faults += " picture " + std::to_string(cut.tags[i]);
  }
  return faults;
}

// A stream cut in the last bytes of a picture's last slice: the slice's last macroblock is decoded
// from what its bytes leave and the zero bits past the data, and the picture's count of macroblocks
// may come out whole (a picture of one macroblock always does). Such a slice ran out of data before
// it ended: it is damaged, its picture is marked, and so is what is predicted from it.
TEST(CutStreams, ASliceCutByTheEndOfTheDataMarksItsPicture) {
  struct Case {
    const char *stream;
    size_t pictures;  // the pictures whose last slice is cut
  };
  const Case cases[] = {
      {"mpeg2_tiny_16x16.m2v", 10},     // one macroblock per picture
      {"mpeg2_odd_34x18.m2v", 6},       // 3x2 macroblocks, a slice per row
      {"mpeg1_odd_90x58.m1v", 6},       // MPEG-1
      {"mpeg2_slices_352x288.m2v", 4},  // many slices per row, for the workers
  };
  for (const Case &c : cases) {
    const Bytes stream = read_stream(c.stream);
    ASSERT_FALSE(stream.empty()) << c.stream;
    const std::vector<size_t> codes = start_code_offsets(stream);
    const std::vector<size_t> starts = picture_starts(stream);
    for (bool single_thread : {true, false}) {
      const PublicDecode whole = decode_prefix(stream, stream.size(), single_thread);
      ASSERT_EQ(whole.damaged, 0) << c.stream;
      for (size_t p = 0; p < c.pictures && p < starts.size(); ++p) {
        // The start code that ends the picture's last slice.
        size_t end = stream.size();
        for (size_t k = 0; k + 1 < codes.size(); ++k) {
          if (codes[k] < starts[p] || !is_slice_code(stream[codes[k] + 3])) continue;
          const uint8_t next = stream[codes[k + 1] + 3];
          if (!is_slice_code(next) && next != 0xB5 && next != 0xB2) {
            end = codes[k + 1];
            break;
          }
        }
        for (size_t back = 1; back <= 12 && back < end; ++back) {
          const PublicDecode cut = decode_prefix(stream, end - back, single_thread);
          EXPECT_EQ(unmarked_pictures_that_differ(whole, cut), "")
              << c.stream << (single_thread ? ", one thread" : ", workers") << ": cut " << back
              << " bytes before the end of picture " << p << "'s last slice";
        }
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

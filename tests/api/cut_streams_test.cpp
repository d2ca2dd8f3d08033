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

Bytes read_stream(const std::string &name) {
  Bytes data;
  read_file(fixture_stream_path(name), &data);
  return data;
}

// One coded frame: a frame picture, or two field pictures of opposite parity in a row.
struct CodedFrame {
  size_t begin;  // its first picture start code
  size_t end;    // the start code after its last slice (that is not its second field's)
};

std::vector<CodedFrame> coded_frames(const Bytes &stream) {
  std::vector<CodedFrame> frames;
  int32_t pending_field = 0;  // the parity of a first field waiting for its second
  bool in_picture = false;
  for (size_t at : start_code_offsets(stream)) {
    if (at + 7 > stream.size()) continue;
    const uint8_t code = stream[at + 3];
    if (is_slice_start_code(code) || code == 0xB2) continue;
    if (code == 0xB5) {
      // A picture coding extension: the picture's structure pairs a second field with its first.
      if (!in_picture || (stream[at + 4] >> 4) != 8) continue;
      const int32_t structure = stream[at + 6] & 3;
      if (structure != 3 && pending_field != 0 && structure != pending_field && frames.size() > 1) {
        frames.pop_back();
        frames.back().end = SIZE_MAX;
        pending_field = 0;
      } else {
        pending_field = structure != 3 ? structure : 0;
      }
      in_picture = false;
      continue;
    }
    if (!frames.empty() && frames.back().end == SIZE_MAX) frames.back().end = at;
    in_picture = code == 0x00;
    if (in_picture) frames.push_back({at, SIZE_MAX});
  }
  if (!frames.empty() && frames.back().end == SIZE_MAX) frames.back().end = stream.size();
  return frames;
}

// The stream's first `length` bytes through the exports, in display order, each frame tagged with
// its index.
PublicDecode decode_prefix(const Bytes &stream, size_t length, bool single_thread) {
  const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
  PublicDecodeOptions options;
  options.single_thread = single_thread;
  options.piece = 4096;
  const std::vector<CodedFrame> frames = coded_frames(stream);
  for (size_t k = 0; k < frames.size() && frames[k].begin < length; ++k)
    options.tags.push_back({frames[k].begin, static_cast<uint32_t>(k)});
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
    std::vector<size_t> starts;
    for (const CodedFrame &f : coded_frames(stream)) starts.push_back(f.begin);
    for (bool single_thread : {true, false}) {
      const PublicDecode whole = decode_prefix(stream, stream.size(), single_thread);
      ASSERT_EQ(whole.damaged, 0) << c.stream;
      for (size_t p = 0; p < c.pictures && p < starts.size(); ++p) {
        // The start code that ends the picture's last slice.
        size_t end = stream.size();
        for (size_t k = 0; k + 1 < codes.size(); ++k) {
          if (codes[k] < starts[p] || !is_slice_start_code(stream[codes[k] + 3])) continue;
          const uint8_t next = stream[codes[k + 1] + 3];
          if (!is_slice_start_code(next) && next != 0xB5 && next != 0xB2) {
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

// A stream cut anywhere: the frames it holds whole all come out intact, the reference picture held
// back for display order among them. A cut inside a sequence header leaves the decoder a header
// that fails (too short to parse) or lacks its extensions, and the sequence end that the drain adds
// must still put out the reference decoded under the header before; a cut between the two fields
// of a frame leaves a lone first field, which must not keep it back either.
TEST(CutStreams, EveryFrameTheStreamHoldsWholeComesOut) {
  struct Case {
    const char *stream;
    size_t bytes;       // the first bytes of the stream (0: all of it)
    bool every_offset;  // cut at every offset on one thread (otherwise around every unit's start)
  };
  const Case cases[] = {
      {"mpeg2_tiny_16x16.m2v", 0, true},
      {"mpeg2_odd_34x18.m2v", 0, false},
      {"mpeg1_odd_90x58.m1v", 0, false},
      {"@sony-ct1.m2v", 137776, false},  // field pictures, a sequence without a GOP header
  };
  for (const Case &c : cases) {
    Bytes stream;
    if (c.stream[0] == '@') {
      read_file(conformance_stream_path(c.stream + 1), &stream);
      if (stream.empty()) continue;
    } else {
      stream = read_stream(c.stream);
    }
    ASSERT_FALSE(stream.empty()) << c.stream;
    if (c.bytes != 0 && stream.size() > c.bytes) stream.resize(c.bytes);
    const std::vector<CodedFrame> frames = coded_frames(stream);
    // Around the start of every header (sequence, GOP and picture): inside its start code, its
    // fields and the extensions after it.
    std::vector<size_t> around_units;
    for (size_t at : start_code_offsets(stream)) {
      const uint8_t code = stream[at + 3];
      if (is_slice_start_code(code) || code == 0xB5 || code == 0xB2) continue;
      for (size_t into : {1, 2, 3, 4, 5, 8, 12, 14, 20, 40}) around_units.push_back(at + into);
    }
    for (bool single_thread : {true, false}) {
      // Every offset on one thread (the workers start a thread per processor at every open).
      std::vector<size_t> cuts = around_units;
      if (c.every_offset && single_thread) {
        cuts.clear();
        for (size_t at = 1; at < stream.size(); ++at) cuts.push_back(at);
      }
      const PublicDecode whole = decode_prefix(stream, stream.size(), single_thread);
      ASSERT_EQ(whole.damaged, 0) << c.stream;
      for (size_t cut : cuts) {
        if (cut >= stream.size()) continue;
        const PublicDecode part = decode_prefix(stream, cut, single_thread);
        std::string lost;
        for (size_t f = 0; f < frames.size() && frames[f].end <= cut; ++f) {
          bool intact = false;
          for (size_t i = 0; i < part.pictures.size(); ++i)
            intact = intact || (part.tags[i] == static_cast<int64_t>(f) && !part.marked[i]);
          if (!intact) lost += " " + std::to_string(f);
        }
        EXPECT_EQ(lost, "") << c.stream << (single_thread ? ", one thread" : ", workers") << ", cut at " << cut
                            << ": frames held whole that did not come out intact";
        EXPECT_EQ(unmarked_pictures_that_differ(whole, part), "")
            << c.stream << (single_thread ? ", one thread" : ", workers") << ", cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

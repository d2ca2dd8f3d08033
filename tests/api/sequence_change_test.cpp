// Streams whose picture geometry changes in mid-stream, through the exports as a host drives them.
//
// Sequences of other sizes, chroma formats or kinds (MPEG-1, MPEG-2, interlaced) that follow one
// another with no sequence_end_code between them, as in broadcast streams: every picture reaches the
// host intact and at its own size, also the last reference picture of each sequence, which goes
// out only when the next sequence begins. The host follows the sequences (it reads the sequence
// information whenever a sequence header is reported and sizes its frame for it before it takes the
// picture reported with it) and takes each picture with CMD_GET_FRAME after the push has returned,
// or reads it from the frame that automatic delivery wrote. The oracle is each part decoded on its
// own, by ffmpeg and by the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "zelnar.h"

namespace zelnar {
namespace test {
namespace {

std::string data_path(const char *name) { return std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name; }

std::vector<uint8_t> read_stream(const std::string &path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path, &bytes)) << path;
  return bytes;
}

// The widest tolerance of the processor levels against a reference decoder (the MMX-extension and
// 3DNow! levels); a lost or blank picture is tens of dB below it.
Tolerance level_tolerance() {
  Tolerance t;
  t.max_difference = 5;
  t.min_psnr = 50.0;
  return t;
}

void append(std::vector<DecodedPicture> *to, const std::vector<DecodedPicture> &from) {
  to->insert(to->end(), from.begin(), from.end());
}

struct Concatenation {
  const char *name;
  std::vector<const char *> parts;
};

const Concatenation kConcatenations[] = {
    {"Bigger", {"mpeg2_open_gop_176x144.m2v", "mpeg2_progressive_352x288.m2v"}},
    {"Smaller", {"mpeg2_progressive_352x288.m2v", "mpeg2_open_gop_176x144.m2v"}},
    {"BiggerThenSmaller", {"mpeg2_open_gop_176x144.m2v", "mpeg2_progressive_352x288.m2v", "mpeg2_open_gop_176x144.m2v"}},
    {"Mpeg2IntoMpeg1AndBack", {"mpeg2_open_gop_176x144.m2v", "mpeg1_352x288.m1v", "mpeg2_open_gop_176x144.m2v"}},
    {"Mpeg1IntoInterlacedMpeg2", {"mpeg1_slices_176x144.m1v", "mpeg2_interlaced_352x288.m2v"}},
    // The same size in another chroma format, and the macroblock rows of an interlaced sequence.
    {"ChromaFormats", {"mpeg2_422_176x144.m2v", "mpeg2_open_gop_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v"}},
    {"OddSizes", {"mpeg2_odd_174x142.m2v", "mpeg1_odd_90x58.m1v", "mpeg2_odd_interlaced_176x120.m2v"}},
};

class SequenceChanges : public testing::TestWithParam<Concatenation> {
 protected:
  std::vector<uint8_t> stream() const {
    std::vector<uint8_t> all;
    for (const char *part : GetParam().parts) {
      const std::vector<uint8_t> bytes = read_stream(data_path(part));
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }
  // Each part decoded on its own through the exports, the pictures one after the other.
  std::vector<DecodedPicture> parts_alone(const PublicDecodeOptions &options) const {
    std::vector<DecodedPicture> pictures;
    for (const char *part : GetParam().parts) {
      const PublicDecode alone = public_decode(read_stream(data_path(part)), options);
      EXPECT_TRUE(alone.error.empty()) << part << ": " << alone.error;
      append(&pictures, alone.pictures);
    }
    return pictures;
  }
  // The largest size of the parts' sequences.
  void largest_size(int *width, int *height) const {
    *width = *height = 0;
    for (const char *part : GetParam().parts) {
      StreamFacts facts;
      std::string error;
      ASSERT_TRUE(read_stream_facts(read_stream(data_path(part)), &facts, &error)) << part << ": " << error;
      *width = std::max(*width, facts.width);
      *height = std::max(*height, facts.height);
    }
  }
};

std::string concatenation_name(const testing::TestParamInfo<Concatenation> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Streams, SequenceChanges, testing::ValuesIn(kConcatenations), concatenation_name);

// Every picture, the last one of each part included, against ffmpeg's decode of each part, on the
// calling thread and on the slice workers: none lost, none damaged, each at its own size, and each
// unchanged while the host holds it, when it takes it again after the pushes that follow.
TEST_P(SequenceChanges, EveryPictureMatchesFfmpegOnEachPart) {
  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::kFfmpeg, &why)) GTEST_SKIP() << why;
  std::vector<DecodedPicture> expected;
  for (const char *part : GetParam().parts) {
    const ReferenceDecode reference = reference_decode(data_path(part), ReferenceDecoder::kFfmpeg);
    ASSERT_TRUE(reference.ok) << part << ": " << reference.error;
    append(&expected, reference.pictures);
  }
  const std::vector<uint8_t> bytes = stream();
  for (bool single_thread : {true, false}) {
    SCOPED_TRACE(single_thread ? "one thread" : "slice workers");
    PublicDecodeOptions options;
    options.follow_sequences = true;
    options.single_thread = single_thread;
    options.take_again = true;
    const PublicDecode ours = public_decode(bytes, options);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    EXPECT_EQ(ours.output, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(ours.damaged, 0);
    EXPECT_EQ(ours.changed_while_held, 0) << "a picture the host holds changed before the next one came";
    const ComparisonReport report = compare_sequences(ours.pictures, expected, level_tolerance(), "zelnar", "ffmpeg");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

// In decode order the last picture of a part has gone out when the next part begins, and the host
// still holds it (it is also the newest reference): it keeps its samples while the pictures are
// laid out anew. The quick path reads the picture's own planes at its own pitches.
TEST_P(SequenceChanges, EachPathMatchesEachPartAlone) {
  const std::vector<uint8_t> bytes = stream();
  struct Case {
    const char *name;
    bool display_order;
    int32_t frame_value;
  };
  const Case cases[] = {{"decode order", false, 0}, {"quick path", true, FRAME_QUICK}, {"quick path, decode order", false, FRAME_QUICK}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PublicDecodeOptions options;
    options.display_order = c.display_order;
    options.frame_value = c.frame_value;
    const std::vector<DecodedPicture> expected = parts_alone(options);
    options.follow_sequences = true;
    options.take_again = true;
    const PublicDecode ours = public_decode(bytes, options);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    EXPECT_EQ(ours.damaged, 0);
    EXPECT_EQ(ours.changed_while_held, 0) << "a picture the host holds changed before the next one came";
    const ComparisonReport report = compare_sequences(ours.pictures, expected, exact_tolerance(), "concatenated", "parts alone");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

// Automatic delivery into one frame as large as the largest sequence writes each picture at its own
// size into the frame's top-left corner: the pictures CMD_GET_FRAME gives, in display and decode order.
TEST_P(SequenceChanges, AutomaticDeliveryWritesEachPictureAtItsOwnSize) {
  const std::vector<uint8_t> bytes = stream();
  int width = 0, height = 0;
  largest_size(&width, &height);
  for (bool display_order : {true, false}) {
    SCOPED_TRACE(display_order ? "display order" : "decode order");
    PublicDecodeOptions options;
    options.fourcc = "I420";
    options.display_order = display_order;
    options.follow_sequences = true;
    const PublicDecode asked = public_decode(bytes, options);
    ASSERT_TRUE(asked.error.empty()) << asked.error;
    options.automatic_delivery = true;
    options.width = width;
    options.height = height;
    const PublicDecode delivered = public_decode(bytes, options);
    ASSERT_TRUE(delivered.error.empty()) << delivered.error;
    EXPECT_EQ(delivered.damaged, 0);
    const ComparisonReport report =
        compare_sequences(delivered.pictures, asked.pictures, exact_tolerance(), "automatic delivery", "get-frame");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

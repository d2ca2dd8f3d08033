/*
 * Tests the readers behind the reference decodes on bytes built in memory, then the decoders
 * themselves on fixture streams. sequence_start and mpeg2dec_pgm build the input; the PGM samples
 * follow a formula of their position, so the tests can work out each expected value and notice a
 * shifted row or an exchanged plane. Only the ReferenceDecodeTest case needs ffmpeg and mpeg2dec,
 * and it is skipped when either is missing.
 */
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bit_writer.h"

namespace zelnar {
namespace test {
namespace {

// A sequence header (and, for MPEG-2, a sequence extension), then a sequence_end_code or not.
std::vector<uint8_t> sequence_start(int width, int height, int chroma_format, bool progressive, bool mpeg2,
                                    bool end_code, int trailing_zeros = 0) {
  // The size is split as the stream stores it: the low 12 bits here and two more in the extension,
  // so 4100 becomes 4 and 1. Without mpeg2, chroma_format and progressive are not written at all,
  // so such a case has to expect the StreamFacts defaults.
  BitWriter w;
  w.start_code(0xB3).bits(width & 0xFFF, 12).bits(height & 0xFFF, 12).bits(1, 4).bits(3, 4);
  w.bits(0x3FFFF, 18).marker().bits(112, 10).flag(false).flag(false).flag(false);
  if (mpeg2) {
    w.start_code(0xB5).bits(1, 4).bits(0x48, 8).flag(progressive).bits(chroma_format, 2);
    w.bits(width >> 12, 2).bits(height >> 12, 2).bits(0, 12).marker().bits(0, 8).flag(false).bits(0, 2).bits(0, 5);
  }
  // A GOP header gives the MPEG-1 streams a next start code that is not an extension, which
  // read_stream_facts has to tell apart.
  w.start_code(0xB8).bits(0, 25).flag(true).flag(false);
  if (end_code) w.start_code(0xB7);
  std::vector<uint8_t> bytes = w.align().data();
  // Added after the end code, to show that trailing zeros do not hide it.
  bytes.insert(bytes.end(), trailing_zeros, 0);
  return bytes;
}

TEST(StreamFacts, ReadsTheFirstSequenceHeader) {
  struct Case {
    int width, height, chroma;
    bool progressive, mpeg2, end_code;
    int trailing_zeros;
    // The expected whole-macroblock size: 4100 gives (4100 + 15) / 16 * 16 = 4112, and 576
    // interlaced lines give (576 + 31) / 32 * 32 = 576.
    int coded_width, coded_height;
  } cases[] = {
      {90, 58, 1, true, false, false, 0, 96, 64},     // MPEG-1: no extension, progressive
      {720, 576, 2, false, true, true, 0, 720, 576},  // 4:2:2 interlaced
      {176, 120, 1, false, true, true, 3, 176, 128},  // interlaced: rows rounded to 32 lines
      {176, 120, 1, true, true, false, 0, 176, 128},  // progressive: to 16 lines
      {12, 12, 3, true, true, false, 0, 16, 16},
      {4100, 50, 1, true, true, false, 0, 4112, 64},  // horizontal_size_extension
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    StreamFacts facts;
    std::string error;
    ASSERT_TRUE(read_stream_facts(
        sequence_start(c.width, c.height, c.chroma, c.progressive, c.mpeg2, c.end_code, c.trailing_zeros), &facts,
        &error))
        << error;
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.height);
    EXPECT_EQ(facts.mpeg2, c.mpeg2);
    EXPECT_EQ(facts.chroma, static_cast<ChromaFormat>(c.chroma));
    EXPECT_EQ(facts.progressive_sequence, c.progressive);
    EXPECT_EQ(facts.ends_with_sequence_end, c.end_code);
    EXPECT_EQ(facts.coded_width(), c.coded_width);
    EXPECT_EQ(facts.coded_height(), c.coded_height);
  }
  StreamFacts facts;
  std::string error;
  // The only start code here is a GOP header, so the search runs to the end of the data.
  EXPECT_FALSE(read_stream_facts({0, 0, 1, 0xB8, 0, 0, 0, 0}, &facts, &error));
  EXPECT_EQ(error, "no sequence header");
  EXPECT_FALSE(read_stream_facts({0, 0, 1, 0xB3}, &facts, &error));  // cut short: size 0
  // mpeg2 has to be true here: chroma_format 0 is written only in the extension.
  EXPECT_FALSE(read_stream_facts(sequence_start(64, 64, 0, true, true, false), &facts, &error));
  EXPECT_EQ(error, "reserved chroma_format");
}

// A PGM as mpeg2dec writes it: coded size, luma rows, then rows of Cb beside Cr.
std::vector<uint8_t> mpeg2dec_pgm(int coded_width, int coded_height, ChromaFormat chroma) {
  // A 32x32 picture gets 16 chroma rows in 4:2:0, 48 rows in all, and 32 in 4:2:2, 64 in all.
  const int chroma_rows = chroma == ChromaFormat::CHROMA_420 ? coded_height / 2 : coded_height;
  const std::string header =
      "P5\n" + std::to_string(coded_width) + " " + std::to_string(coded_height + chroma_rows) + "\n255\n";
  std::vector<uint8_t> file(header.begin(), header.end());
  // x and y have different weights, so a wrong row step changes the values. Sums above 255 wrap in
  // the cast, and the checks apply the same cast.
  for (int y = 0; y < coded_height; ++y)
    for (int x = 0; x < coded_width; ++x) file.push_back(static_cast<uint8_t>(x + 3 * y));
  for (int y = 0; y < chroma_rows; ++y) {
    // Cb rises from 100 and Cr falls from 200, so exchanged planes differ from the first sample
    // on.
    for (int x = 0; x < coded_width / 2; ++x) file.push_back(static_cast<uint8_t>(100 + x + 2 * y));  // Cb
    for (int x = 0; x < coded_width / 2; ++x) file.push_back(static_cast<uint8_t>(200 - x - 2 * y));  // Cr
  }
  return file;
}

TEST(Mpeg2decPgm, CutsTheCodedPictureToTheDisplayedSize) {
  for (ChromaFormat chroma : {ChromaFormat::CHROMA_420, ChromaFormat::CHROMA_422}) {
    SCOPED_TRACE(chroma_format_name(chroma));
    DecodedPicture p;
    std::string error;
    // 21x19 is odd both ways and smaller than the coded 32x32, so the cut has to drop columns and
    // rows and the halved chroma sizes have to round up: 11 columns, and 10 rows in 4:2:0.
    ASSERT_TRUE(parse_mpeg2dec_pgm(mpeg2dec_pgm(32, 32, chroma), 21, 19, chroma, &p, &error)) << error;
    ASSERT_EQ(p.width, 21);
    ASSERT_EQ(p.height, 19);
    EXPECT_EQ(p.plane_width(1), 11);
    EXPECT_EQ(p.plane_height(1), chroma == ChromaFormat::CHROMA_420 ? 10 : 19);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.at(0, x, y), static_cast<uint8_t>(x + 3 * y)) << x << "," << y;
    for (int y = 0; y < p.plane_height(1); ++y) {
      for (int x = 0; x < p.plane_width(1); ++x) {
        ASSERT_EQ(p.at(1, x, y), static_cast<uint8_t>(100 + x + 2 * y)) << x << "," << y;
        ASSERT_EQ(p.at(2, x, y), static_cast<uint8_t>(200 - x - 2 * y)) << x << "," << y;
      }
    }
  }
}

TEST(Mpeg2decPgm, RefusesFilesThatDoNotHoldThePicture) {
  // Each file breaks one rule: the magic number, the maximum value, the width, the row count, the
  // chroma format. In the fourth, 24 rows read as 4:2:2 split into 12 and 12, a valid shape, but
  // 12 luma rows are fewer than the 16 asked for.
  struct Case {
    std::vector<uint8_t> file;
    int width, height;
    ChromaFormat chroma;
    const char *error;
  } cases[] = {
      {{'P', '6', '\n'}, 16, 16, ChromaFormat::CHROMA_420, "not a binary PGM"},
      {{'P', '5', ' ', '1', '6', ' ', '2', '4', ' ', '6', '5', '5', '3', '5', '\n'},
       16,
       16,
       ChromaFormat::CHROMA_420,
       "bad PGM header"},
      {mpeg2dec_pgm(16, 16, ChromaFormat::CHROMA_420), 17, 16, ChromaFormat::CHROMA_420,
       "PGM of 16x24 does not hold a 17x16 4:2:0 picture"},
      {mpeg2dec_pgm(16, 16, ChromaFormat::CHROMA_420), 16, 16, ChromaFormat::CHROMA_422,
       "PGM of 16x24 does not hold a 16x16 4:2:2 picture"},
      {mpeg2dec_pgm(16, 16, ChromaFormat::CHROMA_420), 16, 16, ChromaFormat::CHROMA_444,
       "mpeg2dec's PGM output has no 4:4:4 layout"},
  };
  for (auto &c : cases) {
    DecodedPicture p;
    std::string error;
    EXPECT_FALSE(parse_mpeg2dec_pgm(c.file, c.width, c.height, c.chroma, &p, &error));
    EXPECT_EQ(error, c.error);
  }
  // 16x24 needs 384 sample bytes; with one removed only 383 are left, though the header is still
  // valid.
  std::vector<uint8_t> cut = mpeg2dec_pgm(16, 16, ChromaFormat::CHROMA_420);
  cut.pop_back();
  DecodedPicture p;
  std::string error;
  EXPECT_FALSE(parse_mpeg2dec_pgm(cut, 16, 16, ChromaFormat::CHROMA_420, &p, &error));
}

TEST(RawVideo, SplitsWholePicturesOnly) {
  std::vector<uint8_t> raw;
  // A 6x4 picture in 4:2:2 takes 24 luma and twice 12 chroma bytes, 48 in all. Two pictures fill
  // 96 bytes, and each byte's value is its own offset, so a sample tells where it was read from.
  for (int i = 0; i < 2 * (6 * 4 + 2 * 3 * 4); ++i) raw.push_back(static_cast<uint8_t>(i));
  std::vector<DecodedPicture> pictures;
  std::string error;
  ASSERT_TRUE(split_raw_video(raw, 6, 4, ChromaFormat::CHROMA_422, &pictures, &error)) << error;
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[1].at(0, 0, 0), 48);
  EXPECT_EQ(pictures[1].at(1, 0, 0), 48 + 24);
  // The second picture's Cr plane starts at 48 + 24 + 12 = 84; row 3 of width 3, column 2, adds
  // 11, which gives the last byte, 95.
  EXPECT_EQ(pictures[1].at(2, 2, 3), 95);
  raw.pop_back();
  EXPECT_FALSE(split_raw_video(raw, 6, 4, ChromaFormat::CHROMA_422, &pictures, &error));
  EXPECT_EQ(error, "raw video of 95 bytes is not a whole number of 6x4 4:2:2 pictures");
}

TEST(Fixtures, EveryStreamHasASequenceHeader) {
  const std::vector<std::string> streams = fixture_streams();
  // Without a minimum, an empty or missing folder would let the loop below pass without checking a
  // stream.
  ASSERT_GE(streams.size(), 30u) << "tests/data holds the fixtures (tools/make_fixtures.sh)";
  for (const std::string &path : streams) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(path, &bytes)) << path;
    StreamFacts facts;
    std::string error;
    EXPECT_TRUE(read_stream_facts(bytes, &facts, &error)) << path << ": " << error;
    // The extension states the expected kind: .m2v files must have a sequence extension and the
    // .m1v ones must not. The length test keeps size() - 4 from wrapping.
    EXPECT_EQ(facts.mpeg2, path.size() > 4 && path.compare(path.size() - 4, 4, ".m2v") == 0) << path;
  }
}

class ReferenceDecodeTest : public testing::Test {
 protected:
  // Both decoders are checked because the test runs both. GTEST_SKIP in SetUp also keeps the test
  // body from running.
  void SetUp() override {
    std::string why;
    for (ReferenceDecoder d : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC})
      if (!reference_decoder_available(d, &why)) GTEST_SKIP() << why;
  }
};

// The references of a 4:2:2 interlaced stream at a size that is not a multiple of 16 in a
// sequence whose coded height (interlaced) differs from the progressive rounding; a stream
// without a sequence_end_code must give all its pictures in both decoders.
TEST_F(ReferenceDecodeTest, DecodesEveryPictureAtTheDisplayedSize) {
  struct Case {
    const char *name;
    int width, height;
    ChromaFormat chroma;
    int pictures;
  } cases[] = {
      {"mpeg2_422_interlaced_176x144.m2v", 176, 144, ChromaFormat::CHROMA_422, 12},
      {"mpeg2_odd_interlaced_176x120.m2v", 176, 120, ChromaFormat::CHROMA_420, 12},
      {"mpeg1_odd_90x58.m1v", 90, 58, ChromaFormat::CHROMA_420, 12},
      {"mpeg2enc_dualprime_352x288.m2v", 352, 288, ChromaFormat::CHROMA_420, 12},  // ends with sequence_end_code
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + c.name;
    for (ReferenceDecoder d : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC}) {
      SCOPED_TRACE(reference_decoder_name(d));
      // May run the decoder or read an entry that an earlier run left in the build directory; the
      // checks hold for both.
      const ReferenceDecode decode = reference_decode(path, d);
      ASSERT_TRUE(decode.ok) << decode.error;
      // An ASSERT, because pictures[0] is read next and the list must not be empty.
      ASSERT_EQ(decode.pictures.size(), static_cast<size_t>(c.pictures));
      EXPECT_EQ(decode.pictures[0].width, c.width);
      EXPECT_EQ(decode.pictures[0].height, c.height);
      EXPECT_EQ(decode.pictures[0].chroma, c.chroma);
      // Decoding again reads the cache and gives the same pictures.
      const ReferenceDecode again = reference_decode(path, d);
      ASSERT_TRUE(again.ok) << again.error;
      EXPECT_EQ(compare_sequences(decode.pictures, again.pictures).max_difference, 0);
      // Checked beside the sample comparison, so that a cached decode with pictures missing is
      // noticed.
      EXPECT_EQ(again.pictures.size(), decode.pictures.size());
    }
  }
  // Reading the stream is the first step of reference_decode, so this fails before a cache lookup
  // or a command, and the message has no decoder output in it.
  const ReferenceDecode missing = reference_decode("/nonexistent/stream.m2v", ReferenceDecoder::FFMPEG);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "cannot read /nonexistent/stream.m2v");
}

}  // namespace
}  // namespace test
}  // namespace zelnar

/*
 * Checks the Y4M writer and parser against each other, against literal text and against ffmpeg.
 * The header line is compared character for character, and pictures of pseudo-random samples go
 * through a file and back and must return unchanged. Hand-written byte strings pin down which
 * headers and frame lines the parser accepts and the exact message for those it refuses. The tests
 * that need files put them in the oracle cache directory and remove them as their last step.
 */
#include "support/y4m.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "harness/random.h"
#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

// The seed comes from the size alone: 21x13 gives 21 * 7919 + 13 = 166312. Chroma format and count
// do not change it, so calls for the same size start from the same seed.
std::vector<DecodedPicture> random_pictures(int count, int width, int height, ChromaFormat chroma) {
  Random random(static_cast<uint32_t>(width * 7919 + height));
  std::vector<DecodedPicture> pictures;
  for (int i = 0; i < count; ++i) {
    pictures.push_back(DecodedPicture::make(width, height, chroma));
    for (auto &plane : pictures.back().planes)
      for (uint8_t &s : plane) s = random.byte();
  }
  return pictures;
}

std::string temp_path(const std::string &name) { return oracle_cache_directory() + "/" + name; }

TEST(Y4m, HeaderLine) {
  Y4mHeader h;
  // The other fields keep their defaults: 25:1, 'p', an aspect of 0:0, which leaves out the A
  // parameter, and an empty chroma_tag, which becomes 420jpeg.
  h.width = 720;
  h.height = 576;
  EXPECT_EQ(y4m_header_line(h), "YUV4MPEG2 W720 H576 F25:1 Ip C420jpeg\n");
  h.chroma = ChromaFormat::CHROMA_422;
  h.rate_num = 30000;
  h.rate_den = 1001;
  h.interlace = 't';
  h.aspect_num = 16;
  h.aspect_den = 15;
  EXPECT_EQ(y4m_header_line(h), "YUV4MPEG2 W720 H576 F30000:1001 It A16:15 C422\n");
  h.chroma = ChromaFormat::CHROMA_420;
  // A tag that is set takes the place of the one derived from chroma.
  h.chroma_tag = "420mpeg2";
  EXPECT_EQ(y4m_header_line(h), "YUV4MPEG2 W720 H576 F30000:1001 It A16:15 C420mpeg2\n");
}

// 21x13 is odd both ways, so halving its chroma planes in 4:2:0 leaves a remainder in width and
// height.
TEST(Y4m, WritesAndReadsBackEveryChromaFormat) {
  struct Case {
    int width, height;
    ChromaFormat chroma;
  } cases[] = {
      {21, 13, ChromaFormat::CHROMA_420}, {176, 144, ChromaFormat::CHROMA_422}, {8, 6, ChromaFormat::CHROMA_444}};
  for (const Case &c : cases) {
    SCOPED_TRACE(chroma_format_name(c.chroma));
    const auto pictures = random_pictures(3, c.width, c.height, c.chroma);
    Y4mHeader header;
    header.width = c.width;
    header.height = c.height;
    header.chroma = c.chroma;
    header.rate_num = 24000;
    header.rate_den = 1001;
    header.interlace = 'b';
    const std::string path = temp_path("roundtrip.y4m");
    Y4mWriter writer;
    ASSERT_TRUE(writer.open(path, header));
    for (const auto &p : pictures) ASSERT_TRUE(writer.write(p));
    // The refused picture must leave no trace: close() still has to succeed, and the file must
    // read back as just the three pictures before it.
    EXPECT_FALSE(writer.write(random_pictures(1, c.width + 2, c.height, c.chroma)[0])) << "a picture of another size";
    ASSERT_TRUE(writer.close());

    Y4mHeader read;
    std::vector<DecodedPicture> back;
    std::string error;
    ASSERT_TRUE(read_y4m(path, &read, &back, &error)) << error;
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_EQ(read.chroma, c.chroma);
    EXPECT_EQ(read.rate_num, 24000);
    EXPECT_EQ(read.rate_den, 1001);
    EXPECT_EQ(read.interlace, 'b');
    const ComparisonReport report = compare_sequences(pictures, back);
    EXPECT_TRUE(report.passed()) << report.summary();
    // Demands identical samples, whatever tolerance passed() was judged by.
    EXPECT_EQ(report.max_difference, 0);
    remove(path.c_str());
  }
}

TEST(Y4m, ParsesHeaderParametersAndFrameLines) {
  // A 2x1 picture in 4:2:2 takes 2 + 1 + 1 = 4 bytes, so "abcd" and "efgh" are one picture each. C
  // stands before W and H because the parameters may come in any order.
  const std::string text =
      std::string("YUV4MPEG2 C422 W2 H1 XYSCSS=422 A1:1\n") + "FRAME Ixyz\n" + "abcd" + "FRAME\n" + "efgh";
  Y4mHeader h;
  std::vector<DecodedPicture> pictures;
  std::string error;
  ASSERT_TRUE(parse_y4m(std::vector<uint8_t>(text.begin(), text.end()), &h, &pictures, &error)) << error;
  EXPECT_EQ(h.chroma_tag, "422");
  EXPECT_EQ(h.aspect_num, 1);
  EXPECT_EQ(h.rate_num, 25);  // absent: the default
  ASSERT_EQ(pictures.size(), 2u);
  // The arguments are plane, x, y: of "efgh", 'e' and 'f' are luma, 'g' is Cb and 'h' is Cr.
  EXPECT_EQ(pictures[1].at(0, 1, 0), 'f');
  EXPECT_EQ(pictures[1].at(1, 0, 0), 'g');
  EXPECT_EQ(pictures[1].at(2, 0, 0), 'h');
}

TEST(Y4m, RefusesBrokenFiles) {
  // A 2x2 picture in 4:2:0 takes 4 + 1 + 1 = 6 bytes, so "12345" is one short. In the last case
  // picture 0 is complete, and "FRAMES" must not pass for "FRAME" by its first five letters.
  struct Case {
    std::string text;
    const char *error;
  } cases[] = {
      {"YUV4MPEG W2 H2\n", "not a YUV4MPEG2 file"},
      {"YUV4MPEG2 W2 H2", "not a YUV4MPEG2 file"},  // no line feed
      {"YUV4MPEG2 W2\n", "header without W or H"},
      {"YUV4MPEG2 W2 H2 Cmono\n", "bad or unsupported header parameter 'Cmono'"},
      {"YUV4MPEG2 W2 H2 F25\n", "bad or unsupported header parameter 'F25'"},
      {"YUV4MPEG2 W0 H2\n", "bad or unsupported header parameter 'W0'"},
      {"YUV4MPEG2 W2 H2 Iq\n", "bad or unsupported header parameter 'Iq'"},
      {"YUV4MPEG2 W2 H2\nFRAME\n12345", "picture 0 is cut short"},
      {"YUV4MPEG2 W2 H2\nFRAME\n123456FRAMES\n123456", "picture 1 does not start with FRAME"},
  };
  for (const Case &c : cases) {
    Y4mHeader h;
    std::vector<DecodedPicture> pictures;
    std::string error;
    EXPECT_FALSE(parse_y4m(std::vector<uint8_t>(c.text.begin(), c.text.end()), &h, &pictures, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// ffmpeg as an independent reader and writer of the format: its Y4M of a stream holds the
// pictures of its raw decode, and its raw reading of our Y4M gives back our pictures.
TEST(Y4m, AgreesWithFfmpeg) {
  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::FFMPEG, &why)) GTEST_SKIP() << why;
#if !defined(_WIN32)
  for (const char *name : {"mpeg2_422_176x144.m2v", "mpeg1_odd_90x58.m1v"}) {
    SCOPED_TRACE(name);
    const std::string stream = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name;
    const ReferenceDecode reference = reference_decode(stream, ReferenceDecoder::FFMPEG);
    ASSERT_TRUE(reference.ok) << reference.error;
    // Asking for the stream's own chroma format keeps ffmpeg from converting the samples, which
    // would make them differ from the reference.
    const char *pix_fmt = reference.facts.chroma == ChromaFormat::CHROMA_422 ? "yuv422p" : "yuv420p";

    const std::string theirs = temp_path("ffmpeg.y4m");
    // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a constant rate, which
    // would upset the count compared below.
    const std::string command = std::string("ffmpeg -v error -nostdin -y -i '") + stream +
                                "' -fps_mode passthrough -f yuv4mpegpipe -pix_fmt " + pix_fmt + " '" + theirs + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    Y4mHeader header;
    std::vector<DecodedPicture> pictures;
    std::string error;
    ASSERT_TRUE(read_y4m(theirs, &header, &pictures, &error)) << error;
    EXPECT_EQ(compare_sequences(pictures, reference.pictures).max_difference, 0);
    EXPECT_EQ(pictures.size(), reference.pictures.size());

    const std::string ours = temp_path("ours.y4m"), raw = temp_path("ours.yuv");
    Y4mWriter writer;
    // Reading has filled in the tag of ffmpeg's file; clearing it makes the writer derive its own
    // from chroma, while size, rate and interlacing carry over.
    header.chroma_tag.clear();
    ASSERT_TRUE(writer.open(ours, header));
    for (const auto &p : reference.pictures) ASSERT_TRUE(writer.write(p));
    ASSERT_TRUE(writer.close());
    const std::string back =
        "ffmpeg -v error -nostdin -y -i '" + ours + "' -f rawvideo -pix_fmt " + pix_fmt + " '" + raw + "'";
    ASSERT_EQ(system(back.c_str()), 0) << back;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(raw, &bytes));
    std::vector<DecodedPicture> reread;
    // Raw video has no header or frame marks, so the size and chroma format from the Y4M header
    // decide where each picture ends.
    ASSERT_TRUE(split_raw_video(bytes, header.width, header.height, header.chroma, &reread, &error)) << error;
    EXPECT_EQ(compare_sequences(reread, reference.pictures).max_difference, 0);
    EXPECT_EQ(reread.size(), reference.pictures.size());
    for (const std::string &f : {theirs, ours, raw}) remove(f.c_str());
  }
#endif
}

}  // namespace
}  // namespace test
}  // namespace zelnar

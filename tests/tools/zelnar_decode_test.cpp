// The command-line decoder, run as a user runs it: every test stream decoded to Y4M gives the
// pictures of the library's own decode byte for byte (the decoder core on the calling thread
// against the program's path through the exports, the slice workers and the frame converter);
// PNG snapshots are valid files with the picture's pixels; input that is not a video elementary
// stream is refused with a clear message. Linux only: the Windows program is compared with the
// Linux one by tools/test_all.sh under wine.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/y4m.h"

namespace zelnar {
namespace test {
namespace {

#if !defined(_WIN32)

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

std::string quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct ToolRun {
  int exit_code = -1;
  std::string messages;  // standard error
};

// Runs the tool with the arguments; its standard error is kept.
ToolRun run_tool(const std::string &arguments) {
  const std::string log = oracle_cache_directory() + "/zelnar_decode_test.log";
  const std::string command = quote(ZELNAR_DECODE_TOOL) + " " + arguments + " 2>" + quote(log);
  ToolRun run;
  const int status = system(command.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> bytes;
  if (read_file(log, &bytes)) run.messages.assign(bytes.begin(), bytes.end());
  remove(log.c_str());
  return run;
}

std::vector<std::string> streams() { return fixture_streams(); }

std::string stream_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The Y4M interlacing letter of a stream by ffprobe's field order: 't' top field first, 'b' bottom
// field first, 'p' otherwise (progressive, MPEG-1); 0 when ffprobe cannot say.
char ffprobe_interlace(const std::string &path) {
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of csv=p=0 " +
                              quote(path) + " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[64] = {0};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) return 0;
  const std::string order(line);
  if (order.compare(0, 2, "tt") == 0) return 't';
  if (order.compare(0, 2, "bb") == 0) return 'b';
  return 'p';
}

class ZelnarDecodeTool : public testing::TestWithParam<std::string> {};

// Both orders: display order (the default) and decode order.
TEST_P(ZelnarDecodeTool, Y4mHoldsThePicturesOfTheLibraryDecode) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(GetParam(), &bytes));
  StreamFacts facts;
  std::string error;
  ASSERT_TRUE(read_stream_facts(bytes, &facts, &error)) << error;
  for (bool display_order : {true, false}) {
    SCOPED_TRACE(display_order ? "display order" : "decode order");
    const std::string y4m = oracle_cache_directory() + "/" + base_name(GetParam()) + ".tool.y4m";
    const ToolRun run =
        run_tool(std::string("-q ") + (display_order ? "" : "--decode-order ") + "-o " + quote(y4m) + " " + quote(GetParam()));
    ASSERT_EQ(run.exit_code, 0) << run.messages;
    Y4mHeader header;
    std::vector<DecodedPicture> ours;
    ASSERT_TRUE(read_y4m(y4m, &header, &ours, &error)) << error;
    remove(y4m.c_str());
    EXPECT_EQ(header.width, facts.width);
    EXPECT_EQ(header.height, facts.height);
    EXPECT_EQ(header.chroma, facts.chroma);
    if (display_order) {
      const char interlace = ffprobe_interlace(GetParam());
      if (interlace != 0) {
        EXPECT_EQ(header.interlace, interlace) << "Y4M interlacing of " << base_name(GetParam());
      }
    }

    LibraryDecodeOptions options;
    options.display_order = display_order;
    const LibraryDecode expected = library_decode(bytes, options);
    ASSERT_TRUE(expected.error.empty()) << expected.error;
    const ComparisonReport report =
        compare_sequences(ours, expected.decoded(), exact_tolerance(), "zelnar_decode", "library");
    EXPECT_TRUE(report.passed()) << base_name(GetParam()) << ": " << report.summary();
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ZelnarDecodeTool, testing::ValuesIn(streams()), stream_name);

// Reads a PNG file written with stored deflate blocks: checks the signature, every chunk's CRC,
// the zlib header and Adler-32, and returns the RGB samples of an 8-bit RGB image.
uint32_t be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t crc32(const uint8_t *p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

bool read_stored_png(const std::vector<uint8_t> &file, int *width, int *height, std::vector<uint8_t> *rgb,
                     std::string *error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || memcmp(file.data(), kSignature, 8) != 0) return *error = "no PNG signature", false;
  std::vector<uint8_t> z;
  size_t pos = 8;
  bool ended = false;
  while (!ended) {
    if (pos + 12 > file.size()) return *error = "a chunk runs past the end", false;
    const uint32_t length = be32(&file[pos]);
    if (pos + 12 + length > file.size()) return *error = "a chunk runs past the end", false;
    const std::string type(reinterpret_cast<const char *>(&file[pos + 4]), 4);
    const uint8_t *data = &file[pos + 8];
    if (crc32(&file[pos + 4], length + 4) != be32(data + length)) return *error = "bad CRC of " + type, false;
    if (type == "IHDR") {
      if (length != 13) return *error = "IHDR length", false;
      *width = static_cast<int>(be32(data));
      *height = static_cast<int>(be32(data + 4));
      if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return *error = "not an 8-bit RGB image", false;
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    pos += 12 + length;
  }
  if (z.size() < 6 || (z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0) return *error = "bad zlib header", false;
  std::vector<uint8_t> raw;
  size_t p = 2;
  for (bool last = false; !last;) {
    if (p + 5 > z.size()) return *error = "deflate data runs past the end", false;
    last = (z[p] & 1) != 0;
    if ((z[p] >> 1 & 3) != 0) return *error = "not a stored block", false;
    const size_t n = z[p + 1] | z[p + 2] << 8;
    if ((n ^ (z[p + 3] | z[p + 4] << 8)) != 0xFFFF) return *error = "bad stored block length", false;
    p += 5;
    if (p + n > z.size()) return *error = "a stored block runs past the end", false;
    raw.insert(raw.end(), z.begin() + p, z.begin() + p + n);
    p += n;
  }
  if (p + 4 != z.size()) return *error = "no Adler-32 after the blocks", false;
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521u;
    b = (b + a) % 65521u;
  }
  if (be32(&z[p]) != (b << 16 | a)) return *error = "bad Adler-32", false;
  const size_t row = static_cast<size_t>(*width) * 3 + 1;
  if (raw.size() != row * *height) return *error = "wrong image data size", false;
  rgb->clear();
  for (int y = 0; y < *height; ++y) {
    if (raw[row * y] != 0) return *error = "a row filter other than none", false;
    rgb->insert(rgb->end(), raw.begin() + row * y + 1, raw.begin() + row * (y + 1));
  }
  return true;
}

// A snapshot's pixels are those of the same picture written as BGR3 raw frames, and ffmpeg reads
// the file as the same image.
TEST(ZelnarDecodeToolPng, SnapshotsAreValidFilesOfThePicture) {
  const std::string stream = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/mpeg2_odd_174x142.m2v";
  const std::string prefix = oracle_cache_directory() + "/snapshot";
  const std::string raw = oracle_cache_directory() + "/snapshot.bgr3";
  ToolRun run = run_tool("-q --png 0,3 --png-prefix " + quote(prefix) + " -f BGR3 -o " + quote(raw) + " " + quote(stream));
  ASSERT_EQ(run.exit_code, 0) << run.messages;
  std::vector<uint8_t> frames;
  ASSERT_TRUE(read_file(raw, &frames));
  remove(raw.c_str());
  const int w = 174, h = 142;
  const size_t frame_size = static_cast<size_t>(w) * h * 3;
  ASSERT_GE(frames.size(), 4 * frame_size);
  for (int index : {0, 3}) {
    SCOPED_TRACE("picture " + std::to_string(index));
    const std::string png = prefix + "-" + std::to_string(index) + ".png";
    std::vector<uint8_t> file, rgb;
    ASSERT_TRUE(read_file(png, &file)) << png;
    int width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(read_stored_png(file, &width, &height, &rgb, &error)) << error;
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    std::vector<uint8_t> expected(frame_size);
    const uint8_t *bgr = frames.data() + frame_size * index;
    for (size_t i = 0; i < frame_size; i += 3) {
      expected[i] = bgr[i + 2];
      expected[i + 1] = bgr[i + 1];
      expected[i + 2] = bgr[i];
    }
    EXPECT_TRUE(rgb == expected) << "the snapshot's pixels differ from the BGR3 frame";
    if (system("command -v ffmpeg >/dev/null 2>&1") == 0) {
      const std::string back = oracle_cache_directory() + "/snapshot.rgb";
      const std::string command = "ffmpeg -v error -nostdin -y -i " + quote(png) + " -f rawvideo -pix_fmt rgb24 " + quote(back);
      ASSERT_EQ(system(command.c_str()), 0) << command;
      std::vector<uint8_t> decoded;
      ASSERT_TRUE(read_file(back, &decoded));
      remove(back.c_str());
      EXPECT_TRUE(decoded == rgb) << "ffmpeg reads other pixels from " << png;
    }
    remove(png.c_str());
  }
}

// Files that hold no video elementary stream: an empty file, text, an MPEG program stream pack
// header without video, random bytes. Each is refused with a message that says why.
TEST(ZelnarDecodeToolInput, FilesThatAreNotVideoStreamsAreRefusedClearly) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<uint8_t> random(100000);
  uint32_t seed = 12345;
  for (uint8_t &b : random) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  const std::string text = "This is not a video stream.\n";
  const Case cases[] = {
      {"empty", {}, "is empty"},
      {"text", std::vector<uint8_t>(text.begin(), text.end()), "not an MPEG-1/MPEG-2 video elementary stream"},
      {"pack header", {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8},
       "not an MPEG-1/MPEG-2 video elementary stream"},
      {"random", random, "not an MPEG-1/MPEG-2 video elementary stream"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = oracle_cache_directory() + "/not_video.bin";
    ASSERT_TRUE(write_file(path, c.bytes));
    const ToolRun run = run_tool("-q -o /dev/null " + quote(path));
    remove(path.c_str());
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
  }
  const ToolRun missing = run_tool("-q /nonexistent/stream.m2v");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.messages.find("cannot open"), std::string::npos) << missing.messages;
}

#endif  // !_WIN32

}  // namespace
}  // namespace test
}  // namespace zelnar

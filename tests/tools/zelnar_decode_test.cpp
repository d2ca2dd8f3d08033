// The command-line decoder, run as a user runs it: every test stream decoded to Y4M gives the
// pictures of the library's own decode byte for byte (the decoder core on the calling thread
// against the program's path through the exports, the slice workers and the frame converter);
// PNG snapshots are valid files with the picture's pixels; input that is not a video elementary
// stream is refused with a clear message; every failure (a write error, a directory, an invalid
// sequence header, a stream of which no picture can be decoded) ends the program with a non-zero
// status and a message that says what went wrong; standard input, a pipe from ffmpeg included,
// gives the bytes of the file. Linux only: the Windows program is compared with the Linux one by
// tools/test_all.sh under wine.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

struct ToolRun {
  int exit_code = -1;
  std::string messages;  // standard error
};

// Runs the tool with the arguments; its standard error is kept. before: a shell command whose
// standard output becomes the tool's standard input ("cat FILE |"), or empty.
ToolRun run_tool(const std::string &arguments, const std::string &before = "") {
  const std::string log = oracle_cache_directory() + "/zelnar_decode_test.log";
  const std::string command = before + " " + quote(ZELNAR_DECODE_TOOL) + " " + arguments + " 2>" + quote(log);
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
    const ToolRun run = run_tool(std::string("-q ") + (display_order ? "" : "--decode-order ") + "-o " + quote(y4m) +
                                 " " + quote(GetParam()));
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
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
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
  static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || memcmp(file.data(), SIGNATURE, 8) != 0) return *error = "no PNG signature", false;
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
  ToolRun run =
      run_tool("-q --png 0,3 --png-prefix " + quote(prefix) + " -f BGR3 -o " + quote(raw) + " " + quote(stream));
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
      const std::string command =
          "ffmpeg -v error -nostdin -y -i " + quote(png) + " -f rawvideo -pix_fmt rgb24 " + quote(back);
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
      {"pack header",
       {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8},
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

// ---- Failures and standard input ---------------------------------------------------------------

std::string data_stream(const char *name) { return std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name; }

// The stream with every unit of the start code 00 00 01 code changed by edit (given the bytes after
// the start code and how many there are).
template <typename Edit>
std::vector<uint8_t> edited_units(std::vector<uint8_t> bytes, uint8_t code, Edit edit) {
  for (size_t i = 0; i + 4 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code)
      edit(&bytes[i + 4], bytes.size() - (i + 4));
  return bytes;
}

// Every run fails with a non-zero status and a message that names the fault: each write is
// checked (the close included: the sample's Y4M fits in the output buffer of a plain stdio
// program); a directory is named one; a sequence header of size 0x0 or of the reserved chroma
// format is refused as invalid rather than missing; a stream with pictures of which none can be
// decoded is a failure with its reason (16383x16383 4:4:4 pictures need more frame memory than 32 bits
// address; D pictures are not decoded).
TEST(ZelnarDecodeToolFailures, EveryFailureEndsTheRunWithItsReason) {
  std::vector<uint8_t> sample;
  ASSERT_TRUE(read_file(data_stream("sample_320x240.m2v"), &sample));
  const auto sequence_headers = [&](uint8_t b0, uint8_t b1, uint8_t b2) {
    return edited_units(sample, 0xB3, [=](uint8_t *p, size_t n) {
      if (n < 3) return;
      p[0] = b0;
      p[1] = b1;
      p[2] = b2;
    });
  };
  // The sequence extension's bits 1-2 of its second byte: the chroma format; bit 0 and the top bit
  // of the third byte: the horizontal size extension; the next two bits: the vertical one.
  const auto sequence_extensions = [](std::vector<uint8_t> bytes, uint8_t chroma, bool largest_size) {
    return edited_units(bytes, 0xB5, [=](uint8_t *p, size_t n) {
      if (n < 3 || p[0] >> 4 != 1) return;
      p[1] = static_cast<uint8_t>((p[1] & ~0x07) | chroma << 1 | (largest_size ? 1 : 0));
      if (largest_size) p[2] |= 0xE0;
    });
  };
  const std::vector<uint8_t> d_pictures = edited_units(sample, 0x00, [](uint8_t *p, size_t n) {
    if (n >= 2) p[1] = static_cast<uint8_t>((p[1] & ~0x38) | 4 << 3);  // picture_coding_type 4
  });
  struct Case {
    const char *name;
    std::vector<uint8_t> stream;  // written to a file; empty: the input is the sample
    std::string arguments;        // before the input
    std::string input;            // replaces the stream file when set
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"write error", {}, "-o /dev/full", "", {"cannot write /dev/full: ", "No space left on device"}},
      {"write error on standard output", {}, "-o - >/dev/full", "", {"cannot write standard output: "}},
      {"directory", {}, "-o /dev/null", std::string(ZELNAR_SOURCE_DIR) + "/tests/data", {"tests/data is a directory"}},
      {"size 0x0",
       sequence_headers(0, 0, 0),
       "-o /dev/null",
       "",
       {"has a sequence header at byte 0, but it is invalid: its picture size is 0x0"}},
      {"reserved chroma format",
       sequence_extensions(sample, 0, false),
       "-o /dev/null",
       "",
       {"but it is invalid: its chroma format is 0 (reserved)"}},
      {"no frame memory",
       sequence_extensions(sequence_headers(0xFF, 0xFF, 0xFF), 3, true),
       "--quick -f I420 -o /dev/null",
       "",
       {"16383x16383", "no picture could be decoded: the stream has picture headers (status bit 0x800",
        "no picture reached the output (status bit 0x1", "needs 768.0 MB of frame memory"}},
      {"D pictures",
       d_pictures,
       "-o /dev/null",
       "",
       {"no picture could be decoded", "picture_coding_type 4 (D pictures)"}},
  };
  const std::string file = oracle_cache_directory() + "/failure.m2v";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = c.input.empty() ? data_stream("sample_320x240.m2v") : c.input;
    if (!c.stream.empty()) {
      ASSERT_TRUE(write_file(file, c.stream));
      input = file;
    }
    const ToolRun run = run_tool("-q " + c.arguments + " " + quote(input));
    EXPECT_EQ(run.exit_code, 1) << run.messages;
    for (const std::string &m : c.messages) EXPECT_NE(run.messages.find(m), std::string::npos) << run.messages;
  }
  remove(file.c_str());
}

// A reader that closes its end of the pipe (head -c 1000, or a program that stops reading at
// once) makes the writes fail: the run ends with the reason and status 1, not silently by SIGPIPE.
// The program is started as a shell starts it, with SIGPIPE at its default action, and writes its
// Y4M into a real pipe whose reader goes away.
TEST(ZelnarDecodeToolFailures, AClosedOutputPipeEndsTheRunWithItsReason) {
  const std::string log = oracle_cache_directory() + "/closed_pipe.log";
  const std::string stream = data_stream("sample_320x240.m2v");
  for (size_t read_first : {size_t{1000}, size_t{0}}) {
    SCOPED_TRACE(testing::Message() << "the reader takes " << read_first << " bytes");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const char *const argv[] = {ZELNAR_DECODE_TOOL, "-q", "-o", "-", stream.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, ZELNAR_DECODE_TOOL, &actions, &attributes, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    ASSERT_EQ(spawned, 0);
    std::vector<char> buffer(read_first);
    size_t got = 0;
    while (got < read_first) {
      const ssize_t n = read(fds[0], buffer.data() + got, read_first - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, read_first) << "the program wrote its output";
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::vector<uint8_t> bytes;
    read_file(log, &bytes);
    const std::string messages(bytes.begin(), bytes.end());
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " with " << messages;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << messages;
    EXPECT_EQ(messages, "zelnar_decode: cannot write standard output: Broken pipe\n");
  }
  remove(log.c_str());
}

// The program is built for outputs past 2 GB: its file calls are the 64-bit ones.
TEST(ZelnarDecodeToolFailures, OpensFilesWithLargeFileSupport) {
  if (system("command -v nm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no nm";
  FILE *pipe = popen(("nm -D " + quote(ZELNAR_DECODE_TOOL) + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[256];
  while (fgets(line, sizeof line, pipe) != nullptr) symbols += line;
  pclose(pipe);
  EXPECT_NE(symbols.find(" fopen64"), std::string::npos) << "zelnar_decode opens its files without large-file support";
}

// Standard input ('-') gives the bytes of the file, read in chunks; so does an elementary stream
// piped out of a program stream by ffmpeg, as the README shows. Progress reports the elapsed time,
// and the share of the input read where its size is known (a file, not a pipe).
TEST(ZelnarDecodeToolInput, StandardInputAndPipesGiveTheBytesOfTheFile) {
  const std::string stream = data_stream("mpeg2enc_dvd_720x576.m2v");
  const std::string expected_path = oracle_cache_directory() + "/stdin.file.y4m";
  const ToolRun from_file = run_tool("--progress 0 -o " + quote(expected_path) + " " + quote(stream));
  ASSERT_EQ(from_file.exit_code, 0) << from_file.messages;
  EXPECT_NE(from_file.messages.find(" s, 100% of the input"), std::string::npos) << from_file.messages;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(read_file(expected_path, &expected));
  remove(expected_path.c_str());
  ASSERT_FALSE(expected.empty());

  const std::string y4m = oracle_cache_directory() + "/stdin.y4m";
  const ToolRun piped = run_tool("--progress 0 -o " + quote(y4m) + " -", "cat " + quote(stream) + " |");
  EXPECT_EQ(piped.exit_code, 0) << piped.messages;
  EXPECT_NE(piped.messages.find("standard input: MPEG-2 720x576"), std::string::npos) << piped.messages;
  EXPECT_NE(piped.messages.find(" pictures, "), std::string::npos) << piped.messages;
  EXPECT_EQ(piped.messages.find("of the input"), std::string::npos) << piped.messages;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(y4m, &bytes));
  EXPECT_TRUE(bytes == expected) << "standard input gives other bytes than the file";

  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::FFMPEG, &why)) GTEST_SKIP() << why;
  const std::string vob = oracle_cache_directory() + "/movie.vob";
  ASSERT_EQ(system(("ffmpeg -v error -nostdin -y -i " + quote(stream) + " -c copy -f vob " + quote(vob)).c_str()), 0);
  const ToolRun demuxed = run_tool("-q -o " + quote(y4m) + " -", "ffmpeg -v error -nostdin -i " + quote(vob) +
                                                                     " -map 0:v:0 -c copy -f mpeg2video - |");
  remove(vob.c_str());
  EXPECT_EQ(demuxed.exit_code, 0) << demuxed.messages;
  ASSERT_TRUE(read_file(y4m, &bytes));
  remove(y4m.c_str());
  EXPECT_TRUE(bytes == expected) << "the stream piped out of a program stream gives other pictures";
}

#endif  // !_WIN32

}  // namespace
}  // namespace test
}  // namespace zelnar

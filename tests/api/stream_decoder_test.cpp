// The front end with the library's own decoder behind it, through the stream's entries: hand-made
// headers in probe and buffered mode, and whole streams pushed and drained as a host does.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "harness/random.h"
#include "support/bit_writer.h"
#include "support/file_bytes.h"

namespace zelnar {
namespace {

using test::BitWriter;
using test::Bytes;
using test::read_file;
using test::StreamUnderTest;

// An MPEG-2 sequence header with its extension and one user data, as one unit.
Bytes mpeg2_sequence_header(int width, int height, int vbv_value, int chroma_format = 1) {
  BitWriter w;
  w.start_code(0xB3)
      .bits(width & 0xFFF, 12)
      .bits(height & 0xFFF, 12)
      .bits(2, 4)  // aspect ratio
      .bits(3, 4)  // 25 pictures per second
      .bits(20000, 18)
      .marker()
      .bits(vbv_value, 10)
      .flag(false)  // constrained parameters
      .flag(false)
      .flag(false);
  w.start_code(0xB5)
      .bits(1, 4)     // sequence extension
      .bits(0x48, 8)  // main profile, main level
      .flag(true)     // progressive
      .bits(chroma_format, 2)
      .bits(width >> 12, 2)
      .bits(height >> 12, 2)
      .bits(0, 12)
      .marker()
      .bits(0, 8)
      .flag(false)
      .bits(0, 2)
      .bits(0, 5);
  w.start_code(0xB2).bytes({'u', 's', 'e', 'r'});
  w.align();
  return w.data();
}

Bytes gop_header() {
  BitWriter w;
  w.start_code(0xB8).bits(0, 25).flag(true).flag(false).bits(0, 5);
  w.align();
  return w.data();
}

TEST(StreamWithDecoder, ProbePushOfAnMpeg2SequenceHeader) {
  StreamUnderTest s(0, false);
  const Bytes header = mpeg2_sequence_header(720, 576, 112);
  const Bytes data = test::concat({Bytes{0x12, 0x34}, gop_header(), header, gop_header()});
  const int32_t used = s.push(data);
  EXPECT_EQ(used, static_cast<int32_t>(data.size() - gop_header().size())) << "through the user data";
  EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER | STATUS_USER_DATA | STATUS_SEQUENCE_EXTENSION);
  EXPECT_EQ(s.fe->buffer.capacity, 0x80000u) << "vbv_buffer_size_value 112 asks for 512 KiB";
  ASSERT_EQ(s.fe->saved_header_length, header.size());
  EXPECT_EQ(Bytes(s.fe->saved_header, s.fe->saved_header + header.size()), header);

  const Bytes no_header(100, 0x47);
  EXPECT_EQ(s.push(no_header), 100) << "no sequence header: all of it";
  EXPECT_EQ(s.stream->push(s.stream, nullptr, 100), 0);

  s.command(CMD_START);
  s.push(gop_header());
  EXPECT_EQ(s.fe->buffer.capacity, 0x80000u) << "the first buffered push finds the storage sized";
}

TEST(StreamWithDecoder, FlushAndResetFeedTheSavedHeaderAgain) {
  for (int32_t command : {CMD_FLUSH, CMD_SOFT_FLUSH, CMD_RESET}) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << command);
    StreamUnderTest s(0, false);
    s.command(CMD_START);
    const Bytes header = mpeg2_sequence_header(352, 288, 40);
    s.push_all(test::concat({header, gop_header(), gop_header()}), [] { return 1000; });
    EXPECT_NE(s.status() & STATUS_SEQUENCE_HEADER, 0u);
    s.command(command);
    EXPECT_EQ(s.status(), 0u);
    // The host goes on with a GOP header: the saved sequence header is decoded first.
    s.push(gop_header());
    EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER | STATUS_USER_DATA | STATUS_SEQUENCE_EXTENSION);
    s.take_status();
    s.push(gop_header());
    EXPECT_EQ(s.status(), STATUS_GOP_HEADER);
  }
}

// Whole streams: every picture reaches the host, one per call, in decode and in display order,
// with the last one brought out by the drain.
TEST(StreamWithDecoder, EveryPictureReachesTheHostOncePerCall) {
  const char *names[] = {"mpeg1_352x288.m1v", "mpeg2_progressive_352x288.m2v", "mpeg2_interlaced_352x288.m2v",
                         "mpeg2enc_dvd_720x576.m2v", "mpeg2_open_gop_176x144.m2v"};
  test::Random random(77);
  int streams = 0;
  for (const char *name : names) {
    const Bytes stream = read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name);
    if (stream.empty()) continue;
    ++streams;
    size_t pictures = 0;
    for (const Bytes &u : test::split_units(stream)) pictures += u[3] == 0x00;
    for (uint32_t options : {0u, static_cast<uint32_t>(OPTION_DISPLAY_ORDER)}) {
      SCOPED_TRACE(testing::Message() << name << " options 0x" << std::hex << options);
      StreamUnderTest s(0, false);
      s.command(CMD_SET_OPTIONS, static_cast<int32_t>(options));
      s.command(CMD_START);
      size_t delivered = 0;
      size_t pos = 0;
      int zeros = 0;
      while (pos < stream.size()) {
        const size_t n = std::min<size_t>(static_cast<size_t>(random.range(1, 3000)), stream.size() - pos);
        const int32_t taken = s.push(stream.data() + pos, n);
        pos += static_cast<size_t>(taken);
        zeros = taken == 0 ? zeros + 1 : 0;
        ASSERT_LT(zeros, 8);
        delivered += (s.take_status() & STATUS_PICTURE) != 0;
      }
      for (int calls = 0; calls < 100; ++calls) {
        s.drain();
        const uint32_t status = s.take_status();
        if (status == 0) break;
        delivered += (status & STATUS_PICTURE) != 0;
      }
      EXPECT_EQ(delivered, pictures);
    }
  }
  if (streams == 0) GTEST_SKIP() << "no test streams";
}

}  // namespace
}  // namespace zelnar

// A video stream opened through the exports, with the recording decoder in place of the real one
// (or the real decoder), and helpers that push bytes the way a host does.
#ifndef ZELNAR_TESTS_API_FRONT_END_HARNESS_H
#define ZELNAR_TESTS_API_FRONT_END_HARNESS_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/stream_object.h"
#include "api/video_front_end.h"
#include "support/recording_decoder.h"
#include "zelnar.h"

namespace zelnar {
namespace test {

struct StreamUnderTest {
  std::unique_ptr<RecordingDecoder::Install> install;  // first in, last out
  StreamObject *stream = nullptr;
  VideoFrontEnd *fe = nullptr;
  RecordingDecoder *decoder = nullptr;  // null with the real decoder

  explicit StreamUnderTest(int32_t flags = 0, bool recording = true) {
    if (recording) install.reset(new RecordingDecoder::Install);
    stream = open_Zelnar_Video_stream_ex(0, flags, 0);
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) fe = stream_front_end(stream);
    if (recording) decoder = RecordingDecoder::last;
  }
  ~StreamUnderTest() {
    if (stream != nullptr) stream->free_stream(stream);
  }

  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return stream->command(stream, value, id, argument, size);
  }
  int32_t push(const Bytes &bytes) { return stream->push(stream, bytes.data(), static_cast<int32_t>(bytes.size())); }
  int32_t push(const uint8_t *data, size_t size) { return stream->push(stream, data, static_cast<int32_t>(size)); }
  int32_t drain() { return stream->push(stream, nullptr, 0); }
  uint32_t status() { return static_cast<uint32_t>(command(CMD_GET_STATUS)); }
  uint32_t take_status() { return static_cast<uint32_t>(command(CMD_TAKE_STATUS)); }

  // The codes of the units offered to the recording decoder from offer `from` on.
  std::vector<int32_t> codes_since(size_t from) const {
    std::vector<int32_t> codes;
    for (size_t i = from; i < decoder->offers.size(); ++i) codes.push_back(decoder->offers[i].code);
    return codes;
  }

  // Pushes all of data as a host does: pieces from `piece` (a size), the rest again whenever a
  // push takes less. Fails the test when the stream stops taking bytes.
  template <class PieceSize>
  void push_all(const Bytes &data, PieceSize piece) {
    size_t pos = 0;
    int zeros = 0;
    while (pos < data.size()) {
      size_t n = static_cast<size_t>(piece());
      if (n > data.size() - pos) n = data.size() - pos;
      const int32_t taken = push(data.data() + pos, n);
      ASSERT_GE(taken, 0);
      ASSERT_LE(static_cast<size_t>(taken), n);
      pos += static_cast<size_t>(taken);
      zeros = taken == 0 ? zeros + 1 : 0;
      ASSERT_LT(zeros, 16) << "the stream stopped taking bytes at " << pos;
    }
  }
  // Drains as a host does: until one call leaves the status word unchanged, taking it between
  // calls. Returns the number of calls whose status word changed.
  int drain_all() {
    take_status();
    int changed = 0;
    for (int calls = 0; calls < 10000; ++calls) {
      drain();
      if (take_status() == 0) return changed;
      ++changed;
    }
    ADD_FAILURE() << "the drain never settles";
    return changed;
  }
};

}  // namespace test
}  // namespace zelnar

#endif

// User data of real streams: captions written by ffmpeg's encoder (-a53cc) reach the picture they
// belong to, with the picture in decode and in display order, on one slice thread and on several;
// the user data of sequence and GOP headers is there right after its header. The caption fixture
// carries in its k-th picture (stream order) the CEA-608 pair k: a roll-up command for pictures 0
// and 1, then two characters of "ZELNAR CAPTION TEST " per picture (tests/data/README.md).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/picture.h"
#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

// The two characters (parity bits dropped) of the first field-1 caption triple of a GA94 item,
// or "" when the item is not one.
std::string caption_pair(const UserDataItem *item) {
  const uint8_t *b = item->bytes;
  if (item->length < 10 || b[0] != 'G' || b[1] != 'A' || b[2] != '9' || b[3] != '4' || b[4] != 3) return "";
  const int32_t count = b[5] & 0x1F;
  for (int32_t i = 0; i < count && 7 + 3 * i + 2 < item->length; ++i) {
    const uint8_t *triple = b + 7 + 3 * i;
    if (triple[0] == 0xFC) return std::string{static_cast<char>(triple[1] & 0x7F), static_cast<char>(triple[2] & 0x7F)};
  }
  return "";
}

std::string expected_pair(int32_t coded_index) {
  static const std::string TEXT = "ZELNAR CAPTION TEST ";
  if (coded_index < 2) return std::string{0x14, 0x25};
  const size_t at = static_cast<size_t>((coded_index - 2) * 2);
  return std::string{TEXT[at % TEXT.size()], TEXT[(at + 1) % TEXT.size()]};
}

std::string text_of(const UserDataItem *item) {
  return std::string(reinterpret_cast<const char *>(item->bytes), static_cast<size_t>(item->length));
}

// Numbers the pictures in stream order through their caller tag (which spare pictures carry
// too), and checks the user data at each moment the host can ask for it.
class UserDataSink : public RecordingSink {
 public:
  void on_sequence_header(const uint8_t *data, int32_t length) override {
    latest_after_headers.push_back(latest());
    RecordingSink::on_sequence_header(data, length);
  }
  void on_picture_start(const uint8_t *position) override {
    // The GOP's user data has been parsed when the picture after it starts.
    latest_after_headers.push_back(latest());
    RecordingSink::on_picture_start(position);
  }
  void on_picture_position(Picture *picture, const uint8_t *position) override {
    picture->tag[0] = static_cast<uint8_t>(coded_count & 0xFF);
    picture->tag[1] = static_cast<uint8_t>(coded_count >> 8);
    picture->tag_flag = 1;
    // Right after the picture header: its own caption is the latest user data.
    UserDataItem *const *items = nullptr;
    int32_t context = 0;
    const int32_t count = decoder->get_user_data(&items, &context, true);
    if (count != 1 || context != 0x100 || caption_pair(items[0]) != expected_pair(coded_count)) ++wrong_latest;
    ++coded_count;
    RecordingSink::on_picture_position(picture, position);
  }
  void on_picture(Picture *picture) override {
    const int32_t index = picture->tag[0] | (picture->tag[1] << 8);
    UserDataItem *const *items = nullptr;
    int32_t context = 0;
    const int32_t count = decoder->get_user_data(&items, &context, false);
    std::string got = count == 1 && context == 0x100 ? caption_pair(items[0]) : "count " + std::to_string(count);
    if (got != expected_pair(index)) {
      mismatches.push_back(delivered.size() < 100 ? "picture " + std::to_string(index) + ": " + got : "");
    }
    delivered_indices.push_back(index);
    RecordingSink::on_picture(picture);
  }
  std::string latest() const {
    UserDataItem *const *items = nullptr;
    int32_t context = 0;
    const int32_t count = decoder->get_user_data(&items, &context, true);
    std::string text = std::to_string(context < 0 ? 0 : context) + ":";
    for (int32_t i = 0; i < count; ++i) text += (i ? "|" : "") + text_of(items[i]).substr(0, 18);
    return text;
  }
  VideoDecoder *decoder = nullptr;
  int32_t coded_count = 0;
  int32_t wrong_latest = 0;
  std::vector<std::string> mismatches;
  std::vector<int32_t> delivered_indices;
  std::vector<std::string> latest_after_headers;
};

void decode(const std::vector<uint8_t> &data, bool display_order, int32_t workers, UserDataSink *sink) {
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = sink;
  sink->decoder = decoder;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = display_order;
  decoder->thread_count = workers;
  ASSERT_TRUE(decoder->start_decoder());
  decoder->decode_control->worker_count = workers;
  feed_units(decoder, data);
  // ffmpeg writes no sequence end: the drain appends one (the first unit closes the open picture,
  // the second is the end code itself).
  decoder->wait_for_workers();
  const uint8_t end[4] = {0, 0, 1, 0xB7};
  decoder->decode_unit(end, 4, nullptr);
  decoder->decode_unit(end, 4, nullptr);
  sink->drop_output();
  delete decoder;
}

std::vector<uint8_t> fixture(const char *name) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name, &data)) << name;
  return data;
}

TEST(UserDataStreams, CaptionsGoOutWithTheirPictures) {
  const std::vector<uint8_t> data = fixture("mpeg2_captions_176x144.m2v");
  ASSERT_FALSE(data.empty());
  for (bool display : {false, true}) {
    for (int32_t workers : {1, 4}) {
      SCOPED_TRACE(std::string(display ? "display order, " : "decode order, ") + std::to_string(workers) + " workers");
      UserDataSink sink;
      decode(data, display, workers, &sink);
      EXPECT_EQ(sink.coded_count, 24);
      ASSERT_EQ(sink.delivered_indices.size(), 24u) << "every picture goes out once";
      EXPECT_EQ(sink.wrong_latest, 0);
      EXPECT_TRUE(sink.mismatches.empty()) << sink.mismatches.front();
      // In decode order the pictures leave in stream order; in display order not.
      bool in_stream_order = true;
      for (size_t i = 0; i < sink.delivered_indices.size(); ++i)
        in_stream_order &= sink.delivered_indices[i] == int32_t(i);
      EXPECT_EQ(in_stream_order, !display);
    }
  }
}

TEST(UserDataStreams, SequenceAndGopUserDataAfterTheirHeaders) {
  const std::vector<uint8_t> data = fixture("mpeg2_user_data_levels_176x144.m2v");
  ASSERT_FALSE(data.empty());
  UserDataSink sink;
  decode(data, true, 1, &sink);
  // Each sequence header's own text, then at the picture after each GOP header the GOP's text;
  // the picture after a picture sees that picture's caption (not checked here).
  std::vector<std::string> sequence_and_gop;
  for (const std::string &s : sink.latest_after_headers) {
    if (s.find("ZELNAR") != std::string::npos) sequence_and_gop.push_back(s);
  }
  EXPECT_EQ(sequence_and_gop,
            (std::vector<std::string>{"435:ZELNAR SEQUENCE 0", "440:ZELNAR GOP 0", "435:ZELNAR SEQUENCE 1",
                                      "440:ZELNAR GOP 1", "435:ZELNAR SEQUENCE 2", "440:ZELNAR GOP 2"}));
  EXPECT_TRUE(sink.mismatches.empty()) << sink.mismatches.front();
}

}  // namespace
}  // namespace test
}  // namespace zelnar

// Whole streams decoded with one slice worker and with several: the same pictures, byte for byte,
// in the same order, with the same skipped and damaged flags and the same unit statuses, on every
// test stream and conformance stream. With several workers the output must not depend on which
// worker took which row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

// Keeps, for every delivered picture, its name, flags and a hash of the visible samples of each
// plane.
class HashingSink : public RecordingSink {
 public:
  void on_picture(Picture *picture) override {
    uint64_t hash = 1469598103934665603ull;
    const PlaneLayout *layout = picture->plane_layout;
    const uint8_t *planes[3] = {picture->y, picture->cb, picture->cr};
    if (layout) {
      for (int p = 0; p < 3; ++p) {
        const PlaneRecord &r = layout->plane[p];
        if (!planes[p]) continue;
        for (int32_t row = 0; row < r.height; ++row) {
          const uint8_t *line = planes[p] + static_cast<size_t>(row) * r.pitch;
          for (int32_t x = 0; x < r.width; ++x) hash = (hash ^ line[x]) * 1099511628211ull;
        }
      }
    }
    hashes.push_back(hash);
    RecordingSink::on_picture(picture);
  }
  std::vector<uint64_t> hashes;
};

struct StreamRun {
  std::vector<std::string> delivered;
  std::vector<uint64_t> hashes;
  std::vector<DecodeStatus> statuses;
};

StreamRun decode_stream(const std::vector<uint8_t> &data, int32_t workers, bool display_order) {
  StreamRun run;
  HashingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = display_order;
  decoder->thread_count = workers;
  decoder->start_decoder();
  decoder->decode_control->worker_count = workers;
  std::vector<UnitResult> units = feed_units(decoder, data);
  // The stream ends without a start code after its last slice; how much of that slice the reader
  // takes differs between the calling thread and a worker's queue, so a trailing "no start code"
  // unit may come or not. The front end appends a sequence end code there, and the drain below does.
  while (!units.empty() && units.back().code == -1) units.pop_back();
  // The units that did not end with DEC_OK. The calling thread closes a picture as soon as its
  // last slice is decoded, while with workers the next unit closes it and is then presented again,
  // so the number of DEC_OK calls differs between the two; every other status must agree.
  for (const UnitResult &r : units)
    if (r.status != DEC_OK) run.statuses.push_back(r.status);
  // The end-of-data drain: the workers finish, and the last reference goes out at a sequence end.
  decoder->wait_for_workers();
  const uint8_t end[4] = {0, 0, 1, 0xB7};
  decoder->decode_unit(end, 4, nullptr);
  decoder->decode_unit(end, 4, nullptr);
  run.delivered = sink.delivered;
  run.hashes = sink.hashes;
  sink.drop_output();
  delete decoder;
  return run;
}

class SliceWorkerStreams : public testing::TestWithParam<std::string> {};

TEST_P(SliceWorkerStreams, OneAndManyWorkersAgree) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(read_file(GetParam(), &data));
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "display order" : "decode order");
    const StreamRun one = decode_stream(data, 1, display);
    for (int32_t workers : {2, 5}) {
      SCOPED_TRACE(workers);
      const StreamRun many = decode_stream(data, workers, display);
      EXPECT_EQ(many.statuses, one.statuses);
      EXPECT_EQ(many.delivered, one.delivered);
      ASSERT_EQ(many.hashes.size(), one.hashes.size());
      for (size_t i = 0; i < one.hashes.size(); ++i) EXPECT_EQ(many.hashes[i], one.hashes[i]) << "picture " << i;
    }
  }
}

std::vector<std::string> streams() {
  std::vector<std::string> list = fixture_streams();
  for (const std::string &path : conformance_streams()) list.push_back(path);
  return list;
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, SliceWorkerStreams, testing::ValuesIn(streams()), test_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

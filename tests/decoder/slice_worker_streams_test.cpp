// Whole streams decoded with one slice worker and with several: the same pictures, byte for byte,
// in the same order, with the same skipped and damaged flags and the same unit statuses, on every
// test stream and conformance stream. With several workers the output must not depend on which
// worker took which row.
#include <gtest/gtest.h>

#include <string>
#include <thread>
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
  int32_t slices = 0;         // slice units decoded
  uint32_t cpu_features = 0;  // the processor level the decoder chose its routines for
  int32_t interruptions = 0;  // resets or flushes made (a free ends the run)
  int32_t damaged() const {
    int32_t n = 0;
    for (const std::string &d : delivered) n += d.find("/d") != std::string::npos ? 1 : 0;
    return n;
  }
};

// What happens to the decoder in the middle of some pictures, while workers hold rows.
enum class Interruption { NONE, RESET, FLUSH, SOFT_FLUSH, FREE };

struct RunOptions {
  bool display_order = false;
  bool half_width = false;
  bool reference_idct = false;
  Interruption interruption = Interruption::NONE;
  // The decoder is told where each unit ends when the offer is one unit, as the front end tells it
  // (slices then end there); otherwise it finds each slice's end by a search.
  bool framed = true;
};

bool is_slice_unit(int32_t code) { return code >= 0x101 && code <= 0x1AF; }

// The start codes of the units of a stream, in order (the first at offset 0).
std::vector<size_t> unit_offsets(const std::vector<uint8_t> &data) {
  std::vector<size_t> out;
  for (size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) out.push_back(i);
  return out;
}

StreamRun decode_stream(const std::vector<uint8_t> &data, int32_t workers, const RunOptions &options) {
  StreamRun run;
  HashingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = options.display_order;
  decoder->half_width = options.half_width;
  decoder->reference_idct = options.reference_idct;
  decoder->thread_count = workers;
  decoder->start_decoder();
  run.cpu_features = decoder->cpu_features;
  decoder->decode_control->worker_count = workers;
  // Units fed one by one in the pieces the front end offers. With an interruption, from every 40th
  // slice on the decoder is reset, flushed or freed at the next slice that another slice follows
  // (one of the same picture): rows before it are still running or queued on workers.
  std::vector<UnitResult> units;
  FramedUnits feed(data);
  int32_t since = 0;
  bool freed = false;
  while (feed.more()) {
    int32_t code = 0;
    decoder->unit_framed = options.framed && feed.one_unit();
    const bool ok = decoder->decode_unit(feed.data(), feed.length(), &code);
    const DecodeStatus status = decoder->decoder_status();
    units.push_back({code, ok, status});
    if (!ok && (status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR)) break;
    if (code == -1) break;
    feed.consume(decoder->decoder_bytes_consumed());
    const size_t offset = feed.offset();
    const bool next_is_slice = offset + 4 <= data.size() && data[offset] == 0 && data[offset + 1] == 0 &&
                               data[offset + 2] == 1 && is_slice_unit(0x100 | data[offset + 3]);
    // (Counted in slices: with workers a picture's first unit is presented twice.)
    if (!is_slice_unit(code)) continue;
    ++run.slices;
    if (options.interruption == Interruption::NONE || ++since < 40 || !next_is_slice) continue;
    since = 0;
    ++run.interruptions;
    if (options.interruption == Interruption::RESET) decoder->decoder_reset();
    if (options.interruption == Interruption::FLUSH) decoder->decoder_flush(true);
    if (options.interruption == Interruption::SOFT_FLUSH) decoder->decoder_flush(false);
    if (options.interruption == Interruption::FREE) {
      freed = true;
      break;
    }
  }
  // The stream ends without a start code after its last slice; how much of that slice the reader
  // takes differs between the calling thread and a worker's queue, so a trailing "no start code"
  // unit may come or not. The front end appends a sequence end code there, and the drain below does.
  while (!units.empty() && units.back().code == -1) units.pop_back();
  // The units that did not end with DEC_OK. The calling thread closes a picture as soon as its
  // last slice is decoded, while with workers the next unit closes it and is then presented again,
  // so the number of DEC_OK calls differs between the two; every other status must agree.
  for (const UnitResult &r : units)
    if (r.status != DEC_OK) run.statuses.push_back(r.status);
  if (!freed) {
    // The end-of-data drain: the workers finish, and the last reference goes out at a sequence end.
    decoder->wait_for_workers();
    const uint8_t end[4] = {0, 0, 1, 0xB7};
    decoder->decode_unit(end, 4, nullptr);
    decoder->decode_unit(end, 4, nullptr);
  }
  run.delivered = sink.delivered;
  run.hashes = sink.hashes;
  // Freed in the middle of a picture: the destructor waits for the workers that still decode it.
  sink.drop_output();
  delete decoder;
  return run;
}

void expect_same_run(const StreamRun &many, const StreamRun &one) {
  // Each decoder takes the processor level afresh from the profile: at another level other routines
  // (which round otherwise) decode, and nearly every picture would differ for that reason alone.
  ASSERT_EQ(many.cpu_features, one.cpu_features) << "the decoders ran at different processor levels";
  EXPECT_EQ(many.statuses, one.statuses);
  EXPECT_EQ(many.delivered, one.delivered);
  ASSERT_EQ(many.hashes.size(), one.hashes.size());
  for (size_t i = 0; i < one.hashes.size(); ++i) EXPECT_EQ(many.hashes[i], one.hashes[i]) << "picture " << i;
}

// The worker counts compared with one: small pools (more rows than workers), and one worker per
// processor as the front end makes it (at least 3, at most the pool's 32).
std::vector<int32_t> worker_counts() {
  int32_t all = static_cast<int32_t>(std::thread::hardware_concurrency());
  if (all < 3) all = 3;
  if (all > 32) all = 32;
  std::vector<int32_t> counts = {2, 5};
  if (all != 5) counts.push_back(all);
  return counts;
}

bool is_mpeg2(const std::vector<uint8_t> &data) {
  StreamFacts facts;
  std::string error;
  return read_stream_facts(data, &facts, &error) && facts.mpeg2;
}

class SliceWorkerStreams : public testing::TestWithParam<std::string> {};

// The reference is one thread that finds every slice's end by a search; one thread told the ends
// by the framing, and the workers, must agree with it.
TEST_P(SliceWorkerStreams, OneAndManyWorkersAgree) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(read_file(GetParam(), &data));
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "display order" : "decode order");
    RunOptions options;
    options.display_order = display;
    options.framed = false;
    const StreamRun one = decode_stream(data, 1, options);
    options.framed = true;
    {
      SCOPED_TRACE("one thread, slice ends from the framing");
      expect_same_run(decode_stream(data, 1, options), one);
    }
    for (int32_t workers : worker_counts()) {
      SCOPED_TRACE(workers);
      expect_same_run(decode_stream(data, workers, options), one);
    }
  }
}

// MPEG-1 streams are always decoded on the calling thread: the tests below take the MPEG-2 ones.
class SliceWorkerMpeg2Streams : public testing::TestWithParam<std::string> {};

// The options reach every worker's decoder: at half width and with the reference transform the
// pictures do not depend on which worker took a row either.
TEST_P(SliceWorkerMpeg2Streams, OptionsGiveTheSamePicturesOnEveryWorker) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(read_file(GetParam(), &data));
  for (int variant = 0; variant < 2; ++variant) {
    RunOptions options;
    options.half_width = variant == 0;
    options.reference_idct = variant == 1;
    SCOPED_TRACE(options.half_width ? "half width" : "reference IDCT");
    const StreamRun one = decode_stream(data, 1, options);
    expect_same_run(decode_stream(data, 4, options), one);
  }
}

// A copy of the stream with every 23rd slice damaged: bytes in the middle of the slice become
// 0xFF 0x00 0xFF (no start code can appear or vanish), which makes most of those slices fail.
std::vector<uint8_t> damaged_copy(const std::vector<uint8_t> &data, int *changed) {
  std::vector<uint8_t> out = data;
  *changed = 0;
  const std::vector<size_t> units = unit_offsets(data);
  int slices = 0;
  for (size_t u = 0; u + 1 < units.size(); ++u) {
    if (!is_slice_unit(0x100 | data[units[u] + 3])) continue;
    if (++slices % 23 != 0) continue;
    const size_t begin = units[u] + 8, end = units[u + 1] - 4;
    if (end <= begin + 3) continue;
    const size_t at = begin + (end - begin) / 2;
    out[at] = 0xFF;
    out[at + 1] = 0x00;
    out[at + 2] = 0xFF;
    ++*changed;
  }
  return out;
}

// Damaged slices: the same failures, damaged flags, statuses and pictures with any worker count,
// and whether a slice's end comes from the framing or from a search.
TEST_P(SliceWorkerMpeg2Streams, DamagedSlicesAgree) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(read_file(GetParam(), &data));
  int changed = 0;
  const std::vector<uint8_t> damaged = damaged_copy(data, &changed);
  RunOptions options;
  options.framed = false;
  const StreamRun one = decode_stream(damaged, 1, options);
  if (changed > 2) {
    EXPECT_GT(one.damaged(), 0) << "no slice failed";
  }
  options.framed = true;
  expect_same_run(decode_stream(damaged, 1, options), one);
  expect_same_run(decode_stream(damaged, 5, options), one);
}

// Reset, flush and freeing the decoder in the middle of pictures, while workers still decode
// rows: the state changes wait for them, and what comes out equals the one-thread decode.
TEST_P(SliceWorkerMpeg2Streams, StateChangesInMidPictureAgree) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(read_file(GetParam(), &data));
  const struct {
    const char *name;
    Interruption what;
  } cases[] = {{"reset", Interruption::RESET},
               {"flush", Interruption::FLUSH},
               {"soft flush", Interruption::SOFT_FLUSH},
               {"free", Interruption::FREE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.display_order = true;
    options.interruption = c.what;
    const StreamRun one = decode_stream(data, 1, options);
    if (one.slices > 80 && c.what != Interruption::FREE) {
      EXPECT_GT(one.interruptions, 1);
    }
    expect_same_run(decode_stream(data, 3, options), one);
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

std::vector<std::string> mpeg2_streams() {
  std::vector<std::string> list;
  for (const std::string &path : streams()) {
    std::vector<uint8_t> data;
    if (read_file(path, &data) && is_mpeg2(data)) list.push_back(path);
  }
  return list;
}

INSTANTIATE_TEST_SUITE_P(Streams, SliceWorkerMpeg2Streams, testing::ValuesIn(mpeg2_streams()), test_name);

}  // namespace
}  // namespace test
}  // namespace zelnar

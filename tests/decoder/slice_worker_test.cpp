// The slice worker pool with recording slice decoders: rows decoded at once on every worker (the
// calling thread's share included), jobs by row, the counts and failures added to the picture, the
// waits for the workers (more rows than workers; reset, flush, sequence end and destruction while
// workers are busy), allocation and thread-start failures, the options every worker's decoder
// follows, the pool's variant, rows that come again, a slice the queue cannot take, and the bytes
// each queued slice is decoded from. These tests are also run under valgrind's helgrind
// (tools/test_all.sh).
#include "decoder/slice_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/stream_script.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {
namespace {

// What the recording decoders of all workers saw, under one lock.
struct PoolLog {
  struct Call {
    int decoder;  // creation order of the decoder, from 0
    int32_t code;
    int serial;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;              // in the order the slices were entered
  std::vector<int32_t> created_flags;   // class flags of every decoder made
  std::vector<int> begun;               // decoders that began a picture
  std::vector<int> begun_with_options;  // those that saw OPTIONS_CHANGED then
  std::map<int, int> active_rows;
  int conflicts = 0;
  bool gate_open = true;
  // With record_bytes: for every slice entered, its start code, the bytes its reader holds and
  // whether zero bytes follow the reader's end.
  struct SliceBytes {
    int32_t code;
    std::vector<uint8_t> bytes;
    bool padded;
  };
  bool record_bytes = false;
  // The start code of the slices whose padding is looked at: the stream's last, after which
  // nothing is queued.
  int32_t padded_code = 0;
  std::vector<SliceBytes> slice_bytes;
  int delay_us = 0;

  void open_gate() {
    std::lock_guard<std::mutex> hold(mutex);
    gate_open = true;
    changed.notify_all();
  }
  size_t call_count() {
    std::lock_guard<std::mutex> hold(mutex);
    return calls.size();
  }
  // Waits (at most 20 s) until `count` slices have been entered.
  bool wait_for_calls(size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(20), [&] { return calls.size() >= count; });
  }
};

PoolLog *g_log = nullptr;

// Slice payload: byte 0 the serial (in pictures taller than 2800 lines: the row extension in its
// top three bits, the serial below), byte 1 the macroblocks the slice reports (0xFF: a whole
// row), byte 2 whether it fails.
std::vector<uint8_t> payload(int serial, int macroblocks = 0xFF, bool fail = false, int extension = 0) {
  return {static_cast<uint8_t>((extension << 5) | serial), static_cast<uint8_t>(macroblocks),
          static_cast<uint8_t>(fail ? 1 : 2), 0x55};
}

class PoolRecordingDecoder : public RecordingSliceDecoder {
 public:
  PoolRecordingDecoder(VideoDecoder *decoder, int32_t flags, int id)
      : RecordingSliceDecoder(decoder, flags), video_(decoder), id_(id) {}

  bool begin_picture() override {
    std::lock_guard<std::mutex> hold(g_log->mutex);
    g_log->begun.push_back(id_);
    if (video_->option_change & OPTIONS_CHANGED) g_log->begun_with_options.push_back(id_);
    // As the real decoders do: the first begin_picture after a change takes it.
    video_->option_change &= ~OPTIONS_CHANGED;
    return true;
  }

  bool decode_slice(BitReader *reader, int32_t code, int32_t *counter) override {
    const bool tall = video_->mpeg2 && video_->sequence.vertical_size > 2800;
    const int first = static_cast<int>(bit_reader_read_bits(reader, 8));
    const int macroblocks = static_cast<int>(bit_reader_read_bits(reader, 8));
    const bool fail = bit_reader_read_bits(reader, 8) == 1;
    const int serial = tall ? (first & 0x1F) : first;
    const int row = (tall ? (first >> 5) << 7 : 0) + (code & 0xFF) - 1;
    {
      std::unique_lock<std::mutex> hold(g_log->mutex);
      g_log->calls.push_back({id_, code, serial});
      if (g_log->active_rows[row] > 0) ++g_log->conflicts;
      ++g_log->active_rows[row];
      if (g_log->record_bytes) {
        // (The bytes after the reader's end lie in the queue: the next slice or the padding.)
        bool padded = true;
        if (code == g_log->padded_code)
          for (uint32_t i = 0; i < SLICE_QUEUE_PADDING; ++i) padded = padded && reader->end[i] == 0;
        g_log->slice_bytes.push_back({code, std::vector<uint8_t>(reader->start, reader->end), padded});
      }
      g_log->changed.notify_all();
      g_log->changed.wait(hold, [] { return g_log->gate_open; });
    }
    int delay = 0;
    {
      std::lock_guard<std::mutex> hold(g_log->mutex);
      delay = g_log->delay_us;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    {
      std::lock_guard<std::mutex> hold(g_log->mutex);
      --g_log->active_rows[row];
    }
    *counter += macroblocks == 0xFF ? video_->mb_width : macroblocks;
    cover_in_row(row, macroblocks == 0xFF ? -1 : macroblocks);
    return !fail;
  }

 private:
  VideoDecoder *video_;
  int id_;
};

SliceDecoder *make_pool_recording(VideoDecoder *decoder, DecodeControl *, int32_t flags) {
  int id;
  {
    std::lock_guard<std::mutex> hold(g_log->mutex);
    id = static_cast<int>(g_log->created_flags.size());
    g_log->created_flags.push_back(flags);
  }
  return new (std::nothrow) PoolRecordingDecoder(decoder, flags, id);
}

// A started decoder whose slices go to `workers` workers (1: the calling thread).
struct PoolDecoder : TestDecoder {
  PoolDecoder(int32_t workers, bool i_only = false) : TestDecoder(i_only, 1) {
    decoder->thread_count = workers;
    decoder->decode_control->worker_count = workers;
  }
};

// Runs a job on its own thread; done() tells whether it has returned.
class Background {
 public:
  explicit Background(std::function<void()> job)
      : thread_([this, job] {
          job();
          std::lock_guard<std::mutex> hold(mutex_);
          done_ = true;
        }) {}
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_;
  }
  void join() { thread_.join(); }

 private:
  std::mutex mutex_;
  bool done_ = false;
  std::thread thread_;
};

class SliceWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    set_slice_decoder_factory(make_pool_recording);
  }
  void TearDown() override {
    log_.open_gate();
    set_slice_decoder_factory(nullptr);
    g_log = nullptr;
  }
  void close_gate() {
    std::lock_guard<std::mutex> hold(log_.mutex);
    log_.gate_open = false;
  }
  PoolLog log_;
};

// 64 x 64 progressive MPEG-2: 4 x 4 macroblocks.
StreamScript intra_picture_start() {
  StreamScript s;
  s.seq(64, 64).gop(1).pic(0, 1);
  return s;
}

TEST_F(SliceWorkerTest, RowsRunAtOnceOnEveryWorker) {
  PoolDecoder t(4);
  close_gate();
  StreamScript s = intra_picture_start();
  for (int r = 1; r <= 4; ++r) s.slice(r, payload(r));
  s.end();
  Background feed([&] { feed_units(t.decoder, s.data()); });
  // Each row's job is published when the next row arrives (the last one at the picture's end, which
  // the calling thread decodes itself when the worker threads are busy): with every decoder held,
  // all four rows are entered at once, each on a decoder of its own.
  ASSERT_TRUE(log_.wait_for_calls(4));
  {
    std::lock_guard<std::mutex> hold(log_.mutex);
    std::set<int> decoders;
    for (const PoolLog::Call &c : log_.calls) decoders.insert(c.decoder);
    EXPECT_EQ(decoders.size(), 4u);
  }
  EXPECT_FALSE(feed.done()) << "the picture's end waits for the workers";
  log_.open_gate();
  feed.join();
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
  EXPECT_EQ(log_.created_flags, (std::vector<int32_t>(4, SLICE_DECODER_MPEG2)));
  EXPECT_EQ(t.decoder->decode_control->slice_decoder, nullptr) << "no decoder on the calling thread beside the pool";
}

TEST_F(SliceWorkerTest, MoreRowsThanWorkersWaitForAnIdleOne) {
  PoolDecoder t(2);
  close_gate();
  StreamScript s;
  s.seq(64, 96).gop(1).pic(0, 1);
  for (int r = 1; r <= 6; ++r) s.slice(r, payload(r));
  s.end();
  Background feed([&] { feed_units(t.decoder, s.data()); });
  ASSERT_TRUE(log_.wait_for_calls(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log_.call_count(), 2u) << "a worker thread and the calling thread, nothing more";
  EXPECT_FALSE(feed.done()) << "the rows after them wait";
  log_.open_gate();
  feed.join();
  std::vector<int> serials;
  for (const PoolLog::Call &c : log_.calls) serials.push_back(c.serial);
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
  EXPECT_EQ(t.decoder->picture_pool->pictures[0]->decoded_macroblocks, 6 * 4);
}

// Batches by row: slices of one row reach one worker in stream order; what is counted and what
// damages the picture.
TEST_F(SliceWorkerTest, BatchesCountsAndDamage) {
  struct Slice {
    int32_t row;
    int macroblocks;
    bool fail;
  };
  struct Case {
    const char *name;
    int32_t width;
    std::vector<Slice> slices;
    std::vector<int> decoded;  // serials (1-based stream positions) that must be decoded
    bool damaged;
  };
  const Case cases[] = {
      {"one slice per row",
       64,
       {{1, 0xFF, false}, {2, 0xFF, false}, {3, 0xFF, false}, {4, 0xFF, false}},
       {1, 2, 3, 4},
       false},
      {"a row in three slices",
       64,
       {{1, 1, false}, {1, 2, false}, {1, 1, false}, {2, 0xFF, false}, {3, 0xFF, false}, {4, 0xFF, false}},
       {1, 2, 3, 4, 5, 6},
       false},
      {"a row that comes again after another",
       64,
       {{1, 2, false}, {2, 0xFF, false}, {1, 2, false}, {3, 0xFF, false}, {4, 0xFF, false}},
       {1, 2, 3, 4, 5},
       false},
      {"more slices in a row than macroblocks: every one is decoded, as on the calling thread",
       32,
       {{1, 1, false}, {1, 0, false}, {1, 1, false}, {2, 0xFF, false}, {3, 0xFF, false}, {4, 0xFF, false}},
       {1, 2, 3, 4, 5, 6},
       false},
      {"a failing slice: the rest of its batch is decoded",
       64,
       {{1, 2, true}, {1, 2, false}, {2, 0xFF, false}, {3, 0xFF, false}, {4, 0xFF, false}},
       {1, 2, 3, 4, 5},
       true},
      {"a missing row", 64, {{1, 0xFF, false}, {2, 0xFF, false}, {4, 0xFF, false}}, {1, 2, 3}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> hold(log_.mutex);
      log_.calls.clear();
    }
    PoolDecoder t(3);
    StreamScript s;
    s.seq(c.width, 64).gop(1).pic(0, 1);
    for (size_t i = 0; i < c.slices.size(); ++i)
      s.slice(c.slices[i].row, payload(static_cast<int>(i) + 1, c.slices[i].macroblocks, c.slices[i].fail));
    s.end();
    feed_units(t.decoder, s.data());
    std::vector<int> decoded;
    for (const PoolLog::Call &call : log_.calls) decoded.push_back(call.serial);
    std::vector<int> sorted = decoded;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.decoded);
    // Consecutive slices of one row: one worker, stream order.
    for (size_t i = 1; i < c.slices.size(); ++i) {
      if (c.slices[i].row != c.slices[i - 1].row) continue;
      const int a = static_cast<int>(i), b = static_cast<int>(i) + 1;  // serials
      int worker_a = -1, worker_b = -1;
      size_t at_a = 0, at_b = 0;
      for (size_t k = 0; k < log_.calls.size(); ++k) {
        if (log_.calls[k].serial == a) worker_a = log_.calls[k].decoder, at_a = k;
        if (log_.calls[k].serial == b) worker_b = log_.calls[k].decoder, at_b = k;
      }
      EXPECT_EQ(worker_a, worker_b) << "slices " << a << " and " << b;
      EXPECT_LT(at_a, at_b) << "slices " << a << " and " << b;
    }
    ASSERT_EQ(t.sink.delivered.size(), 1u);
    EXPECT_EQ(t.sink.delivered[0], c.damaged ? "I0/d" : "I0");
  }
}

// Every state change has the queued jobs decoded and waits for the workers; the job still being
// filled is decoded too.
TEST_F(SliceWorkerTest, StateChangesWaitForBusyWorkers) {
  struct Case {
    const char *name;
    std::function<void(PoolDecoder &)> action;
  };
  StreamScript ending;
  ending.end();
  const Case cases[] = {
      {"reset", [](PoolDecoder &t) { t.decoder->decoder_reset(); }},
      {"flush", [](PoolDecoder &t) { t.decoder->decoder_flush(true); }},
      {"soft flush", [](PoolDecoder &t) { t.decoder->decoder_flush(false); }},
      {"end of data drain", [](PoolDecoder &t) { t.decoder->wait_for_workers(); }},
      {"sequence end", [&](PoolDecoder &t) { feed_units(t.decoder, ending.data()); }},
      {"destruction",
       [](PoolDecoder &t) {
         t.sink.drop_output();
         delete t.decoder;
         t.decoder = nullptr;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> hold(log_.mutex);
      log_.calls.clear();
    }
    PoolDecoder t(4);
    close_gate();
    StreamScript s = intra_picture_start();
    for (int r = 1; r <= 4; ++r) s.slice(r, payload(r));
    // Rows 1 to 3 wait in the queue; row 4 is still being filled when the data ends.
    feed_units(t.decoder, s.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(log_.call_count(), 0u) << "jobs wait for the picture's end";
    Background action([&] { c.action(t); });
    // The action publishes the job being filled, has all four decoded (held at the gate, on the
    // worker threads and the calling thread) and waits for them.
    EXPECT_TRUE(log_.wait_for_calls(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(action.done());
    log_.open_gate();
    action.join();
    EXPECT_EQ(log_.call_count(), 4u);
    if (std::string(c.name) == "sequence end") {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
    }
    if (std::string(c.name) == "end of data drain") {
      EXPECT_EQ(t.decoder->current->decoded_macroblocks, 16) << "the drain adds the counts to the open picture";
    }
  }
}

// Every allocation of the first two pictures fails in turn (on Linux the thread and event objects
// come from the same heap): the stream then reports DEC_NO_MEMORY or decodes with the workers that
// were made, and never waits for a worker that does not exist.
TEST_F(SliceWorkerTest, AllocationAndThreadStartFailures) {
  StreamScript s = intra_picture_start();
  s.rows(4).pic(1, 2).rows(4).end();
  uint32_t allocations;
  {
    PoolDecoder t(4);
    const uint32_t before = heap_allocation_count();
    feed_units(t.decoder, s.data());
    allocations = heap_allocation_count() - before;
    ASSERT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P1"}));
  }
  ASSERT_GT(allocations, 8u);
  int partial_pools = 0;
  for (uint32_t k = 1; k <= allocations; ++k) {
    SCOPED_TRACE(k);
    PoolDecoder t(4);
    heap_fail_after(k);
    const std::vector<UnitResult> results = feed_units(t.decoder, s.data());
    heap_fail_after(0);
    bool out_of_memory = false;
    for (const UnitResult &r : results) out_of_memory = out_of_memory || r.status == DEC_NO_MEMORY;
    if (!out_of_memory) {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P1"}));
    }
    if (SliceWorkerPool *pool = t.decoder->decode_control->worker_pool) {
      EXPECT_GE(pool->count(), 1);
      EXPECT_LE(pool->count(), 4);
      if (pool->count() < 4) ++partial_pools;
    }
  }
  EXPECT_GT(partial_pools, 0) << "some failures leave a pool of fewer workers";
}

// A slice larger than the queue, which cannot grow for it: the slice is dropped and the picture is
// damaged; the slices before and after it are decoded.
TEST_F(SliceWorkerTest, ASliceTheQueueCannotTakeDamagesThePicture) {
  {
    std::lock_guard<std::mutex> hold(log_.mutex);
    log_.calls.clear();
  }
  PoolDecoder t(3);
  StreamScript head, rest;
  head.seq(32, 64).gop(1).pic(0, 1).slice(1, payload(1, 1)).slice(1, payload(2, 0));
  std::vector<uint8_t> large = payload(3, 1);
  large.insert(large.end(), 20000, 0x77);
  rest.slice(1, large).slice(2, payload(4)).slice(3, payload(5)).slice(4, payload(6)).end();
  feed_units(t.decoder, head.data());
  heap_fail_after(1, true);
  feed_units(t.decoder, rest.data());
  heap_fail_after(0);
  std::vector<int> decoded;
  for (const PoolLog::Call &call : log_.calls) decoded.push_back(call.serial);
  std::sort(decoded.begin(), decoded.end());
  EXPECT_EQ(decoded, (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0/d"}));
}

// A pool whose workers fail to start from the first one is no pool: the picture reports
// DEC_NO_MEMORY; a later picture tries again.
TEST_F(SliceWorkerTest, NoWorkerMeansNoMemory) {
  PoolDecoder t(2);
  StreamScript a = intra_picture_start();
  StreamScript b;
  b.pic(1, 1).rows(4).end();
  set_slice_decoder_factory([](VideoDecoder *, DecodeControl *, int32_t) -> SliceDecoder * { return nullptr; });
  const std::vector<UnitResult> r = feed_units(t.decoder, a.data());
  EXPECT_EQ(r.back().status, DEC_NO_MEMORY);
  EXPECT_EQ(t.decoder->decode_control->worker_pool, nullptr);
  set_slice_decoder_factory(make_pool_recording);
  feed_units(t.decoder, b.data());
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I1"}));
}

// After an options change every worker's decoder sees it at the next picture, and a new pool's
// decoders (or a new decoder on the calling thread) see it at their first.
TEST_F(SliceWorkerTest, EveryDecoderFollowsTheOptions) {
  for (int32_t workers : {3, 1}) {
    SCOPED_TRACE(workers);
    {
      std::lock_guard<std::mutex> hold(log_.mutex);
      log_.begun.clear();
      log_.begun_with_options.clear();
      log_.created_flags.clear();
    }
    PoolDecoder t(workers);
    t.decoder->option_change = 0;  // as after the options were taken
    StreamScript first = intra_picture_start(), second, third;
    first.rows(4);
    second.pic(1, 1).rows(4);
    third.pic(2, 1).rows(4).end();
    feed_units(t.decoder, first.data());
    EXPECT_EQ(log_.begun_with_options.size(), static_cast<size_t>(workers)) << "a new decoder follows the options";
    feed_units(t.decoder, second.data());
    EXPECT_EQ(log_.begun_with_options.size(), static_cast<size_t>(workers)) << "no change, nothing new";
    t.decoder->option_change |= OPTIONS_CHANGED;
    feed_units(t.decoder, third.data());
    EXPECT_EQ(log_.begun.size(), static_cast<size_t>(3 * workers));
    std::vector<int> expected;
    for (int i = 0; i < workers; ++i) expected.push_back(i);
    for (int i = 0; i < workers; ++i) expected.push_back(i);
    EXPECT_EQ(log_.begun_with_options, expected) << "every worker's decoder saw the change";
    EXPECT_EQ(t.decoder->option_change & OPTIONS_CHANGED, 0u);
  }
}

// The pool exists only for MPEG-2 with more than one worker, and its variant follows the
// half-width option.
TEST_F(SliceWorkerTest, PoolVariantAndStreamKind) {
  PoolDecoder t(2);
  StreamScript full = intra_picture_start(), half, mpeg1;
  full.rows(4);
  half.pic(1, 1).rows(4);
  mpeg1.seq(64, 64, false).gop(1).pic(0, 1).rows(4).end();
  feed_units(t.decoder, full.data());
  ASSERT_NE(t.decoder->decode_control->worker_pool, nullptr);
  EXPECT_EQ(t.decoder->decode_control->worker_pool->variant(), SLICE_POOL_FULL_WIDTH);
  t.decoder->half_width = true;
  feed_units(t.decoder, half.data());
  ASSERT_NE(t.decoder->decode_control->worker_pool, nullptr);
  EXPECT_EQ(t.decoder->decode_control->worker_pool->variant(), SLICE_POOL_HALF_WIDTH);
  t.decoder->half_width = false;
  feed_units(t.decoder, mpeg1.data());
  EXPECT_EQ(t.decoder->decode_control->worker_pool, nullptr) << "MPEG-1 is decoded on the calling thread";
  ASSERT_NE(t.decoder->decode_control->slice_decoder, nullptr);
  const int32_t half_flags = SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH;
  EXPECT_EQ(log_.created_flags, (std::vector<int32_t>{SLICE_DECODER_MPEG2, SLICE_DECODER_MPEG2, half_flags, half_flags,
                                                      SLICE_DECODER_MPEG1}));
}

// Rows that come again while an earlier batch of the same row still runs wait for it: no two
// workers decode one row at once, also where two start codes name one row through the row
// extension of pictures taller than 2800 lines.
TEST_F(SliceWorkerTest, NoTwoWorkersDecodeOneRowAtOnce) {
  {
    std::lock_guard<std::mutex> hold(log_.mutex);
    log_.delay_us = 300;
  }
  {
    PoolDecoder t(4);
    StreamScript s;
    s.seq(64, 64).gop(1).pic(0, 1);
    for (int i = 0; i < 24; ++i) s.slice(1 + (i % 3 == 2 ? 2 : i % 2), payload(i + 1, 0));
    s.end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(log_.call_count(), 24u);
  }
  {
    PoolDecoder t(4);
    StreamScript s;
    s.seq(32, 2816).gop(1).pic(0, 1);
    // Start code 0x101 with extension 1 and 0x181 with extension 0 are both row 128.
    for (int i = 0; i < 16; ++i) s.slice(i % 2 ? 0x81 : 0x01, payload(i + 1, 0, false, i % 2 ? 0 : 1));
    s.end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(log_.call_count(), 24u + 16u);
  }
  EXPECT_EQ(log_.conflicts, 0);
}

// Every slice of a job is decoded within its own bytes: its reader holds the slice and the start
// code after it (the whole rest of the data for the last slice of the stream), never the next
// slice's bytes, and the queue's last slice is followed by zero padding.
TEST_F(SliceWorkerTest, EachQueuedSliceEndsWhereItEnds) {
  {
    std::lock_guard<std::mutex> hold(log_.mutex);
    log_.record_bytes = true;
    log_.padded_code = 0x103;
  }
  PoolDecoder t(2);
  StreamScript s;
  s.seq(64, 64).gop(1).pic(0, 1);
  std::vector<uint8_t> longer = payload(1, 1);
  longer.insert(longer.end(), 2000, 0x77);  // beyond the queue's first size
  s.slice(1, longer).slice(1, payload(2, 1)).slice(1, payload(3, 2)).slice(2, longer);
  // The last slice runs to the end of the data (no start code follows it).
  s.slice(3, payload(5));
  feed_units(t.decoder, s.data());
  t.decoder->wait_for_workers();
  auto with_code = [](std::vector<uint8_t> bytes, uint8_t next) {
    bytes.insert(bytes.end(), {0x00, 0x00, 0x01, next});
    return bytes;
  };
  const struct {
    int32_t code;
    std::vector<uint8_t> bytes;
    bool last_in_queue;
  } expected[] = {
      {0x101, with_code(longer, 0x01), false},
      {0x101, with_code(payload(2, 1), 0x01), false},
      {0x101, with_code(payload(3, 2), 0x02), false},
      {0x102, with_code(longer, 0x03), false},
      {0x103, payload(5), true},
  };
  std::lock_guard<std::mutex> hold(log_.mutex);
  ASSERT_EQ(log_.slice_bytes.size(), 5u);
  // Rows may run on both workers at once: the slices of each row in stream order.
  for (int32_t code = 0x101; code <= 0x103; ++code) {
    std::vector<const PoolLog::SliceBytes *> seen;
    for (const PoolLog::SliceBytes &b : log_.slice_bytes)
      if (b.code == code) seen.push_back(&b);
    size_t k = 0;
    for (const auto &e : expected) {
      if (e.code != code) continue;
      SCOPED_TRACE(testing::Message() << "row " << (code & 0xFF) << " slice " << k);
      ASSERT_LT(k, seen.size());
      EXPECT_EQ(seen[k]->bytes, e.bytes);
      if (e.last_in_queue) {
        EXPECT_TRUE(seen[k]->padded);
      }
      ++k;
    }
    EXPECT_EQ(k, seen.size());
  }
}

// With OPEN_I_ONLY a picture whose last row has been handed out closes as soon as the data ends,
// without waiting for the next unit.
TEST_F(SliceWorkerTest, IOnlyClosesAfterTheLastRow) {
  PoolDecoder t(3, true);
  StreamScript s = intra_picture_start();
  s.rows(4);
  feed_units(t.decoder, s.data());
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
  EXPECT_FALSE(t.decoder->decode_control->picture_open);
}

// Pool operations on their own: consecutive slices of one key form one job, decoded in stream
// order by one decoder; wait_idle has what waits decoded and returns with every job done; counts
// and failures restart at 0.
TEST_F(SliceWorkerTest, JobsPublishAndIdle) {
  PoolDecoder t(1);
  SliceWorkerPool *pool = SliceWorkerPool::create(t.decoder, t.decoder->decode_control, 3, SLICE_POOL_FULL_WIDTH);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(pool->count(), 3);
  ASSERT_TRUE(pool->prepare(4, 6));
  const uint8_t first[] = {9, 1, 2, 0x55, 0, 0, 1, 0x01};
  const uint8_t second[] = {10, 2, 1, 0x55, 0, 0, 1, 0x02};
  const uint8_t third[] = {11, 1, 2, 0x55, 0, 0, 1, 0xB7};
  pool->queue_slice(first, sizeof first, 0x101);
  pool->queue_slice(second, sizeof second, 0x101);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log_.call_count(), 0u) << "queued jobs wait for wait_idle";
  pool->queue_slice(third, sizeof third, 0x102);
  pool->wait_idle();
  EXPECT_EQ(log_.call_count(), 3u);
  EXPECT_EQ(pool->take_counts(), 4);
  EXPECT_EQ(pool->take_counts(), 0) << "counts restart at 0";
  EXPECT_TRUE(pool->take_failures());
  EXPECT_FALSE(pool->take_failures());
  delete pool;
  ASSERT_EQ(log_.calls.size(), 3u);
  // The two jobs may run at once: the first job's slices in stream order on one decoder.
  std::vector<PoolLog::Call> first_job;
  for (const PoolLog::Call &c : log_.calls)
    if (c.code == 0x101) first_job.push_back(c);
  ASSERT_EQ(first_job.size(), 2u);
  EXPECT_EQ(first_job[0].serial, 9);
  EXPECT_EQ(first_job[1].serial, 10);
  EXPECT_EQ(first_job[0].decoder, first_job[1].decoder) << "one job, one decoder";
}

}  // namespace
}  // namespace test
}  // namespace zelnar

// Parallel slice decoding of MPEG-2 pictures: the slice queue of a picture, and the workers that
// decode it on a job pool (decoder/job_pool.h, which runs the queue's jobs and knows nothing of
// MPEG-2).
//
// What the pool guarantees:
// - The decoding thread frames slices: it copies each slice's bytes into the queue, groups
//   consecutive slices of one macroblock row into a job, and publishes the job when the row
//   changes. The jobs are decoded when the decoding thread needs the workers idle, at the end of
//   the picture (or field) as a rule: it then wakes as many sleeping worker threads as jobs wait
//   for them, decodes jobs itself (worker 0 is the decoding thread's share) and waits for the last
//   ones; so each worker thread wakes and sleeps once a picture, and framing a picture's slices
//   never waits for a worker.
// - Each job's slices are decoded in stream order by one worker, with its own MPEG-2 slice decoder,
//   each slice within its own bytes: from its header to the end of the start code after it, its
//   reader ending there (the queue keeps SLICE_QUEUE_PADDING zero bytes after its last slice), so a
//   damaged slice reads zero bytes past its end and never the next slice's.
// - At the end of every picture (and before a reset, flush, sequence end or destruction) the
//   decoding thread has every job done (wait_idle) and adds the workers' macroblock counts and
//   slice failures to the picture (take_counts, take_failures). A slice the queue cannot grow for
//   is dropped and counts as a failed slice.
// - Workers of one picture write into the same planes at once, so two of them never decode the
//   same macroblock row at the same time. The queue keeps its side of that: a job whose row an
//   earlier job since the queue was last empty already had (rows are told apart by the slice start
//   code and, in pictures taller than 2800 lines, by the row extension of the slice header) is only
//   started once every earlier job is done: the queue is drained first. The slice decoder keeps the
//   other side: an MPEG-2 slice covers macroblocks of its own row only, so decode_slice ends the
//   slice (and fails it) before it writes any macroblock outside its row (slice_row of
//   decoder/slice_header.h), whether an address increment, an escape or a run of skipped
//   macroblocks would carry it there, and the first macroblock of a slice must lie in that row too.
//
// Threads and locks: the decoding thread calls every operation, under the decode control's batch
// lock; the workers never take it. The queue's storage only moves or grows while no job is
// published but not done, so a worker reads a job's slices without a lock. A worker's macroblock
// count and failure are written by its thread while it runs a job and read by the decoding thread
// once the jobs are done: the job pool orders them.
#ifndef ZELNAR_DECODER_SLICE_WORKER_H
#define ZELNAR_DECODER_SLICE_WORKER_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"
#include "decoder/bit_reader.h"
#include "decoder/job_pool.h"
#include "decoder/slice_decoder.h"
#include "decoder/slice_header.h"
#include "platform/heap.h"

namespace zelnar {

class DecodeControl;
class VideoDecoder;

// At most this many workers per pool (the decoding thread's share included).
constexpr int32_t MAX_SLICE_WORKERS = JobPool::MAX_WORKERS;
// Zero bytes kept after the last slice of the queue.
constexpr uint32_t SLICE_QUEUE_PADDING = 16;

// Pool variants: a half-width pool's decoders carry SLICE_DECODER_HALF_WIDTH, which is its value.
constexpr int32_t SLICE_POOL_FULL_WIDTH = 0;
constexpr int32_t SLICE_POOL_HALF_WIDTH = SLICE_DECODER_HALF_WIDTH;

// The batch key of a slice: its start code, with the row extension of its slice header above bit
// 16 (0 in pictures of at most 2800 lines). Never 0.
inline int32_t slice_batch_key(int32_t code, int32_t row_extension) { return code | (row_extension << 16); }
// The macroblock row (of the picture or field) that the slices of a batch key belong to.
inline int32_t slice_batch_row(int32_t key) { return slice_row(key & 0x1FF, key >> 16); }
// Rows a batch key can name: extension 7, slice_vertical_position 0xAF.
constexpr int32_t SLICE_BATCH_ROWS = (7 << 7) + 0xAF;

// One queued slice: its bytes in the queue (from its header to the end of the start code after
// it) and its batch key.
struct QueuedSlice {
  uint32_t begin;
  uint32_t end;
  int32_t key;
};

// One job: consecutive queued slices of one row, decoded in stream order by one worker.
struct SliceJob {
  int32_t first;
  int32_t count;
};

// The MPEG-2 side of one worker: its slice decoder and reader, and what its slices add to the
// picture. The thread that runs it belongs to the job pool.
class SliceWorker : public HeapObject {
 public:
  // A worker whose decoder the slice decoder factory makes with the given class flags; null when
  // it cannot be made.
  static SliceWorker *create(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);
  ~SliceWorker();

  // Begins the picture on the decoder, the counts starting again from 0.
  void begin_picture();
  // The decoder's reset, and the counts start again from 0.
  void reset();
  // Decodes the slice of `length` bytes at `data` (from its header on) with start code `code`.
  void decode(const uint8_t *data, uint32_t length, int32_t code);

  SliceDecoder *slice_decoder = nullptr;
  BitReader reader = {0, 0, nullptr, nullptr, nullptr};
  int32_t macroblock_counter = 0;  // added to by the decoder; taken by the pool
  bool slice_failed = false;       // a slice of this worker failed; taken by the pool

 private:
  SliceWorker() = default;
};

class SliceWorkerPool final : public HeapObject, private JobPool::Client {
 public:
  // A pool of up to `count` workers (1..32; worker 0 is the decoding thread's share, the others
  // have threads) of `variant` (SLICE_POOL_FULL_WIDTH or SLICE_POOL_HALF_WIDTH), whose MPEG-2
  // decoders the slice decoder factory makes. A worker that cannot be made completely (its
  // decoder, event or thread) ends the list: the pool runs with the workers made before it. Null
  // when the pool or its first worker cannot be made.
  static SliceWorkerPool *create(VideoDecoder *decoder, DecodeControl *control, int32_t count, int32_t variant);
  // Waits until every job is done, then stops the threads and deletes the workers.
  ~SliceWorkerPool();

  int32_t variant() const { return variant_; }
  int32_t count() const { return job_pool_->count(); }
  // Waits for the workers, sizes the queue for a picture of mb_width
  // macroblocks per row, then begins the picture on each worker. When the decoder's options
  // changed since the last picture (or the pool is new), every worker's decoder sees
  // OPTIONS_CHANGED in its begin_picture, so all of them follow the options alike. False when the
  // queue cannot be had.
  bool prepare(int32_t mb_width, int32_t blocks_per_macroblock);
  // Queues one slice (its bytes from the header to the end of the start code after it): a slice of
  // another row than the job being filled publishes that job and starts the next. A slice that the
  // queue cannot grow for is dropped and fails the picture.
  void queue_slice(const uint8_t *data, uint32_t length, int32_t key);
  // Publishes the job being filled, if any.
  void dispatch_pending();
  // Publishes the job being filled, has every job decoded (on the
  // workers and the calling thread) and returns when all are done; the queue is then empty.
  void wait_idle();
  // The sum of the workers' macroblock counters, which restart at 0.
  // The workers must be idle.
  int32_t take_counts();
  // Whether a slice failed in any worker since the last call; the workers must be idle.
  bool take_failures();
  // Resets every worker: its slice decoder, macroblock counter and failure flag.
  void reset();

 private:
  SliceWorkerPool(int32_t variant, VideoDecoder *decoder);
  // A job of the batch being drained: its slices on the worker's decoder, each within its bytes.
  void run_job(int32_t worker, int32_t job) override;
  // With every published job done: the job being filled moves to the front of the queue, which then
  // holds room for `bytes` more bytes and one more slice, and grows to hold at least bytes_wanted
  // bytes and slices_wanted slices when it must grow; false when it cannot grow.
  bool make_room(uint32_t bytes, uint64_t bytes_wanted, int32_t slices_wanted);

  int32_t variant_;
  VideoDecoder *decoder_;
  bool fresh_ = true;  // no picture prepared yet
  JobPool *job_pool_ = nullptr;
  SliceWorker *workers_[MAX_SLICE_WORKERS] = {};

  // The queue of the picture, written by the decoding thread only; a published job's slices and
  // bytes stay unchanged until every published job is done.
  AlignedBuffer bytes_;
  uint32_t bytes_used_ = 0;
  AlignedBuffer slices_;  // QueuedSlice entries
  int32_t slice_capacity_ = 0;
  int32_t slices_used_ = 0;
  AlignedBuffer jobs_;  // SliceJob entries, by the job pool's job numbers
  int32_t job_capacity_ = 0;
  // The job being filled: slices [filling_first_, slices_used_) of key filling_key_.
  bool filling_ = false;
  int32_t filling_first_ = 0;
  int32_t filling_key_ = 0;
  // The rows that jobs since the queue was last empty had: row_stamp_[row] == generation_.
  uint32_t row_stamp_[SLICE_BATCH_ROWS];
  uint32_t generation_ = 1;
};

}  // namespace zelnar

#endif

// Parallel slice decoding of MPEG-2 pictures. The decoding thread frames slices: it copies each
// slice's bytes into the pool's queue of the picture, groups consecutive slices of one macroblock
// row into a job, and publishes the job when the row changes. The jobs are decoded when the
// decoding thread needs the workers idle, at the end of the picture (or field) as a rule: it then
// wakes as many sleeping worker threads as jobs wait for them, decodes jobs itself (worker 0 of the
// pool has no thread of its own: it is the decoding thread's share) and waits for the last ones.
// The workers take the jobs in turn, each with its own MPEG-2 slice decoder, and go back to sleep
// when none is left, so each worker thread wakes and sleeps once a picture, and framing the next
// picture's slices never waits for a worker.
//
// At the end of every picture (and before a reset, flush, sequence end or destruction) the
// decoding thread has every job done and adds the workers' macroblock counts and slice failures to
// the picture.
//
// Workers of one picture write into the same planes at once, so two of them must never decode the
// same macroblock row at the same time. The pool keeps its side of that: a job whose row an
// earlier job of the picture already had (rows are told apart by the slice start code and, in
// pictures taller than 2800 lines, by the row extension of the slice header) is only started once
// every earlier job is done: the queue is drained first. The slice decoder keeps the other side:
// an MPEG-2 slice covers macroblocks of its own row only, so decode_slice must end the slice (and
// fail it) before it writes any macroblock outside row (slice_vertical_position_extension << 7) +
// slice_vertical_position - 1, whether an address increment, an escape or a run of skipped
// macroblocks would carry it there, and the first macroblock of a slice must lie in that row as well.
//
// Locks: the decode control's batch lock, then the pool lock or a worker's command lock; the pool
// lock and a command lock are never held together. Workers never take the batch lock. The queue's storage only moves or
// grows while no job is published but not done, so a worker reads a job's slices without a lock.
#ifndef ZELNAR_DECODER_SLICE_WORKER_H
#define ZELNAR_DECODER_SLICE_WORKER_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"
#include "decoder/bit_reader.h"
#include "platform/heap.h"
#include "platform/threads.h"

namespace zelnar {

class DecodeControl;
class SliceDecoder;
class SliceWorkerPool;
class VideoDecoder;

// Worker commands: what a woken worker does.
constexpr int32_t WORKER_EXIT = 1;
constexpr int32_t WORKER_RUN = 2;

// At most this many workers per pool (the decoding thread's share included).
constexpr int32_t MAX_SLICE_WORKERS = 32;
// Zero bytes kept after the last slice of the queue.
constexpr uint32_t SLICE_QUEUE_PADDING = 16;

// Pool variants: the class flags of the half-width slice decoders mark the half-width pool.
constexpr int32_t SLICE_POOL_FULL_WIDTH = 0;
constexpr int32_t SLICE_POOL_HALF_WIDTH = 4;

// The batch key of a slice: its start code, with the row extension of its slice header above bit
// 16 (0 in pictures of at most 2800 lines). Never 0.
inline int32_t slice_batch_key(int32_t code, int32_t row_extension) { return code | (row_extension << 16); }
// The macroblock row (of the picture or field) that the slices of a batch key belong to.
inline int32_t slice_batch_row(int32_t key) { return ((key >> 16) << 7) + (key & 0xFF) - 1; }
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

class SliceWorker : public HeapObject {
 public:
  // Stops the thread (the worker must be idle), then frees the decoder and the handles.
  virtual ~SliceWorker();

  // slice_worker_prepare: begins the picture on the worker's decoder. Always true.
  bool prepare(int32_t mb_width, int32_t blocks_per_macroblock);
  // slice_worker_reset: the decoder's reset, and the counts start again from 0.
  void reset();

  // Whether everything the worker needs was made: the decoder, and for a worker of its own thread
  // the event and the thread.
  bool ready() const {
    return slice_decoder != nullptr && (index == 0 || (thread != nullptr && wake_event != nullptr));
  }

  SliceWorkerPool *pool;
  Handle thread = nullptr;  // none for worker 0, the decoding thread's share
  uint32_t thread_id = 0;
  Handle wake_event = nullptr;   // auto-reset, initially not signalled
  int32_t command = WORKER_RUN;  // under command_lock
  CriticalSection command_lock;
  int32_t index;
  volatile int32_t macroblock_counter = 0;  // added to by the decoder; taken by the pool
  volatile uint8_t slice_failed = 0;        // a slice of this worker failed; taken by the pool
  BitReader reader = {0, 0, nullptr, nullptr, nullptr};
  SliceDecoder *slice_decoder = nullptr;

 protected:
  SliceWorker(SliceWorkerPool *owner, int32_t position);
  // Makes the decoder of the given class flags and, except for worker 0, the event and the thread.
  void construct(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);

 private:
  bool locks_made_ = false;
};

class Mpeg2SliceWorker : public SliceWorker {
 public:
  // Null when the worker could not be made completely (allocation, event, decoder or thread).
  static SliceWorker *create(SliceWorkerPool *owner, int32_t position, VideoDecoder *decoder, DecodeControl *control);

 private:
  Mpeg2SliceWorker(SliceWorkerPool *owner, int32_t position) : SliceWorker(owner, position) {}
};

class Mpeg2HalfWidthSliceWorker : public SliceWorker {
 public:
  static SliceWorker *create(SliceWorkerPool *owner, int32_t position, VideoDecoder *decoder, DecodeControl *control);

 private:
  Mpeg2HalfWidthSliceWorker(SliceWorkerPool *owner, int32_t position) : SliceWorker(owner, position) {}
};

class SliceWorkerPool : public HeapObject {
 public:
  // Waits until every job is done, then deletes the workers.
  virtual ~SliceWorkerPool();

  int32_t variant() const { return variant_; }
  // slice_worker_pool_prepare: waits for the workers, sizes the queue for a picture of mb_width
  // macroblocks per row, then prepares each worker. When the decoder's options changed since the
  // last picture (or the pool is new), every worker's decoder sees OPTIONS_CHANGED in its
  // begin_picture, so all of them follow the options alike. False when the queue cannot be had.
  bool prepare(int32_t mb_width, int32_t blocks_per_macroblock);
  // Queues one slice (its bytes from the header to the end of the start code after it): a slice of
  // another row than the job being filled publishes that job and starts the next. A slice that the
  // queue cannot grow for is dropped and fails the picture.
  void queue_slice(const uint8_t *data, uint32_t length, int32_t key);
  // Publishes the job being filled, if any.
  void dispatch_pending();
  // slice_worker_pool_wait_idle: publishes the job being filled, decodes the jobs no worker has
  // taken on the calling thread and returns when every job is done; the queue is then empty.
  void wait_idle();
  // slice_worker_pool_take_counts: the sum of the workers' macroblock counters, which restart at 0.
  // The workers must be idle.
  int32_t take_counts();
  // Whether a slice failed in any worker since the last call; the workers must be idle.
  bool take_failures();
  // slice_worker_pool_reset.
  void reset();

  // The worker thread's part, when woken: takes and decodes jobs until none is left, then marks
  // itself sleeping (the caller then waits for its wake event).
  void work(SliceWorker *worker);

  int32_t count = 0;
  SliceWorker *workers[MAX_SLICE_WORKERS];

 protected:
  SliceWorkerPool(int32_t variant, VideoDecoder *decoder);
  // Makes up to `wanted` workers and the done event. A worker that cannot be made completely ends
  // the list: the pool runs with the workers made before it. False when none could be made.
  bool construct(int32_t wanted, DecodeControl *control);

 private:
  void lock();
  void unlock() { critical_section_leave(&pool_lock_); }
  // Under the pool lock: the next published job nobody has taken, now counted as running.
  bool take_job_locked(SliceJob *job);
  // Under the pool lock: a running job is done; true when the decoding thread waits for it, the
  // last one (its event is then set once the lock is left).
  bool job_done_locked();
  // A running job is done.
  void job_done();
  // Decodes the slices of a job on a worker's decoder, each within its own bytes.
  void run_job(SliceWorker *worker, const SliceJob &job);
  // Sets a sleeping worker off (it was taken out of the sleeping set under the lock).
  static void wake(SliceWorker *worker);
  // The decoding thread decodes one waiting job; false when none waits.
  bool decode_one_on_caller();
  // Every published job done: the sleeping workers woken for them, the decoding thread decoding
  // what no worker takes, then waiting for the last ones.
  void drain();
  // With every published job done: the job being filled moves to the front of the queue, which then
  // holds room for `bytes` more bytes and one more slice, and grows to hold at least bytes_wanted
  // bytes and slices_wanted slices when it must grow; false when it cannot grow.
  bool make_room(uint32_t bytes, uint64_t bytes_wanted, int32_t slices_wanted);

  int32_t variant_;
  VideoDecoder *decoder_;
  bool fresh_ = true;  // no picture prepared yet
  CriticalSection pool_lock_;
  bool lock_made_ = false;
  Handle done_event_ = nullptr;  // auto-reset: the last running job is done and the caller waits

  // The queue of the picture, written by the decoding thread only; a published job's slices and
  // bytes stay unchanged until every published job is done.
  AlignedBuffer bytes_;
  uint32_t bytes_used_ = 0;
  AlignedBuffer slices_;  // QueuedSlice entries
  int32_t slice_capacity_ = 0;
  int32_t slices_used_ = 0;
  AlignedBuffer jobs_;  // SliceJob entries
  int32_t job_capacity_ = 0;
  // The job being filled: slices [filling_first_, slices_used_) of key filling_key_.
  bool filling_ = false;
  int32_t filling_first_ = 0;
  int32_t filling_key_ = 0;
  // The rows that jobs since the queue was last empty had: row_stamp_[row] == generation_.
  uint32_t row_stamp_[SLICE_BATCH_ROWS];
  uint32_t generation_ = 1;

  // Under the pool lock.
  int32_t jobs_published_ = 0;
  int32_t next_job_ = 0;
  int32_t jobs_running_ = 0;
  uint32_t sleeping_ = 0;  // bit i: worker i waits for its wake event
  bool caller_waiting_ = false;
};

class Mpeg2SliceWorkerPool : public SliceWorkerPool {
 public:
  explicit Mpeg2SliceWorkerPool(VideoDecoder *decoder) : SliceWorkerPool(SLICE_POOL_FULL_WIDTH, decoder) {}
  friend SliceWorkerPool *construct_mpeg2_slice_worker_pool(VideoDecoder *, DecodeControl *, int32_t);
};

class Mpeg2HalfWidthSliceWorkerPool : public SliceWorkerPool {
 public:
  explicit Mpeg2HalfWidthSliceWorkerPool(VideoDecoder *decoder) : SliceWorkerPool(SLICE_POOL_HALF_WIDTH, decoder) {}
  friend SliceWorkerPool *construct_mpeg2_half_width_slice_worker_pool(VideoDecoder *, DecodeControl *, int32_t);
};

// A pool of up to `count` workers (1..32; worker 0 is the decoding thread's share, the others have
// threads) whose decoders are made by the slice decoder factory (MPEG-2, full or half width); null
// when the pool or its first worker cannot be made.
SliceWorkerPool *construct_mpeg2_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control, int32_t count);
SliceWorkerPool *construct_mpeg2_half_width_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control,
                                                              int32_t count);

}  // namespace zelnar

#endif

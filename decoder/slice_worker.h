// Parallel slice decoding of MPEG-2 pictures. The decoding thread only frames slices: it copies
// each slice's bytes into the queue of a SliceWorker, batching consecutive slices of one macroblock
// row, and wakes the worker when the row changes. Each worker decodes its batch on its own thread
// with its own MPEG-2 slice decoder into the current picture. At the end of every picture (and
// before a reset, flush, sequence end or destruction) the decoding thread waits until every worker
// is idle and adds the workers' macroblock counts and slice failures to the picture.
//
// Workers of one picture write into the same planes at once, so two of them must never decode the
// same macroblock row at the same time. The pool keeps its side of that: a batch whose row is
// still being decoded by another worker waits until that worker is done (rows are told apart by
// the slice start code and, in pictures taller than 2800 lines, by the row extension of the slice
// header). The slice decoder keeps the other side: an MPEG-2 slice covers macroblocks of its own
// row only, so decode_slice must end the slice (and fail it) before it writes any macroblock
// outside row (slice_vertical_position_extension << 7) + slice_vertical_position - 1, whether an
// address increment, an escape or a run of skipped macroblocks would carry it there, and the first
// macroblock of a slice must lie in that row as well.
//
// Lock order: the decode control's batch lock, then the pool lock or a worker's queue lock; the
// pool lock, then the queue lock of an idle worker. A worker leaves its queue lock before it takes
// the pool lock, and never takes the batch lock, so it always gets to report idle.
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

// At most this many workers per pool.
constexpr int32_t MAX_SLICE_WORKERS = 32;
// Zero bytes kept after the last slice of every queue, so that no read of a damaged slice runs
// past the queue's block.
constexpr uint32_t SLICE_QUEUE_PADDING = 16;

// Pool variants: the class flags of the half-width slice decoders mark the half-width pool.
constexpr int32_t SLICE_POOL_FULL_WIDTH = 0;
constexpr int32_t SLICE_POOL_HALF_WIDTH = 4;

// The batch key of a slice: its start code, with the row extension of its slice header above bit
// 16 (0 in pictures of at most 2800 lines). Never 0.
inline int32_t slice_batch_key(int32_t code, int32_t row_extension) { return code | (row_extension << 16); }
// The macroblock row (of the picture or field) that the slices of a batch key belong to.
inline int32_t slice_batch_row(int32_t key) { return ((key >> 16) << 7) + (key & 0xFF) - 1; }

class SliceWorker : public HeapObject {
 public:
  // Stops the thread (the worker must be idle), then frees the decoder, the queue and the handles.
  virtual ~SliceWorker();

  // slice_worker_start: when the batch holds slices and its key differs from key, wakes the
  // worker to decode it and returns true.
  bool start(int32_t key);
  // slice_worker_enqueue: appends one slice to the batch (the first slice sets the batch key) and
  // notes where it ends. A batch of more slices than its capacity grows; a slice that the queue
  // cannot grow for is dropped and fails the picture.
  void enqueue(const uint8_t *data, uint32_t length, int32_t key);
  // slice_worker_prepare: sizes the queue (and the table of slice ends) for a picture of mb_width
  // macroblocks per row and begins the picture on the worker's decoder. False when either cannot
  // be allocated.
  bool prepare(int32_t mb_width, int32_t blocks_per_macroblock);
  // slice_worker_reset: the decoder's reset, and the counts start again from 0.
  void reset();
  // True when the batch being filled holds slices.
  bool has_slices();

  // Whether everything the worker needs (thread, event, decoder) was made.
  bool ready() const { return thread != nullptr && wake_event != nullptr && slice_decoder != nullptr; }

  SliceWorkerPool *pool;
  Handle thread = nullptr;
  uint32_t thread_id = 0;
  Handle wake_event = nullptr;  // auto-reset, initially not signalled
  int32_t command = 0;          // under command_lock
  CriticalSection command_lock;
  int32_t index;
  int32_t capacity = 0;                  // slices the table of ends holds: mb_width, more when a batch needs it
  volatile int32_t macroblock_counter = 0;  // added to by the decoder; taken by the pool
  volatile uint8_t slice_failed = 0;     // a slice of this worker failed; taken by the pool
  CriticalSection queue_lock;
  BitReader reader = {0, 0, nullptr, nullptr, nullptr};
  SliceDecoder *slice_decoder = nullptr;
  AlignedBuffer queue;
  // Where each queued slice ends in the queue: capacity 32-bit offsets, entry i for slice i. A
  // worker decodes slice i from the end of slice i - 1 (the first byte of its header) to its own
  // end (the end of the start code that follows it), so that a damaged slice reads zero bytes
  // past its end and never the next slice's bytes, as the calling thread's reader ends with the
  // unit that holds the slice.
  AlignedBuffer slice_ends;
  uint32_t bytes_queued = 0;
  int32_t row_key = 0;
  int32_t slice_count = 0;
  // The key of the batch the worker was last woken for (0 once it has been claimed again). Only
  // the decoding thread reads and writes it.
  int32_t running_key = 0;

  // Decodes the queued batch, each slice within its own bytes (the thread's WORKER_RUN action,
  // without the report).
  void run_batch();

 protected:
  SliceWorker(SliceWorkerPool *owner, int32_t position);
  // Makes the event and the decoder of the given class flags, then starts the thread.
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
  // Waits until every worker is idle, then deletes them.
  virtual ~SliceWorkerPool();

  int32_t variant() const { return variant_; }
  // slice_worker_pool_prepare: waits for the workers, then prepares each for the picture. When the
  // decoder's options changed since the last picture (or the pool is new), every worker's decoder
  // sees OPTIONS_CHANGED in its begin_picture, so all of them follow the options alike.
  bool prepare(int32_t mb_width, int32_t blocks_per_macroblock);
  // slice_worker_pool_wait_idle: returns when every worker has reported idle (or was never
  // claimed); all are then free again.
  void wait_idle();
  // slice_worker_pool_worker_done: the worker is idle again.
  void worker_done(SliceWorker *worker);
  // slice_worker_pool_take_counts: the sum of the workers' macroblock counters, which restart at 0.
  // The workers must be idle.
  int32_t take_counts();
  // Whether a slice failed in any worker since the last call; the workers must be idle.
  bool take_failures();
  // slice_worker_pool_reset.
  void reset();
  // take_idle_worker: claims the lowest idle worker, waiting while all are busy; null only when the
  // wait fails.
  SliceWorker *take_idle_worker();
  // Whether a worker that was woken and has not reported idle decodes slices of key's row.
  bool row_in_flight(int32_t key);

  int32_t variant_;
  int32_t count = 0;
  uint8_t free_workers[MAX_SLICE_WORKERS];  // 1 = idle; under pool_lock
  SliceWorker *workers[MAX_SLICE_WORKERS];
  Handle idle_semaphore = nullptr;  // counts the idle workers nobody has claimed
  CriticalSection pool_lock;

 protected:
  SliceWorkerPool(int32_t variant, VideoDecoder *decoder);
  // Makes up to `wanted` workers and the semaphore. A worker that cannot be made completely ends
  // the list: the pool runs with the workers made before it. False when none could be made.
  bool construct(int32_t wanted, DecodeControl *control);

  VideoDecoder *decoder_;
  bool fresh_ = true;  // no picture prepared yet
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

// A pool of up to `count` workers (1..32) whose decoders are made by the slice decoder factory
// (MPEG-2, full or half width); null when the pool or its first worker cannot be made.
SliceWorkerPool *construct_mpeg2_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control, int32_t count);
SliceWorkerPool *construct_mpeg2_half_width_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control,
                                                             int32_t count);

}  // namespace zelnar

#endif

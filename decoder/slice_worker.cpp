#include "decoder/slice_worker.h"

#include <string.h>

#include "decoder/decode_status.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "platform/abi.h"

namespace zelnar {

namespace {

// How long the decoding thread, waiting for the workers' last jobs, looks again before it sleeps:
// rounds of SPIN_PAUSES pauses, each round ending with a look under the lock.
constexpr int32_t SPIN_ROUNDS = 16;
constexpr int32_t SPIN_PAUSES = 128;
// Tries of the pool lock before the thread blocks on it.
constexpr int32_t LOCK_TRIES = 1000;

// First sizes of the queue's tables; they double when a picture needs more.
constexpr int32_t FIRST_SLICE_CAPACITY = 256;
constexpr uint32_t MAX_QUEUE_BYTES = 0x7FFFFFFFu;

void pause_a_while() {
  for (int32_t i = 0; i < SPIN_PAUSES; ++i) processor_pause();
}

ZELNAR_REALIGN_STACK uint32_t ZELNAR_THREAD_CALL slice_worker_thread(void *parameter) {
  SliceWorker *worker = static_cast<SliceWorker *>(parameter);
  for (;;) {
    if (wait_handle(&worker->wake_event, -1) != 0) continue;
    int32_t command;
    critical_section_enter(&worker->command_lock);
    command = worker->command;
    critical_section_leave(&worker->command_lock);
    if (command == WORKER_EXIT) return 0;
    if (command != WORKER_RUN) continue;
    worker->pool->work(worker);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Workers

SliceWorker::SliceWorker(SliceWorkerPool *owner, int32_t position) : pool(owner), index(position) {
  critical_section_init(&command_lock);
  locks_made_ = true;
}

void SliceWorker::construct(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags) {
  slice_decoder = slice_decoder_factory()(decoder, control, class_flags);
  if (!slice_decoder || index == 0) return;
  if (!event_create(&wake_event, false, false)) return;
  thread_start(&thread, slice_worker_thread, this, &thread_id);
}

SliceWorker::~SliceWorker() {
  if (thread) {
    critical_section_enter(&command_lock);
    command = WORKER_EXIT;
    critical_section_leave(&command_lock);
    event_set(&wake_event);
    thread_wait(&thread, -1);
    thread_close(&thread);
  }
  delete slice_decoder;
  slice_decoder = nullptr;
  if (wake_event) handle_close(&wake_event);
  if (locks_made_) critical_section_delete(&command_lock);
}

SliceWorker *Mpeg2SliceWorker::create(SliceWorkerPool *owner, int32_t position, VideoDecoder *decoder,
                                      DecodeControl *control) {
  Mpeg2SliceWorker *worker = new (std::nothrow) Mpeg2SliceWorker(owner, position);
  if (!worker) return nullptr;
  worker->construct(decoder, control, SLICE_DECODER_MPEG2);
  if (!worker->ready()) {
    delete worker;
    return nullptr;
  }
  return worker;
}

SliceWorker *Mpeg2HalfWidthSliceWorker::create(SliceWorkerPool *owner, int32_t position, VideoDecoder *decoder,
                                               DecodeControl *control) {
  Mpeg2HalfWidthSliceWorker *worker = new (std::nothrow) Mpeg2HalfWidthSliceWorker(owner, position);
  if (!worker) return nullptr;
  worker->construct(decoder, control, SLICE_DECODER_MPEG2 | SLICE_DECODER_HALF_WIDTH);
  if (!worker->ready()) {
    delete worker;
    return nullptr;
  }
  return worker;
}

bool SliceWorker::prepare(int32_t, int32_t) {
  reset();
  slice_decoder->begin_picture();
  return true;
}

void SliceWorker::reset() {
  if (slice_decoder) slice_decoder->reset_slice_decoder();
  macroblock_counter = 0;
  slice_failed = 0;
}

// ---------------------------------------------------------------------------------------------
// The pool

SliceWorkerPool::SliceWorkerPool(int32_t variant, VideoDecoder *decoder) : variant_(variant), decoder_(decoder) {
  critical_section_init(&pool_lock_);
  lock_made_ = true;
  for (int32_t i = 0; i < MAX_SLICE_WORKERS; ++i) workers[i] = nullptr;
  memset(row_stamp_, 0, sizeof row_stamp_);
}

bool SliceWorkerPool::construct(int32_t wanted, DecodeControl *control) {
  if (wanted > MAX_SLICE_WORKERS) wanted = MAX_SLICE_WORKERS;
  if (!event_create(&done_event_, false, false)) return false;
  for (int32_t i = 0; i < wanted; ++i) {
    SliceWorker *worker = variant_ == SLICE_POOL_HALF_WIDTH
                              ? Mpeg2HalfWidthSliceWorker::create(this, i, decoder_, control)
                              : Mpeg2SliceWorker::create(this, i, decoder_, control);
    // A worker that cannot be made completely is never counted: the pool runs with those before it.
    if (!worker) break;
    workers[i] = worker;
    count = i + 1;
    // A new worker thread waits for its wake event at once.
    if (i > 0) {
      lock();
      sleeping_ |= 1u << i;
      unlock();
    }
  }
  return count > 0;
}

SliceWorkerPool::~SliceWorkerPool() {
  if (count > 0) wait_idle();

  for (int32_t i = 0; i < MAX_SLICE_WORKERS; ++i) {
    delete workers[i];
    workers[i] = nullptr;
  }
  if (done_event_) handle_close(&done_event_);
  aligned_buffer_release(&bytes_);
  aligned_buffer_release(&slices_);
  aligned_buffer_release(&jobs_);
  if (lock_made_) critical_section_delete(&pool_lock_);
}

SliceWorkerPool *construct_mpeg2_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control, int32_t count) {
  Mpeg2SliceWorkerPool *pool = new (std::nothrow) Mpeg2SliceWorkerPool(decoder);
  if (!pool) return nullptr;
  if (!pool->construct(count, control)) {
    delete pool;
    return nullptr;
  }
  return pool;
}

SliceWorkerPool *construct_mpeg2_half_width_slice_worker_pool(VideoDecoder *decoder, DecodeControl *control,
                                                              int32_t count) {
  Mpeg2HalfWidthSliceWorkerPool *pool = new (std::nothrow) Mpeg2HalfWidthSliceWorkerPool(decoder);
  if (!pool) return nullptr;
  if (!pool->construct(count, control)) {
    delete pool;
    return nullptr;
  }
  return pool;
}

void SliceWorkerPool::lock() {
  // The lock is held for a few instructions at a time: a short wait for it costs less than
  // blocking, which would make the thread sleep.
  for (int32_t i = 0; i < LOCK_TRIES; ++i) {
    if (critical_section_try_enter(&pool_lock_)) return;
    processor_pause();
  }
  critical_section_enter(&pool_lock_);
}

bool SliceWorkerPool::prepare(int32_t mb_width, int32_t blocks_per_macroblock) {
  wait_idle();
  // The queue holds at least a row's worth of coefficient data per worker from the start.
  const uint64_t wanted = static_cast<uint64_t>(mb_width) * static_cast<uint64_t>(blocks_per_macroblock) * 64u *
                              static_cast<uint64_t>(count) +
                          SLICE_QUEUE_PADDING;
  if (wanted > MAX_QUEUE_BYTES) return false;
  if (bytes_.size < wanted && !aligned_buffer_reset(&bytes_, static_cast<uint32_t>(wanted), true)) return false;
  if (slice_capacity_ < FIRST_SLICE_CAPACITY) {
    if (!aligned_buffer_reset(&slices_, FIRST_SLICE_CAPACITY * sizeof(QueuedSlice), true)) {
      slice_capacity_ = 0;
      return false;
    }
    slice_capacity_ = FIRST_SLICE_CAPACITY;
  }
  if (job_capacity_ < FIRST_SLICE_CAPACITY) {
    if (!aligned_buffer_reset(&jobs_, FIRST_SLICE_CAPACITY * sizeof(SliceJob), true)) {
      job_capacity_ = 0;
      return false;
    }
    job_capacity_ = FIRST_SLICE_CAPACITY;
  }
  const bool options_changed = fresh_ || (decoder_->option_change & OPTIONS_CHANGED) != 0;
  fresh_ = false;
  for (int32_t i = 0; i < count; ++i) {
    // Every worker's decoder takes the changed options in its begin_picture, not only the first.
    if (options_changed) decoder_->option_change |= OPTIONS_CHANGED;
    workers[i]->prepare(mb_width, blocks_per_macroblock);
  }
  if (options_changed) decoder_->option_change &= ~OPTIONS_CHANGED;
  return true;
}

bool SliceWorkerPool::take_job_locked(SliceJob *job) {
  if (next_job_ >= jobs_published_) return false;
  *job = reinterpret_cast<const SliceJob *>(jobs_.data)[next_job_++];
  ++jobs_running_;
  return true;
}

bool SliceWorkerPool::job_done_locked() {
  --jobs_running_;
  if (jobs_running_ == 0 && caller_waiting_ && next_job_ >= jobs_published_) {
    caller_waiting_ = false;
    return true;
  }
  return false;
}

void SliceWorkerPool::job_done() {
  lock();
  const bool wake_caller = job_done_locked();
  unlock();
  if (wake_caller) event_set(&done_event_);
}

void SliceWorkerPool::run_job(SliceWorker *worker, const SliceJob &job) {
  const QueuedSlice *slices = reinterpret_cast<const QueuedSlice *>(slices_.data) + job.first;
  BitReader *reader = &worker->reader;
  for (int32_t i = 0; i < job.count; ++i) {
    // The reader stands on the slice's header with an empty window and ends where the slice ends,
    // so that a damaged slice reads zero bytes past its end and never the next slice's bytes, as
    // the calling thread's reader ends with the unit that holds the slice.
    const QueuedSlice &slice = slices[i];
    bit_reader_init(reader, bytes_.data + slice.begin, slice.end - slice.begin);
    reader->refill_shift = 16;
    reader->bit_buffer = 0;
    if (!worker->slice_decoder->decode_slice(reader, slice.key & 0x1FF, &worker->macroblock_counter)) {
      worker->slice_failed = 1;
    }
  }
}

void SliceWorkerPool::work(SliceWorker *worker) {
  for (;;) {
    SliceJob job;
    lock();
    const bool taken = take_job_locked(&job);
    // No job is published while the workers run: a worker without one sleeps until the next drain.
    if (!taken) sleeping_ |= 1u << worker->index;
    unlock();
    if (!taken) return;
    run_job(worker, job);
    job_done();
  }
}

bool SliceWorkerPool::decode_one_on_caller() {
  SliceJob job;
  lock();
  const bool taken = take_job_locked(&job);
  unlock();
  if (!taken) return false;
  run_job(workers[0], job);
  job_done();
  return true;
}

void SliceWorkerPool::drain() {
  // Every sleeping worker that a waiting job can keep busy is woken (the decoding thread takes a
  // job itself); the wake events are set once the lock is left, so that no worker wakes only to
  // wait for the lock.
  SliceWorker *woken[MAX_SLICE_WORKERS];
  int32_t wakes = 0;
  lock();
  for (int32_t waiting = jobs_published_ - next_job_ - 1; waiting > 0 && sleeping_ != 0; --waiting) {
    const int32_t i = __builtin_ctz(sleeping_);
    sleeping_ &= ~(1u << i);
    woken[wakes++] = workers[i];
  }
  unlock();
  for (int32_t i = 0; i < wakes; ++i) wake(woken[i]);
  while (decode_one_on_caller()) {
  }
  for (int32_t round = 0;; ++round) {
    lock();
    const bool done = jobs_running_ == 0;
    const bool sleep = !done && round >= SPIN_ROUNDS;
    if (sleep) caller_waiting_ = true;
    unlock();
    if (done) break;
    if (sleep) {
      wait_handle(&done_event_, -1);
    } else {
      pause_a_while();
    }
  }
  // Every published job is done: the queue starts again at its front.
  lock();
  jobs_published_ = next_job_ = 0;
  unlock();
}

void SliceWorkerPool::dispatch_pending() {
  if (!filling_) return;
  filling_ = false;
  if (slices_used_ == filling_first_) return;  // its only slice could not be queued
  lock();
  SliceJob &job = reinterpret_cast<SliceJob *>(jobs_.data)[jobs_published_];
  job.first = filling_first_;
  job.count = slices_used_ - filling_first_;
  ++jobs_published_;
  unlock();
}

void SliceWorkerPool::wake(SliceWorker *worker) {
  critical_section_enter(&worker->command_lock);
  worker->command = WORKER_RUN;
  critical_section_leave(&worker->command_lock);
  event_set(&worker->wake_event);
}

bool SliceWorkerPool::make_room(uint32_t length, uint64_t bytes_wanted, int32_t slices_wanted) {
  // The job being filled moves to the front: the published jobs' slices are no longer needed.
  const int32_t first = filling_ ? filling_first_ : slices_used_;
  const int32_t kept = slices_used_ - first;
  QueuedSlice *slices = reinterpret_cast<QueuedSlice *>(slices_.data);
  const uint32_t base = kept > 0 ? slices[first].begin : bytes_used_;
  if (kept > 0 && first > 0) {
    memmove(bytes_.data, bytes_.data + base, bytes_used_ - base);
    for (int32_t i = 0; i < kept; ++i) {
      slices[i] = slices[first + i];
      slices[i].begin -= base;
      slices[i].end -= base;
    }
  }
  bytes_used_ -= base;
  slices_used_ = kept;
  filling_first_ = 0;
  // Then the storage grows where it must, to the next power of two that holds what the picture has
  // queued so far (bytes_wanted, slices_wanted), so that the next picture like it fits whole; when
  // that much cannot be had, room for this slice is enough.
  const uint64_t needed = static_cast<uint64_t>(bytes_used_) + length + SLICE_QUEUE_PADDING;
  if (needed > MAX_QUEUE_BYTES) return false;
  if (needed > bytes_.size || bytes_wanted > bytes_.size) {
    const uint64_t target = bytes_wanted > needed && bytes_wanted <= MAX_QUEUE_BYTES ? bytes_wanted : needed;
    uint64_t size = bytes_.size > 0 ? bytes_.size : 4096;
    while (size < target) size *= 2;
    if (size > MAX_QUEUE_BYTES) size = target;
    if (!aligned_buffer_reserve(&bytes_, static_cast<uint32_t>(size), true) && needed > bytes_.size) return false;
  }
  if (slices_used_ + 1 > slice_capacity_ || slices_wanted > slice_capacity_) {
    const int32_t target = slices_wanted > slices_used_ + 1 ? slices_wanted : slices_used_ + 1;
    int32_t grown = slice_capacity_ > 0 ? slice_capacity_ : FIRST_SLICE_CAPACITY;
    while (grown < target) grown *= 2;
    const bool got = grown <= 0x1000000 &&
                     aligned_buffer_reserve(&slices_, static_cast<uint32_t>(grown) * sizeof(QueuedSlice), true);
    if (got) {
      slice_capacity_ = grown;
    } else if (slices_used_ + 1 > slice_capacity_) {
      return false;
    }
  }
  return true;
}

void SliceWorkerPool::queue_slice(const uint8_t *data, uint32_t length, int32_t key) {
  if (filling_ && key != filling_key_) dispatch_pending();
  if (!filling_) {
    // A row that an earlier job since the queue was last empty had waits for every earlier job,
    // so that its slices follow theirs and no two workers decode it at once. A full job table
    // waits as well.
    const int32_t row = slice_batch_row(key);
    const bool row_known = row < 0 || row >= SLICE_BATCH_ROWS || row_stamp_[row] == generation_;
    if (row_known || jobs_published_ >= job_capacity_) {
      drain();
      make_room(0, 0, 0);
      ++generation_;
    }
    if (row >= 0 && row < SLICE_BATCH_ROWS) row_stamp_[row] = generation_;
    filling_ = true;
    filling_key_ = key;
    filling_first_ = slices_used_;
  }
  const bool fits = static_cast<uint64_t>(bytes_used_) + length + SLICE_QUEUE_PADDING <= bytes_.size &&
                    slices_used_ < slice_capacity_;
  // The queue moves or grows only while no worker reads it.
  if (!fits) {
    const uint64_t bytes_wanted = static_cast<uint64_t>(bytes_used_) + length + SLICE_QUEUE_PADDING;
    const int32_t slices_wanted = slices_used_ + 1;
    drain();
    if (!make_room(length, bytes_wanted, slices_wanted)) {
      // The slice is dropped; the picture is damaged as by a slice that failed.
      workers[0]->slice_failed = 1;
      return;
    }
  }
  QueuedSlice &slice = reinterpret_cast<QueuedSlice *>(slices_.data)[slices_used_++];
  slice.begin = bytes_used_;
  memcpy(bytes_.data + bytes_used_, data, length);
  bytes_used_ += length;
  slice.end = bytes_used_;
  slice.key = key;
  memset(bytes_.data + bytes_used_, 0, SLICE_QUEUE_PADDING);
}

void SliceWorkerPool::wait_idle() {
  dispatch_pending();
  drain();
  make_room(0, 0, 0);
  ++generation_;
}

int32_t SliceWorkerPool::take_counts() {
  int32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum += workers[i]->macroblock_counter;
    workers[i]->macroblock_counter = 0;
  }
  return sum;
}

bool SliceWorkerPool::take_failures() {
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    failed = failed || workers[i]->slice_failed;
    workers[i]->slice_failed = 0;
  }
  return failed;
}

void SliceWorkerPool::reset() {
  for (int32_t i = 0; i < count; ++i) workers[i]->reset();
}

}  // namespace zelnar

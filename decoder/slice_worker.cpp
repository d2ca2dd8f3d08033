#include "decoder/slice_worker.h"

#include <string.h>

#include "decoder/decode_status.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

// First sizes of the queue's tables; the slice table doubles when a picture needs more.
constexpr int32_t FIRST_SLICE_CAPACITY = 256;
constexpr uint32_t MAX_QUEUE_BYTES = 0x7FFFFFFFu;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Workers

SliceWorker *SliceWorker::create(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags) {
  SliceWorker *worker = new (std::nothrow) SliceWorker;
  if (!worker) return nullptr;
  worker->slice_decoder = slice_decoder_factory()(decoder, control, class_flags);
  if (!worker->slice_decoder) {
    delete worker;
    return nullptr;
  }
  return worker;
}

SliceWorker::~SliceWorker() {
  delete slice_decoder;
  slice_decoder = nullptr;
}

void SliceWorker::begin_picture() {
  reset();
  slice_decoder->begin_picture();
}

void SliceWorker::reset() {
  if (slice_decoder) slice_decoder->reset_slice_decoder();
  macroblock_counter = 0;
  slice_failed = false;
}

void SliceWorker::decode(const uint8_t *data, uint32_t length, int32_t code) {
  // The reader stands on the slice's header with an empty window and ends where the slice ends,
  // so that a damaged slice reads zero bytes past its end and never the next slice's bytes, as the
  // calling thread's reader ends with the unit that holds the slice.
  bit_reader_init(&reader, data, length);
  bit_reader_seek(&reader, data);
  if (!slice_decoder->decode_slice(&reader, code, &macroblock_counter)) slice_failed = true;
}

// ---------------------------------------------------------------------------------------------
// The pool

SliceWorkerPool::SliceWorkerPool(int32_t variant, VideoDecoder *decoder) : variant_(variant), decoder_(decoder) {
  memset(row_stamp_, 0, sizeof row_stamp_);
}

SliceWorkerPool *SliceWorkerPool::create(VideoDecoder *decoder, DecodeControl *control, int32_t count,
                                         int32_t variant) {
  SliceWorkerPool *pool = new (std::nothrow) SliceWorkerPool(variant, decoder);
  if (!pool) return nullptr;
  pool->job_pool_ = new (std::nothrow) JobPool(pool);
  if (!pool->job_pool_) {
    delete pool;
    return nullptr;
  }
  if (count > MAX_SLICE_WORKERS) count = MAX_SLICE_WORKERS;
  const int32_t class_flags = SLICE_DECODER_MPEG2 | (variant == SLICE_POOL_HALF_WIDTH ? SLICE_DECODER_HALF_WIDTH : 0);
  for (int32_t i = 0; i < count; ++i) {
    // A worker that cannot be made completely is never counted: the pool runs with those before it.
    SliceWorker *worker = SliceWorker::create(decoder, control, class_flags);
    if (!worker) break;
    if (!pool->job_pool_->add_worker()) {
      delete worker;
      break;
    }
    pool->workers_[i] = worker;
  }
  if (pool->job_pool_->count() == 0) {
    delete pool;
    return nullptr;
  }
  return pool;
}

SliceWorkerPool::~SliceWorkerPool() {
  if (job_pool_) {
    if (job_pool_->count() > 0) wait_idle();
    delete job_pool_;
    job_pool_ = nullptr;
  }
  for (int32_t i = 0; i < MAX_SLICE_WORKERS; ++i) {
    delete workers_[i];
    workers_[i] = nullptr;
  }
  aligned_buffer_release(&bytes_);
  aligned_buffer_release(&slices_);
  aligned_buffer_release(&jobs_);
}

bool SliceWorkerPool::prepare(int32_t mb_width, int32_t blocks_per_macroblock) {
  wait_idle();
  // The queue holds at least a row's worth of coefficient data per worker from the start.
  const uint64_t wanted = static_cast<uint64_t>(mb_width) * static_cast<uint64_t>(blocks_per_macroblock) * 64u *
                              static_cast<uint64_t>(count()) +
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
  for (int32_t i = 0; i < count(); ++i) {
    // Every worker's decoder takes the changed options in its begin_picture, not only the first.
    if (options_changed) decoder_->option_change |= OPTIONS_CHANGED;
    workers_[i]->begin_picture();
  }
  if (options_changed) decoder_->option_change &= ~OPTIONS_CHANGED;
  return true;
}

void SliceWorkerPool::run_job(int32_t worker, int32_t job) {
  const SliceJob &entry = reinterpret_cast<const SliceJob *>(jobs_.data)[job];
  const QueuedSlice *slices = reinterpret_cast<const QueuedSlice *>(slices_.data) + entry.first;
  SliceWorker *w = workers_[worker];
  for (int32_t i = 0; i < entry.count; ++i) {
    const QueuedSlice &slice = slices[i];
    w->decode(bytes_.data + slice.begin, slice.end - slice.begin, slice.key & 0x1FF);
  }
}

void SliceWorkerPool::dispatch_pending() {
  if (!filling_) return;
  filling_ = false;
  if (slices_used_ == filling_first_) return;  // its only slice could not be queued
  SliceJob &job = reinterpret_cast<SliceJob *>(jobs_.data)[job_pool_->published()];
  job.first = filling_first_;
  job.count = slices_used_ - filling_first_;
  job_pool_->publish();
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
    if (row_known || job_pool_->published() >= job_capacity_) {
      job_pool_->drain();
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
    job_pool_->drain();
    if (!make_room(length, bytes_wanted, slices_wanted)) {
      // The slice is dropped; the picture is damaged as by a slice that failed.
      workers_[0]->slice_failed = true;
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

void SliceWorkerPool::order_jobs_largest_first() {
  SliceJob *jobs = reinterpret_cast<SliceJob *>(jobs_.data);
  const QueuedSlice *slices = reinterpret_cast<const QueuedSlice *>(slices_.data);
  auto bytes = [slices](const SliceJob &job) {
    return slices[job.first + job.count - 1].end - slices[job.first].begin;
  };
  // A picture's rows, in the order they came (at most the job table's size): an insertion sort.
  const int32_t count = job_pool_->published();
  for (int32_t i = 1; i < count; ++i) {
    const SliceJob job = jobs[i];
    const uint32_t size = bytes(job);
    int32_t k = i;
    for (; k > 0 && bytes(jobs[k - 1]) < size; --k) jobs[k] = jobs[k - 1];
    jobs[k] = job;
  }
}

void SliceWorkerPool::wait_idle() {
  dispatch_pending();
  order_jobs_largest_first();
  job_pool_->drain();
  make_room(0, 0, 0);
  ++generation_;
}

int32_t SliceWorkerPool::take_counts() {
  int32_t sum = 0;
  for (int32_t i = 0; i < count(); ++i) {
    sum += workers_[i]->macroblock_counter;
    workers_[i]->macroblock_counter = 0;
  }
  return sum;
}

bool SliceWorkerPool::take_failures() {
  bool failed = false;
  for (int32_t i = 0; i < count(); ++i) {
    failed = failed || workers_[i]->slice_failed;
    workers_[i]->slice_failed = false;
  }
  return failed;
}

void SliceWorkerPool::reset() {
  for (int32_t i = 0; i < count(); ++i) workers_[i]->reset();
}

}  // namespace zelnar

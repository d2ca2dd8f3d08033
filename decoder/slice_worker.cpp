#include "decoder/slice_worker.h"

#include <string.h>

#include "decoder/decode_status.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "platform/abi.h"

namespace zelnar {

namespace {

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
    worker->run_batch();
    worker->pool->worker_done(worker);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Workers

SliceWorker::SliceWorker(SliceWorkerPool *owner, int32_t position) : pool(owner), index(position) {
  critical_section_init(&command_lock);
  critical_section_init(&queue_lock);
  locks_made_ = true;
}

void SliceWorker::construct(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags) {
  if (!event_create(&wake_event, false, false)) return;
  slice_decoder = slice_decoder_factory()(decoder, control, class_flags);
  if (!slice_decoder) return;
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
  aligned_buffer_release(&queue);
  aligned_buffer_release(&slice_ends);
  if (locks_made_) {
    critical_section_delete(&queue_lock);
    critical_section_delete(&command_lock);
  }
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

bool SliceWorker::start(int32_t key) {
  bool wake;
  critical_section_enter(&queue_lock);
  wake = row_key != key && slice_count > 0;
  const int32_t batch = row_key;
  critical_section_leave(&queue_lock);
  if (!wake) return false;
  running_key = batch;
  critical_section_enter(&command_lock);
  command = WORKER_RUN;
  critical_section_leave(&command_lock);
  event_set(&wake_event);
  return true;
}

bool SliceWorker::has_slices() {
  critical_section_enter(&queue_lock);
  const bool any = slice_count > 0;
  critical_section_leave(&queue_lock);
  return any;
}

void SliceWorker::enqueue(const uint8_t *data, uint32_t length, int32_t key) {
  CriticalSectionLock hold(&queue_lock);
  if (slice_count == 0) row_key = key;
  if (capacity <= 0) return;
  // A row holds at most mb_width slices of a sound stream; damage can cut it into more, and the
  // batch then takes them all, as the calling thread decodes them all (the table of slice ends
  // doubles). A slice that the queue cannot take fails, and with it the picture.
  if (slice_count >= capacity) {
    const uint64_t grown = static_cast<uint64_t>(capacity) * 2u;
    if (grown * sizeof(uint32_t) > 0x7FFFFFFFu ||
        !aligned_buffer_reserve(&slice_ends, static_cast<uint32_t>(grown * sizeof(uint32_t)), true)) {
      slice_failed = 1;
      return;
    }
    capacity = static_cast<int32_t>(grown);
  }
  // The queue keeps SLICE_QUEUE_PADDING zero bytes after the last slice.
  const uint64_t needed = static_cast<uint64_t>(bytes_queued) + length + SLICE_QUEUE_PADDING;
  if (needed > 0x7FFFFFFFu || !aligned_buffer_reserve(&queue, static_cast<uint32_t>(needed), true)) {
    slice_failed = 1;
    return;
  }
  memcpy(queue.data + bytes_queued, data, length);
  bytes_queued += length;
  memset(queue.data + bytes_queued, 0, SLICE_QUEUE_PADDING);
  reinterpret_cast<uint32_t *>(slice_ends.data)[slice_count] = bytes_queued;
  ++slice_count;
}

bool SliceWorker::prepare(int32_t mb_width, int32_t blocks_per_macroblock) {
  reset();
  // No slice is taken until both blocks are in place for this picture's rows.
  capacity = 0;
  const uint64_t needed =
      static_cast<uint64_t>(mb_width) * static_cast<uint64_t>(blocks_per_macroblock) * 64u + SLICE_QUEUE_PADDING;
  if (needed > 0x7FFFFFFFu) return false;
  if (queue.size < needed) {
    if (!aligned_buffer_reset(&queue, static_cast<uint32_t>(needed), true)) return false;
  }
  const uint32_t ends_needed = static_cast<uint32_t>(mb_width) * sizeof(uint32_t);
  if (slice_ends.size < ends_needed) {
    if (!aligned_buffer_reset(&slice_ends, ends_needed, true)) return false;
  }
  bytes_queued = 0;
  slice_count = 0;
  slice_decoder->begin_picture();
  capacity = mb_width;
  return true;
}

void SliceWorker::reset() {
  if (slice_decoder) slice_decoder->reset_slice_decoder();
  macroblock_counter = 0;
  slice_failed = 0;
}

void SliceWorker::run_batch() {
  CriticalSectionLock hold(&queue_lock);
  const int32_t code = row_key & 0x1FF;
  const uint32_t *ends = reinterpret_cast<const uint32_t *>(slice_ends.data);
  uint32_t begin = 0;
  for (int32_t i = 0; i < slice_count; ++i) {
    // The reader stands on the slice's header with an empty window and ends where the slice ends;
    // the next slice begins there, whatever this one read.
    bit_reader_init(&reader, queue.data + begin, ends[i] - begin);
    reader.refill_shift = 16;
    reader.bit_buffer = 0;
    if (!slice_decoder->decode_slice(&reader, code, &macroblock_counter)) slice_failed = 1;
    begin = ends[i];
  }
  slice_count = 0;
  bytes_queued = 0;
}

// ---------------------------------------------------------------------------------------------
// The pool

SliceWorkerPool::SliceWorkerPool(int32_t variant, VideoDecoder *decoder) : variant_(variant), decoder_(decoder) {
  critical_section_init(&pool_lock);
  for (int32_t i = 0; i < MAX_SLICE_WORKERS; ++i) {
    free_workers[i] = 0;
    workers[i] = nullptr;
  }
}

bool SliceWorkerPool::construct(int32_t wanted, DecodeControl *control) {
  if (wanted > MAX_SLICE_WORKERS) wanted = MAX_SLICE_WORKERS;
  for (int32_t i = 0; i < wanted; ++i) {
    SliceWorker *worker = variant_ == SLICE_POOL_HALF_WIDTH
                              ? Mpeg2HalfWidthSliceWorker::create(this, i, decoder_, control)
                              : Mpeg2SliceWorker::create(this, i, decoder_, control);
    // A worker that cannot be made completely is never counted: the pool runs with those before it.
    if (!worker) break;
    workers[i] = worker;
    count = i + 1;
  }
  if (count == 0) return false;
  if (!semaphore_create(&idle_semaphore, count, count)) return false;
  for (int32_t i = 0; i < count; ++i) free_workers[i] = 1;
  return true;
}

SliceWorkerPool::~SliceWorkerPool() {
  if (idle_semaphore) wait_idle();
  if (idle_semaphore) handle_close(&idle_semaphore);
  for (int32_t i = 0; i < MAX_SLICE_WORKERS; ++i) {
    delete workers[i];
    workers[i] = nullptr;
  }
  critical_section_delete(&pool_lock);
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

bool SliceWorkerPool::prepare(int32_t mb_width, int32_t blocks_per_macroblock) {
  wait_idle();
  const bool options_changed = fresh_ || (decoder_->option_change & OPTIONS_CHANGED) != 0;
  fresh_ = false;
  for (int32_t i = 0; i < count; ++i) {
    // Every worker's decoder takes the changed options in its begin_picture, not only the first.
    if (options_changed) decoder_->option_change |= OPTIONS_CHANGED;
    if (!workers[i]->prepare(mb_width, blocks_per_macroblock)) {
      // The workers after this one have not seen the change yet: the next picture tries again.
      if (options_changed) fresh_ = true;
      return false;
    }
  }
  if (options_changed) decoder_->option_change &= ~OPTIONS_CHANGED;
  return true;
}

void SliceWorkerPool::wait_idle() {
  for (int32_t i = 0; i < count; ++i) wait_handle(&idle_semaphore, -1);
  critical_section_enter(&pool_lock);
  for (int32_t i = 0; i < count; ++i) {
    free_workers[i] = 1;
    workers[i]->running_key = 0;
  }
  critical_section_leave(&pool_lock);
  for (int32_t i = 0; i < count; ++i) semaphore_release(&idle_semaphore, nullptr);
}

void SliceWorkerPool::worker_done(SliceWorker *worker) {
  critical_section_enter(&pool_lock);
  free_workers[worker->index] = 1;
  semaphore_release(&idle_semaphore, nullptr);
  critical_section_leave(&pool_lock);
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

SliceWorker *SliceWorkerPool::take_idle_worker() {
  if (wait_handle(&idle_semaphore, -1) != 0) return nullptr;
  SliceWorker *taken = nullptr;
  critical_section_enter(&pool_lock);
  for (int32_t i = 0; i < count; ++i) {
    if (free_workers[i] == 1) {
      free_workers[i] = 0;
      taken = workers[i];
      critical_section_enter(&taken->queue_lock);
      taken->slice_count = 0;
      critical_section_leave(&taken->queue_lock);
      taken->running_key = 0;
      break;
    }
  }
  critical_section_leave(&pool_lock);
  return taken;
}

bool SliceWorkerPool::row_in_flight(int32_t key) {
  const int32_t row = slice_batch_row(key);
  bool busy = false;
  critical_section_enter(&pool_lock);
  for (int32_t i = 0; i < count && !busy; ++i) {
    const int32_t running = workers[i]->running_key;
    busy = free_workers[i] == 0 && running != 0 && slice_batch_row(running) == row;
  }
  critical_section_leave(&pool_lock);
  return busy;
}

}  // namespace zelnar

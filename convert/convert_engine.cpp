// The frame converter's engine: format indices, level and variant choice, scratch lines, the job,
// and the column bands on the context's lazily started workers.
#include <string.h>

#include "convert/convert_context.h"
#include "convert/drivers.h"
#include "platform/abi.h"
#include "platform/aligned_block.h"
#include "platform/cpu_features.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {

#define ZELNAR_FORMAT_BITS(NAME, token, fourcc, alias, bits, ...) bits,
const uint8_t ConvertBitsPerPixel[CONV_FORMAT_COUNT] = {ZELNAR_CONVERT_FORMATS(ZELNAR_FORMAT_BITS)};
#undef ZELNAR_FORMAT_BITS

namespace {

constexpr uint32_t PAGE = 4096;
constexpr int32_t MIN_BAND = 128;
// Bytes between two bands' columns of a scratch line: a cache line.
constexpr int32_t SCRATCH_GAP = 64;
// How long the caller waits by spinning for a worker to finish its last band before it sleeps on
// the worker's idle token.
constexpr int32_t FINISH_SPINS = 1000;

volatile int32_t g_threads_started = 0;
volatile int32_t g_threads_ended = 0;

void *ZELNAR_CALL library_alloc(size_t size) { return heap_alloc(size); }
void ZELNAR_CALL library_free(void *block) { heap_free(block); }

struct AllocatorPair {
  ConvertAllocFn alloc_fn;
  ConvertFreeFn free_fn;
};
void *raw_allocate(uint32_t size, void *context) { return static_cast<AllocatorPair *>(context)->alloc_fn(size); }
void raw_free(void *block, void *context) { static_cast<AllocatorPair *>(context)->free_fn(block); }

void *state_alloc(ConvertState *state, uint32_t size) {
  AllocatorPair pair = {state->alloc_fn, state->free_fn};
  return aligned_alloc_with(size, 16, raw_allocate, &pair);
}
void state_free(ConvertState *state, void *block) {
  AllocatorPair pair = {state->alloc_fn, state->free_fn};
  aligned_free_with(block, raw_free, &pair);
}

bool is_planar(int32_t format) { return CONVERT_FORMAT_INFO[format].planes == 3; }

bool pointers_aligned(const OutputFrame *frame, int32_t format, uint32_t alignment) {
  const int planes = CONVERT_FORMAT_INFO[format].planes;
  for (int i = 0; i < planes; ++i)
    if (reinterpret_cast<uintptr_t>(frame->plane[i]) % alignment != 0) return false;
  return true;
}

// Planar frames test their three pitches in bytes; a packed frame tests its pitch in pixels, which
// must be whole pixels.
bool pitches_fit(const OutputFrame *frame, int32_t format, int32_t multiple) {
  if (is_planar(format)) {
    for (int i = 0; i < 3; ++i)
      if (frame->pitch[i] % multiple != 0) return false;
    return true;
  }
  const int64_t bits = static_cast<int64_t>(frame->pitch[0]) * 8;
  const int64_t bpp = ConvertBitsPerPixel[format];
  if (bits % bpp != 0) return false;
  return (bits / bpp) % multiple == 0;
}

bool frames_fit(const OutputFrame *a, int32_t fa, const OutputFrame *b, int32_t fb, uint32_t alignment,
                int32_t multiple) {
  return pointers_aligned(a, fa, alignment) && pointers_aligned(b, fb, alignment) && pitches_fit(a, fa, multiple) &&
         pitches_fit(b, fb, multiple);
}

int32_t level_step(int32_t level) {
  switch (level) {
    case CONV_LEVEL_MMX:
      return 8;
    case CONV_LEVEL_MMXEXT:
      return 16;
    case CONV_LEVEL_SSE2:
      return 32;
    default:
      return 1;
  }
}

int32_t choose_level(uint32_t features, const OutputFrame *dst, int32_t d, const OutputFrame *src, int32_t s) {
  if ((features & CPU_SSE2) && frames_fit(src, s, dst, d, 16, 32)) return CONV_LEVEL_SSE2;
  if ((features & CPU_MMX_EXT) && frames_fit(src, s, dst, d, 8, 16)) return CONV_LEVEL_MMXEXT;
  if ((features & CPU_MMX) && frames_fit(src, s, dst, d, 8, 8)) return CONV_LEVEL_MMX;
  return CONV_LEVEL_C;
}

int32_t choose_variant(uint32_t flags, int32_t *field_select) {
  int32_t v = (flags & CONV_FLAG_INTERLACED) ? CONV_VAR_FIELDS : CONV_VAR_FRAME;
  *field_select = 0;
  const uint32_t mode = flags & CONV_MODE_MASK;
  if (mode == CONV_MODE_FIELD_INTERP) {
    v = CONV_VAR_FIELD_INTERP;
    if (flags & CONV_FLAG_SECOND_FIELD) *field_select = 1;
  } else if (mode == CONV_MODE_BLEND) {
    v = CONV_VAR_BLEND;
  } else if (flags & CONV_FLAG_FILTER) {
    v += 4;
  } else if (flags & CONV_FLAG_FIELD_SWAP) {
    v = CONV_VAR_FIELD_SWAP;
  }
  return v;
}

// The scratch block: three lines of at least the source luma pitch (and the width), 32-byte
// multiples, with room for a gap of SCRATCH_GAP bytes after each band's columns; regrown when the
// width or the line length grows.
bool prepare_scratch(ConvertState *state, int32_t width, int32_t luma_pitch) {
  const int64_t pitch = luma_pitch < 0 ? -static_cast<int64_t>(luma_pitch) : luma_pitch;
  int64_t stride = pitch > width ? pitch : width;
  stride = ((stride + 31) & ~static_cast<int64_t>(31)) + static_cast<int64_t>(SCRATCH_GAP) * CONV_MAX_WORKERS;
  if (stride * 3 > 0x7FFFFFF0) return false;
  if (state->scratch != nullptr && state->scratch_width >= static_cast<uint32_t>(width) &&
      state->scratch_stride >= static_cast<uint32_t>(stride))
    return true;
  if (state->scratch != nullptr) state_free(state, state->scratch);
  state->scratch = static_cast<uint8_t *>(state_alloc(state, static_cast<uint32_t>(stride * 3)));
  if (state->scratch == nullptr) {
    state->scratch_width = 0;
    state->scratch_stride = 0;
    return false;
  }
  state->scratch_width = static_cast<uint32_t>(width);
  state->scratch_stride = static_cast<uint32_t>(stride);
  return true;
}

// Column bands: at most CONV_MAX_WORKERS of at least 128 pixels, their width rounded up to the
// level's step (to even at the plain level), none starting at or past the width, and a last band
// of a single pixel merged into the one before it. Returns the band count (0: convert at once).
int32_t plan_bands(int32_t width, int32_t luma_pitch, int32_t workers, int32_t level, int32_t *band) {
  if (luma_pitch <= 0 || workers < 1) return 0;
  int32_t b = luma_pitch / workers;
  if (b < MIN_BAND) b = MIN_BAND;
  int32_t n = luma_pitch / b;
  if (n > CONV_MAX_WORKERS) n = CONV_MAX_WORKERS;
  const int32_t step = level == CONV_LEVEL_C ? 2 : level_step(level);
  b = (b + step - 1) / step * step;
  int32_t count = 0;
  while (count < n && static_cast<int64_t>(count) * b < width) ++count;
  if (count >= 2 && width - b * (count - 1) < 2) --count;
  *band = b;
  return count;
}

bool start_worker(ConvertWorker *slot) {
  slot->loop = conv_worker_loop;
  semaphore_create(&slot->done, 0, 1);
  semaphore_create(&slot->go, 0, 1);
  if (slot->done != nullptr && slot->go != nullptr) {
    thread_start(&slot->thread, conv_worker_thread_entry, slot, &slot->thread_id);
    if (slot->thread != nullptr) return true;
  }
  if (slot->done != nullptr) handle_close(&slot->done);
  if (slot->go != nullptr) handle_close(&slot->go);
  slot->done = slot->go = slot->thread = nullptr;
  slot->loop = nullptr;
  return false;
}

// Band `index` of the job: `width` columns from column x. Its columns of the scratch lines lie
// SCRATCH_GAP bytes further on for every band before it, so that no two bands write into one cache
// line of them.
ConvertJob band_job(const ConvertJob &job, int32_t index, int32_t x, int32_t width, int32_t destination) {
  ConvertJob band = job;
  const int32_t half = x >> 1;
  band.width = width;
  band.src_y += x;
  band.src_c1 += half;
  band.src_c2 += half;
  if (band.scratch_y != nullptr) {
    const int32_t gap = index * SCRATCH_GAP;
    band.scratch_y += x + gap;
    band.scratch_c1 += half + gap;
    band.scratch_c2 += half + gap;
  }
  if (is_planar(destination)) {
    band.dst0 += x;
    band.dst1 += half;
    band.dst2 += half;
  } else {
    band.dst0 += (static_cast<uint32_t>(x) * ConvertBitsPerPixel[destination]) >> 3;
    band.dst1 = nullptr;
    band.dst2 = nullptr;
  }
  return band;
}

// Converts bands of the call until every band is taken, each into `job` (the caller's or the
// worker slot's own copy).
void take_bands(ConvertDriver driver, ConvertBands *bands, ConvertJob *job) {
  for (;;) {
    const int32_t i = __atomic_fetch_add(&bands->next, 1, __ATOMIC_RELAXED);
    if (i >= bands->count) return;
    const int32_t x = i * bands->band_width;
    const int32_t w = i == bands->count - 1 ? bands->width - x : bands->band_width;
    *job = band_job(bands->job, i, x, w, bands->destination);
    driver(job);
  }
}

}  // namespace

uint32_t conv_frame_work(int32_t level, int32_t destination, int32_t variant, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || level < 0 || level >= CONV_LEVEL_COUNT || destination < 0 ||
      destination >= CONV_FORMAT_COUNT)
    return 0;
  // Sixteenths of a nanosecond per pixel on a processor of today, of the work that more cores share
  // out (measured with convert_bench -t pair, the workers sleeping between pictures): the RGB
  // outputs compute every pixel; the packed YUV and planar outputs move bytes, which the memory's
  // speed bounds more than a core's, and no size up to 1920x1080 gained from bands; the line
  // helpers' work of the plain and MMX levels gains, that of the SSE2 level hardly.
  static const uint8_t RGB[CONV_LEVEL_COUNT] = {48, 32, 32, 14};
  static const uint8_t YUV[CONV_LEVEL_COUNT] = {2, 1, 1, 1};
  static const uint8_t PLANAR[CONV_LEVEL_COUNT] = {1, 1, 1, 1};
  // What the line helpers add in the variants that use them.
  static const uint8_t LINES[CONV_LEVEL_COUNT] = {16, 6, 5, 1};
  uint32_t per_pixel = conv_format_is_rgb(destination) ? RGB[level]
                       : is_planar(destination)        ? PLANAR[level]
                                                       : YUV[level];
  if (variant == CONV_VAR_FIELD_INTERP || variant == CONV_VAR_BLEND || variant == CONV_VAR_FILTER ||
      variant == CONV_VAR_FILTER_FIELDS)
    per_pixel += LINES[level];
  const uint64_t work = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * per_pixel / 16;
  return work > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(work);
}

int32_t conv_frame_level(uint32_t cpu_features, const OutputFrame *destination, const OutputFrame *source) {
  const int32_t s = conv_format_index(source->fourcc);
  const int32_t d = conv_format_index(destination->fourcc);
  if (s < 0 || d < 0) return -1;
  return choose_level(cpu_features, destination, d, source, s);
}

int32_t conv_format_index(uint32_t code) {
  if (code == 0) return -1;  // no format; also the code of an entry's missing second FOURCC
  for (int32_t f = 0; f < CONV_FORMAT_COUNT; ++f)
    if (CONVERT_FORMAT_INFO[f].fourcc == code || CONVERT_FORMAT_INFO[f].second_fourcc == code) return f;
  return -1;
}

ConvertContext *create_convert_context(ConvertResolver resolver) {
  AllocatorPair pair = {library_alloc, library_free};
  if (resolver != nullptr) {
    pair.alloc_fn = reinterpret_cast<ConvertAllocFn>(resolver("malloc"));
    pair.free_fn = reinterpret_cast<ConvertFreeFn>(resolver("free"));
    if (pair.alloc_fn == nullptr || pair.free_fn == nullptr) return nullptr;
  }
  void *block = aligned_alloc_with(sizeof(ConvertContext), 16, raw_allocate, &pair);
  if (block == nullptr) return nullptr;
  memset(block, 0, sizeof(ConvertContext));
  ConvertContext *context = static_cast<ConvertContext *>(block);
  ConvertState *state = &context->private_state;
  context->state = state;
  state->cpu_features = detect_cpu_features();
  state->alloc_fn = pair.alloc_fn;
  state->free_fn = pair.free_fn;
  const uint32_t processors = processor_count();
  state->worker_count =
      processors == 0 ? 1 : (processors > CONV_MAX_WORKERS ? CONV_MAX_WORKERS : static_cast<int32_t>(processors));
  state->band_work = CONV_BAND_WORK;
  context->convert = convert_frame;
  return context;
}

int32_t convert_frame(ConvertContext *context, OutputFrame *destination, OutputFrame *source, uint32_t flags) {
  ConvertState *state = context->state;
  const int32_t s = conv_format_index(source->fourcc);
  const int32_t d = conv_format_index(destination->fourcc);
  if (s == CONV_FMT_YV12 && d == CONV_FMT_YV16) return 0;
  // Only the two decoded layouts are sources; anything else is not a format to convert from.
  if ((s != CONV_FMT_YV12 && s != CONV_FMT_YV16) || d < 0) return 1;
  if (source->width <= 0 || source->height <= 0) return 1;
  // A plane that the destination's format needs and the host left null: nothing to write into.
  if (destination->plane[0] == nullptr ||
      (is_planar(d) && (destination->plane[1] == nullptr || destination->plane[2] == nullptr)))
    return 1;

  // The kernels of every level finish their rows exactly, so the width stays the host's at every
  // level: nothing is written right of it, whatever the pitch leaves room for.
  const int32_t level = choose_level(state->cpu_features, destination, d, source, s);
  const int32_t width = source->width;
  const int32_t height = source->height;
  const int32_t luma_pitch = source->pitch[0];

  if (((flags & CONV_MODE_MASK) != 0 || (flags & CONV_FLAG_FILTER) != 0) && !prepare_scratch(state, width, luma_pitch))
    return 0;

  ConvertJob job;
  const bool planar = is_planar(d);
  job.src_y = source->plane[0];
  job.src_c1 = planar ? source->plane[1] : source->plane[2];
  job.src_c2 = planar ? source->plane[2] : source->plane[1];
  job.dst0 = destination->plane[0];
  job.dst1 = destination->plane[1];
  job.dst2 = destination->plane[2];
  job.width = width;
  job.height = height;
  job.src_pitch0 = luma_pitch;
  job.src_pitch1 = source->pitch[1];
  job.src_pitch2 = source->pitch[2];
  job.dst_pitch0 = destination->pitch[0];
  job.dst_pitch1 = destination->pitch[1];
  job.dst_pitch2 = destination->pitch[2];
  const int32_t variant = choose_variant(flags, &job.field_select);
  if (state->scratch != nullptr) {
    job.scratch_y = state->scratch;
    job.scratch_c1 = state->scratch + state->scratch_stride;
    job.scratch_c2 = state->scratch + 2 * state->scratch_stride;
  } else {
    job.scratch_y = job.scratch_c1 = job.scratch_c2 = nullptr;
  }

  const ConvertDriver driver = ConvertRoutineTable.cell[level][s][d][variant];
  if (driver == nullptr) return 0;

  int32_t band_width = 0;
  int32_t bands = 0;
  if ((flags & CONV_FLAG_SINGLE_THREAD) == 0 && state->worker_count > 1 && width >= 256 &&
      conv_frame_work(level, d, variant, width, height) >= state->band_work)
    bands = plan_bands(width, luma_pitch, state->worker_count, level, &band_width);
  if (bands < 2) {
    driver(&job);
    return 1;
  }

  // The calling thread takes bands itself, beside up to bands - 1 workers (slots 0 ..), each woken
  // while it is idle; a worker that cannot be started, or is still on its way back from an earlier
  // call, is left out, and the others take its bands.
  ConvertBands *plan = &state->bands;
  plan->job = job;
  plan->destination = d;
  plan->width = width;
  plan->band_width = band_width;
  plan->count = bands;
  plan->next = 0;
  int32_t woken[CONV_MAX_WORKERS];
  int32_t helpers = 0;
  for (int32_t i = 0; i < bands - 1; ++i) {
    ConvertWorker *slot = &state->workers[i];
    if (slot->loop == nullptr && !start_worker(slot)) continue;
    if (__atomic_load_n(&slot->phase, __ATOMIC_ACQUIRE) != CONV_SLOT_IDLE) continue;
    slot->routine = driver;
    slot->bands = plan;
    wait_handle(&slot->done, -1);
    __atomic_store_n(&slot->phase, CONV_SLOT_DISPATCHED, __ATOMIC_RELAXED);
    slot->command = CONV_CMD_RUN;
    semaphore_release(&slot->go, nullptr);
    woken[helpers++] = i;
  }
  ConvertJob own;
  take_bands(driver, plan, &own);
  // Every band is taken. A worker that has not woken yet is withdrawn; the others finish the band
  // they took, and their idle token comes back.
  for (int32_t k = 0; k < helpers; ++k) {
    ConvertWorker *slot = &state->workers[woken[k]];
    int32_t phase = CONV_SLOT_DISPATCHED;
    if (__atomic_compare_exchange_n(&slot->phase, &phase, CONV_SLOT_WITHDRAWN, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
      continue;
    for (int32_t spin = 0; spin < FINISH_SPINS && __atomic_load_n(&slot->phase, __ATOMIC_ACQUIRE) == CONV_SLOT_RUNNING;
         ++spin)
      processor_pause();
    wait_handle(&slot->done, -1);
    semaphore_release(&slot->done, nullptr);
    __atomic_store_n(&slot->phase, CONV_SLOT_IDLE, __ATOMIC_RELEASE);
  }
  return 1;
}

void destroy_convert_context(ConvertContext *context) {
  if (context == nullptr) return;
  ConvertState *state = context->state;
  for (int32_t i = 0; i < CONV_MAX_WORKERS; ++i) {
    ConvertWorker *slot = &state->workers[i];
    if (slot->loop == nullptr) continue;
    wait_handle(&slot->done, -1);
    slot->command = CONV_CMD_EXIT;
    semaphore_release(&slot->go, nullptr);
    thread_wait(&slot->thread, -1);
    thread_close(&slot->thread);
    handle_close(&slot->done);
    handle_close(&slot->go);
    slot->loop = nullptr;
  }
  if (state->scratch != nullptr) state_free(state, state->scratch);
  state->scratch = nullptr;
  AllocatorPair pair = {state->alloc_fn, state->free_fn};
  aligned_free_with(context, raw_free, &pair);
}

ZELNAR_REALIGN_STACK uint32_t ZELNAR_THREAD_CALL conv_worker_thread_entry(void *parameter) {
  ConvertWorker *slot = static_cast<ConvertWorker *>(parameter);
  // Reserve the first stack pages before the loop, touching each one.
  const uint32_t bytes = (static_cast<uint32_t>(slot->stack_pages) + 1u) * PAGE;
  volatile uint8_t *reserve = static_cast<volatile uint8_t *>(__builtin_alloca(bytes));
  for (uint32_t i = 0; i < bytes; i += PAGE) reserve[i] = 0;
  interlocked_increment(&g_threads_started);
  const uint32_t result = slot->loop(slot);
  interlocked_increment(&g_threads_ended);
  return result;
}

uint32_t conv_worker_loop(ConvertWorker *slot) {
  for (;;) {
    semaphore_release(&slot->done, nullptr);
    wait_handle(&slot->go, -1);
    if (slot->command == CONV_CMD_RUN) {
      int32_t phase = CONV_SLOT_DISPATCHED;
      if (__atomic_compare_exchange_n(&slot->phase, &phase, CONV_SLOT_RUNNING, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
        take_bands(slot->routine, slot->bands, &slot->job);
        __atomic_store_n(&slot->phase, CONV_SLOT_FINISHED, __ATOMIC_RELEASE);
      } else {
        // Withdrawn before it woke: the call is over, and the slot is idle again.
        __atomic_store_n(&slot->phase, CONV_SLOT_IDLE, __ATOMIC_RELEASE);
      }
    } else if (slot->command == CONV_CMD_EXIT) {
      return 0;
    }
  }
}

int32_t conv_worker_threads_started() { return __atomic_load_n(&g_threads_started, __ATOMIC_SEQ_CST); }
int32_t conv_worker_threads_ended() { return __atomic_load_n(&g_threads_ended, __ATOMIC_SEQ_CST); }

}  // namespace zelnar

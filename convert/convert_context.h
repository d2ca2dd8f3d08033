// The frame converter: writes one planar picture ("YV12" or "YV16" source frame) into a host frame
// of any of the output formats, at the size of the source record, on the calling thread or, when
// the work is large enough to pay for waking workers, split into column bands that the calling
// thread and up to 63 worker threads of its own take one after another.
//
// The video front end creates one context per stream, calls convert_frame through the context's
// first word for every full-path frame, and destroys the context with the stream. Calls on one
// context must not overlap; the context takes no lock.
#ifndef ZELNAR_CONVERT_CONVERT_CONTEXT_H
#define ZELNAR_CONVERT_CONVERT_CONTEXT_H

#include <stdint.h>

#include "convert/convert_records.h"
#include "platform/threads.h"
#include "zelnar.h"

namespace zelnar {

// Flags of convert_frame.
constexpr uint32_t CONV_MODE_MASK = 0xFF;             // low byte: the mode
constexpr uint32_t CONV_MODE_FIELD_INTERP = 1;        // rebuild one field from the other
constexpr uint32_t CONV_MODE_BLEND = 2;               // blend each row with the row above
constexpr uint32_t CONV_FLAG_INTERLACED = 0x100;      // field-wise chroma
constexpr uint32_t CONV_FLAG_FILTER = 0x200;          // 6-tap vertical chroma upsampling
constexpr uint32_t CONV_FLAG_SECOND_FIELD = 0x400;    // with CONV_MODE_FIELD_INTERP: keep the odd rows
constexpr uint32_t CONV_FLAG_FIELD_SWAP = 0x800;      // exchange the two rows of every pair
constexpr uint32_t CONV_FLAG_SINGLE_THREAD = 0x1000;  // convert on the calling thread

constexpr int32_t CONV_MAX_WORKERS = 64;
constexpr int32_t CONV_CMD_RUN = 0;
constexpr int32_t CONV_CMD_EXIT = 1;

struct ConvertContext;
struct ConvertWorker;

// The host allocator pair (the C runtime's malloc and free, or the resolver's).
using ConvertAllocFn = void *(ZELNAR_CALL *)(size_t size);
using ConvertFreeFn = void(ZELNAR_CALL *)(void *block);
// A host function that returns the address of a function by name ("malloc", "free"), or null.
using ConvertResolver = void *(ZELNAR_CALL *)(const char *name);

using ConvertFrameRoutine = int32_t (*)(ConvertContext *context, OutputFrame *destination, OutputFrame *source,
                                        uint32_t flags);
using ConvertWorkerLoop = uint32_t (*)(ConvertWorker *slot);

// One call's column bands, shared by the calling thread and the workers it wakes: each of them
// takes the next band that nobody has taken, until none is left.
struct ConvertBands {
  ConvertJob job;  // the whole picture's job
  int32_t destination;
  int32_t width;  // the picture's width
  int32_t band_width;
  int32_t count;
  int32_t next;  // the next band to take (atomic)
};

// A worker slot's phase within a call (atomic): the caller dispatches an idle worker; the worker
// takes bands only if it wakes while the call still wants it, and a dispatched worker that has not
// woken when the bands are done is withdrawn (it returns to idle by itself when it wakes).
constexpr int32_t CONV_SLOT_IDLE = 0;
constexpr int32_t CONV_SLOT_DISPATCHED = 1;
constexpr int32_t CONV_SLOT_RUNNING = 2;
constexpr int32_t CONV_SLOT_FINISHED = 3;
constexpr int32_t CONV_SLOT_WITHDRAWN = 4;

// One worker slot. The done semaphore's count is the idle token: 1 while the worker waits on go.
struct ConvertWorker {
  Handle go;
  Handle done;
  Handle thread;
  uint32_t thread_id;
  int32_t command;         // CONV_CMD_RUN or CONV_CMD_EXIT
  int32_t stack_pages;     // always 0: the thread reserves stack_pages + 1 pages before its loop
  ConvertWorkerLoop loop;  // null until the worker is started
  ConvertDriver routine;   // the driver of this call's bands
  ConvertJob job;          // this slot's own copy of the job of the band it converts
  ConvertBands *bands;     // the call's bands
  int32_t phase;           // CONV_SLOT_*
};

// Everything behind the context's first two words, in the same block.
struct ConvertState {
  uint32_t cpu_features;
  int32_t worker_count;    // processors, at most CONV_MAX_WORKERS, at least 1
  uint32_t scratch_width;  // source width of the last scratch allocation; 0 while there is none
  uint8_t *scratch;        // three lines of scratch_stride bytes, 16-byte aligned, or null
  ConvertAllocFn alloc_fn;
  ConvertFreeFn free_fn;
  ConvertWorker workers[CONV_MAX_WORKERS];
  uint32_t scratch_stride;  // bytes from one scratch line to the next
  uint32_t band_work;       // the least work (conv_frame_work) that is converted in bands
  ConvertBands bands;
};

struct ConvertContext {
  ConvertFrameRoutine convert;  // always convert_frame
  ConvertState *state;          // the private state below
  ConvertState private_state;
};

// Returns a new context, or null when its block cannot be allocated or the resolver lacks
// "malloc" or "free". A null resolver selects the library's own heap. No thread is started here.
ConvertContext *create_convert_context(ConvertResolver resolver);

// Converts the source frame's width x height pixels into the destination frame, and writes nothing
// else of it, at every level. Returns 1 when done (also when a FOURCC is unknown or a destination
// plane that the format needs is null: nothing is written), 0 for a "YV12" source with a "YV16"
// destination or when the scratch lines cannot be allocated. Neither record is changed.
int32_t convert_frame(ConvertContext *context, OutputFrame *destination, OutputFrame *source, uint32_t flags);

// Stops the started workers and releases the context (null is ignored).
void destroy_convert_context(ConvertContext *context);

// The ConvertFormat of a FOURCC (first character in the low byte, case-sensitive), or -1.
int32_t conv_format_index(uint32_t fourcc);

// An estimate of the work of one conversion that bands can share out, in nanoseconds on a processor
// of today: the pixels times what a pixel costs into the destination at the level in the variant.
uint32_t conv_frame_work(int32_t level, int32_t destination, int32_t variant, int32_t width, int32_t height);

// The least work that convert_frame splits into bands: below it, waking workers that have slept
// since the last picture costs more than they save (ConvertState::band_work starts with it).
constexpr uint32_t CONV_BAND_WORK = 400000;

// The worker thread's start routine and its loop (the loop returns 0 when told to exit).
uint32_t ZELNAR_THREAD_CALL conv_worker_thread_entry(void *slot);
uint32_t conv_worker_loop(ConvertWorker *slot);

}  // namespace zelnar

#endif

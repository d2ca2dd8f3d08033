// The video StreamObject: its open, push, command, no-op and free entries.
#include <string.h>

#include "api/stream_object.h"
#include "api/video_front_end.h"
#include "platform/heap.h"
#include "platform/profile.h"
#include "platform/simd_state.h"
#include "quick/quick_output.h"

namespace zelnar {

namespace {

// Builds a stream object whose function pointers lead to one front end, kept in the stream's
// state. The host pushes bytes through the push entry and asks for everything else through the
// command entry, which picks a case by id. A new stream pushes directly; the start and flush
// commands swap in the buffered push, and the probe command swaps the direct one back, so the host
// must call through the pointer each time. Freeing the stream releases the front end with it.
constexpr uint32_t OUTPUT_FRAME_SIZE = 64;
// One leading byte, the 64-byte frame record and a 4-byte user data pointer: 1 + 64 + 4 = 69.
constexpr uint32_t OUTPUT_FRAME_EX_SIZE = 69;
constexpr int32_t CALLER_TAG_MAX_SIZE = 32;

// A command that hands out a pointer: the argument must be exactly one pointer's cell.
bool pointer_cell(void *argument, int32_t size) { return argument != nullptr && size == 4; }

// Copies bytewise, so the host's cell may lie at any address. Relies on pointers being 4 bytes
// wide, the size pointer_cell checks for.
void store_pointer(void *argument, const void *pointer) { memcpy(argument, &pointer, sizeof pointer); }

int32_t get_frame(VideoFrontEnd *fe, int32_t value, uint8_t *argument, int32_t size) {
  // The host's own record (in the extended form at offset 1, so at any address), and an aligned copy
  // of it that the hand-out reads and adjusts.
  uint8_t *host_frame = argument;
  if (size == static_cast<int32_t>(OUTPUT_FRAME_EX_SIZE)) {
    void *user_data = nullptr;
    memcpy(&user_data, argument + offsetof(OutputFrameEx, user_data), sizeof user_data);
    if (user_data != nullptr) front_end_get_user_data(fe, user_data, false);
    host_frame = argument + offsetof(OutputFrameEx, frame);
  }
  OutputFrame frame;
  memcpy(&frame, host_frame, sizeof frame);
  // A quick request that the quick path cannot serve (any format but "EXTP" on a processor without
  // MMX) writes nothing: the host's frame stays as it was.
  if ((fe->option_word & OPTION_HALF_WIDTH) == 0 && (value & 0xF) == FRAME_QUICK) {
    if (quick_path_serves(frame.fourcc, fe->cpu_features)) {
      deliver_frame_quick(fe, &frame, reinterpret_cast<OutputFrame *>(host_frame), value);
    }
  } else {
    // Works from the local copy alone, so changes made to that record do not reach the host's.
    deliver_frame_full(fe, &frame);
  }
  // MMX shares its registers with the x87 unit, so the state is cleared before the host does
  // floating-point work again.
  clear_mmx_state();
  return 0;
}

}  // namespace

void ZELNAR_CALL stream_no_op(StreamObject *, ...) {}

int32_t ZELNAR_CALL stream_push_direct(StreamObject *stream, const void *data, int32_t length) {
  const int32_t taken = front_end_push_direct(stream_front_end(stream), static_cast<const uint8_t *>(data), length);
  clear_mmx_state();
  return taken;
}

// A null pointer with length 0 drains the front end. Other empty or mismatched pairs, such as a
// valid pointer with length 0, do nothing and return 0.
int32_t ZELNAR_CALL stream_push_buffered(StreamObject *stream, const void *data, int32_t length) {
  VideoFrontEnd *fe = stream_front_end(stream);
  int32_t taken = 0;
  if (data != nullptr && length > 0) {
    taken = front_end_push_buffered(fe, static_cast<const uint8_t *>(data), length);
  } else if (data == nullptr && length == 0) {
    taken = front_end_drain(fe);
  }
  clear_mmx_state();
  return taken;
}

// Unknown ids and arguments of the wrong size also return 0, so a host cannot tell a refused
// command from a finished one.
int32_t ZELNAR_CALL video_stream_command(StreamObject *stream, int32_t value, int32_t id, void *argument,
                                         int32_t size) {
  VideoFrontEnd *fe = stream_front_end(stream);
  switch (id) {
    case CMD_RESET:
      front_end_reset(fe);
      front_end_start_decoder(fe);
      return 0;
    case CMD_START:
      front_end_clear_status(fe);
      stream->push = stream_push_buffered;
      front_end_set_skip_mode(fe, value);
      // Cleared first, so a start without a 64-byte record ends an earlier automatic delivery. A
      // record of 720x0 leaves it off too.
      fe->automatic_delivery = false;
      if (argument != nullptr && size == static_cast<int32_t>(OUTPUT_FRAME_SIZE)) {
        memcpy(&fe->delivery_frame, argument, OUTPUT_FRAME_SIZE);
        fe->automatic_delivery = fe->delivery_frame.width != 0 && fe->delivery_frame.height != 0;
      }
      return 0;
    case CMD_SET_OPTIONS:
      front_end_set_options(fe, static_cast<uint32_t>(value));
      return 0;
    case CMD_GET_STATUS:
      return static_cast<int32_t>(front_end_status(fe));
    case CMD_GET_SEQUENCE_INFO:
      if (pointer_cell(argument, size)) store_pointer(argument, refresh_sequence_info(fe));
      return 0;
    case CMD_GET_GOP_INFO:
      if (pointer_cell(argument, size)) store_pointer(argument, refresh_gop_info(fe));
      return 0;
    case CMD_GET_PICTURE_INFO:
    case CMD_GET_PICTURE_INFO_ALT:
      if (pointer_cell(argument, size)) store_pointer(argument, refresh_picture_info(fe));
      return 0;
    case CMD_GET_FRAME:
      if (argument != nullptr &&
          (size == static_cast<int32_t>(OUTPUT_FRAME_SIZE) || size == static_cast<int32_t>(OUTPUT_FRAME_EX_SIZE))) {
        return get_frame(fe, value, static_cast<uint8_t *>(argument), size);
      }
      return 0;
    case CMD_PUT_TAG:
      // Sizes 0 to 32 are accepted; 33 is ignored, not cut short.
      if (argument != nullptr && size >= 0 && size <= CALLER_TAG_MAX_SIZE) {
        front_end_put_tag(fe, static_cast<const uint8_t *>(argument), static_cast<uint32_t>(size));
      }
      return 0;
    case CMD_GET_TAG:
      if (pointer_cell(argument, size)) store_pointer(argument, front_end_get_tag(fe));
      return 0;
    case CMD_FLUSH:
      front_end_clear_status(fe);
      front_end_flush(fe, true);
      stream->push = stream_push_buffered;
      return 0;
    case CMD_TAKE_STATUS: {
      // Read before the clear, which would otherwise lose the bits to return. CMD_GET_STATUS
      // leaves them set.
      const uint32_t status = front_end_status(fe);
      front_end_clear_status(fe);
      return static_cast<int32_t>(status);
    }
    case CMD_GET_USER_DATA:
      if (argument != nullptr) front_end_get_user_data(fe, argument, true);
      return 0;
    case CMD_PROBE_MODE:
      front_end_clear_status(fe);
      front_end_set_skip_mode(fe, 0);
      stream->push = stream_push_direct;
      return 0;
    case CMD_GET_SEQUENCE_EXT_INFO:
      if (pointer_cell(argument, size)) store_pointer(argument, refresh_sequence_ext_info(fe));
      return 0;
    case CMD_SOFT_FLUSH:
      front_end_clear_status(fe);
      front_end_flush(fe, false);
      stream->push = stream_push_buffered;
      return 0;
    default:
      return 0;
  }
}

void ZELNAR_CALL video_stream_free(StreamObject *stream) {
  if (stream == nullptr) return;
  // The front end goes first, because its pointer is held in the stream.
  delete_front_end(stream_front_end(stream));
  heap_free(stream);
}

StreamObject *open_video_stream(uint32_t flags) {
  StreamObject *stream = static_cast<StreamObject *>(heap_alloc_zeroed(sizeof(StreamObject)));
  if (stream == nullptr) return nullptr;
  // The profile setting can only add the single-thread flag; at 0 the caller's own choice stands.
  if (profile_get_int("QORVANT", "MT_OFF", 0) != 0) {
    flags |= OPEN_SINGLE_THREAD;
    debug_output("Disabling multithreading");
  }
  VideoFrontEnd *fe = construct_front_end((flags & OPEN_SINGLE_THREAD) != 0, (flags & OPEN_I_ONLY) != 0);
  if (fe == nullptr || !front_end_start_decoder(fe)) {
    // stream->state is not set yet, so the two are released separately here and not through
    // video_stream_free.
    delete_front_end(fe);
    heap_free(stream);
    return nullptr;
  }
  stream->state = fe;
  stream->push = stream_push_direct;
  stream->command = video_stream_command;
  stream->no_op = stream_no_op;
  stream->free_stream = video_stream_free;
  return stream;
}

}  // namespace zelnar

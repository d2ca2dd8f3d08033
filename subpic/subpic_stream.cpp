// The sub-picture StreamObject: open, push into the unit ring, commands, free.
#include <string.h>

#include "api/stream_object.h"
#include "platform/heap.h"
#include "subpic/subpic_decoder.h"

namespace zelnar {

namespace {

// Commands compare the caller's size with these for equality, then copy by sizeof of the palette
// or frame struct, so each value has to match the type it stands for.
constexpr int32_t PALETTE_ARGUMENT_SIZE = 64;
constexpr int32_t RECT_ARGUMENT_SIZE = 40;
constexpr int32_t FRAME_ARGUMENT_SIZE = 64;
constexpr int32_t TIME_ARGUMENT_SIZE = 8;

// The library's own allocator, for a host that gives no resolver.
void *ZELNAR_CALL own_allocate(size_t size) { return heap_alloc(size); }
void ZELNAR_CALL own_release(void *block) { heap_free(block); }

bool time_argument(const void *argument, int32_t size) { return argument != nullptr && size == TIME_ARGUMENT_SIZE; }

// Goes through memcpy, so the argument need not be aligned. Callers check it with time_argument
// first.
int64_t read_time(const void *argument) {
  int64_t time;
  memcpy(&time, argument, sizeof time);
  return time;
}

int32_t next_slot(int32_t index) { return (index + 1) % SUBPIC_RING_UNITS; }

// Empties the ring by making both indexes equal. Palette, options and current time survive, so a
// reset in mid-stream keeps the colours already set.
void reset_ring(SubpicDecoder *decoder) {
  decoder->status = 0;
  decoder->read_index = 0;
  decoder->write_index = 0;
  for (SubpicUnit &unit : decoder->units) subpic_unit_reset(&unit);
}

// Walks the finished units only: the slot at write_index is still being filled and is left out.
// Gives -1 for an empty ring or when no unit has an end time above -1.
int64_t last_end_time(const SubpicDecoder &decoder) {
  int64_t last = -1;
  for (int32_t i = decoder.read_index; i != decoder.write_index; i = next_slot(i)) {
    if (decoder.units[i].end > last) last = decoder.units[i].end;
  }
  return last;
}

// The initial palette: every sample mid grey, entry 0 black, entry 7 white, entry 9 light grey.
void initial_palette(SubpicDecoder *decoder) {
  memset(decoder->palette, 0x80, sizeof decoder->palette);
  decoder->palette[0][1] = 16;
  decoder->palette[7][1] = 235;
  decoder->palette[9][1] = 176;
}

}  // namespace

// A size of 0 is what tells subpic_push that the slot still waits for its header. The stored bytes
// are left in place, as received already marks them as void.
void subpic_unit_reset(SubpicUnit *unit) {
  unit->size = 0;
  unit->received = 0;
  unit->table_offset = -1;
  unit->start = -1;
  unit->end = -1;
}

StreamObject *open_subpic_stream(SubpicResolver resolver, int32_t pal) {
  SubpicAllocate allocate = own_allocate;
  SubpicRelease release = own_release;
  if (resolver != nullptr) {
    // A resolver replaces both functions or the open fails, so a block is never released by a
    // different allocator than the one that supplied it.
    allocate = reinterpret_cast<SubpicAllocate>(resolver("malloc"));
    release = reinterpret_cast<SubpicRelease>(resolver("free"));
  }
  if (allocate == nullptr || release == nullptr) return nullptr;

  SubpicStream *stream = static_cast<SubpicStream *>(allocate(sizeof(SubpicStream)));
  if (stream == nullptr) return nullptr;
  memset(stream, 0, sizeof *stream);
  SubpicDecoder *decoder = &stream->decoder;
  decoder->allocate = allocate;
  decoder->release = release;
  decoder->pal = pal;
  decoder->render_buffer_size = pal != 0 ? SUBPIC_RENDER_BYTES_PAL : SUBPIC_RENDER_BYTES_NTSC;
  decoder->render_buffer = static_cast<uint8_t *>(allocate(static_cast<size_t>(decoder->render_buffer_size)));
  if (decoder->render_buffer == nullptr) {
    release(stream);
    return nullptr;
  }
  initial_palette(decoder);
  // The RGB form is derived from the palette, so it is recomputed after every palette change, here
  // and in CMD_SET_PALETTE.
  subpic_palette_to_rgb(decoder);

  stream->self = stream;
  stream->command = subpic_stream_command;
  stream->push = subpic_push;
  stream->no_op = stream_no_op;
  stream->free_stream = subpic_stream_free;
  StreamObject *object = stream_object_of(stream);
  // The zeroed block is not yet a valid ring: table_offset, start and end must be -1, which the
  // reset sets. It needs the command pointer installed above.
  object->command(object, 0, CMD_RESET, nullptr, 0);
  return object;
}

// Returns the number of bytes consumed, which stops at the end of a unit. The caller pushes the
// remainder again to begin the next one.
int32_t ZELNAR_CALL subpic_push(StreamObject *object, const void *data, int32_t length) {
  if (data == nullptr || length <= 0) return 0;
  SubpicDecoder *decoder = &subpic_stream_of(object)->decoder;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  decoder->status = 0;
  SubpicUnit *unit = &decoder->units[decoder->write_index];
  int32_t taken = 0;
  if (unit->size <= 0) {
    // The four header bytes must arrive in one push; a shorter piece is not stored and 0 is
    // returned.
    if (length < 4) return 0;
    // Both fields are big-endian: bytes 0x01 0x2C give a size of 300.
    unit->size = (bytes[0] << 8) | bytes[1];
    unit->table_offset = (bytes[2] << 8) | bytes[3];
    memcpy(unit->bytes, bytes, 4);
    unit->received = 4;
    taken = 4;
  }
  // The size is 16 bits wide, so received never passes the slot's 65536 bytes.
  if (unit->received < unit->size && taken < length) {
    int32_t count = length - taken;
    // With size 300 and 200 received, a push of 150 takes 100 and leaves 50 to the caller.
    if (count > unit->size - unit->received) count = unit->size - unit->received;
    memcpy(unit->bytes + unit->received, bytes + taken, static_cast<size_t>(count));
    unit->received += count;
    taken += count;
  }
  if (unit->received >= unit->size) {
    // Both calls get only the decoder, so they run while write_index still names the completed
    // unit.
    subpic_carry_state(decoder);
    subpic_unit_end_time(decoder);
    const int32_t next = next_slot(decoder->write_index);
    // Equal indexes mean empty, so one slot stays out of use and a full ring gives up its oldest
    // unit. With read_index 0 and the last slot just filled, next is 0 and read_index moves to 1.
    if (next == decoder->read_index) decoder->read_index = next_slot(decoder->read_index);
    // The slot may hold an old unit; without the reset its size would make the next push skip the
    // header.
    subpic_unit_reset(&decoder->units[next]);
    decoder->status = SUBPIC_STATUS_UNIT;
    decoder->write_index = next;
  }
  return taken;
}

int32_t ZELNAR_CALL subpic_stream_command(StreamObject *object, int32_t value, int32_t id, void *argument,
                                          int32_t size) {
  SubpicStream *stream = subpic_stream_of(object);
  SubpicDecoder *decoder = &stream->decoder;
  switch (id) {
    case CMD_RESET:
      reset_ring(decoder);
      return 0;
    case CMD_START:
      decoder->status = 0;
      stream->push = subpic_push;
      return 0;
    case CMD_SET_OPTIONS:
      decoder->options = static_cast<uint32_t>(value);
      return 0;
    case CMD_GET_STATUS:
      return static_cast<int32_t>(decoder->status);
    case CMD_GET_FRAME:
      if (argument == nullptr || size != RECT_ARGUMENT_SIZE) return 0;
      return subpic_get_frame(decoder, static_cast<uint8_t *>(argument));
    // Unlike CMD_GET_STATUS, this clears the status, so a completed unit is reported once.
    case CMD_TAKE_STATUS: {
      const uint32_t status = decoder->status;
      decoder->status = 0;
      return static_cast<int32_t>(status);
    }
    case CMD_BLEND_FRAME: {
      if (argument == nullptr || size != FRAME_ARGUMENT_SIZE) return 0;
      OutputFrame frame;
      memcpy(&frame, argument, sizeof frame);
      return subpic_blend_frame(decoder, frame);
    }
    case CMD_GET_LAST_END_TIME:
      if (time_argument(argument, size)) {
        const int64_t last = last_end_time(*decoder);
        memcpy(argument, &last, sizeof last);
      }
      return 0;
    case CMD_GET_PALETTE:
      if (argument == nullptr || size != PALETTE_ARGUMENT_SIZE) return 1;
      memcpy(argument, decoder->palette, sizeof decoder->palette);
      return 0;
    case CMD_SET_PALETTE:
      if (argument == nullptr || size != PALETTE_ARGUMENT_SIZE) return 1;
      memcpy(decoder->palette, argument, sizeof decoder->palette);
      subpic_palette_to_rgb(decoder);
      return 0;
    case CMD_SET_UNIT_START_TIME:
      // Stamps the slot being filled, so it has to come before the push that completes the unit;
      // after that it applies to the following unit.
      if (time_argument(argument, size)) decoder->units[decoder->write_index].start = read_time(argument);
      return 0;
    case CMD_SET_CURRENT_TIME:
      if (time_argument(argument, size)) decoder->current_time = read_time(argument);
      return 0;
    case CMD_SOFT_FLUSH:
      object->command(object, 0, CMD_RESET, nullptr, 0);
      return 0;
    default:
      return 0;
  }
}

void ZELNAR_CALL subpic_stream_free(StreamObject *object) {
  if (object == nullptr) return;
  SubpicStream *stream = subpic_stream_of(object);
  // The function pointer lives inside the block being released, so it is copied out first. The
  // render buffer goes before the stream that points to it.
  SubpicRelease release = stream->decoder.release;
  if (stream->decoder.render_buffer != nullptr) release(stream->decoder.render_buffer);
  release(stream);
}

}  // namespace zelnar

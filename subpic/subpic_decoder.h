// The sub-picture stream: one block from the host's allocator that holds the StreamObject entries
// and, right behind them, the whole decoder state (the unit ring, the palette, the render buffer).
#ifndef ZELNAR_SUBPIC_SUBPIC_DECODER_H
#define ZELNAR_SUBPIC_SUBPIC_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "platform/abi.h"
#include "zelnar.h"

namespace zelnar {

constexpr int32_t SUBPIC_RING_UNITS = 10;
constexpr int32_t SUBPIC_UNIT_BYTES = 65536;

// What a unit's control sequences set up: whether it is shown, its area, where its two fields'
// coded lines start, and the palette index and contrast of each 2-bit pixel value.
struct SubpicDisplayState {
  int32_t display;                 // 1 shown, 0 hidden
  int32_t x1, y1, x2, y2;          // inclusive area on the display
  int32_t top_offset;              // byte offset of the top field's coded lines (area lines 0, 2, 4, ...)
  int32_t bottom_offset;           // byte offset of the bottom field's coded lines (lines 1, 3, 5, ...)
  int32_t colour_change_length;    // recorded, read by nothing
  int32_t colour_change_position;  // recorded, read by nothing
  uint8_t colour[4];               // palette index of pixel values 0-3
  uint8_t contrast[4];             // contrast of pixel values 0-3: 0 transparent, 15 opaque
};

// One slot of the unit ring.
struct SubpicUnit {
  int32_t size;                      // from the unit's bytes 0-1; 0 while no unit has started in the slot
  int32_t received;                  // unit bytes stored so far
  int32_t table_offset;              // first control sequence, from bytes 2-3; -1 in an empty slot
  SubpicDisplayState carried;        // inherited from the unit before it
  alignas(8) int64_t start;          // 27 MHz ticks, -1 until the host sets it
  alignas(8) int64_t end;            // computed when the unit completes; -1 in an empty slot
  uint8_t bytes[SUBPIC_UNIT_BYTES];  // the unit as received, header included
};

struct SubpicDecoder {
  uint32_t status;  // SUBPIC_STATUS_UNIT: a push completed a unit
  SubpicUnit units[SUBPIC_RING_UNITS];
  int32_t read_index;   // oldest completed unit
  int32_t write_index;  // the unit being received
  alignas(8) int64_t current_time;
  int32_t pal;             // non-zero: 25 Hz material
  uint32_t options;        // CMD_SET_OPTIONS value, read by nothing
  uint8_t palette[16][4];  // {unused, Y, Cb, Cr}
  uint8_t rgb[16][4];      // {0, R, G, B}, follows the palette
  uint8_t *render_buffer;
  int32_t render_buffer_size;
  SubpicAllocate allocate;
  SubpicRelease release;
};

// The StreamObject as the sub-picture form lays it out: the entries of StreamObject, the object's
// own address at 52 and the decoder from 56 on, where the video form keeps its front-end pointer.
struct SubpicStream {
  uint32_t reserved0[3];
  StreamPushEntry push;
  uint32_t reserved16;
  StreamCommandEntry command;
  uint32_t reserved24;
  StreamNoOpEntry no_op;
  StreamFreeEntry free_stream;
  uint32_t reserved36[4];
  void *self;
  SubpicDecoder decoder;
};

static_assert(sizeof(SubpicDisplayState) == 44, "SubpicDisplayState is 44 bytes");
static_assert(offsetof(SubpicUnit, start) == 56 && offsetof(SubpicUnit, bytes) == 72, "SubpicUnit layout");
static_assert(sizeof(SubpicUnit) == 65608, "SubpicUnit is 65608 bytes");
static_assert(offsetof(SubpicDecoder, units) == 8, "the ring starts at 8");
static_assert(offsetof(SubpicDecoder, current_time) == 656096, "current time");
static_assert(offsetof(SubpicDecoder, palette) == 656112, "palette");
static_assert(sizeof(SubpicDecoder) == 656256, "SubpicDecoder is 656256 bytes");
static_assert(offsetof(SubpicStream, push) == offsetof(StreamObject, push), "push entry");
static_assert(offsetof(SubpicStream, command) == offsetof(StreamObject, command), "command entry");
static_assert(offsetof(SubpicStream, no_op) == offsetof(StreamObject, no_op), "no-op entry");
static_assert(offsetof(SubpicStream, free_stream) == offsetof(StreamObject, free_stream), "free entry");
static_assert(offsetof(SubpicStream, self) == offsetof(StreamObject, self), "own address");
static_assert(offsetof(SubpicStream, decoder) == offsetof(StreamObject, state), "decoder inline at 56");
static_assert(sizeof(SubpicStream) == SUBPIC_STREAM_SIZE, "the stream is one block of SUBPIC_STREAM_SIZE");

inline SubpicStream *subpic_stream_of(StreamObject *stream) { return reinterpret_cast<SubpicStream *>(stream); }
inline StreamObject *stream_object_of(SubpicStream *stream) { return reinterpret_cast<StreamObject *>(stream); }

// ---- The stream's entries and the unit ring ----

StreamObject *open_subpic_stream(SubpicResolver resolver, int32_t pal);
ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL subpic_push(StreamObject *stream, const void *data, int32_t length);
ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL subpic_stream_command(StreamObject *stream, int32_t value, int32_t id,
                                                               void *argument, int32_t argument_size);
ZELNAR_REALIGN_STACK void ZELNAR_CALL subpic_stream_free(StreamObject *stream);
// Empties a slot; its carried state and bytes stay as they are.
void subpic_unit_reset(SubpicUnit *unit);

// ---- Control sequences, timing and the visible unit ----

// Frames from a unit's start to a sequence with the given delay: the whole frames of the delay plus
// one (1024/90000 s per delay tick).
int64_t subpic_frame_count(int32_t delay, bool pal);
int64_t subpic_frame_period(bool pal);
// Applies the command list that starts at position (a sequence's offset + 4) to state; returns
// the offset after the list's end (the 0xFF, or the unit's end when the list runs past it).
int32_t subpic_apply_control_sequence(int32_t position, const SubpicUnit &unit, SubpicDisplayState *state);
// When a unit completes: its end time, and the state it inherits from the unit before it.
void subpic_unit_end_time(SubpicDecoder *decoder);
void subpic_carry_state(SubpicDecoder *decoder);
// Picks the unit visible at time, prepares state for it and, when it is displayed, decodes its
// pixels into output (null: the render buffer). 0 when a unit is visible, 1 when none is.
int32_t subpic_render_active(SubpicDecoder *decoder, uint8_t *output, SubpicDisplayState *state, int64_t time);

// ---- Run-length decoding and rendering ----

// Decodes the unit's coded lines for the prepared state into output (null: the render buffer).
// Writes at most width x height bytes; the caller has fitted the area to the buffer.
int32_t subpic_decode_rle(int32_t unit_index, uint8_t *output, SubpicDecoder *decoder, const SubpicDisplayState &state);
// CMD_GET_FRAME: 0 rendered (or display off), 1 when the buffer is null or no unit is visible.
int32_t subpic_get_frame(SubpicDecoder *decoder, uint8_t *rect);

// ---- Blending and the palette ----

// CMD_BLEND_FRAME: 1 when no unit is visible, otherwise 0.
int32_t subpic_blend_frame(SubpicDecoder *decoder, const OutputFrame &frame);
int32_t subpic_blend(const OutputFrame &frame, const SubpicDecoder &decoder, const SubpicDisplayState &state);
void subpic_palette_to_rgb(SubpicDecoder *decoder);

}  // namespace zelnar

#endif

// Control sequences of a sub-picture unit: following the chain, applying commands, the end time, the
// state a unit inherits, and the choice of the unit visible at a time.
//
// Units come from the host and are not trusted: every read stays inside the bytes that the unit
// holds. A unit whose chain leaves those bytes, or never reaches a sequence that points to itself,
// is broken: its end time is -1, so it is never visible, and it passes on the state it inherited
// unchanged. A command list that runs past the unit's end keeps what it read up to there.
#include <string.h>

#include "subpic/subpic_decoder.h"

namespace zelnar {

namespace {

constexpr int64_t PERIOD_525 = 900900;   // 27 MHz ticks of a 29.97 Hz frame
constexpr int64_t PERIOD_625 = 1080000;  // 27 MHz ticks of a 25 Hz frame

// The 16-bit big-endian word at offset; false when it is not wholly inside the unit.
bool read_word(const SubpicUnit &unit, int32_t offset, int32_t *value) {
  if (offset < 0 || offset > unit.received - 2) return false;
  *value = (unit.bytes[offset] << 8) | unit.bytes[offset + 1];
  return true;
}

struct Sequence {
  int32_t offset;
  int32_t delay;
  int32_t next;
  bool last() const { return next == offset; }
};

bool read_sequence(const SubpicUnit &unit, int32_t offset, Sequence *sequence) {
  sequence->offset = offset;
  return read_word(unit, offset, &sequence->delay) && read_word(unit, offset + 2, &sequence->next);
}

// Follows the chain from the first sequence to the one that points to itself. False when a
// sequence lies outside the unit or the chain runs in a circle: a chain that visits no offset
// twice has at most received - 3 sequences (each needs its 4 header bytes inside the unit).
bool chain_last(const SubpicUnit &unit, Sequence *last) {
  Sequence s;
  if (!read_sequence(unit, unit.table_offset, &s)) return false;
  for (int32_t steps = 0; !s.last(); ++steps) {
    if (steps > unit.received || !read_sequence(unit, s.next, &s)) return false;
  }
  *last = s;
  return true;
}

// Sums of 27 MHz times wrap as two's-complement words rather than overflow.
int64_t time_after(int64_t start, int64_t ticks) {
  return static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(ticks));
}

int64_t sequence_time(int64_t start, int32_t delay, bool pal) {
  return time_after(start, subpic_frame_count(delay, pal) * subpic_frame_period(pal));
}

void set_nibbles(uint8_t *values, int32_t b0, int32_t b1) {
  values[3] = static_cast<uint8_t>(b0 >> 4);
  values[2] = static_cast<uint8_t>(b0 & 0xF);
  values[1] = static_cast<uint8_t>(b1 >> 4);
  values[0] = static_cast<uint8_t>(b1 & 0xF);
}

}  // namespace

int64_t subpic_frame_period(bool pal) { return pal ? PERIOD_625 : PERIOD_525; }

int64_t subpic_frame_count(int32_t delay, bool pal) {
  const int64_t d = delay;
  return pal ? d * 64 / 225 + 1 : d * 1024 / 3003 + 1;
}

int32_t subpic_apply_control_sequence(int32_t position, const SubpicUnit &unit, SubpicDisplayState *state) {
  const uint8_t *b = unit.bytes;
  const int32_t limit = unit.received;
  int32_t p = position < 0 ? limit : position;
  while (p < limit) {
    const uint8_t code = b[p];
    if (code == 0xFF) return p + 1;
    const int32_t operands = code == 0x03 || code == 0x04 || code == 0x07 ? 2 : code == 0x05 ? 6 : code == 0x06 ? 4 : 0;
    if (p + 1 + operands > limit) return limit;  // operands cut off by the unit's end
    const uint8_t *o = b + p + 1;
    switch (code) {
      case 0x00:
      case 0x01:
        state->display = 1;
        break;
      case 0x02:
        state->display = 0;
        break;
      case 0x03:
        set_nibbles(state->colour, o[0], o[1]);
        break;
      case 0x04:
        set_nibbles(state->contrast, o[0], o[1]);
        break;
      case 0x05:
        state->x1 = o[0] * 16 + (o[1] >> 4);
        state->x2 = (o[1] & 0x3) * 256 + o[2];
        state->y1 = o[3] * 16 + (o[4] >> 4);
        state->y2 = (o[4] & 0x3) * 256 + o[5];
        break;
      case 0x06:
        state->top_offset = o[0] * 256 + o[1];
        state->bottom_offset = o[2] * 256 + o[3];
        break;
      case 0x07: {
        // The block length counts its own two bytes; a length below 2 skips nothing.
        const int32_t length = o[0] * 256 + o[1];
        state->colour_change_length = length - 2;
        state->colour_change_position = p + 3;
        if (length > 2) p += length - 2;
        break;
      }
      default:
        break;  // unassigned: the next byte is the next code
    }
    p += 1 + operands;
  }
  return limit;
}

void subpic_unit_end_time(SubpicDecoder *decoder) {
  SubpicUnit &unit = decoder->units[decoder->write_index];
  Sequence last;
  if (!chain_last(unit, &last)) {
    unit.end = -1;
    return;
  }
  unit.end = sequence_time(unit.start, last.delay, decoder->pal != 0);
}

void subpic_carry_state(SubpicDecoder *decoder) {
  const int32_t w = decoder->write_index;
  SubpicUnit &unit = decoder->units[w];
  const SubpicUnit &previous = decoder->units[w == 0 ? SUBPIC_RING_UNITS - 1 : w - 1];
  if (previous.size <= 0) {
    memset(&unit.carried, 0, sizeof unit.carried);
    return;
  }
  SubpicDisplayState state = previous.carried;
  Sequence last;
  if (chain_last(previous, &last)) {
    // Every sequence but the last one, in chain order.
    Sequence s;
    read_sequence(previous, previous.table_offset, &s);
    while (!s.last()) {
      subpic_apply_control_sequence(s.offset + 4, previous, &state);
      read_sequence(previous, s.next, &s);
    }
  }
  unit.carried = state;
}

int32_t subpic_render_active(SubpicDecoder *decoder, uint8_t *output, SubpicDisplayState *state, int64_t time) {
  const bool pal = decoder->pal != 0;
  int32_t index = decoder->read_index;
  for (; index != decoder->write_index; index = (index + 1) % SUBPIC_RING_UNITS) {
    const SubpicUnit &u = decoder->units[index];
    if (u.start >= 0 && u.start <= time && time <= u.end) break;
  }
  if (index == decoder->write_index) return 1;
  const SubpicUnit &unit = decoder->units[index];
  Sequence last;
  // A broken unit has end time -1 and is never picked; checking again keeps this walk bounded alone.
  if (!chain_last(unit, &last)) return 1;

  *state = unit.carried;
  Sequence current;
  read_sequence(unit, unit.table_offset, &current);
  subpic_apply_control_sequence(current.offset + 4, unit, state);
  while (!current.last()) {
    Sequence next;
    read_sequence(unit, current.next, &next);
    if (time < sequence_time(unit.start, next.delay, pal)) break;
    subpic_apply_control_sequence(next.offset + 4, unit, state);
    current = next;
  }

  // The area never takes more than the render buffer's bytes: the host's buffer of CMD_GET_FRAME is
  // held to the same size. An area of more bytes keeps the lines that fit.
  const int64_t width = static_cast<int64_t>(state->x2) - state->x1 + 1;
  const int64_t height = static_cast<int64_t>(state->y2) - state->y1 + 1;
  if (width > 0 && height > 0 && width * height > decoder->render_buffer_size) {
    state->y2 = state->y1 + static_cast<int32_t>(decoder->render_buffer_size / width) - 1;
  }
  if (state->display == 1) subpic_decode_rle(index, output, decoder, *state);
  return 0;
}

}  // namespace zelnar

/*
 * Stands in for the decoder behind the front end and keeps a log of what it is offered.
 * decode_unit and probe_sequence_header cut one unit out of the bytes, log it and let raise tell
 * the owner about headers and pictures. decode_unit then takes its answer from the script, and
 * decoder_status and decoder_bytes_consumed return that answer until the next offer. The free
 * functions at the end build and split test streams without a decoder.
 */
#include "support/recording_decoder.h"

#include <stdio.h>

#include "decoder/decode_control.h"
#include "decoder/video_decoder_sink.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {

namespace {

// Four bytes must be present, not just the three of the prefix, because callers go on to read the
// code byte at data[i + 3].
bool prefix_at(const uint8_t *data, int32_t i, int32_t length) {
  return i + 4 <= length && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
}

bool ends_unit(uint8_t code) { return code != 0xB5 && code != 0xB2; }

VideoDecoder *make_recording_decoder(uint8_t thread_cap, bool i_only) {
  RecordingDecoder *decoder = new (std::nothrow) RecordingDecoder(thread_cap, i_only);
  RecordingDecoder::last = decoder;
  return decoder;
}

}  // namespace

RecordingDecoder *RecordingDecoder::last = nullptr;

RecordingDecoder::Install::Install() {
  last = nullptr;
  set_video_decoder_factory(make_recording_decoder);
}

RecordingDecoder::Install::~Install() {
  set_video_decoder_factory(nullptr);
  last = nullptr;
}

RecordingDecoder::RecordingDecoder(uint8_t thread_cap, bool i_only) : VideoDecoder(thread_cap, i_only) {}

RecordingDecoder::~RecordingDecoder() {
  // A newer decoder may already hold the slot, so a decoder clears it only when it is the one
  // recorded there.
  if (last == this) last = nullptr;
}

bool RecordingDecoder::start_decoder() {
  // Counted before the real start runs, so failed starts count too; start_result can only turn a
  // success into a refusal.
  ++starts;
  // The real parts give the decode control whose sequence_end_seen the front end reads.
  const bool made = VideoDecoder::start_decoder();
  return made && start_result;
}

// Takes the first start code of whatever kind, then searches for the next one that ends a unit. In
// 00 00 01 B3 xx 00 00 01 B5 yy 00 00 01 00 the extension at 5 is passed over and the picture code
// at 10 stops the search, so the unit has ten bytes and *end is 10. Without a start code, code
// stays -1 and *end is the whole length.
OfferedUnit RecordingDecoder::cut(const uint8_t *data, int32_t length, int32_t *end) const {
  OfferedUnit unit;
  unit.length = length;
  int32_t p = 0;
  while (p + 4 <= length && !prefix_at(data, p, length)) ++p;
  if (p + 4 > length) {
    *end = length;
    return unit;
  }
  unit.offset = p;
  unit.code = 0x100 | data[p + 3];
  int32_t e = p + 4;
  while (e < length && !(prefix_at(data, e, length) && ends_unit(data[e + 3]))) ++e;
  if (e + 4 > length) e = length;
  *end = e;
  unit.bytes.assign(data + p, data + e);
  return unit;
}

void RecordingDecoder::raise(const OfferedUnit &unit, const uint8_t *start) {
  if (!raise_events || owner == nullptr) return;
  const int32_t size = static_cast<int32_t>(unit.bytes.size());
  if (unit.code == 0x100) owner->on_picture_start(start);
  if (unit.code == 0x100 && picture_for_unit) {
    Picture *picture = picture_for_unit(*this, unit);
    if (picture != nullptr) {
      picture->tag_flag = 0;
      owner->on_picture_position(picture, start);
      if (deliver_pictures) {
        picture->delivered = 0;
        deliver(picture);
      }
    }
  }
  if (unit.code == 0x1B8) owner->on_gop_header(start);
  if (unit.code == 0x1B7) {
    owner->on_sequence_end(start);
    if (decode_control) decode_control->sequence_end_seen = true;
  }
  if (unit.code == 0x100 || unit.code == 0x1B3 || unit.code == 0x1B8) {
    // Begins at 4, behind the unit's own start code. unit.bytes is a copy that begins at the byte
    // start points to, so an index found in it also serves as an offset into the caller's data.
    for (int32_t i = 4; i + 4 <= size; ++i) {
      if (!prefix_at(unit.bytes.data(), i, size)) continue;
      if (unit.bytes[i + 3] == 0xB5 && unit.code == 0x1B3) owner->on_sequence_extension(start + i);
      if (unit.bytes[i + 3] == 0xB2) {
        // User data runs to the next prefix of whatever code, or to the unit's end, and the
        // reported length includes its own four start code bytes.
        int32_t e = i + 4;
        while (e < size && !prefix_at(unit.bytes.data(), e, size)) ++e;
        owner->on_user_data(unit.code, start + i, (e < size ? e : size) - i);
      }
    }
  }
  // The header event comes after those for its extension and user data, and the flag is cleared
  // first so that the owner finds it false during the call.
  if (unit.code == 0x1B3) {
    if (decode_control) decode_control->sequence_end_seen = false;
    owner->on_sequence_header(start, size);
  }
  if (unit.code < 0) owner->on_data_exhausted(-1, start);
}

bool RecordingDecoder::decode_unit(const uint8_t *data, int32_t length, int32_t *unit_code) {
  int32_t end = 0;
  OfferedUnit unit = cut(data, length, &end);
  unit.framed = unit_framed;
  // This looks at the last four bytes of the whole offer, which may lie far behind the unit that
  // was cut.
  unit.ends_with_unit_start_code = length >= 4 && prefix_at(data, length - 4, length) && ends_unit(data[length - 1]);
  if (unit_code) *unit_code = unit.code;
  offers.push_back(unit);
  raise(unit, data + unit.offset);
  UnitReply reply;
  if (unit.code < 0) {
    reply.ok = false;
    reply.status = DEC_END_OF_DATA;
  }
  // The script's reply replaces the default entirely, including the end-of-data refusal, so a
  // script must itself refuse units whose code is -1 if the test wants that.
  if (script) reply = script(*this, unit);
  reply_status_ = reply.status;
  // end counts from the front of the offer, so bytes before the start code are consumed too. A
  // reply of 0 is kept as it is and consumes nothing.
  consumed_ = reply.consumed < 0 ? end : reply.consumed;
  return reply.ok;
}

bool RecordingDecoder::probe_sequence_header(const uint8_t *data, int32_t length, int32_t *bytes_used) {
  int32_t p = 0;
  while (p + 4 <= length && !(prefix_at(data, p, length) && data[p + 3] == 0xB3)) ++p;
  if (p + 4 > length) {
    probes.push_back(OfferedUnit());
    *bytes_used = length;
    return false;
  }
  int32_t end = 0;
  OfferedUnit unit = cut(data + p, length - p, &end);
  // cut was given the data from the header on and saw it at 0, so the real offset is put in here;
  // length still counts from the header.
  unit.offset = p;
  probes.push_back(unit);
  raise(unit, data + p);
  *bytes_used = p + end;
  return true;
}

void RecordingDecoder::decoder_flush(bool drop) { flushes.push_back(drop); }

void RecordingDecoder::decoder_reset() { ++resets; }

Picture *RecordingDecoder::make_picture(bool skipped, bool damaged) {
  // Held by pointer, so that pictures already handed out keep their address when the vector grows.
  pictures_.emplace_back(new (std::nothrow) Picture(nullptr));
  Picture *picture = pictures_.back().get();
  picture->skipped = skipped ? 1 : 0;
  picture->damaged = damaged ? 1 : 0;
  return picture;
}

void RecordingDecoder::deliver(Picture *picture) { deliver_picture_once(picture); }

std::vector<Bytes> split_units(const Bytes &stream) {
  const int32_t size = static_cast<int32_t>(stream.size());
  std::vector<int32_t> starts;
  int32_t next_allowed = 0;  // a start code begins after the last one found
  for (int32_t i = 0; i + 4 <= size; ++i) {
    if (i >= next_allowed && prefix_at(stream.data(), i, size) && ends_unit(stream[i + 3])) {
      starts.push_back(i);
      // In 00 00 01 00 00 01 B3 the code byte at 3 could also open a prefix; the bound of 4 passes
      // over it, as cut does.
      next_allowed = i + 4;
    }
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const int32_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
  }
  return units;
}

std::vector<size_t> start_code_offsets(const Bytes &stream) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) offsets.push_back(i);
  return offsets;
}

bool is_slice_start_code(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

Bytes unit(uint8_t code, const Bytes &payload) {
  Bytes out = {0x00, 0x00, 0x01, code};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes from_hex(const char *hex) {
  Bytes bytes;
  // An odd last digit is dropped: "000001B" gives three bytes.
  for (; hex[0] != 0 && hex[1] != 0; hex += 2) {
    unsigned value = 0;
    sscanf(hex, "%2x", &value);
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

}  // namespace test
}  // namespace zelnar

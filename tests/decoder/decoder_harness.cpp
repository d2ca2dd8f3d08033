/*
 * Writes MPEG video units bit by bit, runs a decoder over them and logs what it reports, so that a
 * test can compare text and numbers. The write functions append to a shared BitWriter in call
 * order, and the finished bytes go to feed_units or are cut into offers by FramedUnits.
 * TestDecoder connects a decoder to a RecordingSink, which turns callbacks into strings. The
 * recording slice decoder keeps its settings and counts in statics, because the decoder obtains
 * its instances through a factory; ScopedRecordingSlices clears them and installs that factory.
 */
#include "decoder/decoder_harness.h"

#include <stdio.h>

#include <algorithm>

#include "decoder/decode_control.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {

namespace {

std::string hex(int32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// The mask keeps the index within 0 to 7, inside the table. Type 1 with temporal reference 0 gives
// "I0", and a picture both skipped and damaged ends in "/s/d".
std::string picture_name(const Picture *p) {
  static const char types[] = "?IPBD????";
  std::string name(1, types[p->picture_coding_type & 7]);
  name += std::to_string(p->temporal_reference);
  if (p->skipped) name += "/s";
  if (p->damaged) name += "/d";
  return name;
}

}  // namespace

RecordingSink::~RecordingSink() { drop_output(); }

void RecordingSink::drop_output() {
  if (output) output->release();
  // Cleared so that a second call, such as the one from the destructor, does not release the same
  // reference twice.
  output = nullptr;
}

void RecordingSink::on_picture(Picture *picture) {
  events.push_back("picture " + picture_name(picture));
  delivered.push_back(picture_name(picture));
  // With hold_output off, a picture held earlier stays held until drop_output.
  if (hold_output) {
    drop_output();
    output = picture;
    output->add_ref();
  }
}
void RecordingSink::on_picture_position(Picture *picture, const uint8_t *) {
  events.push_back("picture_position " + picture_name(picture));
}
void RecordingSink::on_picture_start(const uint8_t *) { events.push_back("picture_start"); }
void RecordingSink::on_sequence_header(const uint8_t *data, int32_t length) {
  events.push_back("sequence_header " + std::to_string(length));
  // Only the pointer is kept, so it can be read no longer than the buffer given to the decoder
  // lives.
  last_sequence_data = data;
  last_sequence_length = length;
}
void RecordingSink::on_sequence_end(const uint8_t *) { events.push_back("sequence_end"); }
void RecordingSink::on_sequence_extension(const uint8_t *) { events.push_back("sequence_extension"); }
void RecordingSink::on_sequence_display_extension(const uint8_t *) { events.push_back("sequence_display_extension"); }
void RecordingSink::on_gop_header(const uint8_t *) { events.push_back("gop_header"); }
void RecordingSink::on_user_data(int32_t unit_code, const uint8_t *, int32_t length) {
  events.push_back("user_data " + hex(unit_code) + " " + std::to_string(length));
}
void RecordingSink::on_data_exhausted(int32_t code, const uint8_t *) {
  events.push_back("data_exhausted " + std::to_string(code));
}

int32_t RecordingSliceDecoder::macroblocks = -1;
bool RecordingSliceDecoder::result = true;
std::vector<int32_t> RecordingSliceDecoder::slices;
int32_t RecordingSliceDecoder::pictures_begun = 0;
int32_t RecordingSliceDecoder::created = 0;

void RecordingSliceDecoder::reset_record() {
  macroblocks = -1;
  result = true;
  slices.clear();
  pictures_begun = 0;
  created = 0;
}

bool RecordingSliceDecoder::begin_picture() {
  ++pictures_begun;
  return true;
}

bool RecordingSliceDecoder::decode_slice(BitReader *reader, int32_t code, int32_t *counter) {
  // Recorded before the result is known, so a slice for which false is returned is listed and
  // counted too.
  slices.push_back(code);
  *counter += macroblocks < 0 ? decoder_->mb_width : macroblocks;
  // The low byte of a slice's start code is its row counted from 1: code 0x101 covers row index 0.
  // A negative macroblocks is passed on as it is, while the counter above gets mb_width in its
  // place.
  cover_in_row((code & 0xFF) - 1, macroblocks);
  // Consume the slice's first byte, as a real slice header read would.
  bit_reader_read_bits(reader, 8);
  return result;
}

namespace {

SliceDecoder *make_recording(VideoDecoder *decoder, DecodeControl *, int32_t flags) {
  ++RecordingSliceDecoder::created;
  return new (std::nothrow) RecordingSliceDecoder(decoder, flags);
}

}  // namespace

ScopedRecordingSlices::ScopedRecordingSlices() {
  // Cleared on entry and not on exit, so the record can still be read after the scope, and
  // settings such as macroblocks must be made after construction.
  RecordingSliceDecoder::reset_record();
  set_slice_decoder_factory(make_recording);
}

ScopedRecordingSlices::~ScopedRecordingSlices() { set_slice_decoder_factory(nullptr); }

void write_sequence_header(BitWriter &w, const SequenceParams &p) {
  w.start_code(0xB3);
  // Only the low 12 bits of each dimension fit here; a width of 4448 is written as 352 and needs
  // h_ext 1 in the sequence extension.
  w.bits(p.width & 4095, 12).bits(p.height & 4095, 12).bits(p.aspect, 4).bits(p.frame_rate_code, 4);
  w.bits(p.bit_rate, 18).marker().bits(p.vbv, 10).bits(p.constrained, 1);
  // 62 bits come before this flag, so an intra matrix starts at the last bit of the eighth byte,
  // and a header without matrices is exactly 8 bytes after its start code.
  w.flag(p.intra != nullptr);
  if (p.intra)
    for (uint8_t v : *p.intra) w.bits(v, 8);
  w.flag(p.non_intra != nullptr);
  if (p.non_intra)
    for (uint8_t v : *p.non_intra) w.bits(v, 8);
}

void write_sequence_extension(BitWriter &w, const SequenceExtensionParams &p) {
  w.start_code(0xB5).bits(1, 4);
  w.bits(p.profile_level, 8).bits(p.progressive, 1).bits(p.chroma_format, 2).bits(p.h_ext, 2).bits(p.v_ext, 2);
  w.bits(p.bit_rate_ext, 12).marker().bits(p.vbv_ext, 8).bits(p.low_delay, 1).bits(p.rate_n, 2).bits(p.rate_d, 5);
}

void write_gop(BitWriter &w, int32_t closed_gop, int32_t broken_link, int32_t hours, int32_t minutes, int32_t seconds,
               int32_t pictures, int32_t drop) {
  w.start_code(0xB8);
  w.bits(drop, 1).bits(hours, 5).bits(minutes, 6).marker().bits(seconds, 6).bits(pictures, 6);
  w.bits(closed_gop, 1).bits(broken_link, 1);
}

void write_picture_header(BitWriter &w, int32_t temporal_reference, int32_t type, int32_t f_code, int32_t full_pel) {
  w.start_code(0x00);
  w.bits(temporal_reference, 10).bits(type, 3).bits(0xFFFF, 16);
  // P and B pictures carry the forward pair and B pictures the backward pair as well; both
  // directions get the same values.
  if (type == 2 || type == 3) w.bits(full_pel, 1).bits(f_code, 3);
  if (type == 3) w.bits(full_pel, 1).bits(f_code, 3);
  w.bits(0, 1);  // extra_bit_picture
}

void write_coding_extension(BitWriter &w, const CodingExtensionParams &p) {
  w.start_code(0xB5).bits(8, 4);
  w.bits(p.f_code[0][0], 4).bits(p.f_code[0][1], 4).bits(p.f_code[1][0], 4).bits(p.f_code[1][1], 4);
  w.bits(p.intra_dc_precision, 2).bits(p.structure, 2).bits(p.top_field_first, 1).bits(p.frame_pred_frame_dct, 1);
  w.bits(p.concealment, 1).bits(p.q_scale_type, 1).bits(p.intra_vlc, 1).bits(p.alternate_scan, 1);
  w.bits(p.repeat_first_field, 1).bits(p.chroma_420_type, 1).bits(p.progressive_frame, 1).bits(p.composite, 1);
  if (p.composite) w.bits(1, 1).bits(5, 3).bits(1, 1).bits(0x55, 7).bits(0xAA, 8);
}

void write_slice(BitWriter &w, int32_t row) {
  w.start_code(static_cast<uint8_t>(row));
  // None of the payload bytes is zero, so they cannot form a start code prefix. The recording
  // slice decoder reads the first one.
  w.bits(0x5A, 8).bits(0xC3, 8).bits(0x81, 8);
}

void write_user_data(BitWriter &w, const std::vector<uint8_t> &payload) {
  w.start_code(0xB2);
  w.bytes(payload);
}

void write_sequence_end(BitWriter &w) { w.start_code(0xB7); }

std::vector<UnitResult> feed_units(VideoDecoder *decoder, const std::vector<uint8_t> &data, bool stop_on_error) {
  std::vector<UnitResult> results;
  size_t offset = 0;
  int guard = 0;
  while (offset + 4 <= data.size() && guard++ < 1000000) {
    int32_t code = 0;
    const bool ok = decoder->decode_unit(data.data() + offset, static_cast<int32_t>(data.size() - offset), &code);
    const DecodeStatus status = decoder->decoder_status();
    // Stored before the checks below, so the call that stops the feeding is the last element.
    results.push_back({code, ok, status});
    if (!ok && stop_on_error && (status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR)) break;
    const int32_t consumed = decoder->decoder_bytes_consumed();
    if (code == -1) break;
    offset += static_cast<size_t>(consumed);
  }
  return results;
}

FramedUnits::FramedUnits(const std::vector<uint8_t> &data) : data_(data) {
  // What precedes the first start code belongs to no unit; that start code only marks where the
  // units begin, and the unit behind it is complete once the next one has been copied in.
  const size_t first = unit_start(0);
  // With no unit in the data both positions go to the end, so length() is 0 and more() is false.
  if (first == NONE) {
    read_ = framed_ = data_.size();
    return;
  }
  read_ = first;
  framed_ = first + 4;
  copy_next();
}

size_t FramedUnits::unit_start(size_t from) const {
  for (size_t i = from; i + 4 <= data_.size(); ++i) {
    // Extensions and user data belong to the header before them, so their start codes do not end a
    // unit. The search runs over the whole data, not just the part copied in, so callers compare
    // the result with framed_.
    if (data_[i] == 0 && data_[i + 1] == 0 && data_[i + 2] == 1 && data_[i + 3] != 0xB5 && data_[i + 3] != 0xB2)
      return i;
  }
  return NONE;
}

bool FramedUnits::one_unit() const {
  // One unit needs two start codes of four bytes each, its own and the one that ends it.
  if (framed_ < read_ + 8) return false;
  const size_t last = framed_ - 4;
  if (unit_start(last) != last) return false;
  size_t first = read_;
  while (first < last && !(data_[first] == 0 && data_[first + 1] == 0 && data_[first + 2] == 1)) ++first;
  return first < last && unit_start(first + 1) == last;
}

void FramedUnits::copy_next() {
  const size_t next = unit_start(framed_);
  framed_ = next == NONE ? data_.size() : next + 4;
}

void FramedUnits::consume(int32_t consumed) {
  if (consumed <= 0) return;
  read_ += std::min(static_cast<size_t>(consumed), framed_ - read_);
  // Nothing is copied while the unit at the front is whole already (a start code lies before the
  // last one copied).
  const size_t before_last = unit_start(read_);
  // With start codes at 0 and 12 the first offer ends at 16. Once 12 bytes are consumed, the code
  // found is at 12 and 20 exceeds 16, so the next one is copied in.
  if (before_last != NONE && before_last + 8 <= framed_) return;
  if (framed_ < data_.size()) copy_next();
}

TestDecoder::TestDecoder(bool i_only, uint8_t thread_cap) {
  decoder = new (std::nothrow) VideoDecoder(thread_cap, i_only);
  decoder->owner = &sink;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = false;
  decoder->start_decoder();
}

TestDecoder::~TestDecoder() {
  // The sink is a member and is destroyed after this body, when the decoder is already gone, so
  // the held picture has to be released first.
  sink.drop_output();
  delete decoder;
}

}  // namespace test
}  // namespace zelnar

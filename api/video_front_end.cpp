#include "api/video_front_end.h"

#include <string.h>

#include "decoder/decode_control.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "platform/cpu_features.h"
#include "platform/threads.h"
#include "quick/quick_output.h"

namespace zelnar {

namespace {

constexpr uint32_t OVERLAY_FLAG_BITS[4] = {OVERLAY_TIME_CODE, OVERLAY_PICTURE_TYPE, OVERLAY_MARKER_BIT,
                                           OVERLAY_DROP_FRAME};

bool decoder_stopped(const VideoDecoder *decoder) {
  const DecodeStatus status = decoder->decoder_status();
  return status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR;
}

// The bytes of the unit just decoded that the decoder consumed, kept within what is buffered.
uint32_t consumed_bytes(const VideoDecoder *decoder, uint32_t buffered) {
  const int32_t consumed = decoder->decoder_bytes_consumed();
  if (consumed <= 0) return 0;
  return static_cast<uint32_t>(consumed) < buffered ? static_cast<uint32_t>(consumed) : buffered;
}

bool is_start_code_prefix(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// A start code that ends a unit, the framing rule of the buffer: extension and user data start
// codes do not.
bool is_unit_start_code(const uint8_t *p) { return is_start_code_prefix(p) && p[3] != 0xB5 && p[3] != 0xB2; }

// The offset of the first start code in the buffer, or the buffered size when it holds none.
uint32_t first_start_code(const ByteBuffer *buffer) {
  const uint8_t *data = byte_buffer_read_position(buffer);
  const uint32_t size = byte_buffer_size(buffer);
  uint32_t i = 0;
  while (i + 4 <= size && !is_start_code_prefix(data + i)) ++i;
  return i + 4 <= size ? i : size;
}

// The offset of the start code that ends the unit at the buffer's front (the first start code that
// ends a unit, the framing rule of the buffer, behind the first start code), or the buffered size
// when the buffer holds no whole unit.
uint32_t end_of_front_unit(const ByteBuffer *buffer) {
  const uint8_t *data = byte_buffer_read_position(buffer);
  const uint32_t size = byte_buffer_size(buffer);
  for (uint32_t i = first_start_code(buffer) + 4; i + 4 <= size; ++i) {
    if (is_unit_start_code(data + i)) return i;
  }
  return size;
}

// The start code at the buffer's front (0x100..0x1FF), or -1 when the buffer does not begin with one.
int32_t front_unit_code(const ByteBuffer *buffer) {
  const uint8_t *data = byte_buffer_read_position(buffer);
  return byte_buffer_size(buffer) >= 4 && is_start_code_prefix(data) ? 0x100 | data[3] : -1;
}

// Gives up the unit at the buffer's front: drops its bytes up to the start code that ends it, or
// everything when there is none, in which case the buffer no longer begins with a start code.
void give_up_front_unit(VideoFrontEnd *fe) {
  ByteBuffer *buffer = &fe->buffer;
  const uint32_t size = byte_buffer_size(buffer);
  const uint32_t end = end_of_front_unit(buffer);
  byte_buffer_skip(buffer, end);
  if (end == size) fe->resync = true;
  fe->feed = true;
  fe->front_unit_offers = 0;
  fe->open_header_decoded = false;
}

// After a drain that appended no sequence end code (it stopped at a status change, or found the
// sequence ended already), the host may go on pushing: its bytes continue the stream, and the next
// push must take them. Only a whole unit left at the buffer's front may be offered again before
// they are copied; anything less waits for them. A buffer that the drain emptied starts afresh: the
// bytes that follow continue a unit the decoder has taken as it stood, so they belong to no unit
// until the next start code. A buffer without a start code (the tail of such a unit, or the first
// bytes of a start code the next push completes) likewise waits for the next start code to mark
// where units begin.
void settle_after_drain(VideoFrontEnd *fe) {
  ByteBuffer *buffer = &fe->buffer;
  const uint32_t size = byte_buffer_size(buffer);
  if (size == 0) {
    byte_buffer_reset(buffer);
    fe->resync = true;
    fe->front_unit_offers = 0;
  } else if (first_start_code(buffer) == size) {
    fe->resync = true;
  }
  if (end_of_front_unit(buffer) == size) fe->feed = true;
}

// Whether the buffer already holds the whole unit at its front: a start code that ends a unit lies
// before the one the last copy stopped at (the buffer's last four bytes). That happens when the
// decoder consumed bytes in front of a unit without taking the unit (a damaged slice's rest before
// a header that closes the picture): the unit's end is then in the buffer already, and copying
// the next start code behind it would leave every later unit offered with the one after it.
bool front_unit_complete(const VideoFrontEnd *fe) {
  const uint8_t *p = byte_buffer_read_position(&fe->buffer);
  const uint32_t size = byte_buffer_size(&fe->buffer);
  if (size < 8) return false;
  const uint8_t *const last = p + (size - 8);
  for (; p <= last; ++p) {
    if (is_unit_start_code(p)) return true;
  }
  return false;
}

// Counts an offer of the front unit that made no progress; at the limit the unit is given up.
void note_stalled_offer(VideoFrontEnd *fe) {
  if (++fe->front_unit_offers >= FRONT_UNIT_OFFER_LIMIT) give_up_front_unit(fe);
}

// Puts the saved sequence header into the emptied buffer, so that decoding resumes at the next
// picture. The buffer begins with a start code again only when the header went in.
void refeed_saved_header(VideoFrontEnd *fe) {
  if (fe->saved_header != nullptr && fe->saved_header_length > 0 &&
      byte_buffer_append(&fe->buffer, fe->saved_header, fe->saved_header_length) > 0) {
    fe->resync = false;
  }
}

// Hands the unit at the buffer's front to the decoder, with the unit's stream offset in place for
// the positions it reports. framed: the buffer ends with the start code that ends that unit (its
// last four bytes), as after a copy that found it into a buffer that held no other start code that
// ends a unit before its last four bytes (VideoDecoder::unit_framed).
bool decode_front_unit(VideoFrontEnd *fe, uint32_t buffered, int32_t *code, bool framed) {
  fe->unit_base = byte_buffer_read_position(&fe->buffer);
  fe->unit_length = buffered;
  fe->unit_offset = byte_buffer_read_offset(&fe->buffer);
  // Bytes given up inside the data (a unit larger than the buffer may grow to) leave the unit there
  // incomplete, and its bytes may hold a start code that the framing never saw.
  fe->decoder->unit_incomplete =
      fe->given_up_offset > fe->unit_offset && fe->given_up_offset < fe->unit_offset + buffered;
  fe->decoder->unit_framed = framed && !fe->decoder->unit_incomplete;
  fe->open_header_decoded = false;
  const bool ok = fe->decoder->decode_unit(fe->unit_base, static_cast<int32_t>(buffered), code);
  fe->unit_base = nullptr;
  fe->unit_length = 0;
  return ok;
}

void release_output_picture(VideoFrontEnd *fe) {
  if (fe->output_picture != nullptr) fe->output_picture->release();
  fe->output_picture = nullptr;
}

}  // namespace

VideoFrontEnd::VideoFrontEnd() {
  tag_queue.entries = nullptr;
  tag_queue.capacity = tag_queue.read_index = tag_queue.write_index = 0;
  byte_buffer_init(&buffer);
  // A unit larger than the buffer sized from the sequence header grows it, up to the largest size
  // a sequence header may ask for.
  buffer.capacity_limit = VBV_BUFFER_BYTES_CAP;
  memset(&delivery_frame, 0, sizeof delivery_frame);
  memset(&sequence_info, 0, sizeof sequence_info);
  memset(&sequence_ext_info, 0, sizeof sequence_ext_info);
  memset(&gop_info, 0, sizeof gop_info);
  memset(&picture_info, 0, sizeof picture_info);
  quick_output = quick_convert_frame;
}

VideoFrontEnd::~VideoFrontEnd() {
  front_end_reset(this);
  delete decoder;
  decoder = nullptr;
  heap_free(saved_header);
  saved_header = nullptr;
  if (converter != nullptr) destroy_convert_context(converter);
  converter = nullptr;
  byte_buffer_destroy(&buffer);
  tag_queue_destroy(&tag_queue);
}

VideoFrontEnd *construct_front_end(bool single_thread, bool i_only) {
  VideoFrontEnd *fe = new (std::nothrow) VideoFrontEnd;
  if (fe == nullptr) return nullptr;
  fe->i_only = i_only;
  const uint32_t processors = processor_count();
  fe->thread_count = static_cast<int32_t>(processors > 0 ? processors : 1);
  if (single_thread && fe->thread_count > 1) fe->thread_count = 1;
  fe->cpu_features = detect_cpu_features();
  fe->buffer.scan = unit_start_code_scan(fe->cpu_features);
  if (!tag_queue_init(&fe->tag_queue)) {
    delete fe;
    return nullptr;
  }
  fe->converter = create_convert_context(nullptr);
  if (fe->converter == nullptr) {
    delete fe;
    return nullptr;
  }
  return fe;
}

void delete_front_end(VideoFrontEnd *front_end) { delete front_end; }

bool front_end_start_decoder(VideoFrontEnd *fe) {
  if (fe->decoder == nullptr) {
    const uint8_t thread_cap = static_cast<uint8_t>(fe->thread_count < 255 ? fe->thread_count : 255);
    fe->decoder = video_decoder_factory()(thread_cap, fe->i_only);
    if (fe->decoder == nullptr) return false;
    fe->decoder->owner = fe;
    fe->decoder->pool_size = PICTURE_POOL_SIZE;
    fe->decoder->display_order = false;
  }
  return fe->decoder->start_decoder();
}

int32_t front_end_push_direct(VideoFrontEnd *fe, const uint8_t *data, int32_t length) {
  fe->push_result = 0;
  if (data == nullptr || length <= 0) return 0;
  int32_t used = 0;
  fe->decoder->probe_sequence_header(data, length, &used);
  // The host advances by the result: it never exceeds the bytes it gave.
  fe->push_result = used < 0 ? 0 : (used > length ? length : used);
  return fe->push_result;
}

int32_t front_end_push_buffered(VideoFrontEnd *fe, const uint8_t *data, int32_t length) {
  if (fe->buffer.base == nullptr && !byte_buffer_resize(&fe->buffer, BYTE_BUFFER_INITIAL_SIZE)) return 0;
  fe->push_result = 0;
  uint32_t remaining = static_cast<uint32_t>(length);
  for (;;) {
    bool found = true;
    bool framed = false;
    uint32_t taken = 0;
    if (fe->feed) {
      // Every start code that ends a unit in the copied bytes ends the copy, so the unit at the
      // front ends at the start code found when the buffer held no other before its last four bytes
      // (the start code that the previous copy found).
      const bool single_unit = !front_unit_complete(fe);
      const uint64_t offset_before = byte_buffer_write_offset(&fe->buffer);
      found = byte_buffer_copy_to_start_code(&fe->buffer, data, remaining, &taken);
      front_end_note_given_up_bytes(fe, offset_before, taken);
      framed = found && single_unit;
    }
    fe->push_result += static_cast<int32_t>(taken);
    if (!found) return fe->push_result;
    data += taken;
    remaining -= taken;
    if (fe->resync) {
      // The first start code only marks where the units begin. What came before it belongs to no
      // unit; it is dropped, so that the decoder's first unit begins at that start code even when
      // the bytes before it hold an extension or user data start code.
      const uint32_t junk = byte_buffer_size(&fe->buffer);
      byte_buffer_skip(&fe->buffer, junk > 4 ? junk - 4 : 0);
      fe->resync = false;
      continue;
    }
    const uint32_t buffered = byte_buffer_size(&fe->buffer);
    if (buffered < 4) return fe->push_result;

    int32_t code = 0;
    fe->picture_delivered = false;
    const bool ok = decode_front_unit(fe, buffered, &code, framed);
    if (!ok && decoder_stopped(fe->decoder)) {
      // The unit stays at the front and the next push offers it again before it copies anything,
      // so that no backlog of units builds up behind it; a unit refused at every offer is given up,
      // so that the host is not answered 0 for ever.
      fe->feed = false;
      note_stalled_offer(fe);
      return fe->push_result;
    }
    const uint32_t consumed = consumed_bytes(fe->decoder, buffered);
    byte_buffer_skip(&fe->buffer, consumed);
    fe->feed = consumed > 0 && !front_unit_complete(fe);
    if (consumed > 0) {
      fe->front_unit_offers = 0;
    } else {
      note_stalled_offer(fe);
    }
    // After a slice the next unit follows at once, unless a picture came out: the host must be able
    // to take it before the next header's unit replaces what goes with it.
    if (!is_slice_start_code(code) || fe->picture_delivered) return fe->push_result;
  }
}

int32_t front_end_drain(VideoFrontEnd *fe) {
  const uint32_t old = fe->status_word;
  fe->push_result = 0;
  bool appended = false;
  uint8_t aside[4];
  uint32_t aside_count = 0;
  for (;;) {
    const uint32_t buffered = byte_buffer_size(&fe->buffer);
    // The unit at the front when the buffer holds no start code that ends it: the data ends inside
    // it, or right after it, and the host may still go on with the rest.
    const bool open_unit = buffered >= 4 && end_of_front_unit(&fe->buffer) == buffered;
    const bool open_sequence_header = open_unit && front_unit_code(&fe->buffer) == SEQUENCE_HEADER_CODE;
    // The decoder gave up the unit at the front as too short: the data ends inside it.
    bool cut_short = false;
    if (buffered >= 4 && !(open_sequence_header && fe->open_header_decoded)) {
      const bool ok = decode_front_unit(fe, buffered, nullptr, false);
      if (ok || !decoder_stopped(fe->decoder)) {
        uint32_t consumed = consumed_bytes(fe->decoder, buffered);
        // Data without a start code is taken whole, but its last bytes may begin the start code of
        // the unit that comes next when the host goes on: they stay, so that its next bytes complete
        // that start code and the unit is not lost.
        if (consumed == buffered && fe->decoder->decoder_status() == DEC_END_OF_DATA)
          consumed -= byte_buffer_start_code_prefix(&fe->buffer);
        if (open_sequence_header && consumed > 0) {
          // A sequence header is decoded as it stands (the stream may end here), but it may lack
          // its extensions: it stays in the buffer, so that the host's next bytes complete it and
          // it is decoded again, whole, before any picture. This drain takes nothing more.
          fe->open_header_decoded = true;
          fe->front_unit_offers = 0;
          if (fe->status_word != old) break;
        } else {
          byte_buffer_skip(&fe->buffer, consumed);
          // A unit that the decoder keeps taking without consuming anything counts as the end of
          // the usable data, like a refused one.
          const bool stalled = consumed == 0 && ++fe->front_unit_offers >= FRONT_UNIT_OFFER_LIMIT;
          if (consumed > 0) fe->front_unit_offers = 0;
          if (fe->status_word != old) {
            // The unit raised a status bit again: the host would see a change on every call and
            // never settle, so it is given up.
            if (stalled) give_up_front_unit(fe);
            break;
          }
          if (!stalled) continue;
        }
      } else {
        // A refused unit stays at the front, and the drain ends its usable data there. When the
        // refusal itself raised a status bit (a picture header too short to parse reports its
        // start first), every drain call would decode it again and change the word: the unit is
        // given up after a few offers, so that the drain settles and still closes the stream.
        cut_short = open_unit && fe->decoder->decoder_status() == DEC_HEADER_ERROR;
        note_stalled_offer(fe);
      }
    }
    if (fe->status_word != old) break;
    if (fe->thread_count > 1 && fe->decoder->decode_control != nullptr) fe->decoder->wait_for_workers();
    if (fe->status_word != old) break;
    if (fe->decoder->sequence_end_seen() || byte_buffer_end_code_added(&fe->buffer)) break;
    // The end code must not be read as part of the unit the data ends in: a header too short to
    // parse would take its bytes for its own fields, and a sequence header kept above has been
    // decoded as it stood. Such a unit is given up first.
    if (open_unit && (cut_short || (open_sequence_header && fe->open_header_decoded))) give_up_front_unit(fe);
    // Bytes too few to hold a start code (the first bytes of one that the host has not completed)
    // are set aside while the end code goes in, which they would otherwise run into (00 00 01 and
    // the end code's bytes make a picture start code), and are put back once the drain is done.
    aside_count = byte_buffer_size(&fe->buffer) < sizeof aside ? byte_buffer_size(&fe->buffer) : 0;
    if (aside_count > 0) memcpy(aside, byte_buffer_read_position(&fe->buffer), aside_count);
    byte_buffer_skip(&fe->buffer, aside_count);
    const uint64_t offset_before = byte_buffer_write_offset(&fe->buffer);
    front_end_note_given_up_bytes(fe, offset_before, byte_buffer_append_end_code(&fe->buffer));
    appended = true;
  }
  if (appended) {
    byte_buffer_reset(&fe->buffer);
    byte_buffer_put_back(&fe->buffer, aside, aside_count);
    fe->open_header_decoded = false;
    fe->resync = true;
    fe->feed = true;
    fe->front_unit_offers = 0;
  } else {
    settle_after_drain(fe);
  }
  return 0;
}

void front_end_reset(VideoFrontEnd *fe) {
  release_output_picture(fe);
  fe->open_header_decoded = false;
  fe->first_field_tagged = nullptr;
  if (fe->decoder != nullptr) fe->decoder->decoder_reset();
  byte_buffer_reset(&fe->buffer);
  fe->status_word = 0;
  fe->resync = true;
  fe->front_unit_offers = 0;
  refeed_saved_header(fe);
  fe->feed = true;
}

void front_end_flush(VideoFrontEnd *fe, bool drop_references) {
  release_output_picture(fe);
  fe->open_header_decoded = false;
  fe->first_field_tagged = nullptr;
  if (fe->decoder != nullptr) fe->decoder->decoder_flush(drop_references);
  fe->status_word = 0;
  byte_buffer_reset(&fe->buffer);
  fe->resync = true;
  fe->front_unit_offers = 0;
  refeed_saved_header(fe);
  fe->feed = true;
}

void front_end_set_options(VideoFrontEnd *fe, uint32_t value) {
  fe->option_word = value;
  VideoDecoder *d = fe->decoder;
  if (d == nullptr) return;
  d->half_width = (value & OPTION_HALF_WIDTH) != 0;
  d->display_order = (value & OPTION_DISPLAY_ORDER) != 0;
  d->b_after_broken_link = (value & OPTION_B_AFTER_BROKEN_LINK) != 0;
  uint8_t overlay = 0;
  for (int i = 0; i < 4; ++i) {
    if (value & OVERLAY_FLAG_BITS[i]) overlay = static_cast<uint8_t>(overlay | (1u << i));
  }
  d->overlay_flags = overlay;
  if (value & OPTION_OVERLAY_FIXED_SCALE) {
    d->set_overlay_scale(static_cast<int32_t>((value >> 18) & 7));
  } else {
    d->set_overlay_auto_scale();
  }
  d->post_filter = (value & OPTION_POSTFILTER) != 0;
  if (value & OPTION_REFERENCE_IDCT) {
    d->init_reference_idct_table();
    d->reference_idct = true;
  } else {
    d->reference_idct = false;
  }
  d->option_change |= OPTIONS_CHANGED;
}

void front_end_set_skip_mode(VideoFrontEnd *fe, int32_t value) {
  VideoDecoder *d = fe->decoder;
  if (d == nullptr) return;
  if (value == 1) {
    d->requested_skip_mode = SKIP_MODE_B;
  } else if (value == 2 || value == 3) {
    d->requested_skip_mode = SKIP_MODE_NON_I;
  } else {
    d->requested_skip_mode = SKIP_MODE_NONE;
  }
  d->option_change |= SKIP_MODE_CHANGED;
}

// --- VideoDecoderSink ---

void VideoFrontEnd::on_picture(Picture *picture) {
  // The new reference is taken before the old one goes, in case they are the same picture.
  picture->add_ref();
  release_output_picture(this);
  output_picture = picture;
  picture_delivered = true;
  if (picture->skipped) {
    status_word |= STATUS_PICTURE | STATUS_PICTURE_OUT;
    return;
  }
  status_word |= STATUS_PICTURE | STATUS_PICTURE_OUT | STATUS_PICTURE_SHOWN;
  if (picture->damaged) status_word |= STATUS_PICTURE_MARK;
  if (automatic_delivery) deliver_frame_full(this, &delivery_frame);
}

void VideoFrontEnd::on_picture_start(const uint8_t *) { status_word |= STATUS_PICTURE_HEADER; }

void VideoFrontEnd::on_sequence_header(const uint8_t *data, int32_t length) {
  status_word |= STATUS_SEQUENCE_HEADER;
  const uint32_t size = length > 0 && data != nullptr ? static_cast<uint32_t>(length) : 0;
  if (saved_header == nullptr || saved_header_capacity < size) {
    heap_free(saved_header);
    saved_header = static_cast<uint8_t *>(heap_alloc(size));
    saved_header_capacity = saved_header != nullptr ? size : 0;
  }
  if (saved_header != nullptr) {
    if (size > 0) memcpy(saved_header, data, size);
    saved_header_length = size;
  } else {
    saved_header_length = 0;
  }
  // The buffer holds two VBV buffers' worth, so that a coded picture always fits in half of it.
  const uint32_t wanted = vbv_buffer_bytes(*decoder);
  if (wanted > buffer.capacity) byte_buffer_resize(&buffer, wanted);
}

void VideoFrontEnd::on_sequence_extension(const uint8_t *) { status_word |= STATUS_SEQUENCE_EXTENSION; }

void VideoFrontEnd::on_sequence_display_extension(const uint8_t *) {}

void VideoFrontEnd::on_gop_header(const uint8_t *) { status_word |= STATUS_GOP_HEADER; }

void VideoFrontEnd::on_user_data(int32_t unit_code, const uint8_t *, int32_t) {
  if (unit_code == SEQUENCE_HEADER_CODE || unit_code == GROUP_START_CODE || unit_code == PICTURE_START_CODE) {
    status_word |= STATUS_USER_DATA;
  }
}

void VideoFrontEnd::on_data_exhausted(int32_t, const uint8_t *) {}

}  // namespace zelnar

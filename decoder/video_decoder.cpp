/*
 * Drives the decoding of one stream: it owns the reader, header parser, post filter routines and
 * decode control, holds references to up to three pictures, and passes what is found in the stream
 * on to an optional owner. start_decoder has to make the parts first; without them decode_unit and
 * probe_sequence_header fail with DEC_NOT_STARTED. Both position the reader, record unit_code and
 * unit_end, and leave the work to the decode control's process_unit. Flush and reset go through
 * the control first, then let go of state held here.
 */
#include "decoder/video_decoder.h"

#include "decoder/decode_control.h"
#include "decoder/header_parser.h"
#include "decoder/picture.h"
#include "decoder/post_filter.h"
#include "decoder/start_code_scan.h"
#include "decoder/video_decoder_sink.h"
#include "platform/cpu_features.h"
#include "platform/threads.h"

namespace zelnar {

namespace {

VideoDecoder *make_video_decoder(uint8_t thread_cap, bool i_only) {
  return new (std::nothrow) VideoDecoder(thread_cap, i_only);
}

VideoDecoderFactory g_video_decoder_factory = make_video_decoder;

// A BitReader record on the heap (it is a plain struct).
struct OwnedBitReader : BitReader, HeapObject {};

}  // namespace

VideoDecoderFactory video_decoder_factory() { return g_video_decoder_factory; }

// Null brings back the built-in factory, so the stored pointer can be called without a check.
void set_video_decoder_factory(VideoDecoderFactory factory) {
  g_video_decoder_factory = factory ? factory : make_video_decoder;
}

// Works in units of 2048 bytes, rounds up to a multiple of 64 KiB and doubles the result. A value
// of 112 gives 229376 bytes, rounded to 262144 and doubled to 524288, unless the cap is lower. For
// MPEG-2 the extension supplies the bits from 10 up, so an extension of 1 adds 1024 units.
uint32_t vbv_buffer_bytes(const VideoDecoder &decoder) {
  uint64_t value = static_cast<uint32_t>(decoder.sequence.vbv_buffer_size_value) & 0x3FF;
  if (decoder.mpeg2)
    value |= (static_cast<uint64_t>(decoder.sequence_extension.vbv_buffer_size_extension) & 0xFF) << 10;
  const uint64_t vbv = value * 2048;
  const uint64_t size = 2 * ((vbv + 0xFFFF) & ~static_cast<uint64_t>(0xFFFF));
  return size > VBV_BUFFER_BYTES_CAP ? VBV_BUFFER_BYTES_CAP : static_cast<uint32_t>(size);
}

VideoDecoder::VideoDecoder(uint8_t thread_cap, bool only_i) : i_only(only_i) {
  for (int i = 0; i < 64; ++i) {
    intra_quantiser_matrix[i] = DEFAULT_INTRA_QUANTISER_MATRIX[i];
    chroma_intra_quantiser_matrix[i] = DEFAULT_INTRA_QUANTISER_MATRIX[i];
    non_intra_quantiser_matrix[i] = 16;
    chroma_non_intra_quantiser_matrix[i] = 16;
  }
  status = DEC_OK;
  cpu_features = detect_cpu_features();
  // All bits set, so whichever change bit is tested first reads as changed.
  header_change = 0xFFFFFFFFu;
  option_change = 0xFFFFFFFFu;
  requested_skip_mode = SKIP_MODE_NONE;
  dc_predictor_reset = 128;
  thread_count = static_cast<int32_t>(processor_count());
  // The cap only lowers the count, and 0 means no cap: on 8 processors a cap of 4 gives 4 and a
  // cap of 16 gives 8.
  if (thread_cap != 0 && thread_cap < thread_count) thread_count = thread_cap;
  display_order = true;
  for (int i = 0; i < 3; ++i) user_data_init(&user_data_stores[i]);
  decoder_reset();
}

// The order matters: workers in use are waited for before anything they may read goes away, and
// the picture slots are emptied before the pool their pictures return to is deleted.
VideoDecoder::~VideoDecoder() {
  if (decode_control && decode_control->workers_in_use) decode_control->wait_for_workers();
  decoder_reset();
  // The reader was allocated as an OwnedBitReader, so it must be deleted as one and not as the
  // plain base struct.
  delete static_cast<OwnedBitReader *>(bit_reader);
  bit_reader = nullptr;
  delete header_parser;
  header_parser = nullptr;
  delete post_filter_routines;
  post_filter_routines = nullptr;
  delete decode_control;
  decode_control = nullptr;
  release_picture_slots();
  delete picture_pool;
  picture_pool = nullptr;
  for (int i = 0; i < 3; ++i) user_data_destroy(&user_data_stores[i]);
}

// Makes only the parts that are still absent. After a failure the parts already made stay, so a
// later call resumes with the one that could not be had, and the destructor frees them either way.
bool VideoDecoder::start_decoder() {
  if (!bit_reader) {
    OwnedBitReader *reader = new (std::nothrow) OwnedBitReader;
    if (!reader) {
      status = DEC_NO_MEMORY;
      return false;
    }
    bit_reader = bit_reader_clear(reader);
  }
  if (!header_parser) {
    header_parser = new (std::nothrow) HeaderParser(this);
    if (!header_parser) {
      status = DEC_NO_MEMORY;
      return false;
    }
  }
  if (!post_filter_routines) {
    post_filter_routines = new (std::nothrow) PostFilterRoutines;
    if (!post_filter_routines) {
      status = DEC_NO_MEMORY;
      return false;
    }
    init_post_filter_routines(post_filter_routines, cpu_features);
  }
  if (!decode_control) {
    decode_control = DecodeControl::create(this);
    if (!decode_control) {
      status = DEC_NO_MEMORY;
      return false;
    }
  }
  return decode_control->reset_control();
}

// process_unit takes no arguments: reader, unit_end and unit_code have to be set before it is
// called. The code is handed out before the unit is processed, so the caller has it even when
// processing fails.
bool VideoDecoder::decode_unit(const uint8_t *data, int32_t length, int32_t *code_out) {
  status = DEC_OK;
  if (!bit_reader || !header_parser || !decode_control) {
    status = DEC_NOT_STARTED;
    return false;
  }
  bit_reader_init(bit_reader, data, length > 0 ? static_cast<uint32_t>(length) : 0u);
  // Points at the start code that closes the unit, at data + 96 for 100 bytes. At least 8 bytes
  // are needed so that the closing code cannot overlap the opening one. Null means that the end is
  // not known from the framing.
  unit_end = unit_framed && length >= 8 && is_unit_start_code_at(data + length - 4) ? data + length - 4 : nullptr;
  if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    // The data begins with its unit's start code, as the front end frames units: the search would
    // stop at once.
    bit_reader_seek(bit_reader, data);
    // The bytes 00 00 01 B3 give 0x1B3.
    unit_code = 0x100 | data[3];
  } else {
    unit_code = bit_reader_next_start_code(bit_reader);
  }
  if (code_out) *code_out = unit_code;
  return decode_control->process_unit();
}

// Passes over other start codes until a sequence header turns up, then processes that one unit.
// When none is found the whole input counts as used; otherwise bytes_used is where the reader
// stopped, whether or not processing succeeded.
bool VideoDecoder::probe_sequence_header(const uint8_t *data, int32_t length, int32_t *bytes_used) {
  if (!bit_reader || !header_parser || !decode_control) {
    status = DEC_NOT_STARTED;
    if (bytes_used) *bytes_used = length > 0 ? length : 0;
    return false;
  }
  bit_reader_init(bit_reader, data, length > 0 ? static_cast<uint32_t>(length) : 0u);
  // The input here is not one framed unit, and an end left from an earlier decode_unit would point
  // into other data.
  unit_end = nullptr;
  for (;;) {
    const int32_t code = bit_reader_next_start_code(bit_reader);
    if (code == SEQUENCE_HEADER_CODE) break;
    if (code < 0) {
      if (bytes_used) *bytes_used = length > 0 ? length : 0;
      return false;
    }
    // Without this step the next search would find the same code again and the loop would not end.
    bit_reader_skip_start_code(bit_reader);
  }
  unit_code = SEQUENCE_HEADER_CODE;
  const bool result = decode_control->process_unit();
  if (bytes_used) *bytes_used = bit_reader_bytes_consumed(bit_reader);
  return result;
}

int32_t VideoDecoder::decoder_bytes_consumed() const { return bit_reader ? bit_reader_bytes_consumed(bit_reader) : 0; }

bool VideoDecoder::sequence_end_seen() const { return decode_control && decode_control->sequence_end_seen; }

void VideoDecoder::wait_for_workers() {
  if (decode_control) decode_control->wait_for_workers();
}

// The slots share one count per picture, however many of them name it. If current and backward are
// the same picture, it is released for current and passed over for backward.
void VideoDecoder::release_picture_slots() {
  Picture *slots[3] = {current, backward, forward};
  for (int i = 0; i < 3; ++i) {
    Picture *p = slots[i];
    if (!p) continue;
    bool seen = false;
    for (int j = 0; j < i; ++j) seen = seen || slots[j] == p;
    if (!seen) p->release();
  }
  current = backward = forward = nullptr;
}

// Reference pictures survive only when drop is false and closed_gop is not 1; in that case an open
// picture that is also a reference stays too.
void VideoDecoder::decoder_flush(bool drop) {
  if (decode_control) decode_control->control_flush(drop);
  status = DEC_OK;
  if (drop || gop.closed_gop == 1) {
    release_picture_slots();
    second_field_pending = false;
  } else if (current && current != backward && current != forward) {
    // The open picture is dropped: it is in no reference slot, so its count goes back to the pool,
    // and a field that follows cannot be the second field of a picture that is gone.
    current->release();
    current = nullptr;
    second_field_pending = false;
  }
}

void VideoDecoder::decoder_reset() {
  if (decode_control) decode_control->control_reset();
  running_time_code = TimeCode();
  picture_counter = 0.0;
  picture_rate = 0;
  // This flag alone outlives the clearing of the sequence header.
  const int32_t constrained = sequence.constrained_parameters_flag;
  sequence = SequenceHeader();
  sequence.constrained_parameters_flag = constrained;
  sequence_extension = SequenceExtension();
  display_extension = SequenceDisplayExtension();
  gop = GopHeader();
  picture = PictureHeader();
  coding = PictureCodingExtension();
  quant_matrix_extension = QuantMatrixExtension();
  mpeg2 = 0;
  second_field_pending = false;
  mb_width = mb_height = mb_count = blocks_per_macroblock = 0;
  unit_code = 0;
  status = DEC_OK;
  release_picture_slots();
  // Collecting and output start on the same store, while the two references get the other two.
  collect_store = 0;
  output_store = 0;
  newest_reference_store = 1;
  older_reference_store = 2;
}

// The mark is set even without an owner, so an owner attached later is not given this picture. It
// is set after the callback, which therefore still sees 0.
void VideoDecoder::deliver_picture_once(Picture *picture) {
  if (picture->delivered) return;
  if (owner) owner->on_picture(picture);
  picture->delivered = 1;
}

void VideoDecoder::report_picture_position(Picture *picture, const uint8_t *position) {
  if (owner) owner->on_picture_position(picture, position);
}
void VideoDecoder::report_picture_start(const uint8_t *position) {
  if (owner) owner->on_picture_start(position);
}
void VideoDecoder::report_sequence_header(const uint8_t *data, int32_t length) {
  if (owner) owner->on_sequence_header(data, length);
}
void VideoDecoder::report_sequence_end(const uint8_t *position) {
  if (owner) owner->on_sequence_end(position);
}
void VideoDecoder::report_sequence_extension(const uint8_t *position) {
  if (owner) owner->on_sequence_extension(position);
}
void VideoDecoder::report_sequence_display_extension(const uint8_t *position) {
  if (owner) owner->on_sequence_display_extension(position);
}
void VideoDecoder::report_gop_header(const uint8_t *position) {
  if (owner) owner->on_gop_header(position);
}
void VideoDecoder::report_user_data(int32_t code, const uint8_t *data, int32_t length) {
  // The first four bytes are not stored: a length of 20 keeps 16 bytes, and a length of 4 keeps
  // none. The owner gets the full data in either case, even if the store could not take it.
  if ((code == 0x1B3 || code == 0x1B8 || code == 0x100) && data && length > 4) {
    user_data_append(&user_data_stores[collect_store], code, length - 4, data + 4);
  }
  if (owner) owner->on_user_data(code, data, length);
}
void VideoDecoder::report_data_exhausted(int32_t code, const uint8_t *position) {
  if (owner) owner->on_data_exhausted(code, position);
}

// latest selects the store being collected instead of the one for output. When the result is 0 for
// an empty store the outs are left unwritten, so callers must go by the count.
int32_t VideoDecoder::get_user_data(UserDataItem *const **items, int32_t *context, bool latest) {
  const UserDataStore *store = &user_data_stores[latest ? collect_store : output_store];
  if (!user_data_has_items(store)) return 0;
  return user_data_get(store, items, context);
}

// Keeps the low three bits, so 9 becomes 1, and a fixed scale switches automatic scaling off.
void VideoDecoder::set_overlay_scale(int32_t scale) {
  overlay_scale = static_cast<uint8_t>(scale & 7);
  overlay_auto_scale = 0;
}

// overlay_scale keeps its last fixed value meanwhile.
void VideoDecoder::set_overlay_auto_scale() { overlay_auto_scale = 1; }

void VideoDecoder::init_reference_idct_table() {
  // The reference inverse DCT builds its table with its own feature.
}

}  // namespace zelnar

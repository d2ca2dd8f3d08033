#include "decoder/decode_control.h"

#include "decoder/decode_status.h"
#include "decoder/header_parser.h"
#include "decoder/output_stages.h"
#include "decoder/picture.h"
#include "decoder/picture_order.h"
#include "decoder/slice_decoder.h"
#include "decoder/slice_header.h"
#include "decoder/slice_worker.h"
#include "decoder/start_code_scan.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

// Moves the reader past the 4-byte start code at its byte position (never past the end of the
// data), with the buffer empty so that the next refill starts right after the code.
void step_over_start_code(BitReader *r) {
  const uint8_t *p = bit_reader_position(r);
  bit_reader_seek(r, (r->end - p) > 4 ? p + 4 : r->end);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and the unit state

DecodeControlBase::DecodeControlBase(VideoDecoder *owner) : decoder(owner) {
  critical_section_init(&setup_lock);
  critical_section_init(&unit_lock);
  critical_section_init(&batch_lock);
  worker_count = owner->thread_count < 32 ? owner->thread_count : 32;
  skip_mode = owner->requested_skip_mode;
}

DecodeControlBase::~DecodeControlBase() {
  // The pool's destructor decodes what is queued and waits until its workers are idle.
  delete worker_pool;
  worker_pool = nullptr;
  delete frame_memory;
  frame_memory = nullptr;
  delete slice_decoder;
  slice_decoder = nullptr;
  critical_section_delete(&batch_lock);
  critical_section_delete(&unit_lock);
  critical_section_delete(&setup_lock);
}

DecodeControl *DecodeControl::create(VideoDecoder *owner) {
  DecodeControl *control = new (std::nothrow) DecodeControl(owner);
  if (!control) return nullptr;
  // Empty table records; a failed allocation leaves a record missing and the next sequence change
  // reports DEC_NO_MEMORY.
  control->block_offsets = new (std::nothrow) AlignedBuffer;
  control->vector_bounds = new (std::nothrow) AlignedBuffer;
  return control;
}

DecodeControl::~DecodeControl() {
  delete block_offsets;
  block_offsets = nullptr;
  delete vector_bounds;
  vector_bounds = nullptr;
}

void DecodeControlBase::control_reset() {
  pictures_since_gop = 0;
  references_since_gop = 0;
  gop_first_temporal_reference = 0;
  gop_known = false;
  pictures_seen = 0;
  picture_open = false;
  sequence_header_seen = false;
  sequence_end_seen = false;
  one_reference = false;
  two_references = false;
  sequence_header_after_pictures = false;
  padding_rows_coded = false;
  picture_order.reset();
  if (slice_decoder) slice_decoder->reset_slice_decoder();
  wait_for_workers();
  if (worker_pool) worker_pool->reset();
}

void DecodeControlBase::control_flush(bool drop) {
  picture_open = false;
  if (drop || decoder->gop.closed_gop) {
    one_reference = false;
    two_references = false;
  }
  sequence_end_seen = false;
  picture_order.restart();
  if (slice_decoder) slice_decoder->reset_slice_decoder();
  wait_for_workers();
  if (worker_pool) worker_pool->reset();
}

// ---------------------------------------------------------------------------------------------
// Slices on the worker pool

bool DecodeControlBase::queue_slice(BitReader *r, int32_t code) {
  CriticalSectionLock hold(&batch_lock);
  VideoDecoder *d = decoder;
  const uint8_t *begin = bit_reader_position(r);
  const bool extended = slice_row_extended(d->mpeg2 != 0, static_cast<uint32_t>(d->sequence.vertical_size));
  const int32_t key = slice_batch_key(code, peek_slice_row_extension(begin, r->end, extended));
  // The slice runs from its header to the end of the start code that ends it; the reader is left on
  // that start code.
  const SliceEnd slice = seek_slice_end(r, d->unit_end, unit_start_code_scan(d->cpu_features));
  if (worker_pool && slice.end > begin) worker_pool->queue_slice(begin, static_cast<uint32_t>(slice.end - begin), key);
  return true;
}

void DecodeControlBase::dispatch_pending_batch() {
  CriticalSectionLock hold(&batch_lock);
  if (worker_pool) worker_pool->dispatch_pending();
}

void DecodeControlBase::wait_for_workers() {
  CriticalSectionLock hold(&batch_lock);
  if (!worker_pool) return;
  worker_pool->wait_idle();
  if (Picture *picture = decoder->current) {
    picture->decoded_macroblocks += worker_pool->take_counts();
    if (worker_pool->take_failures()) picture->damaged = 1;
  }
}

bool DecodeControlBase::picture_type_valid() const {
  const int32_t type = decoder->picture.picture_coding_type;
  return type >= PICTURE_TYPE_I && type <= PICTURE_TYPE_B;
}

bool DecodeControlBase::sequence_valid() const {
  const int32_t h = decoder->sequence.horizontal_size;
  const int32_t v = decoder->sequence.vertical_size;
  if (h < 1 || h > 16384 || v < 1 || v > 16384) return false;
  const int32_t chroma = decoder->sequence_extension.chroma_format;
  if (chroma > 3) return false;
  // chroma_format 0 is reserved; an MPEG-1 sequence gets 4:2:0 whatever the field held before.
  if (decoder->mpeg2 && chroma == 0) return false;
  return true;
}

void DecodeControlBase::init_picture_info(Picture *p) {
  VideoDecoder *d = decoder;
  p->delivered = 0;
  p->skipped = 0;
  p->tag_flag = 0;
  p->time_code = TimeCode();
  p->decoded_macroblocks = 0;
  last_slice_row = -1;
  const int32_t rows = d->mb_width > 0 ? d->mb_count / d->mb_width : 0;
  coverage.begin(d->mb_width, rows,
                 content_macroblock_rows(d->sequence.vertical_size, d->coding.picture_structure, rows));
  p->picture_coding_type = d->picture.picture_coding_type;
  p->picture_structure = d->coding.picture_structure;
  p->second_field = d->second_field_pending ? 1 : 0;
  p->top_field_first = d->coding.top_field_first;
  p->repeat_first_field = d->coding.repeat_first_field;
  p->progressive_frame = d->coding.progressive_frame;
  p->chroma_format = d->sequence_extension.chroma_format;
  p->temporal_reference = d->picture.temporal_reference;
  p->horizontal_size = d->sequence.horizontal_size;
  p->vertical_size = d->sequence.vertical_size;
  PictureHeaderCopy &h = p->picture_header;
  h.previous_picture_coding_type = d->picture.previous_picture_coding_type;
  h.vbv_delay = d->picture.vbv_delay;
  h.full_pel_forward_vector = d->picture.full_pel_forward_vector;
  h.forward_f_code = d->picture.forward_f_code;
  h.full_pel_backward_vector = d->picture.full_pel_backward_vector;
  h.backward_f_code = d->picture.backward_f_code;
  CodingExtensionCopy &c = p->coding_extension;
  const PictureCodingExtension &e = d->coding;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) c.f_code[i][j] = e.f_code[i][j];
  c.intra_dc_precision = e.intra_dc_precision;
  c.frame_pred_frame_dct = e.frame_pred_frame_dct;
  c.concealment_motion_vectors = e.concealment_motion_vectors;
  c.q_scale_type = e.q_scale_type;
  c.intra_vlc_format = e.intra_vlc_format;
  c.alternate_scan = e.alternate_scan;
  c.chroma_420_type = e.chroma_420_type;
  c.composite_display_flag = e.composite_display_flag;
  c.v_axis = e.v_axis;
  c.field_sequence = e.field_sequence;
  c.sub_carrier = e.sub_carrier;
  c.burst_amplitude = e.burst_amplitude;
  c.sub_carrier_phase = e.sub_carrier_phase;
  for (int i = 0; i < 7; ++i) p->reserved[i] = 0;
  p->quant_matrix_extension = d->quant_matrix_extension;
  p->gop = d->gop;
}

// ---------------------------------------------------------------------------------------------
// The unit dispatcher

bool DecodeControlBase::process_unit() {
  CriticalSectionLock lock(&unit_lock);
  VideoDecoder *d = decoder;
  BitReader *r = d->bit_reader;
  const uint8_t *unit_position = bit_reader_position(r);
  const int32_t code = d->unit_code;

  // A picture still open is closed by the next non-slice unit, which is then presented again.
  if (picture_open && code != -1 && (code == PICTURE_START_CODE || code > SLICE_START_CODE_LAST)) {
    finish_picture();
    return true;
  }

  // The newest reference still waiting for its turn goes out before a sequence header that lays
  // out the pictures anew, and the header is presented again: the host takes that picture while
  // the sequence information still describes it.
  if (code == SEQUENCE_HEADER_CODE && newest_reference_pending() && sequence_header_changes_layout()) {
    output_newest_reference();
    return true;
  }

  step_over_start_code(r);
  if (code == PICTURE_START_CODE) return picture_start(unit_position);
  if (is_slice_start_code(code)) return slice_unit(code);
  if (code == SEQUENCE_HEADER_CODE) return sequence_header_unit(unit_position);
  if (code == SEQUENCE_END_CODE) return sequence_end_unit(unit_position);
  if (code == GROUP_START_CODE) return gop_unit(unit_position);
  if (code == -1) {
    d->report_data_exhausted(-1, unit_position);
    d->status = DEC_END_OF_DATA;
    return false;
  }
  bit_reader_next_start_code(r);
  return true;
}

bool DecodeControlBase::picture_start(const uint8_t *unit_position) {
  VideoDecoder *d = decoder;
  d->report_picture_start(unit_position);
  ++pictures_seen;
  if (!sequence_header_seen) {
    d->status = DEC_NO_SEQUENCE;
    return false;
  }
  if (!d->header_parser->parse_picture_header()) {
    d->status = DEC_HEADER_ERROR;
    return false;
  }
  if (!picture_type_valid() || (d->mpeg2 && d->coding.picture_structure == 0)) {
    // A D picture, a reserved type or the reserved picture_structure 0.
    d->status = DEC_BAD_PARAMETERS;
    picture_open = false;
    return false;
  }
  // An MPEG-1 picture is a frame: after field pictures of an MPEG-2 sequence the tables change.
  if (!d->mpeg2 && d->coding.picture_structure != PICTURE_STRUCTURE_FRAME) d->header_change |= HEADER_CHANGED_STRUCTURE;
  // The layout follows the half-width option: a switch rebuilds it like a size change, at the next
  // I or P picture (a frame or a first field). A B picture is still decoded in the layout of the
  // references it is predicted from, and a second field in that of its first field; and the newest
  // reference, which goes out before the layout changes, keeps its turn in display order.
  const bool reference_start = d->picture.picture_coding_type != PICTURE_TYPE_B &&
                               !(d->coding.picture_structure != PICTURE_STRUCTURE_FRAME && d->second_field_pending);
  if (reference_start && layout_half_width >= 0 && layout_half_width != (d->half_width ? 1 : 0)) {
    d->header_change |= HEADER_CHANGED_SIZE;
  }
  note_macroblock_change();
  if ((d->header_change & HEADER_CHANGED_GEOMETRY) && !on_sequence_change()) return false;

  const int32_t type = d->picture.picture_coding_type;
  const bool field = d->coding.picture_structure != PICTURE_STRUCTURE_FRAME;

  // Two fields of the same parity are not a pair, nor are two fields of other temporal references:
  // the first one is closed as a damaged picture and the new field starts a frame of its own.
  if (field && d->second_field_pending && d->current &&
      (d->current->picture_structure == d->coding.picture_structure ||
       !picture_order.same_frame(d->current->temporal_reference, d->picture.temporal_reference))) {
    close_lone_first_field();
  }

  const bool second_field = field && d->second_field_pending;
  Picture *picture;
  if (second_field) {
    picture = d->current;
  } else {
    // The picture left in the current slot (a lone first field, a B picture dropped by a flush) is
    // given back when no reference slot holds it.
    if (d->current && d->current != d->backward && d->current != d->forward) d->current->release();
    d->current = nullptr;
    picture = d->picture_pool ? d->picture_pool->acquire_picture() : nullptr;
    if (picture) {
      picture->damaged = 0;
      picture->padding_missing = 0;
      picture->successor_lost = 0;
    }
  }
  if (!picture) {
    d->status = DEC_NO_MEMORY;
    return false;
  }
  d->current = picture;
  picture->plane_layout = &plane_layout;

  // What the temporal references show lost before this picture, for a frame or a first field.
  if (d->mpeg2 && d->sequence_extension.low_delay) picture_order.turn_off();
  const int32_t order_finding =
      second_field ? ORDER_CONSISTENT : picture_order.picture_start(type, d->picture.temporal_reference);
  apply_order_finding(order_finding);

  if (type == PICTURE_TYPE_B) {
    // A damaged reference damages the picture when the picture is predicted from it, and so does a
    // reference that stands in for a lost one; the second field of a pair adds to what its first
    // field left (the flag was cleared when the picture was acquired).
    const Picture *f = b_predicts_forward() ? d->forward : nullptr;
    const Picture *b = d->backward;
    if ((f && (f->damaged || f->successor_lost)) || (b && (b->damaged || b->successor_lost))) picture->damaged = 1;
    if (!d->forward && d->backward && closed_gop() == 0) {
      d->forward = d->backward;
      d->status = DEC_BACKWARD_ONLY;
      picture->damaged = 1;
    }
  } else if (!second_field) {
    if (d->forward && d->forward != d->backward) d->forward->release();
    d->forward = d->backward;
    d->backward = picture;
    ++references_since_gop;
    if (type == PICTURE_TYPE_P && d->forward) picture->damaged = d->forward->damaged || d->forward->successor_lost;
  }
  if (order_finding & ORDER_REFERENCE_LOST) picture->damaged = 1;

  if (!prepare_slice_decoding()) {
    // The picture holds no decoded samples and was never set up: it is never output (it is marked
    // delivered), and what is predicted from it is damaged.
    picture->delivered = 1;
    picture->damaged = 1;
    return false;
  }
  init_picture_info(picture);
  if (pictures_since_gop == 0) gop_first_temporal_reference = d->picture.temporal_reference;
  ++pictures_since_gop;
  picture->temporal_reference = d->picture.temporal_reference;
  picture->skipped = skip_decision(picture) ? 1 : 0;
  d->second_field_pending = field && !d->second_field_pending;
  restore_overlays();
  d->report_picture_position(picture, unit_position);
  if (picture->skipped && type != PICTURE_TYPE_B) {
    one_reference = false;
    two_references = false;
  }
  sequence_header_after_pictures = false;
  picture_open = true;
  d->header_change = 0;
  return true;
}

bool DecodeControlBase::skip_decision(Picture *picture) {
  VideoDecoder *d = decoder;
  const int32_t type = d->picture.picture_coding_type;
  const bool field = d->coding.picture_structure != PICTURE_STRUCTURE_FRAME;
  bool skipped = false;
  if (d->i_only) {
    skipped = type != PICTURE_TYPE_I;
  } else {
    if (d->option_change & SKIP_MODE_CHANGED) {
      skip_mode = d->requested_skip_mode;
      d->option_change &= ~SKIP_MODE_CHANGED;
    }
    if (skip_mode == SKIP_MODE_B) {
      skipped = type == PICTURE_TYPE_B;
    } else if (skip_mode == SKIP_MODE_NON_I) {
      // The second field of a frame is never skipped by this mode.
      skipped = type != PICTURE_TYPE_I && !(field && d->second_field_pending);
    }
  }
  if (!skipped) {
    if (type == PICTURE_TYPE_B) {
      if (!two_references) {
        skipped =
            !(closed_gop() == 1 && (broken_link() == 1 || picture->temporal_reference <= gop_first_temporal_reference));
      }
      if (!one_reference) skipped = true;
    } else if (type == PICTURE_TYPE_P) {
      if (!one_reference && !sequence_header_after_pictures) skipped = true;
    }
    if (!skipped && type != PICTURE_TYPE_B) {
      if (one_reference)
        two_references = true;
      else
        one_reference = true;
    }
  }
  return skipped;
}

bool DecodeControlBase::slice_unit(int32_t code) {
  VideoDecoder *d = decoder;
  BitReader *r = d->bit_reader;
  if (!sequence_header_seen) {
    d->status = DEC_NO_SEQUENCE;
    bit_reader_next_start_code(r);
    return false;
  }
  if (!picture_open) {
    d->status = DEC_NO_PICTURE;
    bit_reader_next_start_code(r);
    return false;
  }
  Picture *picture = d->current;
  if (!picture) {
    d->status = DEC_NO_MEMORY;
    return false;
  }
  note_slice_row(picture, code);
  if (picture->skipped) {
    bit_reader_next_start_code(r);
    return true;
  }
  // A slice that lost bytes before it reached the decoder is damaged however it decodes.
  if (d->unit_incomplete) picture->damaged = 1;
  if (workers_in_use) {
    queue_slice(r, code);
  } else {
    decode_slice_direct(r, code);
  }
  if (d->i_only && picture_open) {
    // An I picture is closed as soon as it is complete, so that it goes out without waiting for
    // the next unit.
    if (workers_in_use) {
      // Only after the slice of the picture's (or field's) last row. queue_slice left the reader
      // at the next start code.
      const int32_t rows = d->mb_width > 0 ? d->mb_count / d->mb_width : 0;
      if ((code & 0xFF) == rows) {
        const int32_t next = bit_reader_next_start_code(r);
        if (next == -1) {
          wait_for_workers();
          if (picture->decoded_macroblocks >= d->mb_count) finish_picture();
        } else if (!is_slice_start_code(next)) {
          finish_picture();
        }
      }
    } else if (picture->decoded_macroblocks >= d->mb_count) {
      finish_picture();
    } else if (!is_slice_start_code(bit_reader_next_start_code(r))) {
      finish_picture();
    }
  }
  return true;
}

void DecodeControlBase::note_slice_row(Picture *picture, int32_t code) {
  VideoDecoder *d = decoder;
  const uint8_t *header = bit_reader_position(d->bit_reader);
  // In pictures taller than 2800 lines the slice header's first three bits extend the row.
  int32_t row = (code & 0xFF) - 1;
  if (d->mpeg2 && d->sequence.vertical_size > 2800 && header < d->bit_reader->end) row += (header[0] >> 5) << 7;
  if (row < last_slice_row && !picture_order.on() && picture->picture_coding_type == PICTURE_TYPE_B) {
    // Slices come in the order of their rows: these are another picture's, whose header was lost
    // (the macroblocks they decode again make this picture damaged). Whether the lost picture was a
    // reference the temporal references tell, when they can; when they cannot, what is predicted
    // from the references from now on may be predicted across it.
    apply_order_finding(ORDER_REFERENCE_LOST);
  }
  if (row > last_slice_row) last_slice_row = row;
}

void DecodeControlBase::apply_order_finding(int32_t finding) {
  VideoDecoder *d = decoder;
  if (!d->backward) return;
  // The newest reference was predicted from the wrong reference (an I picture is predicted from
  // none): it is damaged like any picture predicted from a damaged one.
  if ((finding & ORDER_NEWEST_REFERENCE_ACROSS_LOSS) && d->backward->picture_coding_type != PICTURE_TYPE_I)
    d->backward->damaged = 1;
  // The reference coded after the newest one is gone: the newest one stands in for it wherever a
  // later picture is predicted from it.
  if (finding & ORDER_REFERENCE_LOST) d->backward->successor_lost = 1;
}

bool DecodeControlBase::decode_slice_direct(BitReader *r, int32_t code) {
  VideoDecoder *d = decoder;
  // The data ends with the start code that follows the slice. A damaged slice may read into it
  // and on (past the end it reads zero bytes), but the reader is never left beyond its first
  // byte: the bytes consumed leave that start code to the next unit, so the slice after a damaged
  // one is decoded, as on the workers, which give every slice its own bytes.
  const uint8_t *header = bit_reader_position(r);
  const uint8_t *last = r->end - header > 4 ? r->end - 4 : header;
  bool decoded = true;
  if (slice_decoder && d->current && !slice_decoder->decode_slice(r, code, &d->current->decoded_macroblocks)) {
    d->current->damaged = 1;
    decoded = false;
  }
  // The reader's window may already hold the first bytes of the next start code: its search starts
  // two bytes before the byte position. A failed slice goes on to that start code too, so that what
  // it left of its bytes is not offered again.
  const uint8_t *p = bit_reader_position(r);
  p = (p - r->start) > 2 ? p - 2 : r->start;
  bit_reader_seek(r, p > last ? last : p);
  const int32_t next = seek_slice_end(r, d->unit_end, unit_start_code_scan(d->cpu_features)).code;
  if (decoded && next != -1 && (next == PICTURE_START_CODE || next > SLICE_START_CODE_LAST)) finish_picture();
  return decoded;
}

bool DecodeControlBase::sequence_header_unit(const uint8_t *unit_position) {
  VideoDecoder *d = decoder;
  BitReader *r = d->bit_reader;
  if (!d->header_parser->parse_sequence_header()) {
    d->status = DEC_HEADER_ERROR;
    sequence_header_seen = false;
    return false;
  }
  if (!sequence_valid()) {
    d->status = DEC_BAD_PARAMETERS;
    sequence_header_seen = false;
    return false;
  }
  d->report_sequence_header(unit_position, static_cast<int32_t>(bit_reader_position(r) - unit_position));
  if (!d->mpeg2) {
    if (d->sequence_extension.chroma_format != 1) d->header_change |= HEADER_CHANGED_CHROMA_FORMAT;
    d->sequence_extension.chroma_format = 1;
  }
  sequence_header_seen = true;
  sequence_end_seen = false;
  if (pictures_seen > 0) sequence_header_after_pictures = true;
  padding_rows_coded = false;
  return true;
}

bool DecodeControlBase::sequence_end_unit(const uint8_t *unit_position) {
  VideoDecoder *d = decoder;
  d->report_sequence_end(unit_position);
  // A first field whose second field never came (the stream ended, or was cut, between the two) is
  // given up, as a lone first field is: nothing after the end pairs with it. It must not keep back
  // the reference that is still to go out: the newest one or, when the lone field holds the newest
  // slot itself, the one before it.
  if (d->second_field_pending && d->current && d->current->picture_structure != PICTURE_STRUCTURE_FRAME) {
    Picture *lone = d->current;
    d->current = nullptr;
    d->second_field_pending = false;
    if (workers_in_use) wait_for_workers();
    if (lone == d->backward) {
      lone->delivered = 1;
      if (d->forward && d->forward != lone) d->output_picture(d->forward);
    } else if (lone != d->forward) {
      lone->release();
    }
  }
  // The newest reference goes out at the end whatever came after it: a sequence header that failed
  // since (one that the end of the data cut short) does not keep back a picture decoded under the
  // one before.
  output_newest_reference();
  one_reference = false;
  two_references = false;
  picture_open = false;
  picture_order.restart();
  // What follows is a stream of its own: its pictures belong to the GOP headers that it brings, and
  // until one comes its leading B pictures are treated as at a stream's start (predicted from a
  // reference that is gone, they are skipped).
  gop_known = false;
  pictures_since_gop = 0;
  gop_first_temporal_reference = 0;
  references_since_gop = 0;
  sequence_end_seen = true;
  if (!sequence_header_seen) {
    d->status = DEC_NO_SEQUENCE;
    return false;
  }
  sequence_header_seen = false;
  return true;
}

bool DecodeControlBase::newest_reference_pending() const {
  const VideoDecoder *d = decoder;
  return d->backward && !d->backward->delivered &&
         (d->coding.picture_structure == PICTURE_STRUCTURE_FRAME || !d->second_field_pending);
}

void DecodeControlBase::output_newest_reference() {
  VideoDecoder *d = decoder;
  // The last reference picture goes out now (in display order it has not gone out yet): its own
  // store becomes the output store, also when it holds nothing, so that the picture never carries
  // the user data of the picture delivered before it.
  if (newest_reference_pending()) {
    d->output_store = d->newest_reference_store;
    const int32_t newest = d->newest_reference_store;
    d->newest_reference_store = d->older_reference_store;
    d->older_reference_store = newest;
    user_data_reset(&d->user_data_stores[d->newest_reference_store]);
  }
  if (d->backward && (d->coding.picture_structure == PICTURE_STRUCTURE_FRAME || !d->second_field_pending)) {
    if (workers_in_use) wait_for_workers();
    d->output_picture(d->backward);
  }
}

bool DecodeControlBase::gop_unit(const uint8_t *unit_position) {
  VideoDecoder *d = decoder;
  d->report_gop_header(unit_position);
  if (!d->header_parser->parse_group_of_pictures_header(&d->gop)) {
    d->status = DEC_HEADER_ERROR;
    return false;
  }
  pictures_since_gop = 0;
  gop_first_temporal_reference = 0;
  references_since_gop = 0;
  // A GOP header met while no sequence is known (its pictures are refused) is no GOP of the
  // pictures that a later sequence header brings.
  gop_known = sequence_header_seen;
  d->second_field_pending = false;
  apply_order_finding(picture_order.group_start());
  return true;
}

bool DecodeControlBase::b_predicts_forward() const {
  // The B pictures that follow the first reference picture of a closed GOP (its leading B pictures)
  // are predicted backward only: whatever stands in the forward slot does not reach them.
  return !(closed_gop() == 1 && references_since_gop == 1);
}

int32_t DecodeControlBase::closed_gop() const { return gop_known ? decoder->gop.closed_gop : 0; }

int32_t DecodeControlBase::broken_link() const { return gop_known ? decoder->gop.broken_link : 0; }

// ---------------------------------------------------------------------------------------------
// Picture completion and output order

void DecodeControlBase::finish_picture() {
  if (workers_in_use) wait_for_workers();
  picture_open = false;
}

void DecodeControl::finish_picture() {
  DecodeControlBase::finish_picture();
  VideoDecoder *d = decoder;
  Picture *picture = d->current;
  // A first field that lacks macroblocks damages the pair, whatever its second field brings.
  if (picture) judge_completeness(picture);
  // The first field of a frame waits for its second field.
  if (d->coding.picture_structure != PICTURE_STRUCTURE_FRAME && d->second_field_pending) return;
  output_closed_picture(picture ? picture->picture_coding_type : d->picture.picture_coding_type);
}

void DecodeControlBase::output_closed_picture(int32_t type) {
  VideoDecoder *d = decoder;
  Picture *picture = d->current;
  // The decoder's count on the picture goes with the slots that hold it: a picture that no
  // reference slot holds (a B picture, or a pair whose fields are of other types than a reference
  // frame's) goes out now and is released; a reference stays until it is rotated out.
  const bool reference = picture && (picture == d->backward || picture == d->forward);
  if (!d->display_order) {
    if (picture) {
      d->output_picture(picture);
      if (!reference) picture->release();
    }
    d->current = nullptr;
    return;
  }
  if (picture ? !reference : type == PICTURE_TYPE_B) {
    if (picture) {
      d->output_picture(picture);
      picture->release();
    }
    d->current = nullptr;
  } else if (type == PICTURE_TYPE_I && d->i_only) {
    if (picture) d->output_picture(picture);
    d->current = nullptr;
  } else {
    d->current = nullptr;
    if (d->forward) d->output_picture(d->forward);
  }
}

void DecodeControlBase::judge_completeness(Picture *picture) {
  VideoDecoder *d = decoder;
  // The coverage describes the field or frame just closed (it restarts at every field): every
  // macroblock row that holds displayed lines must have been decoded, each macroblock once, by
  // slices whose data ended where their macroblocks did.
  if (!coverage.content_complete()) picture->damaged = 1;
  // The padding rows below the displayed height (an interlaced frame's height is rounded up to
  // whole field rows) may be missing: nothing of them is displayed, and some streams never code
  // them, so that nothing predicts from them either. A stream that codes them predicts from them
  // like from any other row: there a picture predicted from a reference that lacked them is
  // damaged (and the pictures predicted from it carry that on).
  if (coverage.padding_complete()) {
    padding_rows_coded = true;
  } else {
    picture->padding_missing = 1;
  }
  if (padding_rows_coded && picture->picture_coding_type != PICTURE_TYPE_I) {
    const bool forward_used = picture->picture_coding_type != PICTURE_TYPE_B || b_predicts_forward();
    const Picture *references[2] = {forward_used ? d->forward : nullptr, d->backward};
    for (const Picture *reference : references)
      if (reference && reference != picture && reference->padding_missing) picture->damaged = 1;
  }
}

void DecodeControlBase::close_lone_first_field() {
  VideoDecoder *d = decoder;
  Picture *first = d->current;
  first->damaged = 1;
  d->second_field_pending = false;
  output_closed_picture(first->picture_coding_type);
}

// ---------------------------------------------------------------------------------------------
// Slice decoder set-up

bool DecodeControl::prepare_slice_decoding() {
  CriticalSectionLock lock(&setup_lock);
  VideoDecoder *d = decoder;
  workers_in_use = d->mpeg2 && worker_count > 1;
  // The slice decoders work at the resolution of the layout the picture is laid out in (it follows
  // the half-width option from the next reference picture on).
  const bool half_width = layout_half_width >= 0 ? layout_half_width == 1 : d->half_width;
  // No batch of an earlier picture may still be filling while the pool changes.
  dispatch_pending_batch();
  if (workers_in_use) {
    delete slice_decoder;
    slice_decoder = nullptr;
    const int32_t variant = half_width ? SLICE_POOL_HALF_WIDTH : SLICE_POOL_FULL_WIDTH;
    if (worker_pool && worker_pool->variant() != variant) {
      delete worker_pool;
      worker_pool = nullptr;
    }
    if (!worker_pool) {
      worker_pool = SliceWorkerPool::create(d, this, worker_count, variant);
      if (!worker_pool) {
        d->status = DEC_NO_MEMORY;
        return false;
      }
    }
    if (!worker_pool->prepare(d->mb_width, d->blocks_per_macroblock)) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
    return true;
  }
  delete worker_pool;
  worker_pool = nullptr;
  const int32_t wanted =
      (d->mpeg2 ? SLICE_DECODER_MPEG2 : SLICE_DECODER_MPEG1) | (half_width ? SLICE_DECODER_HALF_WIDTH : 0);
  if (slice_decoder && slice_decoder->class_flags() != wanted) {
    delete slice_decoder;
    slice_decoder = nullptr;
  }
  if (!slice_decoder) {
    slice_decoder = slice_decoder_factory()(d, this, wanted);
    if (!slice_decoder) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
    // A new decoder takes the current options (the reference inverse DCT) at its first picture,
    // as one that saw the options change would.
    d->option_change |= OPTIONS_CHANGED;
  }
  return slice_decoder->begin_picture();
}

}  // namespace zelnar

// The information records and the user data handed to the host. Each refresh copies the values at
// the moment of the command into the front end's own record, whose address the host receives.
#include <string.h>

#include "api/video_front_end.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"

namespace zelnar {

// Copies decoder state field by field into records held by the front end and returns their
// addresses, so a pointer handed out earlier sees its contents change at the next refresh of the
// same kind. Sequence, extension and GOP values come from the decoder's current headers but
// picture values from the output picture, so the records may describe different points of the
// stream. User data goes the other way: the caller supplies the record, and the item array it
// points to comes from the decoder.
SequenceInfo *refresh_sequence_info(VideoFrontEnd *fe) {
  SequenceInfo &r = fe->sequence_info;
  const SequenceHeader &s = fe->decoder->sequence;
  r.horizontal_size = s.horizontal_size;
  r.vertical_size = s.vertical_size;
  r.aspect_ratio_information = s.aspect_ratio_information;
  r.frame_rate_code = s.frame_rate_code;
  r.bit_rate_value = s.bit_rate_value;
  r.vbv_buffer_size_value = s.vbv_buffer_size_value;
  r.constrained_parameters_flag = s.constrained_parameters_flag;
  return &r;
}

SequenceExtInfo *refresh_sequence_ext_info(VideoFrontEnd *fe) {
  SequenceExtInfo &r = fe->sequence_ext_info;
  const SequenceExtension &e = fe->decoder->sequence_extension;
  r.profile_and_level_indication = e.profile_and_level_indication;
  r.progressive_sequence = e.progressive_sequence;
  r.chroma_format = e.chroma_format;
  // The extension parts are passed on as separate fields; nothing here merges them into the sizes
  // and rates of SequenceInfo.
  r.horizontal_size_extension = e.horizontal_size_extension;
  r.vertical_size_extension = e.vertical_size_extension;
  r.bit_rate_extension = e.bit_rate_extension;
  r.vbv_buffer_size_extension = e.vbv_buffer_size_extension;
  r.low_delay = e.low_delay;
  r.frame_rate_extension_n = e.frame_rate_extension_n;
  r.frame_rate_extension_d = e.frame_rate_extension_d;
  return &r;
}

GopInfo *refresh_gop_info(VideoFrontEnd *fe) {
  GopInfo &r = fe->gop_info;
  const GopHeader &g = fe->decoder->gop;
  r.drop_frame_flag = g.drop_frame_flag;
  r.time_code_hours = g.time_code_hours;
  r.time_code_minutes = g.time_code_minutes;
  r.time_code_seconds = g.time_code_seconds;
  r.time_code_pictures = g.time_code_pictures;
  r.closed_gop = g.closed_gop;
  r.broken_link = g.broken_link;
  return &r;
}

// From the output picture's own copies, which describe it after the decoder has moved on.
PictureInfo *refresh_picture_info(VideoFrontEnd *fe) {
  const Picture *p = fe->output_picture;
  // Without an output picture the record is left untouched, so a pointer from an earlier call
  // still shows the previous picture's values.
  if (p == nullptr) return nullptr;
  PictureInfo &r = fe->picture_info;
  const PictureHeaderCopy &h = p->picture_header;
  const CodingExtensionCopy &c = p->coding_extension;
  r.temporal_reference = p->temporal_reference;
  r.picture_coding_type = p->picture_coding_type;
  r.previous_picture_coding_type = h.previous_picture_coding_type;
  r.vbv_delay = h.vbv_delay;
  r.full_pel_forward_vector = h.full_pel_forward_vector;
  r.forward_f_code_minus_1 = h.forward_f_code;
  r.full_pel_backward_vector = h.full_pel_backward_vector;
  r.backward_f_code_minus_1 = h.backward_f_code;
  // Both sides use the same index order: s is the direction (0 forward, 1 backward), t the
  // component (0 horizontal, 1 vertical).
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < 2; ++t) r.f_code_minus_1[s][t] = c.f_code[s][t];
  r.intra_dc_precision = c.intra_dc_precision;
  r.picture_structure = p->picture_structure;
  r.top_field_first = p->top_field_first;
  r.frame_pred_frame_dct = c.frame_pred_frame_dct;
  r.concealment_motion_vectors = c.concealment_motion_vectors;
  r.q_scale_type = c.q_scale_type;
  r.intra_vlc_format = c.intra_vlc_format;
  r.alternate_scan = c.alternate_scan;
  r.repeat_first_field = p->repeat_first_field;
  r.chroma_420_type = c.chroma_420_type;
  r.progressive_frame = p->progressive_frame;
  r.composite_display_flag = c.composite_display_flag;
  r.v_axis = c.v_axis;
  r.field_sequence = c.field_sequence;
  r.sub_carrier = c.sub_carrier;
  r.burst_amplitude = c.burst_amplitude;
  r.sub_carrier_phase = c.sub_carrier_phase;
  for (int i = 0; i < 7; ++i) r.reserved[i] = p->reserved[i];
  // Only the four load flags are reported; the matrix values themselves are not copied.
  const QuantMatrixExtension &q = p->quant_matrix_extension;
  r.load_intra_quantiser_matrix = q.load_intra_quantiser_matrix;
  r.load_non_intra_quantiser_matrix = q.load_non_intra_quantiser_matrix;
  r.load_chroma_intra_quantiser_matrix = q.load_chroma_intra_quantiser_matrix;
  r.load_chroma_non_intra_quantiser_matrix = q.load_chroma_non_intra_quantiser_matrix;
  return &r;
}

int32_t front_end_get_user_data(VideoFrontEnd *fe, void *info, bool latest) {
  // The host's record may sit at any address (the extended get-frame argument is packed).
  UserDataInfo record;
  // Clears any padding as well as the fields, since the whole record is copied out bytewise below,
  // and leaves count 0 and items null when there is no user data.
  memset(&record, 0, sizeof record);
  UserDataItem *const *items = nullptr;
  int32_t context = 0;
  const int32_t n = fe->decoder->get_user_data(&items, &context, latest);
  if (n > 0) {
    record.count = n;
    record.start_code = context;
    // The host receives the decoder's own pointer array, not a copy; the cast only drops the const
    // that the record's field type lacks.
    record.items = const_cast<UserDataItem **>(items);
  }
  memcpy(info, &record, sizeof record);
  // A negative result is reported as 0: for -1 the host gets a zeroed record and a return value of
  // 0.
  return n > 0 ? n : 0;
}

}  // namespace zelnar

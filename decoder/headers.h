// The header values of a video stream, as the header parser stores them in the decoder (names of
// the MPEG-2 video syntax; every field 32-bit signed). Pictures keep copies of the picture-level
// groups so that they describe themselves after the decoder has moved on.
#ifndef ZELNAR_DECODER_HEADERS_H
#define ZELNAR_DECODER_HEADERS_H

#include <stdint.h>

namespace zelnar {

struct SequenceHeader {
  int32_t horizontal_size;  // 12 bits, plus the sequence extension's size extension as bits 12-13
  int32_t vertical_size;
  int32_t aspect_ratio_information;
  int32_t frame_rate_code;
  int32_t bit_rate_value;
  int32_t vbv_buffer_size_value;
  int32_t constrained_parameters_flag;  // kept by the decoder's reset
};

struct SequenceExtension {
  int32_t profile_and_level_indication;
  int32_t progressive_sequence;  // a sequence header sets it to 1
  int32_t chroma_format;         // an MPEG-1 sequence gets 1
  int32_t horizontal_size_extension;
  int32_t vertical_size_extension;
  int32_t bit_rate_extension;
  int32_t vbv_buffer_size_extension;
  int32_t low_delay;
  int32_t frame_rate_extension_n;
  int32_t frame_rate_extension_d;
};

struct SequenceDisplayExtension {
  int32_t video_format;
  int32_t colour_description;
  int32_t colour_primaries;
  int32_t transfer_characteristics;
  int32_t matrix_coefficients;
  int32_t display_horizontal_size;
  int32_t display_vertical_size;
};

// The GOP header's values, in syntax order.
struct GopHeader {
  int32_t drop_frame_flag;
  int32_t time_code_hours;
  int32_t time_code_minutes;
  int32_t marker_bit;
  int32_t time_code_seconds;
  int32_t time_code_pictures;
  int32_t closed_gop;
  int32_t broken_link;
};

struct PictureHeader {
  int32_t temporal_reference;
  int32_t picture_coding_type;
  int32_t previous_picture_coding_type;  // the type of the picture header before this one
  int32_t vbv_delay;
  int32_t full_pel_forward_vector;
  int32_t forward_f_code;  // stored minus 1
  int32_t full_pel_backward_vector;
  int32_t backward_f_code;  // stored minus 1
};

struct PictureCodingExtension {
  int32_t f_code[2][2];  // [forward/backward][horizontal/vertical], each stored minus 1
  int32_t intra_dc_precision;
  int32_t picture_structure;
  int32_t top_field_first;
  int32_t frame_pred_frame_dct;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t repeat_first_field;
  int32_t chroma_420_type;
  int32_t progressive_frame;
  int32_t composite_display_flag;
  int32_t v_axis;
  int32_t field_sequence;
  int32_t sub_carrier;
  int32_t burst_amplitude;
  int32_t sub_carrier_phase;
};

struct QuantMatrixExtension {
  int32_t load_intra_quantiser_matrix;
  int32_t load_non_intra_quantiser_matrix;
  int32_t load_chroma_intra_quantiser_matrix;
  int32_t load_chroma_non_intra_quantiser_matrix;
};

// A picture's copy of its picture header (the fields without their own place in the picture).
struct PictureHeaderCopy {
  int32_t previous_picture_coding_type;
  int32_t vbv_delay;
  int32_t full_pel_forward_vector;
  int32_t forward_f_code;
  int32_t full_pel_backward_vector;
  int32_t backward_f_code;
};

// A picture's copy of its picture coding extension, in syntax order, less picture_structure,
// top_field_first, repeat_first_field and progressive_frame (the picture has its own fields).
struct CodingExtensionCopy {
  int32_t f_code[2][2];
  int32_t intra_dc_precision;
  int32_t frame_pred_frame_dct;
  int32_t concealment_motion_vectors;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t chroma_420_type;
  int32_t composite_display_flag;
  int32_t v_axis;
  int32_t field_sequence;
  int32_t sub_carrier;
  int32_t burst_amplitude;
  int32_t sub_carrier_phase;
};

// Hours, minutes, seconds, pictures, drop_frame_flag, marker_bit.
struct TimeCode {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t pictures;
  int32_t drop_frame_flag;
  int32_t marker_bit;
};

}  // namespace zelnar

#endif

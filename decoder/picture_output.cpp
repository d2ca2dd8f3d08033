// The last step of every picture the decoder hands out: the optional post-filter (reference
// pictures are filtered into a spare pool picture that goes out in their place, so that later
// pictures are predicted from the unfiltered reference), the running time code, the text overlay
// and the delivery to the owner, exactly once.
#include "decoder/decode_control.h"
#include "decoder/output_stages.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder/video_decoder_sink.h"
#include "platform/simd_state.h"

namespace zelnar {

namespace {

// Pictures decoded at half width have macroblocks 8 luma columns wide, which the filter's
// quantiser lookup (one byte per 16 columns) does not fit: they go out unfiltered.
bool half_width_picture(const Picture *picture) {
  return picture->plane_layout && picture->plane_layout->plane[PLANE_Y].block_width != 8;
}

}  // namespace

void VideoDecoder::output_picture(Picture *picture) {
  if (!picture || picture->delivered) return;
  const bool filter = post_filter && !picture->skipped && picture->progressive_frame == 1 &&
                      picture->chroma_format == 1 && picture->y && !half_width_picture(picture) &&
                      output_post_filter_available(this);
  if (filter && picture->picture_coding_type == PICTURE_TYPE_B) {
    output_post_filter(this, picture, picture, OUTPUT_FILTER_ALL | OUTPUT_FILTER_IN_PLACE);
  } else if (filter) {
    Picture *spare = picture_pool ? picture_pool->acquire_picture() : nullptr;
    if (spare) {
      output_post_filter(this, picture, spare, OUTPUT_FILTER_ALL);
      copy_picture_description(spare, picture);
      update_time_code(spare);
      if (overlay_flags != 0) output_overlay(this, spare, false);
      if (owner) owner->on_picture(spare);
      if (overlay_flags != 0) output_overlay(this, spare, true);
      spare->delivered = 1;
      spare->release();
      picture->delivered = 1;
      return;
    }
  }
  update_time_code(picture);
  if (overlay_flags != 0) output_overlay(this, picture, false);
  deliver_picture_once(picture);
}

void VideoDecoder::update_time_code(Picture *picture) {
  if (picture_rate == 0) return;
  // The counter uses the floating-point unit.
  clear_mmx_state();
  TimeCode &t = running_time_code;
  if (picture->temporal_reference == 0) {
    const GopHeader &g = picture->gop;
    t.hours = g.time_code_hours;
    t.minutes = g.time_code_minutes;
    t.seconds = g.time_code_seconds;
    t.pictures = g.time_code_pictures;
    t.drop_frame_flag = g.drop_frame_flag;
    t.marker_bit = g.marker_bit;
    if (static_cast<int32_t>(picture_counter) != g.time_code_pictures) picture_counter = g.time_code_pictures;
  }
  picture->time_code = t;

  double duration = 1.0;
  if (picture->repeat_first_field) {
    if (sequence_extension.progressive_sequence == 1)
      duration = picture->top_field_first ? 3.0 : 2.0;
    else
      duration = 1.5;
  }
  picture_counter += duration;

  const double shifted = picture_counter + 0.5;
  const int32_t whole = static_cast<int32_t>(shifted);
  t.pictures = whole % picture_rate;
  const int32_t carry = static_cast<int32_t>(shifted / picture_rate);
  if (carry > 0) {
    t.seconds += carry;
    picture_counter -= picture_rate;
    if (t.seconds % 60 == 0) {
      t.seconds = 0;
      t.minutes += 1;
      if (t.minutes % 60 == 0) {
        t.minutes = 0;
        t.hours += 1;
        if (t.hours % 24 == 0) t.hours = 0;
      }
    }
  }
  // Drop-frame counting skips picture numbers 0 and 1 at the start of every minute that is not a
  // multiple of ten.
  if (t.drop_frame_flag == 1 && t.seconds == 0 && t.minutes % 10 != 0 && t.pictures == 0) {
    t.pictures = 2;
    picture_counter = 2.0;
  }
}

}  // namespace zelnar

#include "decoder/output_stages.h"

#include "decoder/overlay.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "decoder/post_filter.h"
#include "decoder/video_decoder.h"

namespace zelnar {

bool output_post_filter_available(const VideoDecoder *decoder) { return decoder->post_filter_routines != nullptr; }

void output_post_filter(VideoDecoder *decoder, Picture *source, Picture *destination, uint32_t flags) {
  const PlaneLayout *layout = source->plane_layout;
  if (!layout || !decoder->post_filter_routines || !source->y || !destination->y) return;
  // The picture's own height, inside its planes (a later sequence header may already announce
  // another size), and its macroblock columns from the layout (16 luma columns each).
  const PlaneRecord &luma = layout->plane[PLANE_Y];
  int32_t height = source->vertical_size;
  if (height <= 0 || height > luma.height) height = luma.height;
  const uint8_t *from[3] = {source->y, source->cb, source->cr};
  uint8_t *to[3] = {destination->y, destination->cb, destination->cr};
  post_filter_picture(decoder->post_filter_routines, from, to, luma.pitch, layout->plane[PLANE_CB].pitch, height,
                      source->quantiser, luma.width / 16, flags);
}

void output_overlay(VideoDecoder *decoder, Picture *picture, bool restore) {
  draw_overlay(picture, overlay_settings(*decoder), restore);
}

}  // namespace zelnar

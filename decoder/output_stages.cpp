#include "decoder/output_stages.h"

#include <string.h>

#include "decoder/picture.h"
#include "decoder/plane_layout.h"

namespace zelnar {

bool output_post_filter_available(const VideoDecoder *) { return true; }

void output_post_filter(VideoDecoder *, Picture *source, Picture *destination, uint32_t flags) {
  if ((flags & OUTPUT_FILTER_IN_PLACE) || source == destination || !source->plane_layout) return;
  const PlaneLayout &layout = *source->plane_layout;
  const uint8_t *from[3] = {source->y, source->cb, source->cr};
  uint8_t *to[3] = {destination->y, destination->cb, destination->cr};
  for (int32_t plane = 0; plane < 3; ++plane) {
    const PlaneRecord &p = layout.plane[plane];
    if (from[plane] && to[plane] && p.pitch > 0 && p.height > 0) {
      memcpy(to[plane], from[plane], static_cast<size_t>(p.pitch) * static_cast<size_t>(p.height));
    }
  }
}

void output_overlay(VideoDecoder *, Picture *, bool) {}

}  // namespace zelnar

// The optional stages of picture output that the post-filter and the text overlay provide:
// output_picture calls them through these functions only.
#ifndef ZELNAR_DECODER_OUTPUT_STAGES_H
#define ZELNAR_DECODER_OUTPUT_STAGES_H

#include <stdint.h>

namespace zelnar {

class Picture;
class VideoDecoder;

// The post-filter flags output_picture passes: every edge and deringing pass, and for pictures
// filtered in place (B pictures) the in-place bit as well.
constexpr uint32_t OUTPUT_FILTER_ALL = 0x3F;
constexpr uint32_t OUTPUT_FILTER_IN_PLACE = 0x10000000;

// Whether the post-filter can run for this decoder (its table of primitives exists).
bool output_post_filter_available(const VideoDecoder *decoder);
// Filters the source picture's planes into the destination's (the same picture with
// OUTPUT_FILTER_IN_PLACE), with the source's quantiser bytes, over the source's own height
// clamped to its plane layout.
void output_post_filter(VideoDecoder *decoder, Picture *source, Picture *destination, uint32_t flags);
// Draws the decoder's overlay items on the picture (restore false), saving what they cover, or
// puts the saved samples back (restore true).
void output_overlay(VideoDecoder *decoder, Picture *picture, bool restore);

}  // namespace zelnar

#endif

// The hand-out of the output picture to the host's frame: the full path describes the picture as a
// planar source frame for the frame converter, the quick path passes its planes to
// quick_convert_frame. Both clip the host's frame to what the picture holds (its planes, and at half
// width half its coded width), so that a frame larger than the picture is written at the picture's
// size and nothing is read past the planes.
#include <string.h>

#include "api/video_front_end.h"
#include "convert/convert_context.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "decoder/video_decoder.h"
#include "quick/quick_output.h"

namespace zelnar {

namespace {

constexpr uint32_t FOURCC_YV12 = ZELNAR_FOURCC('Y', 'V', '1', '2');
constexpr uint32_t FOURCC_YV16 = ZELNAR_FOURCC('Y', 'V', '1', '6');
constexpr uint32_t FOURCC_I420 = ZELNAR_FOURCC('I', '4', '2', '0');
constexpr uint32_t FOURCC_EXTP = ZELNAR_FOURCC('E', 'X', 'T', 'P');

// The output picture when there is one to write: decoded (not skipped) and with its planes laid out.
const Picture *picture_to_hand_out(const VideoFrontEnd *fe) {
  const Picture *p = fe->output_picture;
  if (p == nullptr || p->skipped || p->plane_layout == nullptr || p->y == nullptr || p->cb == nullptr ||
      p->cr == nullptr) {
    return nullptr;
  }
  return p;
}

// 1 for chroma planes of half width and half height, 2 for half width and full height, 3 for
// planes as large as the luma plane.
int32_t chroma_class(int32_t chroma_format) { return chroma_format == 1 || chroma_format == 2 ? chroma_format : 3; }

int32_t layout_chroma_class(const PlaneLayout &layout) {
  const PlaneRecord &y = layout.plane[PLANE_Y];
  const PlaneRecord &c = layout.plane[PLANE_CB];
  if (c.width >= y.width) return 3;
  return c.height >= y.height ? 2 : 1;
}

// The chroma format that describes the picture's planes: the picture's own (the decoder may
// already have parsed the headers of another sequence), unless its layout says otherwise.
int32_t hand_out_chroma_format(const Picture &picture, const PlaneLayout &layout) {
  const int32_t own = picture.chroma_format;
  const int32_t laid_out = layout_chroma_class(layout);
  return chroma_class(own) == laid_out ? own : laid_out;
}

int32_t clip(int32_t value, int32_t limit) { return value < limit ? value : limit; }

// The luma columns of the picture that the hand-out writes: the luma plane's width; for a picture
// decoded at half width, half the coded width rounded up, since the plane's last columns (up to a
// multiple of 16) lie right of the picture.
int32_t picture_columns(const Picture &picture, const PlaneLayout &layout) {
  const PlaneRecord &y = layout.plane[PLANE_Y];
  const bool half_width = y.block_width != 8;
  if (!half_width || picture.horizontal_size <= 0) return y.width;
  return clip((picture.horizontal_size + 1) / 2, y.width);
}

// The output size at which the quick path reads no more than the picture holds. The half-size
// outputs read twice the output width and height of the luma plane (half the picture's columns,
// rounded up); the packed and RGB converters' interpolating mode on a 4:2:0 picture reads the output
// size itself. A 4:2:2 picture is always written at half size, whatever the mode.
void clip_quick_frame(OutputFrame *frame, int32_t chroma_format, int32_t mode, const PlaneLayout &layout,
                      int32_t columns) {
  const PlaneRecord &y = layout.plane[PLANE_Y];
  const bool planar = frame->fourcc == FOURCC_I420 || frame->fourcc == FOURCC_YV12;
  const bool full_size = !planar && chroma_format == 1 && mode == QUICK_FULL_INTERP;
  frame->width = clip(frame->width, full_size ? columns : (columns + 1) / 2);
  frame->height = clip(frame->height, full_size ? y.height : y.height / 2);
}

}  // namespace

void deliver_frame_quick(VideoFrontEnd *fe, const OutputFrame *frame, OutputFrame *host_frame, int32_t value) {
  const Picture *p = picture_to_hand_out(fe);
  if (p == nullptr) return;
  const PlaneLayout &layout = *p->plane_layout;
  SourcePlanes planes;
  planes.y = p->y;
  planes.cb = p->cb;
  planes.cr = p->cr;
  SourcePitches pitches;
  pitches.luma = layout.plane[PLANE_Y].pitch;
  pitches.cb = layout.plane[PLANE_CB].pitch;
  pitches.cr = layout.plane[PLANE_CB].pitch;
  const int32_t mode = (fe->option_word & OPTION_DEINTERLACE) != 0 ? QUICK_FULL_INTERP
                       : p->progressive_frame == 0                 ? QUICK_HALF_FIELDS
                                                                   : QUICK_HALF;
  const int32_t chroma_format = hand_out_chroma_format(*p, layout);
  // The host's own routine receives the host's own record, which it may find its data by or write
  // into; the converters write the picture at a size clipped in a copy.
  OutputFrame clipped = *frame;
  const OutputFrame *destination = host_frame;
  if (frame->fourcc != FOURCC_EXTP) {
    clip_quick_frame(&clipped, chroma_format, mode, layout, picture_columns(*p, layout));
    destination = &clipped;
  }
  fe->quick_output(destination, &planes, &pitches, chroma_format, mode, static_cast<uint32_t>(value),
                   &fe->cpu_features);
}

void deliver_frame_full(VideoFrontEnd *fe, const OutputFrame *frame) {
  const Picture *p = picture_to_hand_out(fe);
  if (p == nullptr || fe->converter == nullptr) return;
  const PlaneLayout &layout = *p->plane_layout;
  const PlaneRecord &y = layout.plane[PLANE_Y];
  const int32_t chroma_format = hand_out_chroma_format(*p, layout);
  OutputFrame source;
  memset(&source, 0, sizeof source);
  source.width = clip(frame->width, picture_columns(*p, layout));
  source.height = clip(frame->height, y.height);
  source.fourcc = chroma_format == 1 ? FOURCC_YV12 : chroma_format == 2 ? FOURCC_YV16 : 0;
  source.plane[0] = p->y;
  source.plane[1] = p->cr;
  source.plane[2] = p->cb;
  source.pitch[0] = y.pitch;
  source.pitch[1] = layout.plane[PLANE_CR].pitch;
  source.pitch[2] = layout.plane[PLANE_CB].pitch;
  const uint32_t flags = ((fe->option_word & OPTION_DEINTERLACE) != 0 ? CONV_MODE_BLEND : 0) |
                         (p->progressive_frame == 0 ? CONV_FLAG_INTERLACED : 0) |
                         (fe->thread_count < 2 ? CONV_FLAG_SINGLE_THREAD : 0);
  OutputFrame destination = *frame;
  destination.width = source.width;
  destination.height = source.height;
  fe->converter->convert(fe->converter, &destination, &source, flags);
}

}  // namespace zelnar

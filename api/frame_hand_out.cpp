// The hand-out of the output picture to the host's frame. Neither path writes anything yet.
#include "api/video_front_end.h"

namespace zelnar {

void deliver_frame_full(VideoFrontEnd *, const OutputFrame *) {}

void deliver_frame_quick(VideoFrontEnd *, const OutputFrame *, int32_t) {}

}  // namespace zelnar

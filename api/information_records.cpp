// The information records and the user data handed to the host. The records are not filled yet:
// every request hands out null and the user data record is left as it is.
#include "api/video_front_end.h"

namespace zelnar {

void *refresh_sequence_info(VideoFrontEnd *) { return nullptr; }
void *refresh_sequence_ext_info(VideoFrontEnd *) { return nullptr; }
void *refresh_gop_info(VideoFrontEnd *) { return nullptr; }
void *refresh_picture_info(VideoFrontEnd *) { return nullptr; }

int32_t front_end_get_user_data(VideoFrontEnd *, void *, bool) { return 0; }

}  // namespace zelnar

// The entries of the video StreamObject, and the no-op entry that both stream kinds share.
#ifndef ZELNAR_API_STREAM_OBJECT_H
#define ZELNAR_API_STREAM_OBJECT_H

#include <stdint.h>

#include "platform/abi.h"
#include "zelnar.h"

namespace zelnar {

class VideoFrontEnd;

// Ignores whatever it is given; the caller removes the arguments, so any argument list is fine.
ZELNAR_REALIGN_STACK void ZELNAR_CALL stream_no_op(StreamObject *stream, ...);

// Probe mode: front_end_push_direct.
ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL stream_push_direct(StreamObject *stream, const void *data, int32_t length);
// Buffered mode: data with a length above 0 is buffered and decoded; a null pointer with length 0
// is the end-of-stream drain; anything else takes nothing.
ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL stream_push_buffered(StreamObject *stream, const void *data, int32_t length);
ZELNAR_REALIGN_STACK int32_t ZELNAR_CALL video_stream_command(StreamObject *stream, int32_t value, int32_t id,
                                                              void *argument, int32_t argument_size);
// Deletes the front end and frees the record; null is ignored.
ZELNAR_REALIGN_STACK void ZELNAR_CALL video_stream_free(StreamObject *stream);

// The open: a started video stream, or null (everything allocated so far freed).
StreamObject *open_video_stream(uint32_t flags);

inline VideoFrontEnd *stream_front_end(const StreamObject *stream) {
  return static_cast<VideoFrontEnd *>(stream->state);
}

}  // namespace zelnar

#endif

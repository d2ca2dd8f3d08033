// The caller tag queue. The queue is allocated with the front end; tags are not attached to
// pictures yet: a put tag is not kept, pictures carry none and CMD_GET_TAG hands out null.
#include "api/caller_tags.h"

#include "api/video_front_end.h"
#include "platform/heap.h"

namespace zelnar {

bool tag_queue_init(CallerTagQueue *queue) {
  queue->entries = static_cast<CallerTag *>(heap_alloc_zeroed(sizeof(CallerTag) * CALLER_TAG_QUEUE_CAPACITY));
  queue->capacity = queue->entries != nullptr ? CALLER_TAG_QUEUE_CAPACITY : 0;
  queue->read_index = 0;
  queue->write_index = 0;
  return queue->entries != nullptr;
}

void tag_queue_destroy(CallerTagQueue *queue) {
  heap_free(queue->entries);
  queue->entries = nullptr;
  queue->capacity = 0;
  queue->read_index = queue->write_index = 0;
}

void front_end_put_tag(VideoFrontEnd *, const uint8_t *, uint32_t) {}

const uint8_t *front_end_get_tag(VideoFrontEnd *) { return nullptr; }

void VideoFrontEnd::on_picture_position(Picture *, const uint8_t *) {}

void VideoFrontEnd::on_sequence_end(const uint8_t *) {}

}  // namespace zelnar

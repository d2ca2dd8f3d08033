// Caller tags: host records of up to 32 bytes, queued at the buffer's write position by
// CMD_PUT_TAG and handed back with the picture whose start code follows them.
#ifndef ZELNAR_API_CALLER_TAGS_H
#define ZELNAR_API_CALLER_TAGS_H

#include <stdint.h>

namespace zelnar {

constexpr uint32_t CALLER_TAG_BYTES = 32;
constexpr uint32_t CALLER_TAG_QUEUE_CAPACITY = 30;

struct CallerTag {
  uint8_t bytes[CALLER_TAG_BYTES];
  const uint8_t *position;  // the buffer's write position when the tag was put
  uint32_t size;            // 0 to 32
};

struct CallerTagQueue {
  CallerTag *entries;  // CALLER_TAG_QUEUE_CAPACITY entries
  uint32_t capacity;
  uint32_t read_index;
  uint32_t write_index;
};

// Allocates the entries of an empty queue; false when the allocation fails (no entries).
bool tag_queue_init(CallerTagQueue *queue);
void tag_queue_destroy(CallerTagQueue *queue);

}  // namespace zelnar

#endif

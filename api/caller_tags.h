// Caller tags: host records of up to 32 bytes, queued at the buffer's write position by
// CMD_PUT_TAG and handed back with the picture whose start code follows them.
//
// Positions are stream offsets of the byte buffer (byte_buffer_write_offset), not addresses in its
// storage: compaction, growth and reset of the buffer move its bytes, but a tag still meets the
// picture whose start code came after it.
#ifndef ZELNAR_API_CALLER_TAGS_H
#define ZELNAR_API_CALLER_TAGS_H

#include <stdint.h>

namespace zelnar {

constexpr uint32_t CALLER_TAG_BYTES = 32;
constexpr uint32_t CALLER_TAG_QUEUE_CAPACITY = 30;

struct CallerTag {
  uint8_t bytes[CALLER_TAG_BYTES];
  uint64_t position;  // the buffer's write offset when the tag was put
  uint32_t size;      // 0 to 32
};

struct CallerTagQueue {
  CallerTag *entries;  // CALLER_TAG_QUEUE_CAPACITY entries
  uint32_t capacity;
  uint32_t read_index;   // first pending entry
  uint32_t write_index;  // one past the last pending entry
};

// Allocates the entries of an empty queue; false when the allocation fails (no entries).
bool tag_queue_init(CallerTagQueue *queue);
void tag_queue_destroy(CallerTagQueue *queue);

// Appends a copy of the tag. A full array is compacted first; when all its entries are pending,
// they are all dropped and the new tag becomes the only one.
void tag_queue_push(CallerTagQueue *queue, const CallerTag &tag);
void tag_queue_compact(CallerTagQueue *queue);
inline uint32_t tag_queue_pending(const CallerTagQueue *queue) { return queue->write_index - queue->read_index; }
inline uint32_t tag_queue_first(const CallerTagQueue *queue) { return queue->read_index; }
// The entry at index, or null at or past the write index.
inline const CallerTag *tag_queue_entry(const CallerTagQueue *queue, uint32_t index) {
  return index < queue->write_index ? &queue->entries[index] : nullptr;
}
inline uint32_t tag_queue_next(uint32_t index) { return index + 1; }
inline void tag_queue_drop_first(CallerTagQueue *queue) {
  if (queue->read_index < queue->write_index) ++queue->read_index;
}
// Consumes the pending tags put at or before position.
void tag_queue_drop_through(CallerTagQueue *queue, uint64_t position);
// Moves the pending tags put after position back to it.
void tag_queue_limit_positions(CallerTagQueue *queue, uint64_t position);

}  // namespace zelnar

#endif

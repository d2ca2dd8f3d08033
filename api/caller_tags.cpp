// The caller tag queue and the front end's part in it: tags are put at the buffer's write offset,
// and the first picture (or sequence_end_code) whose start code lies at or after them consumes
// them; a picture takes the newest of the tags it consumes.
#include "api/caller_tags.h"

#include <string.h>

#include "api/video_front_end.h"
#include "decoder/picture.h"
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

void tag_queue_compact(CallerTagQueue *queue) {
  const uint32_t pending = tag_queue_pending(queue);
  if (pending == queue->capacity) {
    // Nothing was consumed since the array filled up: every pending tag is given up.
    queue->read_index = queue->write_index = 0;
    return;
  }
  if (pending > 0 && queue->read_index > 0) {
    memmove(queue->entries, queue->entries + queue->read_index, pending * sizeof(CallerTag));
  }
  queue->read_index = 0;
  queue->write_index = pending;
}

void tag_queue_push(CallerTagQueue *queue, const CallerTag &tag) {
  if (queue->entries == nullptr) return;
  if (queue->write_index == queue->capacity) tag_queue_compact(queue);
  queue->entries[queue->write_index] = tag;
  ++queue->write_index;
}

void tag_queue_drop_through(CallerTagQueue *queue, uint64_t position) {
  if (tag_queue_pending(queue) == 0) return;
  // Every pending entry at or before the position consumes one entry from the front. Offsets grow
  // in queue order, so these are exactly the oldest entries.
  const uint32_t end = queue->write_index;
  for (uint32_t i = tag_queue_first(queue); i < end; i = tag_queue_next(i)) {
    const CallerTag *entry = tag_queue_entry(queue, i);
    if (entry != nullptr && entry->position <= position) tag_queue_drop_first(queue);
  }
}

void tag_queue_limit_positions(CallerTagQueue *queue, uint64_t position) {
  for (uint32_t i = tag_queue_first(queue); i < queue->write_index; i = tag_queue_next(i)) {
    if (queue->entries[i].position > position) queue->entries[i].position = position;
  }
}

void front_end_note_given_up_bytes(VideoFrontEnd *fe, uint64_t offset_before, uint32_t stored) {
  const uint64_t after = byte_buffer_write_offset(&fe->buffer);
  // The buffer gave up its newest bytes, and the bytes stored since took their offsets: a tag put
  // among the given-up bytes goes with the first picture that follows them, and the unit that
  // holds that offset is incomplete.
  if (after < offset_before + stored) {
    tag_queue_limit_positions(&fe->tag_queue, after - stored);
    fe->given_up_offset = after - stored;
  }
}

void front_end_put_tag(VideoFrontEnd *fe, const uint8_t *bytes, uint32_t size) {
  if (size > CALLER_TAG_BYTES) return;
  CallerTag tag;
  memset(&tag, 0, sizeof tag);
  if (size > 0) memcpy(tag.bytes, bytes, size);
  tag.size = size;
  tag.position = byte_buffer_write_offset(&fe->buffer);
  tag_queue_push(&fe->tag_queue, tag);
}

const uint8_t *front_end_get_tag(VideoFrontEnd *fe) {
  const Picture *picture = fe->output_picture;
  return picture != nullptr && picture->tag_flag ? picture->tag : nullptr;
}

void front_end_drop_tags(VideoFrontEnd *fe, uint64_t position) { tag_queue_drop_through(&fe->tag_queue, position); }

uint64_t front_end_stream_offset(const VideoFrontEnd *fe, const uint8_t *position) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(position);
  const uintptr_t base = reinterpret_cast<uintptr_t>(fe->unit_base);
  if (fe->unit_base != nullptr && p >= base && p - base <= fe->unit_length) return fe->unit_offset + (p - base);
  // Not inside the unit being decoded (the host's own buffer in probe mode): everything buffered
  // so far lies before it.
  return byte_buffer_write_offset(&fe->buffer);
}

void VideoFrontEnd::on_picture_position(Picture *picture, const uint8_t *position) {
  CallerTagQueue *queue = &tag_queue;
  const uint64_t offset = front_end_stream_offset(this, position);
  // The pending tags put at or before the picture's start code are copied over each other, oldest
  // first, so that the newest of them ends up in front. Tags put after the start code (the decoder
  // may reach a picture after the host has pushed further) wait for the picture they came before.
  bool attached = false;
  for (uint32_t i = tag_queue_first(queue); i < queue->write_index; i = tag_queue_next(i)) {
    const CallerTag *entry = tag_queue_entry(queue, i);
    if (entry->position > offset) continue;
    memcpy(picture->tag, entry->bytes, entry->size);
    attached = true;
  }
  if (attached) {
    picture->tag_flag = 1;
  } else if (picture->second_field && picture == first_field_tagged) {
    // The second field of a frame met no new tag: the frame keeps the tag its first field received
    // (its set-up cleared only the flag; the bytes are still in the tag area).
    picture->tag_flag = 1;
  }
  first_field_tagged = !picture->second_field && picture->tag_flag ? picture : nullptr;
  front_end_drop_tags(this, offset);
}

void VideoFrontEnd::on_sequence_end(const uint8_t *position) {
  front_end_drop_tags(this, front_end_stream_offset(this, position));
}

}  // namespace zelnar

/*
 * Keeps one owned block per buffer: reset frees the old block before allocating, while reserve
 * allocates first so the contents can be carried over.
 */
#include "decoder/aligned_buffer.h"

#include <string.h>

#include "platform/aligned_block.h"

namespace zelnar {

AlignedBuffer::~AlignedBuffer() { aligned_buffer_release(this); }

void aligned_buffer_release(AlignedBuffer *buffer) {
  aligned_free(buffer->data);
  // Cleared so that the destructor, running after an explicit release, does not free the block
  // twice.
  buffer->data = nullptr;
  buffer->size = 0;
}

bool aligned_buffer_reset(AlignedBuffer *buffer, uint32_t size, bool align16) {
  aligned_buffer_release(buffer);
  void *block = aligned_alloc(size, align16 ? 16u : 1u);
  if (!block) return false;
  buffer->data = static_cast<uint8_t *>(block);
  buffer->size = size;
  return true;
}

bool aligned_buffer_reserve(AlignedBuffer *buffer, uint32_t size, bool align16) {
  // A large enough block stays as it is, with the alignment it was allocated with.
  if (buffer->data && buffer->size >= size) return true;
  void *block = aligned_alloc(size, align16 ? 16u : 1u);
  if (!block) return false;
  if (buffer->data) memcpy(block, buffer->data, buffer->size);
  aligned_free(buffer->data);
  buffer->data = static_cast<uint8_t *>(block);
  buffer->size = size;
  return true;
}

}  // namespace zelnar

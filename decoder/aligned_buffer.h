// AlignedBuffer: a block from the aligned allocation and its size, used for the frame memory, the
// block tables, the overlay save areas and the slice queues.
#ifndef ZELNAR_DECODER_ALIGNED_BUFFER_H
#define ZELNAR_DECODER_ALIGNED_BUFFER_H

#include <stdint.h>

#include "platform/heap.h"

namespace zelnar {

struct AlignedBuffer : HeapObject {
  uint8_t *data = nullptr;
  uint32_t size = 0;
  ~AlignedBuffer();
};

// Frees the block (pointer and size become empty), then allocates size bytes, 16-byte aligned when
// asked. Old contents are not kept. False on failure, with the buffer empty.
bool aligned_buffer_reset(AlignedBuffer *buffer, uint32_t size, bool align16);
// Grows the block to at least size bytes, keeping its contents; false on failure (the old block stays).
bool aligned_buffer_reserve(AlignedBuffer *buffer, uint32_t size, bool align16);
// Frees the block; the buffer becomes empty.
void aligned_buffer_release(AlignedBuffer *buffer);

}  // namespace zelnar

#endif

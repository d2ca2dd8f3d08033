// Aligned blocks: a heap block whose three-word header (heap address, size, alignment) lies just
// below the address handed out.
#ifndef ZELNAR_PLATFORM_ALIGNED_BLOCK_H
#define ZELNAR_PLATFORM_ALIGNED_BLOCK_H

#include <stdint.h>

namespace zelnar {

// Header words at these offsets from the returned address.
constexpr int32_t ALIGNED_HEADER_RAW = -12;
constexpr int32_t ALIGNED_HEADER_SIZE = -8;
constexpr int32_t ALIGNED_HEADER_ALIGNMENT = -4;

// Allocates size usable bytes at a multiple of alignment (0 counts as 1; any value works, not only
// powers of two). Null when the heap refuses or when size + alignment + 12 does not fit in 32 bits.
void *aligned_alloc(uint32_t size, uint32_t alignment);
// Frees an aligned block; null is ignored.
void aligned_free(void *block);

// The same block format over any allocator pair (the frame converter brings its own).
using RawAllocate = void *(*)(uint32_t size, void *context);
using RawFree = void (*)(void *block, void *context);
void *aligned_alloc_with(uint32_t size, uint32_t alignment, RawAllocate allocate, void *context);
void aligned_free_with(void *block, RawFree release, void *context);

}  // namespace zelnar

#endif

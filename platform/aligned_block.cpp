#include "platform/aligned_block.h"

#include <string.h>

#include "platform/heap.h"

namespace zelnar {

namespace {
void *heap_allocate(uint32_t size, void *) { return heap_alloc(size); }
void heap_release(void *block, void *) { heap_free(block); }
}  // namespace

void *aligned_alloc_with(uint32_t size, uint32_t alignment, RawAllocate allocate, void *context) {
  if (alignment == 0) alignment = 1;
  const uint64_t total = static_cast<uint64_t>(size) + alignment + 12u;
  if (total > 0xFFFFFFFFull) return nullptr;
  void *raw_block = allocate(static_cast<uint32_t>(total), context);
  if (raw_block == nullptr) return nullptr;
  const uint32_t raw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw_block));
  // The smallest multiple of alignment at or above raw + 12. The heap block ends at raw + total,
  // which is at most 2^32 - 1, so these sums do not wrap.
  const uint32_t block = ((raw + alignment + 11u) / alignment) * alignment;
  // With alignments that are not multiples of 4 the header words are unaligned.
  uint8_t *address = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(block));
  const uint32_t header[3] = {raw, size, alignment};
  memcpy(address - 12, header, sizeof header);
  return address;
}

void aligned_free_with(void *block, RawFree release, void *context) {
  if (block == nullptr) return;
  uint32_t raw;
  memcpy(&raw, static_cast<const uint8_t *>(block) - 12, sizeof raw);
  release(reinterpret_cast<void *>(static_cast<uintptr_t>(raw)), context);
}

void *aligned_alloc(uint32_t size, uint32_t alignment) {
  return aligned_alloc_with(size, alignment, heap_allocate, nullptr);
}

void aligned_free(void *block) { aligned_free_with(block, heap_release, nullptr); }

}  // namespace zelnar

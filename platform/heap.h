// The library's heap. Every allocation of the library goes through heap_alloc, so that the tests
// can make the n-th allocation fail and walk every failure path (heap_fail_after in
// platform/test_seams.h).
#ifndef ZELNAR_PLATFORM_HEAP_H
#define ZELNAR_PLATFORM_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include <new>

namespace zelnar {

// Allocates size bytes (null on failure or when the test seam's failure hook says so). heap_alloc(0) returns
// a valid, unique block.
void *heap_alloc(size_t size);
// As heap_alloc, with the bytes zeroed.
void *heap_alloc_zeroed(size_t size);
// Frees a block of heap_alloc; null is ignored.
void heap_free(void *block);

// Asks the system to back the whole 2 MiB pages that lie inside the block with large pages
// (transparent huge pages on Linux; elsewhere, or where the system declines, nothing changes). For
// large blocks that are read at wide strides, as the frame memory is by the prediction: the
// references' rows then cost far fewer TLB misses, and the block far fewer page faults when it is
// first written. Call it before the block is first written.
void heap_prefer_large_pages(void *block, size_t size);

// Base of every library object made with new: storage comes from heap_alloc, and since the library
// is built without exceptions, objects are made only with new (std::nothrow), which yields null on
// failure.
struct HeapObject {
  static void *operator new(size_t size, const std::nothrow_t &) noexcept { return heap_alloc(size); }
  static void *operator new[](size_t size, const std::nothrow_t &) noexcept { return heap_alloc(size); }
  static void operator delete(void *block) noexcept { heap_free(block); }
  static void operator delete[](void *block) noexcept { heap_free(block); }
  static void operator delete(void *block, const std::nothrow_t &) noexcept { heap_free(block); }
  static void operator delete[](void *block, const std::nothrow_t &) noexcept { heap_free(block); }
  static void *operator new(size_t, void *place) noexcept { return place; }
  static void operator delete(void *, void *) noexcept {}
  // Throwing forms would terminate on failure: never used.
  static void *operator new(size_t) = delete;
  static void *operator new[](size_t) = delete;
};

}  // namespace zelnar

#endif

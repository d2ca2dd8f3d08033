/*
 * Allocates and frees through malloc and free, counting each heap_alloc call and failing it on
 * demand. heap_alloc_zeroed goes through heap_alloc, so both obey the countdown that
 * heap_fail_after sets. The counters are process-wide atomics, so concurrent calls each take their
 * own step.
 */
#include "platform/heap.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/test_seams.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelnar {

namespace {
std::atomic<uint32_t> g_fail_countdown{0};
std::atomic<bool> g_fail_sticky{false};
std::atomic<uint32_t> g_allocations{0};

// With a count of 3, two calls lower it to 1 and succeed, and the third fails. A lost exchange
// reloads n and retries.
bool hook_says_fail() {
  uint32_t n = g_fail_countdown.load(std::memory_order_relaxed);
  while (n != 0) {
    if (n == 1) {
      // The count stays at 1, so later calls fail too.
      if (g_fail_sticky.load(std::memory_order_relaxed)) return true;
      if (g_fail_countdown.compare_exchange_weak(n, 0)) return true;
    } else if (g_fail_countdown.compare_exchange_weak(n, n - 1)) {
      return false;
    }
  }
  return false;
}
}  // namespace

void *heap_alloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (hook_says_fail()) return nullptr;
  // malloc(0) may return null, which would read as a failure.
  return malloc(size == 0 ? 1 : size);
}

void *heap_alloc_zeroed(size_t size) {
  void *block = heap_alloc(size);
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void heap_free(void *block) { free(block); }

void heap_prefer_large_pages(void *block, size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t LARGE_PAGE = 2u << 20;
  // Rounds inwards: 4 MiB at 0x300000 gives 0x400000 to 0x600000, one whole page.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(LARGE_PAGE - 1);
  // Advice only: a system that declines it leaves the block as it is.
  if (block && end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void heap_fail_after(uint32_t countdown, bool sticky) {
  g_fail_sticky.store(sticky, std::memory_order_relaxed);
  g_fail_countdown.store(countdown, std::memory_order_relaxed);
}

uint32_t heap_allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace zelnar

// Pages of memory with inaccessible pages between them, so that a kernel which reads or writes one
// byte outside the bytes it may touch faults at once, on every runner (native, sanitizers, qemu,
// wine); and a longer run of pages that ends at an inaccessible one. Page i of the region is accessible when i is odd
// and a guard page when i is even: usable(k) is the start of the k-th accessible page, and usable(k + 1) - usable(k) =
// 2 pages.
#ifndef ZELNAR_TESTS_SUPPORT_GUARDED_PAGES_H
#define ZELNAR_TESTS_SUPPORT_GUARDED_PAGES_H

#include <stddef.h>
#include <stdint.h>

namespace zelnar {
namespace test {

class GuardedPages {
 public:
  explicit GuardedPages(int usable_pages);
  ~GuardedPages();
  GuardedPages(const GuardedPages &) = delete;
  GuardedPages &operator=(const GuardedPages &) = delete;

  bool ok() const { return base_ != nullptr; }
  static size_t page_size();
  uint8_t *usable(int k) const { return base_ + (2 * k + 1) * page_size(); }

 private:
  uint8_t *base_ = nullptr;
  size_t bytes_ = 0;
};

// Accessible pages for at least `bytes` bytes, followed by an inaccessible page: a block placed to end
// at end() faults at the first byte touched past it.
class GuardedTail {
 public:
  explicit GuardedTail(size_t bytes);
  ~GuardedTail();
  GuardedTail(const GuardedTail &) = delete;
  GuardedTail &operator=(const GuardedTail &) = delete;

  bool ok() const { return base_ != nullptr; }
  uint8_t *end() const { return base_ + bytes_ - GuardedPages::page_size(); }

 private:
  uint8_t *base_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace test
}  // namespace zelnar

#endif

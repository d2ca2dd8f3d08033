// Pages of memory with inaccessible pages between them, so that a kernel which reads or writes one
// byte outside the bytes it may touch faults at once, on every runner (native, sanitizers, qemu,
// wine). Page i of the region is accessible when i is odd and a guard page when i is even:
// usable(k) is the start of the k-th accessible page, and usable(k + 1) - usable(k) = 2 pages.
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

}  // namespace test
}  // namespace zelnar

#endif

/*
 * Maps regions whose guard pages turn a stray access into a fault, through VirtualAlloc on Windows
 * and mmap elsewhere. GuardedPages starts with everything inaccessible and opens alternate pages,
 * while GuardedTail starts with everything accessible and closes the last page. When the mapping
 * fails, base_ stays null, so callers must test ok() before using a pointer.
 */
#include "support/guarded_pages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zelnar {
namespace test {

size_t GuardedPages::page_size() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

GuardedPages::GuardedPages(int usable_pages) {
  const size_t page = page_size();
  // Each usable page brings a guard before it, and one more closes the region: 3 usable pages make
  // 7.
  bytes_ = (2 * static_cast<size_t>(usable_pages) + 1) * page;
#if defined(_WIN32)
  void *p = VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  if (p == nullptr) return;
  base_ = static_cast<uint8_t *>(p);
  for (int k = 0; k < usable_pages; ++k) {
    // VirtualProtect fails without a place to store the old protection.
    DWORD old;
    VirtualProtect(usable(k), page, PAGE_READWRITE, &old);
  }
#else
  void *p = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<uint8_t *>(p);
  for (int k = 0; k < usable_pages; ++k) mprotect(usable(k), page, PROT_READ | PROT_WRITE);
#endif
}

GuardedPages::~GuardedPages() {
  if (base_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, bytes_);
#endif
}

GuardedTail::GuardedTail(size_t bytes) {
  const size_t page = GuardedPages::page_size();
  // Rounds up to whole pages and adds the guard: 5000 bytes with 4096-byte pages map 3 pages, and
  // end() lies at 8192.
  bytes_ = ((bytes + page - 1) / page + 1) * page;
#if defined(_WIN32)
  void *p = VirtualAlloc(nullptr, bytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return;
  base_ = static_cast<uint8_t *>(p);
  DWORD old;
  VirtualProtect(end(), page, PAGE_NOACCESS, &old);
#else
  void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<uint8_t *>(p);
  mprotect(end(), page, PROT_NONE);
#endif
}

GuardedTail::~GuardedTail() {
  if (base_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, bytes_);
#endif
}

}  // namespace test
}  // namespace zelnar

/*
 * Tests blocks that carry a 12-byte header directly below the address handed out, together with
 * the heap they are built on. The tests read the header back through header_of() while the block
 * is still allocated, and provoke failures by oversized requests or by heap_fail_after(). That
 * hook's setting outlives the call that makes it, so a test must leave it spent or switched off
 * for the next one.
 */
#include "platform/aligned_block.h"

#include <gtest/gtest.h>
#include <string.h>

#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace {

// The three header words below a block: [0] heap address, [1] size, [2] alignment.
struct Header {
  uint32_t word[3];
  // Valid only for -3..-1, so h[-1] reads word[2].
  uint32_t operator[](int i) const { return word[i + 3]; }  // h[-3], h[-2], h[-1]
};
Header header_of(void *block) {
  Header h;
  memcpy(h.word, static_cast<const uint8_t *>(block) - 12, 12);
  return h;
}

TEST(AlignedBlock, HeaderAndAlignment) {
  struct Case {
    uint32_t size, alignment, expected_alignment;
  } cases[] = {{100, 16, 16}, {10, 0, 1}, {64, 24, 24}, {1, 4096, 4096}, {0, 16, 16}, {33, 3, 3}, {7, 1, 1}};
  for (const Case &c : cases) {
    void *block = aligned_alloc(c.size, c.alignment);
    ASSERT_NE(block, nullptr);
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(address % c.expected_alignment, 0u) << c.size << "/" << c.alignment;
    const Header h = header_of(block);
    EXPECT_EQ(h[-2], c.size);
    EXPECT_EQ(h[-1], c.expected_alignment);
    EXPECT_GE(address, h[-3] + 12) << "the header lies inside the heap block";
    // Together the two bounds leave exactly as many addresses as the alignment, so only one
    // multiple fits: for raw 1000 and alignment 16 the range is 1012..1027 and the block is at
    // 1024.
    EXPECT_LE(address, h[-3] + 11 + c.expected_alignment) << "the smallest multiple at or above raw + 12";
    memset(block, 0xA5, c.size);  // the usable bytes are inside the allocation (ASan checks)
    aligned_free(block);
  }
  aligned_free(nullptr);
}

TEST(AlignedBlock, SizesThatOverflowGiveNull) {
  EXPECT_EQ(aligned_alloc(0xFFFFFFFFu, 16), nullptr);
  // Adding 12 + 16 passes 2^32 by 12; a wrapped sum would ask the heap for a mere 12 bytes.
  EXPECT_EQ(aligned_alloc(0xFFFFFFF0u, 16), nullptr);
  EXPECT_EQ(aligned_alloc(16, 0xFFFFFFF8u), nullptr);
  EXPECT_EQ(aligned_alloc(0xFFFFFFFFu - 12 - 16 + 1, 16), nullptr);  // exactly 2^32
}

TEST(AlignedBlock, HeapRefusalGivesNull) {
  heap_fail_after(1);
  EXPECT_EQ(aligned_alloc(100, 16), nullptr);
  void *block = aligned_alloc(100, 16);
  EXPECT_NE(block, nullptr) << "the hook fails one allocation only";
  aligned_free(block);
}

TEST(AlignedBlock, OwnAllocatorPair) {
  struct Counter {
    int allocations = 0, frees = 0;
  } counter;
  auto allocate = [](uint32_t size, void *context) -> void * {
    ++static_cast<Counter *>(context)->allocations;
    return heap_alloc(size);
  };
  auto release = [](void *block, void *context) {
    ++static_cast<Counter *>(context)->frees;
    heap_free(block);
  };
  void *block = aligned_alloc_with(256, 16, allocate, &counter);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(header_of(block)[-2], 256u);
  aligned_free_with(block, release, &counter);
  aligned_free_with(nullptr, release, &counter);
  EXPECT_EQ(counter.allocations, 1);
  // Still 1 after two calls: a null block must not reach the release function.
  EXPECT_EQ(counter.frees, 1);
}

TEST(Heap, FailureHook) {
  heap_fail_after(2);
  void *first = heap_alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(heap_alloc(8), nullptr);
  void *third = heap_alloc(8);
  EXPECT_NE(third, nullptr);
  heap_fail_after(1, true);
  EXPECT_EQ(heap_alloc(8), nullptr);
  EXPECT_EQ(heap_alloc(8), nullptr);
  // Ends the repeating failure started above; without this the next allocations would be refused
  // too.
  heap_fail_after(0);
  void *fourth = heap_alloc(8);
  EXPECT_NE(fourth, nullptr);
  heap_free(first);
  heap_free(third);
  heap_free(fourth);
}

}  // namespace
}  // namespace zelnar

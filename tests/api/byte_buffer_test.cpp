#include "api/byte_buffer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "harness/random.h"
#include "platform/cpu_features.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace {

using Bytes = std::vector<uint8_t>;

// A ByteBuffer owned for one test.
struct Buffer {
  ByteBuffer b;
  explicit Buffer(uint32_t size = 0) {
    byte_buffer_init(&b);
    if (size > 0) {
      EXPECT_TRUE(byte_buffer_allocate(&b, size));
    }
  }
  ~Buffer() { byte_buffer_destroy(&b); }
  Bytes contents() const { return Bytes(b.read, b.write); }
  uint32_t read_offset() const { return static_cast<uint32_t>(b.read - b.base); }
  uint32_t write_offset() const { return static_cast<uint32_t>(b.write - b.base); }
};

struct CopyResult {
  bool found;
  uint32_t taken;
};

CopyResult copy(Buffer &buffer, const Bytes &data) {
  CopyResult r;
  r.taken = 12345;
  r.found = byte_buffer_copy_to_start_code(&buffer.b, data.data(), static_cast<uint32_t>(data.size()), &r.taken);
  return r;
}

TEST(ByteBuffer, InitAllocateDestroy) {
  Buffer buffer;
  EXPECT_EQ(buffer.b.base, nullptr);
  EXPECT_EQ(buffer.b.capacity, 0u);
  EXPECT_EQ(buffer.b.scan_word, 0xFFFFFFFFu);
  EXPECT_FALSE(byte_buffer_end_code_added(&buffer.b));
  const uint8_t byte = 7;
  EXPECT_EQ(byte_buffer_append(&buffer.b, &byte, 1), 0u) << "no storage, nothing appended";
  EXPECT_FALSE(byte_buffer_allocate(&buffer.b, 0));
  EXPECT_EQ(buffer.b.base, nullptr);
  ASSERT_TRUE(byte_buffer_allocate(&buffer.b, 64));
  EXPECT_EQ(buffer.b.read, buffer.b.base);
  EXPECT_EQ(buffer.b.write, buffer.b.base);
  EXPECT_EQ(buffer.b.end, buffer.b.base + 64);
  EXPECT_EQ(buffer.b.capacity, 64u);
  heap_fail_after(1);
  EXPECT_FALSE(byte_buffer_allocate(&buffer.b, 32)) << "a failed allocation leaves no storage";
  heap_fail_after(0);
  EXPECT_EQ(buffer.b.base, nullptr);
  EXPECT_EQ(buffer.b.capacity, 0u);
}

TEST(ByteBuffer, ResizeKeepsOffsetsWhenGrowingAndDropsWhenShrinking) {
  Buffer buffer(16);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(byte_buffer_append(&buffer.b, data.data(), 10), 10u);
  byte_buffer_skip(&buffer.b, 3);
  uint8_t *const old_base = buffer.b.base;

  heap_fail_after(1);
  EXPECT_FALSE(byte_buffer_resize(&buffer.b, 64));
  heap_fail_after(0);
  EXPECT_EQ(buffer.b.base, old_base) << "a failed resize keeps the old storage";
  EXPECT_EQ(buffer.contents(), Bytes({4, 5, 6, 7, 8, 9, 10}));

  ASSERT_TRUE(byte_buffer_resize(&buffer.b, 64));
  EXPECT_EQ(buffer.b.capacity, 64u);
  EXPECT_EQ(buffer.b.end, buffer.b.base + 64);
  EXPECT_EQ(buffer.read_offset(), 3u);
  EXPECT_EQ(buffer.write_offset(), 10u);
  EXPECT_EQ(buffer.contents(), Bytes({4, 5, 6, 7, 8, 9, 10}));

  ASSERT_TRUE(byte_buffer_resize(&buffer.b, 8));
  EXPECT_EQ(buffer.b.capacity, 8u);
  EXPECT_EQ(byte_buffer_size(&buffer.b), 0u) << "shrinking drops the buffered bytes";
  EXPECT_EQ(buffer.b.read, buffer.b.base);

  Buffer fresh;
  ASSERT_TRUE(byte_buffer_resize(&fresh.b, 32)) << "without storage a resize allocates";
  EXPECT_EQ(fresh.b.capacity, 32u);
}

TEST(ByteBuffer, CompactSkipAndReset) {
  Buffer buffer(16);
  const Bytes data = {1, 2, 3, 4, 5, 6};
  byte_buffer_append(&buffer.b, data.data(), 6);
  byte_buffer_skip(&buffer.b, 4);
  EXPECT_TRUE(byte_buffer_compact(&buffer.b));
  EXPECT_EQ(buffer.read_offset(), 0u);
  EXPECT_EQ(buffer.contents(), Bytes({5, 6}));
  uint32_t taken;
  const uint8_t start[3] = {0, 0, 1};
  byte_buffer_copy_to_start_code(&buffer.b, start, 3, &taken);
  byte_buffer_append_end_code(&buffer.b);
  byte_buffer_reset(&buffer.b);
  EXPECT_EQ(byte_buffer_size(&buffer.b), 0u);
  EXPECT_EQ(buffer.b.read, buffer.b.base);
  EXPECT_EQ(buffer.b.scan_word, 0xFFFFFFFFu);
  EXPECT_FALSE(byte_buffer_end_code_added(&buffer.b));
  EXPECT_EQ(buffer.b.capacity, 16u) << "the storage stays";
}

TEST(ByteBuffer, AppendCompactsThenTakesWhatFits) {
  Buffer buffer(8);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(byte_buffer_append(&buffer.b, data.data(), 6), 6u);
  byte_buffer_skip(&buffer.b, 4);
  EXPECT_EQ(byte_buffer_append(&buffer.b, data.data(), 4), 4u) << "compacted: 2 + 4 bytes fit";
  EXPECT_EQ(buffer.contents(), Bytes({5, 6, 1, 2, 3, 4}));
  EXPECT_EQ(byte_buffer_append(&buffer.b, data.data() + 4, 5), 2u) << "only two bytes of room";
  EXPECT_EQ(buffer.contents(), Bytes({5, 6, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(buffer.b.scan_word, 0xFFFFFFFFu) << "appending does not scan";
}

// Framing: pieces copied in turn, each with the expected result.
TEST(ByteBuffer, FramingTable) {
  struct Piece {
    Bytes data;
    bool found;
    uint32_t taken;
  };
  struct Case {
    const char *name;
    std::vector<Piece> pieces;
    Bytes buffered;  // all that is buffered at the end
  } cases[] = {
      {"a start code in one-byte pieces",
       {{{0x00}, false, 1}, {{0x00}, false, 1}, {{0x01}, false, 1}, {{0xB3}, true, 1}},
       {0x00, 0x00, 0x01, 0xB3}},
      {"extension and user data start codes do not end a unit",
       {{{0x00, 0x00, 0x01, 0xB5, 0x11, 0x00, 0x00, 0x01, 0xB2, 0x22, 0x00, 0x00, 0x01, 0x00}, true, 14}},
       {0x00, 0x00, 0x01, 0xB5, 0x11, 0x00, 0x00, 0x01, 0xB2, 0x22, 0x00, 0x00, 0x01, 0x00}},
      {"copying stops right after the start code",
       {{{0xAA, 0x00, 0x00, 0x01, 0xB8, 0x01, 0x02}, true, 5}, {{0x01, 0x02}, false, 2}},
       {0xAA, 0x00, 0x00, 0x01, 0xB8, 0x01, 0x02}},
      {"a start code split across pushes",
       {{{0x12, 0x00}, false, 2}, {{0x00, 0x01}, false, 2}, {{0x01, 0x77}, true, 1}},
       {0x12, 0x00, 0x00, 0x01, 0x01}},
      {"a run of zeros before the prefix",
       {{{0x00, 0x00, 0x00, 0x00, 0x01, 0xB7}, true, 6}},
       {0x00, 0x00, 0x00, 0x00, 0x01, 0xB7}},
      {"the scan starts afresh after a start code",
       {{{0x00, 0x00, 0x01, 0x00}, true, 4}, {{0x00, 0x01, 0xB8, 0x44}, false, 4}},
       {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB8, 0x44}},
      {"a sequence end code, then a lone 01",
       {{{0x00, 0x00, 0x01, 0xB7}, true, 4}, {{0x01}, false, 1}},
       {0x00, 0x00, 0x01, 0xB7, 0x01}},
      {"an empty piece copies nothing", {{{}, false, 0}}, {}},
      {"user data split across pushes stays in the unit",
       {{{0x00, 0x00}, false, 2}, {{0x01, 0xB2, 0x00, 0x00, 0x01}, false, 5}, {{0xB3}, true, 1}},
       {0x00, 0x00, 0x01, 0xB2, 0x00, 0x00, 0x01, 0xB3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(64);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const CopyResult r = copy(buffer, c.pieces[i].data);
      EXPECT_EQ(r.found, c.pieces[i].found) << "piece " << i;
      EXPECT_EQ(r.taken, c.pieces[i].taken) << "piece " << i;
    }
    EXPECT_EQ(buffer.contents(), c.buffered);
  }
}

TEST(ByteBuffer, EmptyCopyDoesNotCompact) {
  Buffer buffer(8);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  byte_buffer_append(&buffer.b, data.data(), 8);
  byte_buffer_skip(&buffer.b, 5);
  EXPECT_FALSE(copy(buffer, {}).found);
  EXPECT_EQ(buffer.read_offset(), 5u);
}

TEST(ByteBuffer, CopyCompactsThenDropsTheNewestHalf) {
  // 16 bytes of storage, 2 consumed and 12 unconsumed; 8 more do not fit even compacted, so the
  // newest 8 buffered bytes are given up and the new bytes follow the oldest 4.
  Buffer buffer(16);
  const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  byte_buffer_append(&buffer.b, first.data(), 14);
  byte_buffer_skip(&buffer.b, 2);
  const CopyResult r = copy(buffer, {21, 22, 23, 24, 25, 26, 27, 28});
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.taken, 8u);
  EXPECT_EQ(buffer.read_offset(), 0u);
  EXPECT_EQ(buffer.contents(), Bytes({3, 4, 5, 6, 21, 22, 23, 24, 25, 26, 27, 28}));

  // Below half full nothing is dropped: the copy takes what fits.
  Buffer small(16);
  byte_buffer_append(&small.b, first.data(), 7);
  const CopyResult s = copy(small, Bytes(12, 0x55));
  EXPECT_EQ(s.taken, 9u);
  EXPECT_EQ(byte_buffer_size(&small.b), 16u);
  EXPECT_EQ(Bytes(small.b.base, small.b.base + 7), Bytes(first.begin(), first.begin() + 7));
}

// A storage that may grow keeps a unit larger than half of it whole: it doubles, up to its limit;
// at the limit it gives up the newest half only once it is full; when the larger block cannot be
// had it gives it up at once, as a fixed storage does.
TEST(ByteBuffer, CopyGrowsUpToTheLimitThenGivesUpWhenFull) {
  const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const Bytes piece = {21, 22, 23, 24, 25, 26, 27, 28};
  const Bytes whole = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 21, 22, 23, 24, 25, 26, 27, 28};
  struct Case {
    const char *name;
    uint32_t limit;
    bool growth_fails;
    uint32_t capacity;  // afterwards
    uint32_t taken;
    Bytes buffered;
  } cases[] = {
      {"grows to twice", 64, false, 32, 8, whole},
      {"grows to the limit", 24, false, 24, 8, whole},
      {"at the limit, not full: takes what fits",
       16,
       false,
       16,
       4,
       {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 21, 22, 23, 24}},
      {"the larger block cannot be had", 64, true, 16, 8, {3, 4, 5, 6, 21, 22, 23, 24, 25, 26, 27, 28}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 16 bytes of storage, 2 consumed and 12 unconsumed; 8 more do not fit even compacted.
    Buffer buffer(16);
    buffer.b.capacity_limit = c.limit;
    byte_buffer_append(&buffer.b, first.data(), 14);
    byte_buffer_skip(&buffer.b, 2);
    if (c.growth_fails) heap_fail_after(1);
    const CopyResult r = copy(buffer, piece);
    heap_fail_after(0);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(buffer.b.capacity, c.capacity);
    EXPECT_EQ(buffer.contents(), c.buffered);
    EXPECT_EQ(byte_buffer_write_offset(&buffer.b), 14u - (c.growth_fails ? 8u : 0u) + r.taken);
  }
  // At the limit and full: the newest half goes, and the copy goes on behind the oldest half.
  Buffer full(16);
  full.b.capacity_limit = 16;
  byte_buffer_append(&full.b, first.data(), 14);
  EXPECT_EQ(copy(full, piece).taken, 2u);
  const CopyResult r = copy(full, {31, 32, 33, 34, 0, 0, 1, 0xB3});
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.taken, 8u);
  EXPECT_EQ(full.contents(), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 33, 34, 0, 0, 1, 0xB3}));
}

TEST(ByteBuffer, EndCodeIsAlwaysWhole) {
  struct Case {
    uint32_t buffered;  // bytes written into 16 bytes of storage
    uint32_t consumed;  // of which consumed
    Bytes expected;     // buffered afterwards
  } cases[] = {
      {4, 0, {1, 2, 3, 4, 0x00, 0x00, 0x01, 0xB7}},
      {14, 2, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x00, 0x00, 0x01, 0xB7}},  // compacted
      {14, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x00, 0x01, 0xB7}},    // two bytes give way
      {16, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x00, 0x01, 0xB7}},    // full: four give way
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.buffered << " buffered, " << c.consumed << " consumed");
    Buffer buffer(16);
    Bytes data(16);
    for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i + 1);
    byte_buffer_append(&buffer.b, data.data(), c.buffered);
    byte_buffer_skip(&buffer.b, c.consumed);
    EXPECT_EQ(byte_buffer_append_end_code(&buffer.b), 4u);
    EXPECT_TRUE(byte_buffer_end_code_added(&buffer.b));
    EXPECT_EQ(buffer.contents(), c.expected);
  }
  Buffer none;
  EXPECT_EQ(byte_buffer_append_end_code(&none.b), 0u);
  EXPECT_TRUE(byte_buffer_end_code_added(&none.b)) << "marked even when nothing went in";
}

// The first bytes of a start code at the end of the buffered bytes, taken out and put back into the
// emptied buffer: the next copy completes the start code with them, whichever of its bytes they
// are, and finds no start code that the stream does not hold.
TEST(ByteBuffer, StartCodePrefixPutBackIsCompletedByTheNextCopy) {
  struct Case {
    Bytes tail;       // the last bytes buffered
    uint32_t prefix;  // how many of them begin a start code
  } cases[] = {
      {{0x47, 0x00}, 1}, {{0x47, 0x00, 0x00}, 2}, {{0x47, 0x00, 0x00, 0x01}, 3},
      {{0x00, 0x01}, 0}, {{0x01, 0x00, 0x02}, 0}, {{0x00, 0x00, 0x00}, 2},
      {{}, 0},
  };
  for (const Case &c : cases) {
    Buffer buffer(64);
    byte_buffer_append(&buffer.b, c.tail.data(), static_cast<uint32_t>(c.tail.size()));
    EXPECT_EQ(byte_buffer_start_code_prefix(&buffer.b), c.prefix);
  }
  const Bytes code = {0x00, 0x00, 0x01, 0x00};
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << n << " bytes put back");
    Buffer buffer(64);
    byte_buffer_append(&buffer.b, code.data(), 3);
    byte_buffer_reset(&buffer.b);
    byte_buffer_put_back(&buffer.b, code.data(), n);
    EXPECT_EQ(buffer.contents(), Bytes(code.begin(), code.begin() + n));
    Bytes rest(code.begin() + n, code.end());
    rest.insert(rest.end(), {0x12, 0x34});
    const CopyResult r = copy(buffer, rest);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.taken, 4 - n) << "the copy stops at the end of the completed start code";
    EXPECT_EQ(buffer.contents(), code);
  }
  // Zero bytes that begin no start code with what follows find none.
  Buffer buffer(64);
  const Bytes zeros = {0x00, 0x00};
  byte_buffer_put_back(&buffer.b, zeros.data(), 2);
  const CopyResult r = copy(buffer, {0x02, 0x00, 0x01, 0x05});
  EXPECT_FALSE(r.found);
}

// Stream offsets: every buffered byte sits at its offset in a model of the bytes stored (where
// bytes given up at the end have their offsets taken by the bytes that follow), through random
// copies, appends, skips, compactions, growth, resets and end codes.
TEST(ByteBuffer, StreamOffsetsFollowTheBytes) {
  test::Random random(0x0FF5E7);
  Buffer buffer(64);
  Bytes model;  // the byte stored at each offset
  int drops = 0;
  for (int step = 0; step < 4000; ++step) {
    const uint64_t before = byte_buffer_write_offset(&buffer.b);
    const uint32_t size = byte_buffer_size(&buffer.b);
    Bytes data(static_cast<size_t>(random.range(0, 40)));
    for (uint8_t &b : data) b = random.range(0, 3) == 0 ? 0 : random.byte();
    switch (random.range(0, 9)) {
      case 0:
      case 1:
      case 2: {
        uint32_t taken = 0;
        byte_buffer_copy_to_start_code(&buffer.b, data.data(), static_cast<uint32_t>(data.size()), &taken);
        const uint64_t after = byte_buffer_write_offset(&buffer.b);
        ASSERT_GE(after, taken);
        drops += after < before + taken;
        model.resize(after - taken);
        model.insert(model.end(), data.begin(), data.begin() + taken);
        break;
      }
      case 3: {
        const uint32_t n = byte_buffer_append(&buffer.b, data.data(), static_cast<uint32_t>(data.size()));
        model.insert(model.end(), data.begin(), data.begin() + n);
        break;
      }
      case 4:
      case 5:
        byte_buffer_skip(&buffer.b, static_cast<uint32_t>(random.range(0, static_cast<int32_t>(size))));
        break;
      case 6:
        byte_buffer_compact(&buffer.b);
        break;
      case 7:
        if (buffer.b.capacity < 160)
          byte_buffer_resize(&buffer.b, buffer.b.capacity + static_cast<uint32_t>(random.range(0, 16)));
        break;
      case 8:
        if (random.range(0, 4) == 0) byte_buffer_reset(&buffer.b);
        break;
      case 9: {
        const uint32_t n = byte_buffer_append_end_code(&buffer.b);
        const uint64_t after = byte_buffer_write_offset(&buffer.b);
        model.resize(after - n);
        const uint8_t code[4] = {0, 0, 1, 0xB7};
        model.insert(model.end(), code, code + n);
        break;
      }
    }
    ASSERT_EQ(byte_buffer_write_offset(&buffer.b), model.size()) << "step " << step;
    ASSERT_EQ(byte_buffer_read_offset(&buffer.b), model.size() - byte_buffer_size(&buffer.b));
    ASSERT_EQ(buffer.contents(), Bytes(model.end() - byte_buffer_size(&buffer.b), model.end())) << "step " << step;
  }
  EXPECT_GT(drops, 10) << "the newest half was given up now and then";
}

// Reference splitter: the offsets of every start code that ends a unit.
std::vector<size_t> unit_boundaries(const Bytes &stream) {
  std::vector<size_t> ends;
  for (size_t i = 3; i < stream.size(); ++i) {
    if (stream[i - 3] == 0 && stream[i - 2] == 0 && stream[i - 1] == 1 && stream[i] != 0xB5 && stream[i] != 0xB2) {
      // A prefix that overlaps the previous start code's bytes does not count.
      if (!ends.empty() && i - 3 < ends.back()) continue;
      ends.push_back(i + 1);
    }
  }
  return ends;
}

// Every form of the start-code search, with pieces small enough to split codes and large enough for
// the wide steps, finds every boundary and keeps the scan word of the last four bytes.
TEST(ByteBuffer, RandomPiecesFindEveryBoundary) {
  struct Form {
    const char *name;
    UnitStartCodeScan scan;
    uint32_t needs;
  };
  const Form forms[] = {{"plain", find_unit_start_code_c, 0}, {"sse2", find_unit_start_code_sse2, CPU_SSE2}};
  for (const Form &form : forms) {
    if ((processor_cpu_features() & form.needs) != form.needs) continue;
    for (int32_t largest_piece : {40, 300}) {
      SCOPED_TRACE(testing::Message() << form.name << ", pieces up to " << largest_piece);
      test::Random random(0xB0FFE5);
      for (int round = 0; round < 20; ++round) {
        // Dense in zeros and ones so that prefixes, overlaps and split codes are common; every
        // other round sparse, as coded data is.
        Bytes stream(4000);
        const uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x01, 0xB5, 0xB2, 0xB3, 0x47};
        for (uint8_t &b : stream)
          b = round % 2 ? alphabet[random.next() % 8]
                        : static_cast<uint8_t>(random.next() % 7 ? random.byte() | 2 : alphabet[random.next() % 8]);
        const std::vector<size_t> expected = unit_boundaries(stream);

        Buffer buffer(1024);
        buffer.b.scan = form.scan;
        std::vector<size_t> found;
        size_t pos = 0;
        uint32_t word = 0xFFFFFFFFu;
        while (pos < stream.size()) {
          const uint32_t piece = static_cast<uint32_t>(random.range(1, largest_piece));
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, stream.size() - pos));
          uint32_t taken = 0;
          const Bytes data(stream.begin() + pos, stream.begin() + pos + n);  // nothing readable past it
          const bool hit = byte_buffer_copy_to_start_code(&buffer.b, data.data(), n, &taken);
          ASSERT_LE(taken, n);
          for (uint32_t i = 0; i < taken; ++i) word = (word << 8) | stream[pos + i];
          pos += taken;
          if (hit) {
            found.push_back(pos);
            EXPECT_EQ(Bytes(buffer.b.write - 4, buffer.b.write), Bytes(stream.begin() + pos - 4, stream.begin() + pos))
                << "the start code is the last four buffered bytes";
            byte_buffer_skip(&buffer.b, byte_buffer_size(&buffer.b) - 4);
            word = 0xFFFFFFFFu;
          } else {
            ASSERT_EQ(taken, n) << "a copy that finds nothing takes all the bytes";
          }
          ASSERT_EQ(buffer.b.scan_word, word) << "at " << pos;
        }
        EXPECT_EQ(found, expected) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace zelnar

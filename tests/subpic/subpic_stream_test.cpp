// The sub-picture StreamObject: open and free with the host's allocator, the record, push into the
// unit ring and the commands' argument rules.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "api/stream_object.h"
#include "platform/heap.h"
#include "platform/test_seams.h"
#include "subpic/subpic_support.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::SubpicUnderTest;

// A host allocator that records what it is asked for and can fail the n-th allocation.
struct HostHeap {
  // Holds every request, including one that is made to fail; blocks holds only the requests that
  // got memory.
  std::vector<size_t> sizes;
  std::vector<void *> blocks;
  std::vector<void *> released;
  // Compared with the number of requests after the current one is recorded, so 0 never matches and
  // 2 fails the second.
  int fail_at = 0;  // 1: the first allocation fails
  bool know_malloc = true;
  bool know_free = true;
  std::vector<std::string> asked;
};
// Global because the allocator callbacks receive no context pointer. Tests assign a fresh HostHeap
// before each open so that counts and block indexes start from zero.
HostHeap g_heap;

void *ZELNAR_CALL host_malloc(size_t size) {
  g_heap.sizes.push_back(size);
  if (static_cast<int>(g_heap.sizes.size()) == g_heap.fail_at) return nullptr;
  void *block = malloc(size);
  g_heap.blocks.push_back(block);
  return block;
}
void ZELNAR_CALL host_free(void *block) {
  g_heap.released.push_back(block);
  free(block);
}
// Notes each name before answering, so the test can check which functions were asked for and in
// what order. A cleared know_ flag makes the name look unknown to the host.
void *ZELNAR_CALL host_resolver(const char *name) {
  g_heap.asked.push_back(name);
  if (strcmp(name, "malloc") == 0 && g_heap.know_malloc) return reinterpret_cast<void *>(host_malloc);
  if (strcmp(name, "free") == 0 && g_heap.know_free) return reinterpret_cast<void *>(host_free);
  return nullptr;
}

// Reads through memcpy, which avoids alignment and aliasing trouble; offset counts bytes from the
// start of the object.
uint32_t word_at(const StreamObject *stream, int offset) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const uint8_t *>(stream) + offset, 4);
  return word;
}

// A unit of `size` bytes whose one control sequence sits at its end (delay 0, display on).
Bytes plain_unit(int size, uint8_t fill = 0x11) {
  Bytes unit(static_cast<size_t>(size), fill);
  // The control sequence takes the last 5 bytes. The size has to be at least 9, or the sequence
  // would overlap the 4-byte header, and must fit in 16 bits. For 1000 the table is at 995 and the
  // header reads 03 E8 03 E3.
  const int table = size - 5;
  unit[0] = static_cast<uint8_t>(size >> 8);
  unit[1] = static_cast<uint8_t>(size);
  unit[2] = static_cast<uint8_t>(table >> 8);
  unit[3] = static_cast<uint8_t>(table);
  // Two bytes of delay, two bytes with the offset of the next sequence, then the end command 0xFF.
  // The offset points back at this same sequence, which marks it as the last one.
  const uint8_t sequence[] = {0, 0, static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), 0xFF};
  memcpy(unit.data() + table, sequence, 5);
  return unit;
}

TEST(SubpicStream, OpenTakesTwoBlocksFromTheHostAndFreeReturnsThem) {
  for (int pal : {1, 0}) {
    g_heap = HostHeap();
    StreamObject *stream = open_Zelnar_Subpic_stream(host_resolver, pal);
    ASSERT_NE(stream, nullptr);
    // Exactly these two lookups, in this order; any further request to the resolver fails the
    // comparison.
    EXPECT_EQ(g_heap.asked, (std::vector<std::string>{"malloc", "free"}));
    ASSERT_EQ(g_heap.sizes.size(), 2u);
    EXPECT_EQ(g_heap.sizes[0], static_cast<size_t>(SUBPIC_STREAM_SIZE));
    EXPECT_EQ(g_heap.sizes[1], static_cast<size_t>(pal ? SUBPIC_RENDER_BYTES_PAL : SUBPIC_RENDER_BYTES_NTSC));
    // The stream pointer handed out is the first block itself, with no header before it, so it can
    // be given straight back to the host's free.
    EXPECT_EQ(static_cast<void *>(stream), g_heap.blocks[0]);

    for (int offset = 0; offset < 56; offset += 4) {
      // Of the fourteen words before the status word only these five may be non-zero. They are the
      // self pointer and the four entry points checked next.
      const bool entry = offset == 12 || offset == 20 || offset == 28 || offset == 32 || offset == 52;
      EXPECT_EQ(word_at(stream, offset) != 0, entry) << "offset " << offset;
    }
    EXPECT_EQ(stream->self, static_cast<void *>(stream));
    EXPECT_EQ(stream->push, &subpic_push);
    EXPECT_EQ(stream->command, &subpic_stream_command);
    EXPECT_EQ(stream->no_op, &stream_no_op) << "the very no-op entry of video streams";
    EXPECT_EQ(stream->free_stream, &subpic_stream_free);
    const SubpicDecoder &d = subpic_stream_of(stream)->decoder;
    EXPECT_EQ(word_at(stream, 56), 0u) << "the status word sits at 56";
    EXPECT_EQ(d.render_buffer, g_heap.blocks[1]);
    EXPECT_EQ(d.current_time, 0);
    // An unused slot has size 0 and -1 for the table offset and both times, since 0 is a valid
    // time.
    for (const SubpicUnit &u : d.units) {
      EXPECT_EQ(u.size, 0);
      EXPECT_EQ(u.table_offset, -1);
      EXPECT_EQ(u.start, -1);
      EXPECT_EQ(u.end, -1);
    }

    stream->no_op(stream);
    // The entry accepts any number of arguments, so it is called both with none and with five.
    stream->no_op(stream, 1, 2, 3, 4, 5);
    stream->free_stream(stream);
    // The object holds the pointer to the render buffer, so the buffer has to go back before the
    // object does.
    EXPECT_EQ(g_heap.released, (std::vector<void *>{g_heap.blocks[1], g_heap.blocks[0]}))
        << "the render buffer first, then the object";
  }
  subpic_stream_free(nullptr);  // ignored
}

TEST(SubpicStream, OpenFailures) {
  struct Case {
    const char *what;
    bool know_malloc, know_free;
    int fail_at;
    // Counts requests, including the one that fails. It is 0 when either function is unknown: both
    // must be resolved before any memory is taken.
    size_t allocations;
    size_t releases;
  } cases[] = {
      {"resolver without free", true, false, 0, 0, 0},
      {"resolver without malloc", false, true, 0, 0, 0},
      {"object allocation fails", true, true, 1, 1, 0},
      {"render buffer allocation fails: the object is released", true, true, 2, 2, 1},
  };
  for (const Case &c : cases) {
    g_heap = HostHeap();
    g_heap.know_malloc = c.know_malloc;
    g_heap.know_free = c.know_free;
    g_heap.fail_at = c.fail_at;
    EXPECT_EQ(open_Zelnar_Subpic_stream(host_resolver, 1), nullptr) << c.what;
    EXPECT_EQ(g_heap.sizes.size(), c.allocations) << c.what;
    ASSERT_EQ(g_heap.released.size(), c.releases) << c.what;
    if (c.releases == 1) {
      // With the second allocation failing, blocks has a single entry, the object, and that is
      // what must come back.
      EXPECT_EQ(g_heap.released[0], g_heap.blocks[0]) << c.what;
    }
  }
  // Without a resolver the library's own allocator serves, and its failures fail the open too.
  const uint32_t before = heap_allocation_count();
  StreamObject *own = open_Zelnar_Subpic_stream(nullptr, 0);
  ASSERT_NE(own, nullptr);
  // The counter is not reset for this test, so only the difference is meaningful: one allocation
  // for the object and one for the render buffer.
  EXPECT_EQ(heap_allocation_count() - before, 2u);
  own->free_stream(own);
  for (uint32_t n : {1u, 2u}) {
    heap_fail_after(n);
    EXPECT_EQ(open_Zelnar_Subpic_stream(nullptr, 1), nullptr) << "allocation " << n << " fails";
    // Turns the forced failure off again, so that it cannot reach the next round or a later test.
    heap_fail_after(0);
  }
}

TEST(SubpicStream, PushTakesAUnitInPieces) {
  SubpicUnderTest s;
  const Bytes unit = plain_unit(1000);
  // The header's size and table offset fill 4 bytes, and a push at a unit's start needs all of
  // them at once. The caller has to offer the 3 bytes again together with more data.
  EXPECT_EQ(s.push(unit.data(), 3), 0) << "fewer than 4 bytes at a unit's start take nothing";
  EXPECT_EQ(s.decoder().units[0].size, 0);
  EXPECT_EQ(s.push(unit.data(), 500), 500);
  EXPECT_EQ(s.command(CMD_GET_STATUS), 0);
  EXPECT_EQ(s.decoder().units[0].size, 1000);
  // The header is decoded on the first push, long before the table itself has arrived: 1000 - 5 =
  // 995.
  EXPECT_EQ(s.decoder().units[0].table_offset, 995);
  EXPECT_EQ(s.push(unit.data() + 500, 600), 500) << "the push stops at the unit's end";
  EXPECT_EQ(s.command(CMD_GET_STATUS), SUBPIC_STATUS_UNIT);
  EXPECT_EQ(s.decoder().write_index, 1);
  EXPECT_EQ(memcmp(s.decoder().units[0].bytes, unit.data(), unit.size()), 0);

  // Null data or a length of 0 or less: nothing taken, nothing changed (the status stays).
  EXPECT_EQ(s.push(nullptr, 10), 0);
  EXPECT_EQ(s.push(unit.data(), 0), 0);
  EXPECT_EQ(s.push(unit.data(), -5), 0);
  EXPECT_EQ(s.command(CMD_GET_STATUS), SUBPIC_STATUS_UNIT);
  // Any push with data starts from status 0, even one that takes nothing.
  EXPECT_EQ(s.push(unit.data(), 2), 0);
  EXPECT_EQ(s.command(CMD_GET_STATUS), 0);

  // Two units of 100 bytes in one piece: the first push takes one unit, the second the other.
  Bytes two = plain_unit(100, 0x21);
  const Bytes second = plain_unit(100, 0x43);
  two.insert(two.end(), second.begin(), second.end());
  // A push ends at a unit boundary even when more data follows. That way the caller sees the
  // status of each unit and can set a start time before the next.
  EXPECT_EQ(s.push(two.data(), 200), 100);
  // CMD_TAKE_STATUS returns the status and clears it, while CMD_GET_STATUS leaves it as it is.
  EXPECT_EQ(s.command(CMD_TAKE_STATUS), SUBPIC_STATUS_UNIT);
  EXPECT_EQ(s.command(CMD_GET_STATUS), 0) << "taken";
  EXPECT_EQ(s.push(two.data() + 100, 100), 100);
  EXPECT_EQ(s.command(CMD_GET_STATUS), SUBPIC_STATUS_UNIT);
  EXPECT_EQ(s.decoder().write_index, 3);
  // Slot 0 holds the 1000-byte unit, so the pair went to slots 1 and 2. Byte 50 lies in the fill,
  // between the header and the table at 95.
  EXPECT_EQ(s.decoder().units[2].bytes[50], 0x43);

  // A unit whose size is below 4 completes with its header alone.
  const uint8_t tiny[] = {0x00, 0x02, 0x00, 0x00, 0x77};
  // The size field says 2, but the header is always taken whole, so received ends at 4 and the
  // fifth byte is left for the next unit.
  EXPECT_EQ(s.push(tiny, 5), 4);
  EXPECT_EQ(s.command(CMD_GET_STATUS), SUBPIC_STATUS_UNIT);
  EXPECT_EQ(s.decoder().units[3].received, 4);
  EXPECT_EQ(s.decoder().write_index, 4);
}

TEST(SubpicStream, TheRingKeepsTheLastNineUnits) {
  SubpicUnderTest s;
  // Twenty-five units take the write index round the ten slots twice and half way again, so both
  // indexes wrap.
  for (int i = 0; i < 25; ++i) {
    s.set_start(1000000 + i * 10000000LL);
    EXPECT_EQ(s.push_all(plain_unit(40 + i)), 1);
    const SubpicDecoder &d = s.decoder();
    ASSERT_GE(d.read_index, 0);
    ASSERT_LT(d.read_index, 10);
    ASSERT_GE(d.write_index, 0);
    ASSERT_LT(d.write_index, 10);
    EXPECT_EQ(d.write_index, (i + 1) % 10);
    // Adding 10 keeps the distance positive after a wrap: write 1 and read 2 give 9.
    const int completed = (d.write_index - d.read_index + 10) % 10;
    // One of the ten slots is kept for the unit being received, so at most nine completed units
    // remain.
    EXPECT_EQ(completed, i + 1 < 9 ? i + 1 : 9);
    // Delay 0: one frame of 25 Hz after the start.
    EXPECT_EQ(s.last_end_time(), 1000000 + i * 10000000LL + 1080000);
    if (i == 10) {
      // Eleven units: the two oldest are gone from the ring.
      EXPECT_EQ(d.units[d.read_index].start, 1000000 + 2 * 10000000LL);
    }
  }
}

TEST(SubpicStream, LastEndTimeIsTheLargestOfTheCompletedUnits) {
  SubpicUnderTest s;
  EXPECT_EQ(s.last_end_time(), -1) << "right after open";
  s.set_start(50000000);
  s.push_all(plain_unit(60));
  s.set_start(10000000);  // an earlier unit after a later one
  s.push_all(plain_unit(60));
  // The second unit ends at 11080000, which must not replace the earlier 51080000.
  EXPECT_EQ(s.last_end_time(), 50000000 + 1080000);
  s.push_all(plain_unit(60));  // start never set: end -1 + one frame, smaller
  EXPECT_EQ(s.last_end_time(), 50000000 + 1080000);
  s.command(CMD_RESET);
  // Back to the value after open, so ends from before the reset no longer count.
  EXPECT_EQ(s.last_end_time(), -1);
  s.push_all(plain_unit(60));
  // The start stays at -1 and is used as it is, which gives an end of 1079999.
  EXPECT_EQ(s.last_end_time(), -1 + 1080000) << "a unit without a start time";
}

TEST(SubpicStream, UnitStartTimeAddressesTheUnitBeingReceived) {
  SubpicUnderTest s;
  const Bytes unit = plain_unit(80);
  s.set_start(7000);
  EXPECT_EQ(s.push(unit.data(), 40), 40);
  // Replaces the 7000 set earlier. The end is worked out when the unit completes, so it follows
  // from 9000.
  s.set_start(9000);  // still the same unit
  EXPECT_EQ(s.push(unit.data() + 40, 40), 40);
  EXPECT_EQ(s.decoder().units[0].start, 9000);
  EXPECT_EQ(s.decoder().units[0].end, 9000 + 1080000);
  // The completing push has moved the write index on, so this call must reach slot 1 and leave the
  // finished unit's times alone.
  s.set_start(123);  // after the completing push: the next unit
  EXPECT_EQ(s.decoder().units[0].start, 9000);
  EXPECT_EQ(s.decoder().units[0].end, 9000 + 1080000);
  EXPECT_EQ(s.decoder().units[1].start, 123);
}

// Every command's argument rule: the result, and whether anything of the stream changed.
TEST(SubpicStream, CommandArgumentRules) {
  SubpicUnderTest s;
  s.set_start(0);
  // A completed unit gives the commands something to disturb, so one that wrongly acts on a bad
  // argument is noticed.
  s.push_all(plain_unit(64));
  // Larger than the largest size in the table, 65, and filled with a pattern so that a write into
  // it shows.
  uint8_t big[80];
  memset(big, 0xA5, sizeof big);
  struct Case {
    const char *what;
    int32_t id;
    void *argument;
    int32_t size;
    // A refused palette command answers 1; the other commands listed here answer 0, refused or
    // unknown.
    int32_t result;
  } cases[] = {
      {"GET_PALETTE size 63", CMD_GET_PALETTE, big, 63, 1},
      {"GET_PALETTE size 65", CMD_GET_PALETTE, big, 65, 1},
      {"GET_PALETTE null", CMD_GET_PALETTE, nullptr, 64, 1},
      {"SET_PALETTE size 63", CMD_SET_PALETTE, big, 63, 1},
      {"SET_PALETTE null", CMD_SET_PALETTE, nullptr, 64, 1},
      {"GET_FRAME size 39", CMD_GET_FRAME, big, 39, 0},
      {"GET_FRAME size 41", CMD_GET_FRAME, big, 41, 0},
      {"GET_FRAME null", CMD_GET_FRAME, nullptr, 40, 0},
      {"BLEND_FRAME size 63", CMD_BLEND_FRAME, big, 63, 0},
      {"BLEND_FRAME null", CMD_BLEND_FRAME, nullptr, 64, 0},
      {"GET_LAST_END_TIME size 4", CMD_GET_LAST_END_TIME, big, 4, 0},
      {"GET_LAST_END_TIME null", CMD_GET_LAST_END_TIME, nullptr, 8, 0},
      {"SET_UNIT_START_TIME size 7", CMD_SET_UNIT_START_TIME, big, 7, 0},
      {"SET_CURRENT_TIME size 9", CMD_SET_CURRENT_TIME, big, 9, 0},
      {"SET_CURRENT_TIME null", CMD_SET_CURRENT_TIME, nullptr, 8, 0},
      {"video CMD_GET_SEQUENCE_INFO", CMD_GET_SEQUENCE_INFO, big, 4, 0},
      {"video CMD_PUT_TAG", CMD_PUT_TAG, big, 8, 0},
      {"video CMD_FLUSH", CMD_FLUSH, nullptr, 0, 0},
      {"video CMD_PROBE_MODE", CMD_PROBE_MODE, nullptr, 0, 0},
      {"video CMD_GET_USER_DATA", CMD_GET_USER_DATA, big, 12, 0},
      {"unassigned 0x10026", 0x10026, big, 8, 0},
      {"unassigned 0x1001F", 0x1001F, big, 64, 0},
  };
  std::vector<uint8_t> before(SUBPIC_STREAM_SIZE);
  for (const Case &c : cases) {
    // Taken anew for each case, so a change is reported against the command that made it. It
    // covers the whole object, entry points included.
    memcpy(before.data(), s.stream, before.size());
    uint8_t argument_before[80];
    memcpy(argument_before, big, sizeof big);
    EXPECT_EQ(s.command(c.id, 0, c.argument, c.size), c.result) << c.what;
    EXPECT_EQ(memcmp(before.data(), s.stream, before.size()), 0) << c.what << ": the stream changed";
    EXPECT_EQ(memcmp(argument_before, big, sizeof big), 0) << c.what << ": the argument was written";
  }
}

TEST(SubpicStream, StatusStartOptionsAndPalette) {
  SubpicUnderTest s;
  s.push_all(plain_unit(30));
  EXPECT_EQ(s.command(CMD_GET_STATUS), SUBPIC_STATUS_UNIT);
  EXPECT_EQ(s.command(CMD_START, 5), 0);
  EXPECT_EQ(s.command(CMD_GET_STATUS), 0) << "CMD_START clears the status";
  EXPECT_EQ(s.stream->push, &subpic_push);
  EXPECT_EQ(s.command(CMD_SET_OPTIONS, 0x12345678), 0);
  EXPECT_EQ(s.decoder().options, 0x12345678u);
  EXPECT_EQ(s.decoder().write_index, 1) << "neither touches the ring";

  uint8_t palette[64];
  EXPECT_EQ(s.command(CMD_GET_PALETTE, 0, palette, 64), 0);
  for (int i = 0; i < 16; ++i) {
    // The default palette differs between entries only in the second byte: 16 for entry 0, 235 for
    // entry 7, 176 for entry 9 and 128 for the rest.
    const uint8_t y = i == 0 ? 16 : i == 7 ? 235 : i == 9 ? 176 : 128;
    EXPECT_EQ(palette[4 * i + 0], 0x80) << i;
    EXPECT_EQ(palette[4 * i + 1], y) << i;
    EXPECT_EQ(palette[4 * i + 2], 128) << i;
    EXPECT_EQ(palette[4 * i + 3], 128) << i;
  }
  uint8_t mine[64], back[64];
  // The 64 values are all different even after wrapping at 256 (i = 40 gives 283 - 256 = 27), so a
  // swapped or dropped byte cannot go unnoticed.
  for (int i = 0; i < 64; ++i) mine[i] = static_cast<uint8_t>(i * 7 + 3);
  EXPECT_EQ(s.command(CMD_SET_PALETTE, 0, mine, 64), 0);
  EXPECT_EQ(s.command(CMD_GET_PALETTE, 0, back, 64), 0);
  EXPECT_EQ(memcmp(mine, back, 64), 0) << "every byte, the meaningless first one of each entry too";
}

TEST(SubpicStream, SoftFlushIsReset) {
  // Both streams go through the same history, three complete units and 20 bytes of a fourth, and
  // then differ only in the command that clears them.
  SubpicUnderTest a, b;
  for (const SubpicUnderTest *s : {&a, &b}) {
    s->set_time(444);
    s->command(CMD_SET_OPTIONS, 9);
    for (int i = 0; i < 3; ++i) {
      s->set_start(i * 1000);
      s->push_all(plain_unit(50 + i));
    }
    const Bytes half = plain_unit(90);
    s->push(half.data(), 20);
  }
  EXPECT_EQ(a.command(CMD_RESET), 0);
  EXPECT_EQ(b.command(CMD_SOFT_FLUSH), 0);
  // Compares the fields placed before render_buffer; the buffers themselves are separate
  // allocations, so their addresses would never match.
  const size_t compared = offsetof(SubpicDecoder, render_buffer);  // the pointers differ
  EXPECT_EQ(memcmp(&a.decoder(), &b.decoder(), compared), 0);
  const SubpicDecoder &d = a.decoder();
  EXPECT_EQ(d.status, 0u);
  EXPECT_EQ(d.read_index, 0);
  EXPECT_EQ(d.write_index, 0);
  EXPECT_EQ(d.current_time, 444) << "the time stays";
  EXPECT_EQ(d.options, 9u) << "the options stay";
  for (const SubpicUnit &u : d.units) {
    EXPECT_EQ(u.size, 0);
    EXPECT_EQ(u.received, 0);
    EXPECT_EQ(u.start, -1);
  }
  // A reset clears the bookkeeping of a slot but not its contents: byte 10 still holds the fill of
  // the second unit.
  EXPECT_EQ(d.units[1].bytes[10], 0x11) << "the bytes stay";
}

}  // namespace
}  // namespace zelnar

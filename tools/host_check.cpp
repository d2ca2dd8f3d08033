// A host program that loads the library at run time, as a media player does, and checks its binary
// interface through the exports alone: LoadLibrary/GetProcAddress on Windows, dlopen/dlsym on Linux.
// It opens and frees video and sub-picture streams, checks the StreamObject record, sends commands, calls the no-op
// entry with different argument lists and pushes bytes in both modes, also with a stack aligned to
// 4 bytes only, as hosts built by other compilers call.
// Usage: host_check <path of zelnar.dll or libzelnar.so>. Exit status 0 when every check passes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "harness/mmx_state.h"
#include "zelnar.h"

namespace {

using zelnar::test::x87_tag_word;

// Raised by check() alone; main() prints it and returns 0 only while it is still 0.
int g_failures = 0;

// A failed check is printed and counted but does not stop the run. A caller that needs the checked
// thing afterwards must test it again itself, as check_video_stream does for a null stream.
void check(bool ok, const char *what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

#if defined(_WIN32)
using Library = HMODULE;
Library open_library(const char *path) { return LoadLibraryA(path); }
void *symbol(Library library, const char *name) { return reinterpret_cast<void *>(GetProcAddress(library, name)); }
void close_library(Library library) { FreeLibrary(library); }
#else
using Library = void *;
// RTLD_NOW resolves every undefined symbol here, so a library with a missing dependency fails to
// load instead of failing at some later call.
Library open_library(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *symbol(Library library, const char *name) { return dlsym(library, name); }
void close_library(Library library) { dlclose(library); }
#endif

using VersionFn = int32_t(ZELNAR_CALL *)(void);
using OpenFn = StreamObject *(ZELNAR_CALL *)(void);
using OpenExFn = StreamObject *(ZELNAR_CALL *)(int32_t, int32_t, int32_t);

// The offset is in bytes from the start of the record. Copying with memcpy avoids reading pointer
// and integer fields through a wrongly typed pointer; a pointer fills exactly one such word only
// in a 32-bit build.
uint32_t word_at(const StreamObject *stream, int offset) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const uint8_t *>(stream) + offset, 4);
  return word;
}

// Tests the first 15 words in both directions: a listed offset must be non-zero and any other must
// be zero. A non-zero word at 16, for example, makes the two sides differ and fails the record.
bool record_shape_ok(const StreamObject *stream) {
  for (int offset = 0; offset < 60; offset += 4) {
    const bool entry = offset == 12 || offset == 20 || offset == 28 || offset == 32 || offset == 56;
    if ((word_at(stream, offset) != 0) != entry) return false;
  }
  return true;
}

// Calls a push entry with the stack pointer 4 bytes off the 16-byte alignment that GCC assumes.
int32_t push_with_unaligned_stack(StreamPushEntry push, StreamObject *stream, const void *data, int32_t length) {
  // The assembly below reads these members by the fixed offsets 0, 4, 8 and 12, so their order and
  // 4-byte sizes must not change.
  struct Call {
    StreamObject *stream;
    const void *data;
    int32_t length;
    StreamPushEntry push;
  } call = {stream, data, length, push};
  int32_t result;
  // With ESP rounded down to 0x1000, the subtraction gives 0xFF8 and the three pushes 0xFEC, which
  // is 12 modulo 16 at the call. The arguments go on the stack last to first. ESP is restored from
  // ESI, which the callee preserves, so it comes back right whether or not the callee removes its
  // arguments.
  __asm__ __volatile__(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $8, %%esp\n\t"
      "push 8(%1)\n\t"
      "push 4(%1)\n\t"
      "push 0(%1)\n\t"
      "call *12(%1)\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result)
      : "D"(&call)
      : "esi", "ecx", "edx", "memory", "cc");
  return result;
}

// A sequence header (352x288, 25 pictures per second, vbv_buffer_size_value 20), its MPEG-2
// extension and one user data.
const uint8_t SEQUENCE_HEADER[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x23, 0x13, 0x88, 0x20, 0xA0,  //
                                   0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,              //
                                   0x00, 0x00, 0x01, 0xB2, 'h',  'o',  's',  't'};
// A GOP header (time code 0, closed).
const uint8_t GOP_HEADER[] = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};

// Pushes all of data as a host does: the rest again whenever a push takes less. False when the
// stream stops taking bytes.
bool push_all(StreamObject *stream, const uint8_t *data, int32_t length, bool unaligned_stack = false) {
  // Counts pushes in a row that took nothing. Up to eight are tolerated and the ninth gives up;
  // any byte taken starts the count again.
  int zeros = 0;
  while (length > 0) {
    // The entry is read from the record at every push, because commands such as CMD_START replace
    // it.
    const int32_t taken = unaligned_stack ? push_with_unaligned_stack(stream->push, stream, data, length)
                                          : stream->push(stream, data, length);
    // A count outside 0..length would move data past its end and make length negative, so it ends
    // the loop before either is changed.
    if (taken < 0 || taken > length) return false;
    zeros = taken == 0 ? zeros + 1 : 0;
    if (zeros > 8) return false;
    data += taken;
    length -= taken;
  }
  return true;
}

// Takes one stream through its modes in order: probe pushes, CMD_START, buffered pushes, end of
// stream, CMD_RESET and back to probe mode. The steps depend on each other, since the status
// checks rely on which bits earlier steps have set or taken. A second part then opens four streams
// together.
void check_video_stream(OpenFn open, OpenExFn open_ex) {
  StreamObject *stream = open();
  check(stream != nullptr, "open_Zelnar_Video_stream returns a stream");
  if (stream == nullptr) return;
  check(record_shape_ok(stream), "fresh record: zero but the entries at 12, 20, 28, 32 and the state at 56");
  // Kept from the fresh record: the mode is recognised later by comparing the record's current
  // push entry with this one.
  const StreamPushEntry probe = stream->push;

  uint8_t before[60];
  memcpy(before, stream, 60);
  stream->no_op(stream);
  stream->no_op(stream, 1, 2, 3, 4, 5);
  check(memcmp(before, stream, 60) == 0, "the no-op entry with no and with five arguments changes nothing");

  check(stream->command(stream, 0, CMD_GET_STATUS, nullptr, 0) == 0, "a fresh stream's status word is 0");
  // 30 bytes of sequence header data followed by an 8-byte GOP header. The push below must return
  // 30, not 38, which shows that a probe push stops in front of the GOP header.
  uint8_t probe_data[sizeof SEQUENCE_HEADER + sizeof GOP_HEADER];
  memcpy(probe_data, SEQUENCE_HEADER, sizeof SEQUENCE_HEADER);
  memcpy(probe_data + sizeof SEQUENCE_HEADER, GOP_HEADER, sizeof GOP_HEADER);
  const int32_t used = stream->push(stream, probe_data, sizeof probe_data);
  check(used == static_cast<int32_t>(sizeof SEQUENCE_HEADER), "a probe push uses the sequence header");
  const int32_t expected = STATUS_SEQUENCE_HEADER | STATUS_SEQUENCE_EXTENSION | STATUS_USER_DATA;
  check(stream->command(stream, 0, CMD_GET_STATUS, nullptr, 0) == expected,
        "status after the header: sequence header, extension, user data");
  // The same value as from CMD_GET_STATUS just before shows that reading with that command clears
  // nothing; the check after this one shows that taking does.
  check(stream->command(stream, 0, CMD_TAKE_STATUS, nullptr, 0) == expected, "CMD_TAKE_STATUS returns the word");
  check(stream->command(stream, 0, CMD_GET_STATUS, nullptr, 0) == 0, "and clears it");
  // The tag word has two bits for each of the eight x87 registers, and 11 means empty. MMX code
  // that returns without EMMS leaves registers marked as used, and the host's next floating-point
  // code can then go wrong.
  check(x87_tag_word() == 0xFFFF, "the MMX state is empty after a push");

  // Two words of a known pattern, so that a write to either half of the 8 bytes shows. The
  // command's proper argument is one 4-byte pointer.
  uint32_t cell[2] = {0xA5A5A5A5u, 0xA5A5A5A5u};
  stream->command(stream, 0, CMD_GET_SEQUENCE_INFO, cell, 8);
  check(cell[0] == 0xA5A5A5A5u && cell[1] == 0xA5A5A5A5u, "a pointer command with size 8 leaves its argument");
  check(stream->command(stream, 0, 0x10020, cell, 4) == 0, "a sub-picture command on a video stream returns 0");

  check(stream->command(stream, 0, CMD_START, nullptr, 0) == 0, "CMD_START returns 0");
  check(stream->push != probe, "CMD_START installs the buffered push entry");
  bool pushed = true;
  // After a failed push the && skips the remaining ones, so the stream is not driven further in
  // that state.
  for (int i = 0; i < 3; ++i) pushed = pushed && push_all(stream, GOP_HEADER, sizeof GOP_HEADER);
  check(pushed, "buffered pushes take the host's bytes");
  check(push_all(stream, GOP_HEADER, sizeof GOP_HEADER, true), "buffered pushes with a 4-byte aligned stack");
  // Only the one bit is tested, since other bits may have gathered. The word was cleared before
  // CMD_START and the probe push left the GOP header untaken, so the bit can only come from the
  // buffered pushes.
  check((stream->command(stream, 0, CMD_GET_STATUS, nullptr, 0) & STATUS_GOP_HEADER) != 0,
        "the GOP headers reach the decoder");
  // A null pointer with length 0 signals the end of the stream. The next check passes a real
  // pointer with length 0, which is an ordinary push of nothing.
  check(stream->push(stream, nullptr, 0) == 0, "the end-of-stream push returns 0");
  check(stream->push(stream, GOP_HEADER, 0) == 0, "a buffered push of length 0 takes nothing");

  // No picture header has been pushed to this stream, so there is nothing to convert, and the
  // plane pointers stay null.
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = 352;
  frame.height = 288;
  frame.fourcc = ZELNAR_FOURCC('Y', 'V', '1', '2');
  check(stream->command(stream, 0, CMD_GET_FRAME, &frame, sizeof frame) == 0, "CMD_GET_FRAME without a picture");
  check(x87_tag_word() == 0xFFFF, "the MMX state is empty after CMD_GET_FRAME");
  check(stream->command(stream, 0, CMD_RESET, nullptr, 0) == 0, "CMD_RESET returns 0");
  check(stream->push != probe, "CMD_RESET keeps the push mode");
  // The command has to run before the comparison, and the left-to-right order of && ensures it.
  check(stream->command(stream, 0, CMD_PROBE_MODE, nullptr, 0) == 0 && stream->push == probe,
        "CMD_PROBE_MODE restores the probe push entry");

  // The entry is copied out first because the record must not be read once it is freed, and the
  // second call still needs the entry.
  StreamFreeEntry free_stream = stream->free_stream;
  free_stream(stream);
  free_stream(nullptr);
  // Reports only that both calls returned; a crash in either would end the program before this
  // line.
  check(true, "free entry (and a null record)");

  // Several streams at once, opened with flags and arguments the open does not examine.
  StreamObject *streams[4];
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    // Streams 0 and 2 get OPEN_I_ONLY, streams 1 and 3 OPEN_SINGLE_THREAD. All four stay open
    // together until the last loop, so state shared between them by mistake could show.
    streams[i] = open_ex(7, i % 2 ? OPEN_SINGLE_THREAD : OPEN_I_ONLY, 9);
    all = all && streams[i] != nullptr && record_shape_ok(streams[i]);
  }
  check(all, "open_Zelnar_Video_stream_ex opens independent streams");
  for (StreamObject *s : streams) {
    if (s == nullptr) continue;
    // These streams are still in probe mode, where the first push ends before the GOP header, so
    // push_all has to push the rest again. Once all is false the pushes are skipped, but the loop
    // after the check still frees every stream.
    all = all && push_all(s, probe_data, sizeof probe_data, true);
    all = all && (s->command(s, 0, CMD_TAKE_STATUS, nullptr, 0) & STATUS_SEQUENCE_HEADER) != 0;
  }
  check(all, "each of them parses a sequence header pushed with a 4-byte aligned stack");
  for (StreamObject *s : streams) {
    if (s != nullptr) s->free_stream(s);
  }
}

// The host's routine for "EXTP" frames finds its own record around the frame it receives (the
// container pattern) and leaves a word in it.
struct HostExtpRecord {
  uint32_t magic;
  // Holds the record's own address. The magic word alone would also match in a byte copy of the
  // record; self would then point at the original and the test would fail.
  HostExtpRecord *self;
  OutputFrame frame;
  int calls;
};
#pragma pack(push, 1)
// Packing puts argument right behind the two 4-byte words, at offset 8, and calls behind its 69
// bytes, at offset 77. The frame within argument therefore lies at an odd offset, 9.
struct HostExtpRecordEx {
  uint32_t magic;
  HostExtpRecordEx *self;
  OutputFrameEx argument;
  int calls;
};
#pragma pack(pop)
const uint32_t EXTP_MAGIC = 0x45585450u;

// Reads which form the caller marked in the frame, steps back from the frame to the enclosing
// record, and believes the result only when magic and self both match. It then counts the call and
// leaves a word that check_extp_frame looks for afterwards.
int32_t ZELNAR_CALL host_extp(OutputFrame *frame, const SourcePlanes *planes, const SourcePitches *, int32_t, int32_t,
                              uint32_t) {
  // Fields are reached as bytes with memcpy because the frame of the 69-byte form is not aligned.
  uint8_t *at = reinterpret_cast<uint8_t *>(frame);
  uint32_t form;
  memcpy(&form, at + offsetof(OutputFrame, unused12), 4);
  int *calls = nullptr;
  if (form == 64) {
    // The frame follows two 4-byte words, so a frame at 0x1008 belongs to a record at 0x1000.
    HostExtpRecord *record = reinterpret_cast<HostExtpRecord *>(at - offsetof(HostExtpRecord, frame));
    if (record->magic == EXTP_MAGIC && record->self == record) calls = &record->calls;
  } else {
    // Two distances are taken off: 8 bytes to argument and 1 more to the frame within it, so a
    // frame at 0x1009 also leads to 0x1000.
    HostExtpRecordEx *record = reinterpret_cast<HostExtpRecordEx *>(at - offsetof(HostExtpRecordEx, argument) -
                                                                    offsetof(OutputFrameEx, frame));
    if (record->magic == EXTP_MAGIC && record->self == record) calls = &record->calls;
  }
  // When no record is recognised nothing is written or counted, so calls stays 0 and the caller's
  // check fails.
  if (calls == nullptr || planes == nullptr || planes->y == nullptr) return 0;
  ++*calls;
  // The low half carries the form, giving 0xC0DE0040 for 64 and 0xC0DE0045 for 69, so a mix-up of
  // the two forms would be noticed.
  const uint32_t left = 0xC0DE0000u | form;
  memcpy(at + offsetof(OutputFrame, unused56), &left, 4);
  return 1;
}

// An I picture header and its coding extension (a progressive frame); the picture has no slices,
// so the end of the stream closes it with every macroblock missing, and it goes out marked.
const uint8_t PICTURE_HEADER[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8,  //
                                  0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};

// "EXTP" on the quick path: the host's routine receives the host's own record, in the 64-byte form
// and in the 69-byte form (at offset 1 of the argument), and what it writes into it stays there.
void check_extp_frame(OpenFn open) {
  StreamObject *stream = open();
  if (stream == nullptr) return;
  stream->command(stream, 0, CMD_START, nullptr, 0);
  bool pushed = push_all(stream, SEQUENCE_HEADER, sizeof SEQUENCE_HEADER) &&
                push_all(stream, GOP_HEADER, sizeof GOP_HEADER) &&
                push_all(stream, PICTURE_HEADER, sizeof PICTURE_HEADER);
  uint32_t status = 0;
  // Each empty push drains a little more, and taking the status clears it, so the bits are
  // gathered in status. A round that reports nothing ends the loop; the limit of 100 stops a
  // stream that never settles.
  for (int calls = 0; calls < 100; ++calls) {
    stream->push(stream, nullptr, 0);
    const uint32_t changed = static_cast<uint32_t>(stream->command(stream, 0, CMD_TAKE_STATUS, nullptr, 0));
    status |= changed;
    if (changed == 0) break;
  }
  check(pushed && (status & STATUS_PICTURE_SHOWN) != 0, "a picture without slices goes out at the end of the stream");

  ExtpCallback routine = host_extp;
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  // Half of 352x288 in each direction, the picture size of the quick path.
  frame.width = 176;
  frame.height = 144;
  frame.fourcc = ZELNAR_FOURCC('E', 'X', 'T', 'P');
  // The frame holds the address of the variable, not of the function, so routine must stay alive
  // until both CMD_GET_FRAME commands are done.
  frame.extp_cell = &routine;

  HostExtpRecord record;
  record.magic = EXTP_MAGIC;
  record.self = &record;
  // The form is marked in the copy only; frame itself is marked with 69 further down and reused
  // for the other form.
  record.frame = frame;
  record.frame.unused12 = 64;
  record.calls = 0;
  stream->command(stream, FRAME_QUICK, CMD_GET_FRAME, &record.frame, 64);
  check(record.calls == 1 && record.frame.unused56[0] == (0xC0DE0000u | 64),
        "\"EXTP\": the host's routine gets the host's own 64-byte record and writes into it");

  HostExtpRecordEx ex;
  ex.magic = EXTP_MAGIC;
  ex.self = &ex;
  ex.argument.ignored = 0;
  frame.unused12 = 69;
  // The member lies at an odd address, so the frame is copied in as bytes; its mark must be set
  // before this copy.
  memcpy(reinterpret_cast<uint8_t *>(&ex.argument) + offsetof(OutputFrameEx, frame), &frame, sizeof frame);
  ex.argument.user_data = nullptr;
  ex.calls = 0;
  stream->command(stream, FRAME_QUICK, CMD_GET_FRAME, &ex.argument, 69);
  uint32_t left = 0;
  memcpy(&left,
         reinterpret_cast<uint8_t *>(&ex.argument) + offsetof(OutputFrameEx, frame) + offsetof(OutputFrame, unused56),
         4);
  check(ex.calls == 1 && left == (0xC0DE0000u | 69),
        "\"EXTP\": the host's routine gets the host's own record at offset 1 of the 69-byte form");
  check(x87_tag_word() == 0xFFFF, "the MMX state is empty after an \"EXTP\" hand-out");
  stream->free_stream(stream);
}

// ---- Sub-picture streams ----

using SubpicOpenFn = StreamObject *(ZELNAR_CALL *)(SubpicResolver, int32_t);

int g_host_blocks = 0;  // blocks the host's allocator has handed out and not yet had back
// Together with host_free this counts the blocks still out. A block released through some other
// allocator would leave the count above 0 at the end.
void *ZELNAR_CALL host_malloc(size_t size) {
  ++g_host_blocks;
  return malloc(size);
}
void ZELNAR_CALL host_free(void *block) {
  --g_host_blocks;
  free(block);
}
void *ZELNAR_CALL host_resolver(const char *name) {
  if (strcmp(name, "malloc") == 0) return reinterpret_cast<void *>(host_malloc);
  if (strcmp(name, "free") == 0) return reinterpret_cast<void *>(host_free);
  return nullptr;
}
// Offers an allocator with no way to give blocks back. The check that uses it also wants a count
// of 0, so the failed open may not keep a block.
void *ZELNAR_CALL resolver_without_free(const char *name) {
  return strcmp(name, "malloc") == 0 ? reinterpret_cast<void *>(host_malloc) : nullptr;
}

// A unit that shows a 4 x 2 area at (2, 1): line 0 four pixels of value 1, line 1 of value 2;
// value 1 is palette entry 7 (white), value 2 entry 0 (black), both opaque; hidden after delay 10.
const uint8_t SUBPIC_UNIT[] = {0x00, 0x26, 0x00, 0x08,                    // size 38, first sequence at 8
                               0x00, 0x01, 0x00, 0x02,                    // top field: rest of line in 1; bottom: in 2
                               0x00, 0x00, 0x00, 0x20,                    // delay 0, next sequence at 32
                               0x01, 0x03, 0x00, 0x70, 0x04, 0xFF, 0xF0,  // display; colours; contrasts
                               0x05, 0x00, 0x20, 0x05, 0x00, 0x10, 0x02,
                               0x06, 0x00,                           // area x 2..5, y 1..2; field offsets
                               0x04, 0x00, 0x06, 0xFF,               //   4 and 6
                               0x00, 0x0A, 0x00, 0x20, 0x02, 0xFF};  // delay 10, last: display off

// video serves only to compare the no-op entries and may be null, in which case that comparison
// passes.
void check_subpic_stream(SubpicOpenFn open, const StreamObject *video) {
  check(open(resolver_without_free, 1) == nullptr && g_host_blocks == 0,
        "open_Zelnar_Subpic_stream with a resolver that has no \"free\" returns null");
  StreamObject *own = open(nullptr, 0);
  check(own != nullptr, "open_Zelnar_Subpic_stream without a resolver uses the library's allocator");
  if (own != nullptr) own->free_stream(own);

  StreamObject *stream = open(host_resolver, 1);
  check(stream != nullptr && g_host_blocks == 2, "open_Zelnar_Subpic_stream takes two blocks from the host");
  if (stream == nullptr) return;
  bool shape = word_at(stream, 52) == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stream));
  // Covers the 13 words below offset 52; the word at 52 was compared with the record's address
  // above.
  for (int offset = 0; offset < 52; offset += 4) {
    const bool entry = offset == 12 || offset == 20 || offset == 28 || offset == 32;
    shape = shape && (word_at(stream, offset) != 0) == entry;
  }
  check(shape, "sub-picture record: entries at 12, 20, 28, 32, its own address at 52, zero elsewhere");
  check(video == nullptr || word_at(stream, 28) == word_at(video, 28), "both stream forms share the no-op entry");
  stream->no_op(stream, 1, 2, 3);

  // 27,000,000, one second on a 27 MHz clock: 90 kHz ticks times 300.
  int64_t time = 90000 * 300;
  check(stream->command(stream, 0, CMD_SET_UNIT_START_TIME, &time, 8) == 0, "CMD_SET_UNIT_START_TIME");
  // A unit begins with a 2-byte size and a 2-byte offset, so 3 bytes do not complete its head. As
  // nothing is taken, the next push starts again from the first byte.
  check(push_with_unaligned_stack(stream->push, stream, SUBPIC_UNIT, 3) == 0, "a push of 3 bytes takes nothing");
  check(push_all(stream, SUBPIC_UNIT, sizeof SUBPIC_UNIT, true) &&
            stream->command(stream, 0, CMD_TAKE_STATUS, nullptr, 0) == SUBPIC_STATUS_UNIT,
        "a unit pushed with a 4-byte aligned stack completes");
  int64_t end = 0;
  stream->command(stream, 0, CMD_GET_LAST_END_TIME, &end, 8);
  // One delay step is 1024 ticks of 90 kHz, so delay 10 is 10240 ticks, or 2.84 frames of 3600
  // ticks, expected here as 3 whole frames. A frame is 3600 * 300 = 1080000 units of the 27 MHz
  // clock.
  check(end == time + 3 * 1080000, "the unit ends three 25 Hz frames after its start (delay 10)");
  check(stream->command(stream, 0, CMD_SET_CURRENT_TIME, &time, 8) == 0, "CMD_SET_CURRENT_TIME");

  // Exactly the 4 x 2 bytes of the area, filled with a value the result does not contain, so a
  // byte left unwritten is noticed.
  uint8_t bytes[8];
  memset(bytes, 0xCC, sizeof bytes);
  SubpicRect rect;
  memset(&rect, 0, sizeof rect);
  rect.buffer = bytes;
  const bool rendered = stream->command(stream, 0, CMD_GET_FRAME, &rect, sizeof rect) == 0;
  // Each byte has the contrast in its high half and the palette entry in its low half: 0xF7 is
  // opaque entry 7 on the first line, 0xF0 opaque entry 0 on the second.
  const uint8_t expected[8] = {0xF7, 0xF7, 0xF7, 0xF7, 0xF0, 0xF0, 0xF0, 0xF0};
  check(rendered && rect.width == 4 && rect.height == 2 && rect.pitch == 4 && rect.x == 2 && rect.y == 1 &&
            memcmp(bytes, expected, 8) == 0,
        "CMD_GET_FRAME renders the unit's area");

  uint8_t pixels[8 * 4 * 4];  // "BGRA", 8 x 4
  memset(pixels, 0x55, sizeof pixels);
  OutputFrame frame;
  memset(&frame, 0, sizeof frame);
  frame.width = 8;
  frame.height = 4;
  frame.fourcc = ZELNAR_FOURCC('B', 'G', 'R', 'A');
  frame.plane[0] = pixels;
  frame.pitch[0] = 32;
  const bool blended = stream->command(stream, 0, CMD_BLEND_FRAME, &frame, sizeof frame) == 0;
  // A row is 32 bytes and a pixel 4. Index 32 + 8 is the blue byte of pixel (2, 1), the area's
  // first; + 3 is its alpha; 64 + 8 is the black line below; 32 + 4 is pixel (1, 1), just left of
  // the area, which must keep its fill.
  check(blended && pixels[32 + 8] == 254 && pixels[32 + 8 + 3] == 0x55 && pixels[64 + 8] == 0 && pixels[32 + 4] == 0x55,
        "CMD_BLEND_FRAME blends white and black over the area, alpha bytes kept");
  // One clock unit past the end is enough to hide the unit, and CMD_BLEND_FRAME then returns 1
  // instead of 0.
  time = end + 1;
  stream->command(stream, 0, CMD_SET_CURRENT_TIME, &time, 8);
  check(stream->command(stream, 0, CMD_BLEND_FRAME, &frame, sizeof frame) == 1, "no unit is visible after its end");
  stream->free_stream(stream);
  check(g_host_blocks == 0, "free returns both blocks to the host");
}

}  // namespace

// Returns 2 for a missing argument, 1 when the library cannot be loaded or a check failed, and 0
// otherwise.
int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  Library library = open_library(argv[1]);
  if (library == nullptr) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  const char *exports[] = {"Zelnar_decoder_version", "open_Zelnar_Video_stream", "open_Zelnar_Video_stream_ex",
                           "open_Zelnar_Subpic_stream"};
  // A 32-bit Windows build can export a stdcall function as _name@bytes, and a lookup of the plain
  // name then gives null. A missing export is counted here, so skipping its tests below cannot
  // hide it.
  for (const char *name : exports) {
    char what[128];
    snprintf(what, sizeof what, "export %s under its undecorated name", name);
    check(symbol(library, name) != nullptr, what);
  }
  VersionFn version = reinterpret_cast<VersionFn>(symbol(library, "Zelnar_decoder_version"));
  check(version != nullptr && version() == 2, "Zelnar_decoder_version() returns 2");
  OpenFn open = reinterpret_cast<OpenFn>(symbol(library, "open_Zelnar_Video_stream"));
  OpenExFn open_ex = reinterpret_cast<OpenExFn>(symbol(library, "open_Zelnar_Video_stream_ex"));
  if (open != nullptr && open_ex != nullptr) check_video_stream(open, open_ex);
  if (open != nullptr) check_extp_frame(open);
  SubpicOpenFn open_subpic = reinterpret_cast<SubpicOpenFn>(symbol(library, "open_Zelnar_Subpic_stream"));
  if (open_subpic != nullptr) {
    StreamObject *video = open != nullptr ? open() : nullptr;
    check_subpic_stream(open_subpic, video);
    if (video != nullptr) video->free_stream(video);
  }
  // Must come after every stream is freed, because the entries in the records point into the
  // library's code.
  close_library(library);
  printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}

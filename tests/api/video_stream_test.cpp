// The exports, the video StreamObject record and its command entry.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "decoder/video_decoder.h"
#include "platform/heap.h"
#include "platform/test_seams.h"
#include "platform/threads.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::concat;
using test::RecordingDecoder;
using test::StreamUnderTest;
using test::unit;

// Reads the record by byte offset instead of by field name, so the test can check where a value
// sits and not just that it exists. memcpy avoids reading a field of another type through a
// uint32_t pointer. The caller keeps offset + 4 inside the record.
uint32_t word_at(const StreamObject *stream, int offset) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const uint8_t *>(stream) + offset, 4);
  return word;
}

// Checks the layout of the record a host sees. Of the fifteen 32-bit words in the first 60 bytes,
// the five at offsets 12, 20, 28, 32 and 56 must be set and the other ten must be zero. Moving or
// inserting a field there breaks this test even when code that uses the field names still
// compiles.
TEST(VideoStream, VersionAndFreshRecord) {
  EXPECT_EQ(Zelnar_decoder_version(), 2);
  StreamUnderTest s(0, false);
  ASSERT_NE(s.stream, nullptr);
  for (int offset = 0; offset < 60; offset += 4) {
    const bool entry = offset == 12 || offset == 20 || offset == 28 || offset == 32 || offset == 56;
    if (entry) {
      EXPECT_NE(word_at(s.stream, offset), 0u) << "offset " << offset;
    } else {
      EXPECT_EQ(word_at(s.stream, offset), 0u) << "offset " << offset;
    }
  }
  EXPECT_EQ(s.stream->push, &stream_push_direct);
  EXPECT_EQ(s.stream->command, &video_stream_command);
  EXPECT_EQ(s.stream->no_op, &stream_no_op);
  EXPECT_EQ(s.stream->free_stream, &video_stream_free);
  video_stream_free(nullptr);  // ignored
}

TEST(VideoStream, OpenFlags) {
  // Taken from the machine at run time, so no row depends on a fixed processor count.
  const int32_t processors = static_cast<int32_t>(processor_count());
  struct Case {
    int32_t a, flags, b;
    int32_t threads;  // -1: the processor count
    bool i_only;
  } cases[] = {
      {0, 0, 0, -1, false},
      {7, OPEN_SINGLE_THREAD, 9, 1, false},
      {0, OPEN_SINGLE_THREAD, 0, 1, false},
      {0, OPEN_I_ONLY, 0, -1, true},
      {0, static_cast<int32_t>(0x8000004F), 0, -1, false},  // other bits are ignored
      {-1, -1, -1, 1, true},
  };
  // The rows with 7 and 9 in the outer arguments expect the same as the row with zeros there, so
  // only the flags matter. The last row passes -1, which sets every flag bit, so single-thread and
  // I-only apply together: one thread and i_only true.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    StreamObject *stream = open_Zelnar_Video_stream_ex(c.a, c.flags, c.b);
    ASSERT_NE(stream, nullptr);
    VideoFrontEnd *fe = stream_front_end(stream);
    EXPECT_EQ(fe->thread_count, c.threads < 0 ? processors : c.threads);
    EXPECT_EQ(fe->i_only, c.i_only);
    ASSERT_NE(fe->decoder, nullptr);
    EXPECT_EQ(fe->decoder->i_only, c.i_only);
    // The decoder's count is capped at the processor count. In these rows the front end holds
    // either 1 or that count, so the two numbers agree.
    EXPECT_EQ(fe->decoder->thread_count, std::min(fe->thread_count, processors));
    EXPECT_EQ(fe->decoder->owner, fe);
    EXPECT_FALSE(fe->decoder->display_order) << "pictures leave in decode order until the host asks";
    EXPECT_EQ(fe->decoder->pool_size, PICTURE_POOL_SIZE);
    stream->free_stream(stream);
  }
  StreamObject *plain = open_Zelnar_Video_stream();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(stream_front_end(plain)->thread_count, processors);
  plain->free_stream(plain);
}

// Opens one stream through each export under each profile value, since both have to honour the
// setting. With "1" both streams get one thread; with "0" both get the processor count.
TEST(VideoStream, MultithreadingOffInTheProfile) {
  for (const char *value : {"1", "0"}) {
    SCOPED_TRACE(testing::Message() << "MT_OFF=" << value);
    const bool off = value[0] == '1';
    // Must exist before the opens below. It is declared inside the loop body, so each pass ends
    // its profile before the next value is put in place.
    test::ScopedProfile profile({{"MT_OFF", value}});
#if !defined(_WIN32)
    testing::internal::CaptureStderr();
#endif
    StreamObject *first = open_Zelnar_Video_stream();
    StreamObject *second = open_Zelnar_Video_stream_ex(0, 0, 0);
#if !defined(_WIN32)
    // Ends the capture before the ASSERT lines further down. Those return from the test on
    // failure, and a capture still running then would swallow later output.
    const std::string output = testing::internal::GetCapturedStderr();
    size_t count = 0;
    // Counts the occurrences of the message. Each search resumes one character past the last hit,
    // so the same hit is not found again.
    for (size_t at = output.find("Disabling multithreading"); at != std::string::npos;
         at = output.find("Disabling multithreading", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, off ? 2u : 0u) << "once per open";
#endif
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int32_t expected = off ? 1 : static_cast<int32_t>(processor_count());
    EXPECT_EQ(stream_front_end(first)->thread_count, expected);
    EXPECT_EQ(stream_front_end(second)->thread_count, expected);
    EXPECT_EQ(stream_front_end(first)->decoder->thread_count, expected);
    first->free_stream(first);
    second->free_stream(second);
  }
}

TEST(VideoStream, EveryAllocationFailureDuringOpenGivesNull) {
  // With the library's own decoder: each allocation of the open in turn fails, and the open
  // returns null with everything it made freed (the sanitizer run checks for leaks).
  int failures = 0;
  // Pass n makes the nth allocation fail. Once n is larger than the number of allocations an open
  // makes, the open succeeds and the loop stops, so failures ends up as that number. The bound of
  // 200 stops the loop if an open never succeeds; failures is then 199 and the last check after
  // the loop reports it.
  for (uint32_t n = 1; n < 200; ++n) {
    heap_fail_after(n);
    StreamObject *stream = open_Zelnar_Video_stream();
    // Switched off straight after the open. On the successful pass the countdown has not run out,
    // and it would otherwise hit some later allocation.
    heap_fail_after(0);
    if (stream != nullptr) {
      stream->free_stream(stream);
      break;
    }
    ++failures;
  }
  EXPECT_GE(failures, 5) << "record, front end, tag queue, converter and the decoder's parts";
  EXPECT_LT(failures, 199);

  {
    RecordingDecoder::Install install;
    set_video_decoder_factory([](uint8_t, bool) -> VideoDecoder * { return nullptr; });
    EXPECT_EQ(open_Zelnar_Video_stream(), nullptr) << "no decoder";
  }
}

// Here the decoder is created but reports that it could not start, unlike the null factory above.
// The open must still return null, and since the test keeps no pointer to the decoder, releasing
// it is left to the open.
TEST(VideoStream, OpenFailsWhenTheDecoderDoesNotStart) {
  RecordingDecoder::Install install;
  set_video_decoder_factory([](uint8_t cap, bool i_only) -> VideoDecoder * {
    RecordingDecoder *decoder = new (std::nothrow) RecordingDecoder(cap, i_only);
    decoder->start_result = false;
    return decoder;
  });
  EXPECT_EQ(open_Zelnar_Video_stream(), nullptr);
}

TEST(VideoStream, NoOpEntryTakesAnyArguments) {
  StreamUnderTest s;
  // The whole 60-byte record is compared, so a write to any field by either call shows up,
  // whatever the number of arguments.
  uint8_t before[60], after[60];
  memcpy(before, s.stream, 60);
  s.stream->no_op(s.stream);
  s.stream->no_op(s.stream, 1, 2, 3, 4, 5);
  memcpy(after, s.stream, 60);
  EXPECT_EQ(memcmp(before, after, 60), 0);
  EXPECT_EQ(s.status(), 0u);
}

// push returns how many bytes it took. Null data, a zero length and a negative length all count as
// nothing to take, in both modes, and must have no side effect.
TEST(VideoStream, PushArgumentForms) {
  StreamUnderTest s;
  const uint8_t byte = 0;
  // Probe mode.
  EXPECT_EQ(s.stream->push(s.stream, nullptr, 0), 0);
  EXPECT_EQ(s.stream->push(s.stream, nullptr, 5), 0);
  EXPECT_EQ(s.stream->push(s.stream, &byte, 0), 0);
  EXPECT_EQ(s.stream->push(s.stream, &byte, -4), 0);
  EXPECT_TRUE(s.decoder->probes.empty()) << "none of these reaches the decoder";
  // A group header and a picture start followed by filler, with no 0xB3 unit. Reporting the full
  // size lets the host move on to new data instead of offering the same bytes again.
  const Bytes no_header = concat({unit(0xB8), unit(0x00), Bytes(10, 0x55)});
  EXPECT_EQ(s.push(no_header), static_cast<int32_t>(no_header.size())) << "no sequence header: all of it is used";
  // Buffered mode.
  s.command(CMD_START);
  EXPECT_EQ(s.stream->push(s.stream, &byte, 0), 0);
  EXPECT_EQ(s.stream->push(s.stream, nullptr, 5), 0);
  EXPECT_EQ(s.stream->push(s.stream, &byte, -4), 0);
  // The buffer is created by the first push that brings data, not by the start command. The
  // allocation failure below relies on this: the buffer must not exist yet.
  EXPECT_EQ(s.fe->buffer.base, nullptr) << "none of these allocates the buffer";
  EXPECT_TRUE(s.decoder->offers.empty());
  // A failed first allocation takes nothing; the next push tries again.
  const Bytes data = unit(0xB3);
  // Makes the very next allocation fail, which is the one for the buffer. The push returns 0, so
  // the host still owns the bytes and can offer them again, as the second push does.
  heap_fail_after(1);
  EXPECT_EQ(s.push(data), 0);
  heap_fail_after(0);
  EXPECT_EQ(s.fe->buffer.base, nullptr);
  EXPECT_EQ(s.push(data), static_cast<int32_t>(data.size()));
  EXPECT_EQ(s.fe->buffer.capacity, BYTE_BUFFER_INITIAL_SIZE);
}

TEST(VideoStream, PushEntryFollowsTheMode) {
  StreamUnderTest s;
  // The entry of a fresh stream, kept to show at the end that probe mode brings back the same one.
  const StreamPushEntry probe = s.stream->push;
  struct Step {
    int32_t id;
    StreamPushEntry push;
  } steps[] = {
      {CMD_START, stream_push_buffered},      {CMD_PROBE_MODE, stream_push_direct}, {CMD_FLUSH, stream_push_buffered},
      {CMD_RESET, stream_push_buffered},      {CMD_PROBE_MODE, stream_push_direct}, {CMD_RESET, stream_push_direct},
      {CMD_SOFT_FLUSH, stream_push_buffered},
  };
  // The steps run on one stream, so each starts from the mode the previous one left. Reset appears
  // once after a flush and once after probe mode, and keeps the current entry both times. Flush
  // and soft flush each follow a direct entry and switch it to buffered.
  for (const Step &step : steps) {
    EXPECT_EQ(s.command(step.id), 0);
    EXPECT_EQ(s.stream->push, step.push) << "after 0x" << std::hex << step.id;
  }
  s.command(CMD_PROBE_MODE);
  EXPECT_EQ(s.stream->push, probe);
}

// These commands store one 32-bit value and accept only an argument size of exactly 4. Larger
// sizes are refused too, so 8 stores nothing even though the cell array has room for it.
TEST(VideoStream, PointerCommandsStoreOnlyIntoOneCell) {
  StreamUnderTest s;
  const int32_t ids[] = {CMD_GET_SEQUENCE_INFO,    CMD_GET_GOP_INFO, CMD_GET_PICTURE_INFO,
                         CMD_GET_PICTURE_INFO_ALT, CMD_GET_TAG,      CMD_GET_SEQUENCE_EXT_INFO};
  for (int32_t id : ids) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << id);
    for (int32_t size : {0, 1, 3, 5, 8, -4}) {
      // The fill pattern shows whether a word was written, even when the stored value is zero. The
      // second word catches a store that runs past the first.
      uint32_t cell[2] = {0xA5A5A5A5u, 0xA5A5A5A5u};
      EXPECT_EQ(s.command(id, 0, cell, size), 0);
      EXPECT_EQ(cell[0], 0xA5A5A5A5u) << "size " << size << ": untouched";
      EXPECT_EQ(cell[1], 0xA5A5A5A5u);
    }
    uint32_t cell[2] = {0xA5A5A5A5u, 0xA5A5A5A5u};
    EXPECT_EQ(s.command(id, 0, cell, 4), 0);
    EXPECT_NE(cell[0], 0xA5A5A5A5u) << "size 4: a pointer is stored";
    EXPECT_EQ(cell[1], 0xA5A5A5A5u) << "and nothing beyond it";
    EXPECT_EQ(s.command(id, 0, nullptr, 4), 0) << "a null argument does nothing";
  }
  uint32_t cell = 0xA5A5A5A5u;
  s.command(CMD_GET_PICTURE_INFO, 0, &cell, 4);
  EXPECT_EQ(cell, 0u) << "no output picture: null";
  cell = 0xA5A5A5A5u;
  s.command(CMD_GET_TAG, 0, &cell, 4);
  EXPECT_EQ(cell, 0u) << "no output picture: no tag";
}

// An unserved id must return 0 and leave the stream and the argument alone. The state is made
// non-zero first, so an id that wrongly clears something is noticed.
TEST(VideoStream, UnservedIdsDoNothing) {
  StreamUnderTest s;
  s.command(CMD_START);
  s.command(CMD_SET_OPTIONS, 0x10);
  // Comes after CMD_START, because a start clears the status word and would wipe this bit.
  s.fe->on_gop_header(nullptr);
  const uint32_t status = s.status();
  const StreamPushEntry push = s.stream->push;
  uint32_t argument[20] = {};
  const int32_t ids[] = {0x1000A, 0x1000B, 0x1000D, 0x1000E, 0x10011, 0x10020, 0x10021, 0x10022, 0x10023,
                         0x10024, 0x10025, 0x0FFFF, 0,       -1,      0x101B1, 0x101B5, 0x10201, 0x10203};
  for (int32_t id : ids) {
    EXPECT_EQ(s.command(id, 7, argument, 64), 0) << std::hex << id;
    // Size 4 is the one the pointer commands accept and 64 the one a start accepts for a frame, so
    // both are tried on each id.
    EXPECT_EQ(s.command(id, 7, argument, 4), 0) << std::hex << id;
  }
  EXPECT_EQ(s.status(), status);
  EXPECT_EQ(s.stream->push, push);
  EXPECT_EQ(s.fe->option_word, 0x10u);
  for (uint32_t word : argument) EXPECT_EQ(word, 0u);
}

// Events add their bits to one status word. CMD_GET_STATUS only reads it, while CMD_TAKE_STATUS
// returns it and clears it, so a second take gives 0.
TEST(VideoStream, StatusCommands) {
  StreamUnderTest s;
  EXPECT_EQ(s.status(), 0u);
  s.fe->on_picture_start(nullptr);
  s.fe->on_gop_header(nullptr);
  EXPECT_EQ(s.command(CMD_GET_STATUS), static_cast<int32_t>(STATUS_PICTURE_HEADER | STATUS_GOP_HEADER));
  EXPECT_EQ(s.command(CMD_GET_STATUS), static_cast<int32_t>(STATUS_PICTURE_HEADER | STATUS_GOP_HEADER))
      << "reading does not clear";
  EXPECT_EQ(s.command(CMD_TAKE_STATUS), static_cast<int32_t>(STATUS_PICTURE_HEADER | STATUS_GOP_HEADER));
  EXPECT_EQ(s.command(CMD_TAKE_STATUS), 0);
  EXPECT_EQ(s.command(CMD_GET_STATUS), 0);
  s.fe->on_sequence_extension(nullptr);
  EXPECT_EQ(s.command(CMD_TAKE_STATUS), static_cast<int32_t>(STATUS_SEQUENCE_EXTENSION));
  // Every command that clears the word.
  for (int32_t id : {CMD_START, CMD_FLUSH, CMD_SOFT_FLUSH, CMD_PROBE_MODE, CMD_RESET}) {
    // Sets a bit again before each command; without it the word would already be zero from the
    // previous pass and the check would prove nothing.
    s.fe->on_picture_start(nullptr);
    EXPECT_EQ(s.command(id), 0);
    EXPECT_EQ(s.status(), 0u) << std::hex << id;
  }
}

TEST(VideoStream, StartSetsSkipModeAndAutomaticDelivery) {
  StreamUnderTest s;
  VideoDecoder *d = s.fe->decoder;
  struct SkipCase {
    int32_t value;
    int32_t mode;
  } skips[] = {{0, SKIP_MODE_NONE}, {1, SKIP_MODE_B},     {2, SKIP_MODE_NON_I},   {3, SKIP_MODE_NON_I},
               {4, SKIP_MODE_NONE}, {-1, SKIP_MODE_NONE}, {0x101, SKIP_MODE_NONE}};
  // The whole value is compared, not its low byte: 0x101 ends in 1 but gives no skipping instead
  // of the B mode. Values 2 and 3 share a mode, and values outside 1 to 3 mean no skipping.
  for (const SkipCase &c : skips) {
    d->requested_skip_mode = -7;
    d->option_change = 0;
    s.command(CMD_START, c.value);
    EXPECT_EQ(d->requested_skip_mode, c.mode) << "value " << c.value;
    EXPECT_EQ(d->option_change, SKIP_MODE_CHANGED);
  }
  // Starts from a skip mode that must be undone. The command also passes 1, which a start would
  // turn into SKIP_MODE_B, so this shows that probe mode ignores the value.
  d->requested_skip_mode = SKIP_MODE_B;
  d->option_change = 0;
  s.command(CMD_PROBE_MODE, 1);
  EXPECT_EQ(d->requested_skip_mode, SKIP_MODE_NONE) << "probe mode decodes every picture";
  EXPECT_EQ(d->option_change, SKIP_MODE_CHANGED);

  OutputFrame frame = {};
  frame.width = 320;
  frame.height = 240;
  frame.fourcc = ZELNAR_FOURCC('Y', 'V', '1', '2');
  frame.pitch[0] = 320;
  struct FrameCase {
    int32_t width, height, size;
    bool on;
  } frames[] = {{320, 240, 64, true},  {320, 0, 64, false},   {0, 240, 64, false},
                {320, 240, 63, false}, {320, 240, 69, false}, {-5, 7, 64, true}};
  // Delivery turns on when the size is exactly 64 and neither dimension is zero. The test is for
  // zero, not for a positive number, so -5 by 7 counts as on.
  for (const FrameCase &c : frames) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " size " << c.size);
    // Turns delivery on before each case, so an expected "off" has to come from the second start
    // and cannot be left over.
    s.command(CMD_START, 0, &frame, 64);  // on, with the first frame
    OutputFrame other = frame;
    other.width = c.width;
    other.height = c.height;
    s.command(CMD_START, 0, &other, c.size);
    EXPECT_EQ(s.fe->automatic_delivery, c.on);
    // The copy depends on the size alone: 320 by 0 with size 64 leaves delivery off, yet the frame
    // is still stored.
    if (c.size == 64) {
      EXPECT_EQ(memcmp(&s.fe->delivery_frame, &other, 64), 0) << "the 64 bytes are copied";
    }
  }
  s.command(CMD_START, 0, &frame, 64);
  s.command(CMD_START, 0, nullptr, 64);
  EXPECT_FALSE(s.fe->automatic_delivery) << "a start without a frame turns it off";
}

TEST(VideoStream, OptionWordReachesTheDecoder) {
  StreamUnderTest s;
  VideoDecoder *d = s.fe->decoder;
  struct Case {
    uint32_t value;
    bool half_width, display_order, b_after_broken_link, post_filter, reference_idct;
    uint8_t overlay_flags, overlay_scale, overlay_auto_scale;
  } cases[] = {
      {0x0, false, false, false, false, false, 0, 0, 1},
      {0x1, true, false, false, false, false, 0, 0, 1},
      {0x2, true, false, false, false, false, 0, 0, 1},
      {0x10, false, true, false, false, false, 0, 0, 1},
      {0x20, false, false, true, false, false, 0, 0, 1},
      {0xF00, false, false, false, false, false, 0, 0, 1},  // read by the hand-out only
      {0x2000, false, false, false, false, false, 1, 0, 1},
      {0x4000, false, false, false, false, false, 2, 0, 1},
      {0x8000, false, false, false, false, false, 4, 0, 1},
      {0x10000, false, false, false, false, false, 8, 0, 1},
      {0x20000 | (5u << 18), false, false, false, false, false, 0, 5, 0},
      {0x20000 | (7u << 18) | 0x6000, false, false, false, false, false, 3, 7, 0},
      {0x200000, false, false, false, true, false, 0, 7, 1},  // the fixed scale stays, auto again
      {0x800000, false, false, false, false, true, 0, 7, 1},
      {0xFFFFFFFF, true, true, true, true, true, 15, 7, 0},
  };
  // The rows run in order on one decoder, so a later row sees what earlier ones left. Bits 13 to
  // 16 become overlay flags 1, 2, 4 and 8, so 0x6000 gives 3. Bit 17 selects a fixed scale held in
  // bits 18 to 20, so 0x20000 | (5 << 18) gives scale 5 with auto off. Either of the two lowest
  // bits selects half width.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.value);
    // Cleared on each pass, because every option command must raise the change mark again, even
    // one with the value 0.
    d->option_change = 0;
    EXPECT_EQ(s.command(CMD_SET_OPTIONS, static_cast<int32_t>(c.value), nullptr, 0), 0);
    EXPECT_EQ(s.fe->option_word, c.value) << "stored whole";
    EXPECT_EQ(d->half_width, c.half_width);
    EXPECT_EQ(d->display_order, c.display_order);
    EXPECT_EQ(d->b_after_broken_link, c.b_after_broken_link);
    EXPECT_EQ(d->post_filter, c.post_filter);
    EXPECT_EQ(d->reference_idct, c.reference_idct);
    EXPECT_EQ(d->overlay_flags, c.overlay_flags);
    EXPECT_EQ(d->overlay_auto_scale, c.overlay_auto_scale);
    // The scale is compared only where it is fixed; in rows with auto scale the table's scale
    // column is not checked.
    if (!c.overlay_auto_scale) {
      EXPECT_EQ(d->overlay_scale, c.overlay_scale);
    }
    EXPECT_EQ(d->option_change, OPTIONS_CHANGED);
  }
  s.command(CMD_RESET);
  EXPECT_EQ(s.fe->option_word, 0xFFFFFFFFu) << "a reset keeps the option word";
}

TEST(VideoStream, ProbePushParsesTheSequenceHeaderInPlace) {
  StreamUnderTest s;
  // A sequence header (0xB3) with the extension (0xB5) and user data (0xB2) that belong to it.
  // These three units together are what the decoder should receive.
  const Bytes seq = concat({unit(0xB3), unit(0xB5, {1, 2, 3, 4, 5, 6}), unit(0xB2, {'x'})});
  const Bytes data = concat({unit(0xB8), unit(0x00), seq, unit(0xB8), unit(0x00)});
  const int32_t used = s.push(data);
  // Two units come before the header and count as used; the two after it are left for the host to
  // push again. Doubling the size of one unit works because the group and picture units are built
  // with the same default payload.
  EXPECT_EQ(used, static_cast<int32_t>(2 * unit(0xB8).size() + seq.size())) << "up to the end of its user data";
  ASSERT_EQ(s.decoder->probes.size(), 1u);
  EXPECT_EQ(s.decoder->probes[0].bytes, seq);
  EXPECT_TRUE(s.decoder->offers.empty()) << "probe mode decodes no picture";
  // An exact match, so the group and picture units in front of the header must not have set their
  // own status bits.
  EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER | STATUS_SEQUENCE_EXTENSION | STATUS_USER_DATA);
  ASSERT_NE(s.fe->saved_header, nullptr);
  // The saved header covers the same bytes the decoder was given, without the skipped units before
  // it or the unused ones after it.
  EXPECT_EQ(Bytes(s.fe->saved_header, s.fe->saved_header + s.fe->saved_header_length), seq);
}

}  // namespace
}  // namespace zelnar

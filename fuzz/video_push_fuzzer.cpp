// libFuzzer target: a host drives a video stream through the exports with the input's bytes.
//
// The input is read from both ends (FuzzedDataProvider): the stream bytes from the front, in pieces
// whose sizes, like every choice of the host, come from the back. A run opens a stream at a processor
// level chosen by the input (through the CPUFeatures setting), on the host's thread or on the
// library's slice and converter workers, with or without the I-only flag, sets an option word,
// probes for a sequence header, starts (with or without a frame for automatic delivery) and then
// interleaves pushes of any size with get-frame calls on the full and the quick path into frames of
// the sequence's exact size and of other sizes, pitches and orientations, reads of every
// information record, caller tags, flushes, resets, option changes, a return to probe mode,
// end-of-stream calls in mid-stream (one or a few null pushes, or a whole drain) after which the
// rest of the data is pushed, and sequence headers of the host's making that change the picture
// size wherever the stream stands (after a flush, a picture without references). It drains the
// stream at the end and frees it. Every host frame's planes are exact heap blocks
// (fuzz/host_frames.h).
//
// A host that pushes the rest of its data gives up after a few pushes in a row that take nothing
// and reports the stream as wedged (abort): a stream must always take the bytes after it, whatever
// the host called before. Leaks count as faults (tools/fuzz.sh runs with leak detection).
//
// Pictures are small (at most MAX_PICTURE_AREA) unless the input asks for large ones (up to
// MAX_LARGE_AREA, as wide as a DVD picture), which reach the converter's widest kernels and, with
// workers, its bands; inputs whose sequence headers claim more are passed over. The library sizes
// its workers from the processors the process may run on: tools/fuzz.sh runs the targets on two,
// so that the threaded inputs start slice workers and convert in bands.
#include <fuzzer/FuzzedDataProvider.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/host_frames.h"
#include "fuzz/processor_levels.h"
#include "zelnar.h"

namespace zelnar {
namespace fuzz {
namespace {

constexpr size_t MAX_INPUT_BYTES = 1 << 16;
constexpr int32_t MAX_PICTURE_SIDE_SMALL = 64;
constexpr int32_t MAX_PICTURE_AREA = MAX_PICTURE_SIDE_SMALL * MAX_PICTURE_SIDE_SMALL;
// Large pictures: as wide as a DVD picture (the converter's widest kernels and its bands need width,
// not height) and six macroblock rows of that width, so that a large picture costs no more than
// about seventeen small ones.
constexpr int32_t MAX_LARGE_WIDTH = 720;
constexpr int32_t MAX_LARGE_HEIGHT = 576;
constexpr int32_t MAX_LARGE_AREA = MAX_LARGE_WIDTH * 96;
constexpr int32_t MAX_PICTURE_SIDE = 1024;
constexpr uint32_t MAX_PIECE = 1 << 13;
// The 0-byte pushes in a row after which a host that still has bytes to push gives up. A stream
// offers a stalled unit a few times before it gives the unit up, so a sound stream stays far
// below this.
constexpr int MAX_IDLE_PUSHES = 32;
// The bytes of a sequence header unit (the header, its matrices and the extensions after it) that
// the host keeps for the headers it makes.
constexpr size_t MAX_HEADER_UNIT = 256;

// The open byte: OPEN_I_ONLY as it is, then the host's own choices.
constexpr uint8_t OPEN_CHOICE_WORKERS = 0x03;  // both clear: on the library's workers
constexpr uint8_t OPEN_CHOICE_LARGE = 0x40;    // large pictures allowed
constexpr uint8_t OPEN_CHOICE_PLAIN = 0x80;    // with workers: through the open without flags

// The host's own scans of the input bytes are left out of the coverage that guides the fuzzer: they
// say nothing of the library, and their comparisons of every byte would cost a tenth of the run.
#define HOST_SCAN __attribute__((no_sanitize("coverage")))

// False when a sequence header or sequence extension of the input asks for a picture that is too
// large for a quick run (the size extension's bits are taken as given by any header).
HOST_SCAN bool pictures_fit(const uint8_t *data, size_t size, bool large) {
  int32_t width = 0, height = 0;
  bool extended = false;
  for (size_t i = 0; i + 7 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (code == 0xB3) {
      const int32_t w = data[i + 4] << 4 | data[i + 5] >> 4;
      const int32_t h = (data[i + 5] & 0x0F) << 8 | data[i + 6];
      width = w > width ? w : width;
      height = h > height ? h : height;
    } else if (code == 0xB5 && (data[i + 4] >> 4) == 1) {
      // horizontal_size_extension: the low bit of byte 5 and the top bit of byte 6;
      // vertical_size_extension: the next two bits.
      extended = extended || (data[i + 5] & 0x01) != 0 || (data[i + 6] & 0xE0) != 0;
    }
  }
  return !extended && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE &&
         width * height <= (large ? MAX_LARGE_AREA : MAX_PICTURE_AREA);
}

class Host {
 public:
  Host(StreamObject *stream, FuzzedDataProvider *in, bool large) : stream_(stream), in_(in), large_(large) {}

  void run() {
    // Any option word; the reference inverse DCT and the post-filter, which cost the most, in one
    // input of four.
    options_ = in_->ConsumeIntegral<uint32_t>();
    if ((in_->ConsumeIntegral<uint8_t>() & 3) != 0)
      options_ &= ~static_cast<uint32_t>(OPTION_REFERENCE_IDCT | OPTION_POSTFILTER);
    command(CMD_SET_OPTIONS, static_cast<int32_t>(options_));
    hand_out_ = static_cast<HandOut>(in_->ConsumeIntegralInRange<int>(0, 3));
    format_ = &FRAME_FORMATS[in_->ConsumeIntegralInRange<int>(0, FRAME_FORMAT_COUNT - 1)];
    quick_mode_ = in_->ConsumeIntegral<uint8_t>() & 0xF0;
    probe();
    start();
    push_piece(pending_);
    while (in_->remaining_bytes() > 0 && pushes_left_ > 0) step();
    drain();
    // ZELNAR_FUZZ_TRACE=1: one line per input, to see what a seed or a corpus entry reaches.
    if (getenv("ZELNAR_FUZZ_TRACE") != nullptr) {
      fprintf(stderr, "%dx%d, %d bytes pushed, %d pictures shown, %d get-frames, %d drains, %d size changes\n", width_,
              height_, pushed_, shown_, frames_, drains_, size_changes_);
    }
  }

 private:
  // What the host does with each picture the stream reports.
  enum class HandOut { NONE, FULL_EXACT, QUICK_EXACT, CHOSEN };
  // The host's steps (step()): pushes, get-frames, records, tags, flushes and resets, options,
  // probe mode or a start, a drain in mid-stream, a size change.
  static constexpr int STEP_CHOICES = 18;

  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return stream_->command(stream_, value, id, argument, size);
  }

  // Pushes one piece as a host does: the rest again whenever a push takes less, handing out what
  // the stream reports between pushes. A stream that keeps taking nothing is wedged: the host
  // could only push for ever.
  void push_piece(const std::vector<uint8_t> &piece) {
    keep_sequence_header(piece);
    size_t at = 0;
    int idle = 0;
    while (at < piece.size() && pushes_left_-- > 0) {
      const int32_t length = static_cast<int32_t>(piece.size() - at);
      const int32_t taken = stream_->push(stream_, piece.data() + at, length);
      if (taken < 0 || taken > length) abort();  // a push never takes more than it was given
      at += static_cast<size_t>(taken);
      pushed_ += taken;
      const uint32_t status = hand_out();
      if (probing_ && (status & STATUS_SEQUENCE_HEADER) != 0) {
        probing_ = false;
        command(CMD_START, skip_mode_);
      }
      ++pushes_;
      idle = taken == 0 ? idle + 1 : 0;
      if (idle == MAX_IDLE_PUSHES) {
        fprintf(stderr, "video_push_fuzzer: the stream is wedged: %d pushes in a row took none of %d bytes", idle,
                length);
        if (drains_ > 0) fprintf(stderr, " (%d pushes after an end-of-stream call)", pushes_ - pushes_at_drain_);
        fprintf(stderr, "\n");
        abort();
      }
    }
  }

  // Keeps the last sequence header unit that a piece holds whole enough (up to the next start code
  // that is not an extension or user data, or the piece's end), for the headers the host makes.
  HOST_SCAN void keep_sequence_header(const std::vector<uint8_t> &piece) {
    const uint8_t *p = piece.data();
    const size_t size = piece.size();
    for (size_t i = 0; i + 12 <= size; ++i) {
      if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xB3) continue;
      size_t end = i + 4;
      while (end < size && end - i < MAX_HEADER_UNIT &&
             !(end + 4 <= size && p[end] == 0 && p[end + 1] == 0 && p[end + 2] == 1 && p[end + 3] != 0xB5 &&
               p[end + 3] != 0xB2))
        ++end;
      header_.assign(p + i, p + end);
      i = end - 1;
    }
  }

  // A sequence header of the host's making: the stream's last one (or a plain MPEG-1 one) with a
  // picture size of the input's choice, in the size class of the run. Whatever the stream was
  // doing (a picture without references after a flush, a field pair half done), the next pictures
  // follow at the new size.
  void push_size_change() {
    if (header_.empty()) header_ = {0x00, 0x00, 0x01, 0xB3, 0, 0, 0, 0x13, 0xFF, 0xFF, 0xE0, 0xA0};
    const int32_t max_width = large_ ? MAX_LARGE_WIDTH : MAX_PICTURE_SIDE_SMALL;
    const int32_t max_height = large_ ? MAX_LARGE_HEIGHT : MAX_PICTURE_SIDE_SMALL;
    const int32_t max_area = large_ ? MAX_LARGE_AREA : MAX_PICTURE_AREA;
    const int32_t width = in_->ConsumeIntegralInRange<int32_t>(1, max_width);
    const int32_t height = in_->ConsumeIntegralInRange<int32_t>(1, std::min(max_height, max_area / width));
    std::vector<uint8_t> unit = header_;
    unit[4] = static_cast<uint8_t>(width >> 4);
    unit[5] = static_cast<uint8_t>((width & 0x0F) << 4 | height >> 8);
    unit[6] = static_cast<uint8_t>(height);
    ++size_changes_;
    push_piece(unit);
  }

  std::vector<uint8_t> next_piece() {
    return in_->ConsumeBytes<uint8_t>(in_->ConsumeIntegralInRange<uint32_t>(1, MAX_PIECE));
  }

  // Probe mode until the sequence header is seen, or for a few pieces; the bytes of the last piece
  // that the probe did not take are pushed after the start.
  void probe() {
    for (int i = 0; i < 8 && in_->remaining_bytes() > 0; ++i) {
      std::vector<uint8_t> piece = next_piece();
      const int32_t taken = stream_->push(stream_, piece.data(), static_cast<int32_t>(piece.size()));
      if (taken < 0 || static_cast<size_t>(taken) > piece.size()) abort();
      piece.erase(piece.begin(), piece.begin() + taken);
      pending_ = std::move(piece);
      if ((command(CMD_GET_STATUS) & STATUS_SEQUENCE_HEADER) != 0) break;
    }
    read_sequence();
  }

  void start() {
    skip_mode_ = in_->ConsumeIntegralInRange<int32_t>(-1, 4);
    if (in_->ConsumeBool() && width_ > 0) {
      automatic_.allocate(*format_, width_, height_, Rounding::VIDEO, 0, false);
      command(CMD_START, skip_mode_, automatic_.frame(), sizeof(OutputFrame));
    } else {
      command(CMD_START, skip_mode_);
    }
  }

  void step() {
    switch (in_->ConsumeIntegralInRange<int>(0, STEP_CHOICES - 1)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        push_piece(next_piece());
        break;
      case 8:
        get_frame(false, true);
        break;
      case 9:
        get_frame(in_->ConsumeBool(), false);
        break;
      case 10:
        get_frame(true, true);
        break;
      case 11:
        read_records();
        break;
      case 12: {
        uint8_t tag[40];
        const size_t size = in_->ConsumeIntegralInRange<size_t>(0, sizeof tag);
        for (size_t i = 0; i < size; ++i) tag[i] = static_cast<uint8_t>(i + tag_count_);
        ++tag_count_;
        command(CMD_PUT_TAG, 0, tag, static_cast<int32_t>(size));
        break;
      }
      case 13: {
        static const int32_t RESETS[] = {CMD_FLUSH, CMD_SOFT_FLUSH, CMD_RESET};
        command(in_->PickValueInArray(RESETS));
        break;
      }
      case 14:
        options_ ^= 1u << in_->ConsumeIntegralInRange<int>(0, 31);
        command(CMD_SET_OPTIONS, static_cast<int32_t>(options_));
        break;
      case 15:
        if (in_->ConsumeBool()) {
          command(CMD_PROBE_MODE);
          probing_ = true;
        } else {
          start();
        }
        break;
      case 16: {
        // The end-of-stream call in mid-stream, then the rest of the data: once, a few times, or
        // until it settles.
        const int calls = in_->ConsumeIntegralInRange<int>(0, 3);
        ++drains_;
        pushes_at_drain_ = pushes_;
        if (calls == 0) {
          drain();
        } else {
          for (int i = 0; i < calls; ++i) {
            stream_->push(stream_, nullptr, 0);
            hand_out();
          }
        }
        break;
      }
      default:
        push_size_change();
        break;
    }
  }

  // Until one push of no bytes leaves the status word unchanged, as a host ends a stream.
  void drain() {
    for (int calls = 0; calls < 2000; ++calls) {
      stream_->push(stream_, nullptr, 0);
      if (hand_out() == 0) return;
    }
    fprintf(stderr, "video_push_fuzzer: the drain never settles\n");
    abort();
  }

  uint32_t hand_out() {
    const uint32_t status = static_cast<uint32_t>(command(CMD_TAKE_STATUS));
    if ((status & STATUS_SEQUENCE_HEADER) != 0) read_sequence();
    if ((status & STATUS_PICTURE_SHOWN) == 0) return status;
    ++shown_;
    switch (hand_out_) {
      case HandOut::NONE:
        break;
      case HandOut::FULL_EXACT:
        get_frame(false, true);
        break;
      case HandOut::QUICK_EXACT:
        get_frame(true, true);
        break;
      case HandOut::CHOSEN:
        get_frame(in_->ConsumeBool(), in_->ConsumeBool());
        break;
    }
    const uint8_t *tag = nullptr;
    command(CMD_GET_TAG, 0, &tag, sizeof tag);
    if (tag != nullptr) sink_ += touch(reinterpret_cast<const uint8_t(*)[32]>(tag));
    return status;
  }

  void read_sequence() {
    SequenceInfo *sequence = nullptr;
    command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
    if (sequence == nullptr) return;
    width_ = sequence->horizontal_size;
    height_ = sequence->vertical_size;
    if (width_ <= 0 || height_ <= 0 || width_ > MAX_PICTURE_SIDE || height_ > MAX_PICTURE_SIDE) width_ = height_ = 0;
  }

  // Get-frame on the full or the quick path, into a frame of the sequence's own size (half of it
  // on the quick path, in the run's quick mode) or of a size, pitch, orientation and quick mode
  // that the input chooses; now and then through the 69-byte form that also fills the user-data
  // record.
  void get_frame(bool quick, bool exact) {
    if (width_ <= 0) return;
    const FrameFormat &format =
        exact ? *format_ : FRAME_FORMATS[in_->ConsumeIntegralInRange<int>(0, FRAME_FORMAT_COUNT - 1)];
    int width = quick ? width_ / 2 : width_;
    int height = quick ? height_ / 2 : height_;
    int padding = 0;
    bool bottom_up = false;
    if (!exact) {
      // Mostly small frames (the top-left corner of the picture), now and then ones larger than it.
      const bool small = in_->ConsumeBool();
      width = in_->ConsumeIntegralInRange<int>(1, small ? 48 : width_ + 17);
      height = in_->ConsumeIntegralInRange<int>(1, small ? 48 : height_ + 17);
      padding = in_->ConsumeIntegralInRange<int>(0, 33);
      bottom_up = in_->ConsumeBool();
    }
    if (width <= 0 || height <= 0) return;
    HostFrame frame;
    frame.allocate(format, width, height, Rounding::VIDEO, padding, bottom_up);
    ++frames_;
    const int32_t value = !quick ? 0 : FRAME_QUICK | (exact ? quick_mode_ : in_->ConsumeIntegral<uint8_t>() & 0xF0);
    if (!exact && in_->ConsumeBool()) {
      OutputFrameEx extended;
      memset(&extended, 0, sizeof extended);
      extended.frame = *frame.frame();
      UserDataInfo user_data = {};
      extended.user_data = &user_data;
      command(CMD_GET_FRAME, value, &extended, sizeof extended);
      touch_user_data(user_data);
    } else {
      command(CMD_GET_FRAME, value, frame.frame(), sizeof(OutputFrame));
    }
  }

  void touch_user_data(const UserDataInfo &info) {
    sink_ += static_cast<uint32_t>(info.start_code);
    if (info.count <= 0 || info.items == nullptr) return;
    for (int32_t i = 0; i < info.count; ++i) {
      const UserDataItem *item = info.items[i];
      if (item == nullptr) continue;
      for (int32_t k = 0; k < item->length; ++k) sink_ += item->bytes[k];
    }
  }

  void read_records() {
    SequenceInfo *sequence = nullptr;
    SequenceExtInfo *extension = nullptr;
    GopInfo *gop = nullptr;
    PictureInfo *picture = nullptr;
    command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
    command(CMD_GET_SEQUENCE_EXT_INFO, 0, &extension, 4);
    command(CMD_GET_GOP_INFO, 0, &gop, 4);
    command(in_->ConsumeBool() ? CMD_GET_PICTURE_INFO : CMD_GET_PICTURE_INFO_ALT, 0, &picture, 4);
    sink_ += touch(sequence) + touch(extension) + touch(gop) + touch(picture);
    UserDataInfo user_data = {};
    command(CMD_GET_USER_DATA, 0, &user_data, sizeof user_data);
    touch_user_data(user_data);
    sink_ += static_cast<uint32_t>(command(CMD_GET_STATUS));
  }

  StreamObject *stream_;
  FuzzedDataProvider *in_;
  const bool large_;
  std::vector<uint8_t> header_;  // the last sequence header unit pushed
  uint32_t options_ = 0;
  int32_t skip_mode_ = 0;
  HandOut hand_out_ = HandOut::NONE;
  int32_t quick_mode_ = 0;  // the mode bits of the quick hand-outs into frames of the picture's size
  const FrameFormat *format_ = &FRAME_FORMATS[0];
  HostFrame automatic_;  // the frame of automatic delivery lives as long as the stream
  std::vector<uint8_t> pending_;
  int32_t width_ = 0, height_ = 0;
  bool probing_ = false;
  int pushes_left_ = 4000;
  uint32_t tag_count_ = 0;
  int pushed_ = 0, shown_ = 0, frames_ = 0, drains_ = 0, size_changes_ = 0;
  int pushes_ = 0, pushes_at_drain_ = 0;
  volatile uint32_t sink_ = 0;
};

}  // namespace
}  // namespace fuzz
}  // namespace zelnar

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zelnar::fuzz::write_level_profiles();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2) {
    fprintf(stderr,
            "video_push_fuzzer: one processor: the slice workers and the converter's bands are not run "
            "(tools/fuzz.sh runs the target on two)\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zelnar::fuzz;
  if (size > MAX_INPUT_BYTES) return 0;
  FuzzedDataProvider in(data, size);
  use_level(in.ConsumeIntegral<uint8_t>());
  // Mostly on the host's thread; one input in four on the library's slice and converter workers
  // (as many as the processors the process may run on), some of those through the open without
  // flags. Large pictures on the inputs that ask for them.
  const uint8_t open = in.ConsumeIntegral<uint8_t>();
  const bool large = (open & OPEN_CHOICE_LARGE) != 0;
  if (!pictures_fit(data, size, large)) return 0;
  const bool workers = (open & OPEN_CHOICE_WORKERS) == 0;
  StreamObject *stream =
      workers && (open & OPEN_CHOICE_PLAIN) != 0
          ? open_Zelnar_Video_stream()
          : open_Zelnar_Video_stream_ex(0, (workers ? 0 : OPEN_SINGLE_THREAD) | (open & OPEN_I_ONLY), 0);
  if (stream == nullptr) return 0;
  {
    Host host(stream, &in, large);
    host.run();
  }
  stream->free_stream(stream);
  return 0;
}

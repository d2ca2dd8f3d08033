// libFuzzer target: a host drives a video stream through the exports with the input's bytes.
//
// The input is read from both ends (FuzzedDataProvider): the stream bytes from the front, in pieces
// whose sizes, like every choice of the host, come from the back. A run opens a stream at a processor
// level chosen by the input (through the CPUFeatures setting), with or without the single-thread and
// I-only flags, sets an option word, probes for a sequence header, starts (with or without a frame
// for automatic delivery) and then interleaves pushes of any size with get-frame calls on the full
// and the quick path into frames of the sequence's exact size and of other sizes, pitches and
// orientations, reads of every information record, caller tags, flushes, resets, option changes and
// a return to probe mode; it drains the stream at the end and frees it. Every host frame's planes
// are exact heap blocks (fuzz/host_frames.h).
//
// Inputs whose sequence headers claim pictures larger than MAX_PICTURE_AREA are passed over, and most
// frames other than the picture's own size are small, so that each input costs little.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
constexpr int32_t MAX_PICTURE_AREA = 64 * 64;
constexpr int32_t MAX_PICTURE_SIDE = 1024;
constexpr uint32_t MAX_PIECE = 1 << 13;

// False when a sequence header or sequence extension of the input asks for a picture that is too
// large for a quick run (the size extension's bits are taken as given by any header).
bool pictures_small(const uint8_t *data, size_t size) {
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
  return !extended && width <= MAX_PICTURE_SIDE && height <= MAX_PICTURE_SIDE && width * height <= MAX_PICTURE_AREA;
}

class Host {
 public:
  Host(StreamObject *stream, FuzzedDataProvider *in) : stream_(stream), in_(in) {}

  void run() {
    // Any option word; the reference inverse DCT and the post-filter, which cost the most, in one
    // input of four.
    options_ = in_->ConsumeIntegral<uint32_t>();
    if ((in_->ConsumeIntegral<uint8_t>() & 3) != 0)
      options_ &= ~static_cast<uint32_t>(OPTION_REFERENCE_IDCT | OPTION_POSTFILTER);
    command(CMD_SET_OPTIONS, static_cast<int32_t>(options_));
    hand_out_ = static_cast<HandOut>(in_->ConsumeIntegralInRange<int>(0, 3));
    format_ = &FRAME_FORMATS[in_->ConsumeIntegralInRange<int>(0, FRAME_FORMAT_COUNT - 1)];
    probe();
    start();
    push_piece(pending_);
    while (in_->remaining_bytes() > 0 && pushes_left_ > 0) step();
    drain();
    // ZELNAR_FUZZ_TRACE=1: one line per input, to see what a seed or a corpus entry reaches.
    if (getenv("ZELNAR_FUZZ_TRACE") != nullptr) {
      fprintf(stderr, "%dx%d, %d bytes pushed, %d pictures shown, %d get-frames\n", width_, height_, pushed_, shown_,
              frames_);
    }
  }

 private:
  // What the host does with each picture the stream reports.
  enum class HandOut { NONE, FULL_EXACT, QUICK_EXACT, CHOSEN };

  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return stream_->command(stream_, value, id, argument, size);
  }

  // Pushes one piece as a host does: the rest again whenever a push takes less, handing out what
  // the stream reports between pushes. A stream that keeps taking nothing is flushed or reset.
  void push_piece(const std::vector<uint8_t> &piece) {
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
      idle = taken == 0 && (status & STATUS_PICTURE) == 0 ? idle + 1 : 0;
      if (idle == 4) {
        command(in_->ConsumeBool() ? CMD_FLUSH : CMD_RESET);
        idle = 0;
      }
    }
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
    switch (in_->ConsumeIntegralInRange<int>(0, 15)) {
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
      default:
        if (in_->ConsumeBool()) {
          command(CMD_PROBE_MODE);
          probing_ = true;
        } else {
          start();
        }
        break;
    }
  }

  // Until one push of no bytes leaves the status word unchanged, as a host ends a stream.
  void drain() {
    for (int calls = 0; calls < 2000; ++calls) {
      stream_->push(stream_, nullptr, 0);
      if (hand_out() == 0) return;
    }
    abort();  // the drain never settles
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
  // on the quick path) or of a size, pitch and orientation that the input chooses; now and then
  // through the 69-byte form that also fills the user-data record.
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
    const int32_t value = quick ? FRAME_QUICK | (in_->ConsumeIntegral<uint8_t>() & 0xF0) : 0;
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
  uint32_t options_ = 0;
  int32_t skip_mode_ = 0;
  HandOut hand_out_ = HandOut::NONE;
  const FrameFormat *format_ = &FRAME_FORMATS[0];
  HostFrame automatic_;  // the frame of automatic delivery lives as long as the stream
  std::vector<uint8_t> pending_;
  int32_t width_ = 0, height_ = 0;
  bool probing_ = false;
  int pushes_left_ = 4000;
  uint32_t tag_count_ = 0;
  int pushed_ = 0, shown_ = 0, frames_ = 0;
  volatile uint32_t sink_ = 0;
};

}  // namespace
}  // namespace fuzz
}  // namespace zelnar

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zelnar::fuzz::write_level_profiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zelnar::fuzz;
  if (size > MAX_INPUT_BYTES || !pictures_small(data, size)) return 0;
  FuzzedDataProvider in(data, size);
  use_level(in.ConsumeIntegral<uint8_t>());
  // Mostly on the host's thread; one input in sixteen on the library's slice and converter workers
  // (which cost thread starts), half of those through the open without flags.
  const uint8_t open = in.ConsumeIntegral<uint8_t>();
  const bool workers = (open & 0x0F) == 0;
  StreamObject *stream =
      workers && (open & 0x80) != 0
          ? open_Zelnar_Video_stream()
          : open_Zelnar_Video_stream_ex(0, (workers ? 0 : OPEN_SINGLE_THREAD) | (open & OPEN_I_ONLY), 0);
  if (stream == nullptr) return 0;
  {
    Host host(stream, &in);
    host.run();
  }
  stream->free_stream(stream);
  return 0;
}

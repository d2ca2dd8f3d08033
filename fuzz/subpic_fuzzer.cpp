// libFuzzer target: a host drives a DVD sub-picture stream through the exports with the input's
// bytes. The unit bytes come from the front of the input in pieces; the host's choices from the back
// (FuzzedDataProvider): 625- or 525-line material, the host's allocator or the library's, then pushes
// of any size interleaved with unit start times and presentation times, renders into a buffer of
// exactly the render buffer's size, blends into frames of every FOURCC whose planes are exact heap
// blocks (fuzz/host_frames.h), palette changes, resets, and the status and time queries.
//
// A render must write only its area (width x height bytes at the front of the host's buffer, never
// more than the render buffer holds); the bytes after it must stay as the host left them.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/host_frames.h"
#include "zelnar.h"

namespace zelnar {
namespace fuzz {
namespace {

constexpr size_t MAX_INPUT_BYTES = 1 << 18;
constexpr uint8_t UNTOUCHED = 0xCC;

// The host's allocator keeps the blocks it gets back and hands them out again for the same size,
// so that an open through it costs no fresh pages (the stream's two blocks come to 1 MB). A kept
// block is poisoned until it is handed out again, so a use after the free is still caught.
struct Block {
  void *address;
  size_t size;
  bool kept;
};
Block host_blocks[8];

void *ZELNAR_CALL host_allocate(size_t size) {
  for (Block &b : host_blocks) {
    if (b.kept && b.size == size) {
      ASAN_UNPOISON_MEMORY_REGION(b.address, size);
      b.kept = false;
      return b.address;
    }
  }
  void *address = malloc(size);
  for (Block &b : host_blocks) {
    if (b.address == nullptr) {
      b = {address, size, false};
      break;
    }
  }
  return address;
}

void ZELNAR_CALL host_release(void *address) {
  for (Block &b : host_blocks) {
    if (b.address == address && address != nullptr) {
      if (b.kept) abort();  // released twice
      b.kept = true;
      ASAN_POISON_MEMORY_REGION(address, b.size);
      return;
    }
  }
  free(address);
}
void *ZELNAR_CALL host_resolver(const char *name) {
  if (strcmp(name, "malloc") == 0) return reinterpret_cast<void *>(host_allocate);
  if (strcmp(name, "free") == 0) return reinterpret_cast<void *>(host_release);
  return nullptr;
}

// The FOURCCs that the blend serves, and one it does not.
const char *const BLEND_FORMATS[] = {"I420", "YV12", "YUY2", "YUYV", "YuYv", "UYVY", "VUYA",
                                     "BGR3", "BGR4", "BGRA", "R32C", "R555", "R565", "NV12"};

// The host's render buffers, of exactly the render buffer's size (kept for the whole run: a buffer
// of 400 KB made for every input would cost more than the input), and what they hold before a
// render.
std::vector<uint8_t> &render_buffer(bool pal) {
  static std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(SUBPIC_RENDER_BYTES_NTSC),
                                            std::vector<uint8_t>(SUBPIC_RENDER_BYTES_PAL)};
  return buffers[pal ? 1 : 0];
}
const std::vector<uint8_t> &untouched() {
  static const std::vector<uint8_t> bytes(SUBPIC_RENDER_BYTES_PAL, UNTOUCHED);
  return bytes;
}

const FrameFormat &blend_format(const char *fourcc) {
  for (const FrameFormat &f : FRAME_FORMATS) {
    if (memcmp(f.fourcc, fourcc, 4) == 0) return f;
  }
  abort();
}

class Host {
 public:
  Host(StreamObject *stream, FuzzedDataProvider *in, size_t render_bytes, std::vector<uint8_t> *buffer)
      : stream_(stream), in_(in), render_bytes_(render_bytes), buffer_(*buffer) {}

  void run() {
    command(CMD_START);
    for (int steps = 0; steps < 4000 && in_->remaining_bytes() > 0; ++steps) step();
    // ZELNAR_FUZZ_TRACE=1: one line per input, to see what a seed or a corpus entry reaches.
    if (getenv("ZELNAR_FUZZ_TRACE") != nullptr)
      fprintf(stderr, "%d units, %d renders with an area, %d blends drawn\n", units_, areas_, blends_);
  }

 private:
  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return stream_->command(stream_, value, id, argument, size);
  }

  // A time of the 27 MHz clock: mostly within the first minute, now and then unset or any value.
  int64_t time() {
    switch (in_->ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return -1;
      case 1:
        return in_->ConsumeIntegral<int64_t>();
      default:
        return in_->ConsumeIntegralInRange<int64_t>(0, 60LL * 27000000);
    }
  }

  void push() {
    const std::vector<uint8_t> piece = in_->ConsumeBytes<uint8_t>(in_->ConsumeIntegralInRange<uint32_t>(1, 4096));
    size_t at = 0;
    while (at < piece.size()) {
      const int32_t length = static_cast<int32_t>(piece.size() - at);
      const int32_t taken = stream_->push(stream_, piece.data() + at, length);
      if (taken < 0 || taken > length) abort();
      if (taken == 0) break;  // fewer than 4 bytes at the start of a unit
      at += static_cast<size_t>(taken);
      if ((command(CMD_GET_STATUS) & SUBPIC_STATUS_UNIT) != 0) ++units_;
    }
  }

  void render() {
    memset(buffer_.data(), UNTOUCHED, render_bytes_);
    SubpicRect rect;
    memset(&rect, 0, sizeof rect);
    rect.buffer = buffer_.data();
    const int32_t result = command(CMD_GET_FRAME, 0, &rect, sizeof rect);
    if (result != 0 || rect.width <= 0 || rect.height <= 0) return;
    ++areas_;
    const size_t area = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height);
    const size_t written = area < render_bytes_ ? area : render_bytes_;
    if (memcmp(buffer_.data() + written, untouched().data() + written, render_bytes_ - written) != 0)
      abort();  // past the area
  }

  void blend() {
    const FrameFormat &format = blend_format(in_->PickValueInArray(BLEND_FORMATS));
    const bool large = in_->ConsumeIntegralInRange<int>(0, 7) == 0;  // up to a whole 625-line frame
    const int width = in_->ConsumeIntegralInRange<int>(1, large ? 720 : 96);
    const int height = in_->ConsumeIntegralInRange<int>(1, large ? 576 : 72);
    HostFrame frame;
    frame.allocate(format, width, height, Rounding::SUBPICTURE, in_->ConsumeIntegralInRange<int>(0, 9),
                   in_->ConsumeBool());
    const int32_t result = command(CMD_BLEND_FRAME, 0, frame.frame(), sizeof(OutputFrame));
    if (result != 0 && result != 1) abort();
    if (result == 0) ++blends_;
  }

  void step() {
    switch (in_->ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
      case 1:
      case 2:
      case 3:
        push();
        break;
      case 4: {
        int64_t t = time();
        command(CMD_SET_UNIT_START_TIME, 0, &t, sizeof t);
        break;
      }
      case 5: {
        int64_t t = time();
        command(CMD_SET_CURRENT_TIME, 0, &t, sizeof t);
        break;
      }
      case 6:
        render();
        break;
      case 7:
        blend();
        break;
      case 8: {
        uint8_t palette[64];
        const std::vector<uint8_t> bytes = in_->ConsumeBytes<uint8_t>(sizeof palette);
        memset(palette, 0, sizeof palette);
        if (!bytes.empty()) memcpy(palette, bytes.data(), bytes.size());
        command(CMD_SET_PALETTE, 0, palette, sizeof palette);
        command(CMD_GET_PALETTE, 0, palette, sizeof palette);
        sink_ += palette[in_->ConsumeIntegralInRange<int>(0, 63)];
        break;
      }
      case 9: {
        int64_t last = 0;
        command(CMD_GET_LAST_END_TIME, 0, &last, sizeof last);
        sink_ += static_cast<uint32_t>(last) + static_cast<uint32_t>(command(CMD_TAKE_STATUS));
        break;
      }
      case 10:
        command(CMD_SET_OPTIONS, in_->ConsumeIntegral<int32_t>());
        break;
      default: {
        static const int32_t COMMANDS[] = {CMD_RESET, CMD_SOFT_FLUSH, CMD_START};
        command(in_->PickValueInArray(COMMANDS));
        break;
      }
    }
  }

  StreamObject *stream_;
  FuzzedDataProvider *in_;
  size_t render_bytes_;
  std::vector<uint8_t> &buffer_;
  volatile uint32_t sink_ = 0;
  int units_ = 0, areas_ = 0, blends_ = 0;
};

}  // namespace
}  // namespace fuzz
}  // namespace zelnar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace zelnar::fuzz;
  if (size > MAX_INPUT_BYTES) return 0;
  FuzzedDataProvider in(data, size);
  const uint8_t open = in.ConsumeIntegral<uint8_t>();
  // The host's allocator, or one input in four the library's own.
  const bool pal = (open & 1) != 0;
  StreamObject *stream = open_Zelnar_Subpic_stream((open & 6) != 0 ? host_resolver : nullptr, pal ? 1 : 0);
  if (stream == nullptr) return 0;
  {
    Host host(stream, &in, pal ? SUBPIC_RENDER_BYTES_PAL : SUBPIC_RENDER_BYTES_NTSC, &render_buffer(pal));
    host.run();
  }
  stream->free_stream(stream);
  return 0;
}

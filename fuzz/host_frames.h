// Host frames for the fuzz targets: every plane is a heap block of exactly the bytes that the
// frame's rows span, so that the sanitizer stops at the first byte written or read outside them.
// Rows run at a pitch of the row's bytes plus a chosen padding, top-down or bottom-up (a negative
// pitch from the last row, as a host with a bottom-up surface gives it).
#ifndef ZELNAR_FUZZ_HOST_FRAMES_H
#define ZELNAR_FUZZ_HOST_FRAMES_H

#include <stdint.h>
#include <string.h>

#include <memory>

#include "zelnar.h"

namespace zelnar {
namespace fuzz {

struct FrameFormat {
  char fourcc[5];
  int planes;           // 0 for "EXTP" (no plane), 1 packed, 3 planar
  int bytes_per_pixel;  // packed formats
  bool chroma_full_height;
};

// Every FOURCC that either output path or the sub-picture blend knows, "EXTP", and one that none
// knows (which must get nothing written).
const FrameFormat FRAME_FORMATS[] = {
    {"YV12", 3, 1, false}, {"I420", 3, 1, false}, {"YV16", 3, 1, true},  {"YUY2", 1, 2, false}, {"YUYV", 1, 2, false},
    {"YuYv", 1, 2, false}, {"UYVY", 1, 2, false}, {"UyVy", 1, 2, false}, {"AYUV", 1, 4, false}, {"VUYA", 1, 4, false},
    {"BGRA", 1, 4, false}, {"BGR4", 1, 4, false}, {"R32C", 1, 4, false}, {"ARGB", 1, 4, false}, {"BGR3", 1, 3, false},
    {"R565", 1, 2, false}, {"R555", 1, 2, false}, {"EXTP", 0, 0, false}, {"NV12", 1, 1, false},
};
constexpr int FRAME_FORMAT_COUNT = sizeof FRAME_FORMATS / sizeof FRAME_FORMATS[0];

// What a frame of width x height must hold. The video paths write packed pixels in pairs and give
// odd widths and heights a whole chroma sample; the sub-picture blend writes only whole pairs.
enum class Rounding { VIDEO, SUBPICTURE };

// The host's routine for "EXTP" frames: it reads the first sample of each plane it is given.
inline int32_t ZELNAR_CALL read_extp_planes(OutputFrame *, const SourcePlanes *planes, const SourcePitches *, int32_t,
                                            int32_t, uint32_t) {
  volatile uint8_t sum = 0;
  if (planes != nullptr) sum = static_cast<uint8_t>(planes->y[0] + planes->cb[0] + planes->cr[0]);
  return sum;
}

class HostFrame {
 public:
  // A frame of the format; padding adds bytes to each row's pitch.
  void allocate(const FrameFormat &format, int width, int height, Rounding rounding, int padding, bool bottom_up) {
    memset(&frame_, 0, sizeof frame_);
    frame_.width = width;
    frame_.height = height;
    frame_.fourcc = ZELNAR_FOURCC(format.fourcc[0], format.fourcc[1], format.fourcc[2], format.fourcc[3]);
    for (std::unique_ptr<uint8_t[]> &p : planes_) p.reset();
    if (format.planes == 0) {
      frame_.extp_cell = &callback_;
      return;
    }
    const bool video = rounding == Rounding::VIDEO;
    if (format.planes == 1) {
      const int pixels = video ? (width + 1) & ~1 : width;
      set_plane(0, pixels * format.bytes_per_pixel, height, padding, bottom_up);
      return;
    }
    const int chroma_width = video ? (width + 1) / 2 : width / 2;
    const int chroma_height = format.chroma_full_height ? height : video ? (height + 1) / 2 : height / 2;
    set_plane(0, width, height, padding, bottom_up);
    set_plane(1, chroma_width, chroma_height, padding / 2, bottom_up);
    set_plane(2, chroma_width, chroma_height, padding / 2, bottom_up);
  }

  OutputFrame *frame() { return &frame_; }

 private:
  void set_plane(int p, int row_bytes, int rows, int padding, bool bottom_up) {
    if (row_bytes <= 0 || rows <= 0) return;
    const int pitch = row_bytes + padding;
    // Not filled: the allocator's own bytes are enough for the writers, and a large frame costs no
    // more than the pages that the call touches.
    planes_[p].reset(new uint8_t[static_cast<size_t>(pitch) * (rows - 1) + row_bytes]);
    uint8_t *first = planes_[p].get();
    frame_.plane[p] = bottom_up ? first + static_cast<size_t>(pitch) * (rows - 1) : first;
    frame_.pitch[p] = bottom_up ? -pitch : pitch;
  }

  OutputFrame frame_{};
  std::unique_ptr<uint8_t[]> planes_[3];
  ExtpCallback callback_ = read_extp_planes;
};

// Reads every byte of a record that the library hands out by pointer.
template <typename T>
uint32_t touch(const T *record) {
  if (record == nullptr) return 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(record);
  uint32_t sum = 0;
  for (size_t i = 0; i < sizeof(T); ++i) sum += p[i];
  return sum;
}

}  // namespace fuzz
}  // namespace zelnar

#endif

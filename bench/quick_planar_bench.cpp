// Speed of the quick path's planar output: a 720x576 picture written as a 360x288 "I420" frame, in
// each mode and chroma format, against a plain byte loop of the same schedule.
//
//   build/linux/quick_planar_bench [frames]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "harness/call_timer.h"
#include "platform/simd_state.h"
#include "quick/quick_output.h"

using namespace zelnar;

namespace {

// Compares quick_convert_frame with a scalar loop that picks the same source rows and columns.
// Both write to the same I420 buffer from the same planes, one after the other for each case, and
// the two rates are divided to give the ratio. A change to the converter's choice of rows has to
// be repeated in the scalar loop, or the ratio compares different work.
constexpr int32_t WIDTH = 720, HEIGHT = 576;
constexpr int32_t LUMA_PITCH = 736, CHROMA_PITCH = 384;

// The same rows and columns with one byte at a time, for scale.
void plain_planar(const OutputFrame &f, const SourcePlanes &s, const SourcePitches &p, int32_t chroma_format,
                  int32_t mode) {
  const bool interp = mode == QUICK_FULL_INTERP;
  for (int32_t i = 0; i < f.height; ++i) {
    // Output row i uses source row 2i, and interpolation averages it with row 2i - 2: row 3 blends
    // rows 4 and 6. Row 0 has nothing above it, so both pointers name row 0 and the average
    // returns the same value.
    const uint8_t *a = s.y + 2 * (i > 0 ? i - 1 : 0) * p.luma, *b = s.y + 2 * i * p.luma;
    uint8_t *out = f.plane[0] + i * f.pitch[0];
    for (int32_t x = 0; x < f.width; ++x) out[x] = interp ? (a[2 * x] + b[2 * x] + 1) >> 1 : b[2 * x];
  }
  const uint8_t *planes[2] = {s.cb, s.cr};
  for (int k = 0; k < 2; ++k) {
    for (int32_t r = 0; r < f.height / 2; ++r) {
      // Chroma has 288 rows in 4:2:0 and 576 in 4:2:2, while the output needs 144, hence steps of
      // 2 and 4. The last rows read are 286 and 572.
      const int32_t row = chroma_format == 1 ? 2 * r : 4 * r;
      // Only 4:2:0 interpolation below the first row moves this pointer up two rows. Otherwise it
      // equals b, and the loop below takes that equality as the sign to copy instead of average.
      // Cb's pitch steps through both planes, which relies on Cr having the same one.
      const uint8_t *a = planes[k] + (chroma_format == 1 && interp && r > 0 ? row - 2 : row) * p.cb;
      const uint8_t *b = planes[k] + row * p.cb;
      uint8_t *out = f.plane[k + 1] + r * f.pitch[k + 1];
      for (int32_t x = 0; x < f.width / 2; ++x) out[x] = a != b ? (a[2 * x] + b[2 * x] + 1) >> 1 : b[2 * x];
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 2000;
  std::vector<uint8_t> luma(LUMA_PITCH * HEIGHT), cb(CHROMA_PITCH * HEIGHT), cr(CHROMA_PITCH * HEIGHT);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(i * 5);
  // The buffer holds 155520 bytes: 360 * 288 = 103680 for luma, then two chroma planes of 180 *
  // 144 = 25920 each, packed without gaps.
  std::vector<uint8_t> out(WIDTH / 2 * HEIGHT / 2 * 3 / 2);

  OutputFrame frame = {};
  frame.width = WIDTH / 2;
  frame.height = HEIGHT / 2;
  frame.fourcc = ZELNAR_FOURCC('I', '4', '2', '0');
  frame.plane[0] = out.data();
  frame.plane[1] = out.data() + frame.width * frame.height;
  frame.plane[2] = frame.plane[1] + frame.width / 2 * frame.height / 2;
  frame.pitch[0] = frame.width;
  frame.pitch[1] = frame.pitch[2] = frame.width / 2;
  const SourcePlanes planes = {luma.data(), cb.data(), cr.data()};
  const SourcePitches pitches = {LUMA_PITCH, CHROMA_PITCH, CHROMA_PITCH};
  const uint32_t features = CPU_MMX | CPU_MMX_EXT;

  printf("quick planar output, %dx%d to %dx%d I420, %d frames\n", WIDTH, HEIGHT, frame.width, frame.height, frames);
  printf("%-24s %12s %12s %8s\n", "case", "frames/s", "plain loop", "ratio");
  const struct {
    const char *name;
    int32_t chroma_format, mode;
  } cases[] = {{"4:2:0 QUICK_HALF", 1, QUICK_HALF},
               {"4:2:0 QUICK_FULL_INTERP", 1, QUICK_FULL_INTERP},
               {"4:2:2 QUICK_HALF", 2, QUICK_HALF}};
  for (const auto &c : cases) {
    const double quick = test::calls_per_second(frames, [&] {
      quick_convert_frame(&frame, &planes, &pitches, c.chroma_format, c.mode, 0, &features);
      // MMX registers share storage with the x87 floating-point stack, so the state is emptied
      // before floating-point code runs again. The cost counts towards the quick figure.
      clear_mmx_state();
    });
    const double plain =
        test::calls_per_second(frames, [&] { plain_planar(frame, planes, pitches, c.chroma_format, c.mode); });
    printf("%-24s %12.0f %12.0f %7.2fx\n", c.name, quick, plain, quick / plain);
  }
  return 0;
}

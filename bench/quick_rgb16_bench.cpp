// Speed of the quick 16-bit RGB converters: a 720x576 picture (the decoder's pitches 736 and 384)
// written by every member that this processor can run, in output Mpixel/s, with each build's ratio
// to the plain build of the same format and mode. The half-size members write 360x288, the
// interpolating members 720x576. The output goes to a ring of frames larger than the caches (as a
// host's video buffers are), so that the non-temporal stores of the extended-MMX build are measured
// where they matter; "cached" writes the same frame every time instead.
//
//   build/linux/quick_rgb16_bench [frames] [cached]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "harness/call_timer.h"
#include "platform/cpu_features.h"
#include "quick/rgb16/rgb16_converters.h"

using namespace zelnar;

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;
constexpr int32_t kLumaPitch = 736, kChromaPitch = 384;

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 500;
  std::vector<uint8_t> luma(kLumaPitch * kHeight), cb(kChromaPitch * kHeight), cr(kChromaPitch * kHeight);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(i * 5);
  const bool cached = argc > 2;
  const int ring = cached ? 1 : 24;  // 24 frames of 810 KiB
  std::vector<std::vector<uint8_t>> outs(ring, std::vector<uint8_t>(2 * kWidth * kHeight, 0));
  int next = 0;
  const SourcePlanes planes = {luma.data(), cb.data(), cr.data()};
  const SourcePitches pitches = {kLumaPitch, kChromaPitch, kChromaPitch};
  const uint32_t have = processor_cpu_features();

  printf("quick 16-bit RGB converters, %dx%d source, %d frames each, %s destination\n", kWidth, kHeight, frames,
         cached ? "one cached" : "a ring of 24 frames as");
  printf("%-32s %10s %10s %8s\n", "member", "out size", "Mpixel/s", "vs plain");
  double plain_rate[2][4] = {};
  for (const Rgb16Member &m : kRgb16Members) {
    if ((have & m.cpu_bits) != m.cpu_bits) {
      printf("%-32s (needs CPU bits 0x%x)\n", m.name, m.cpu_bits & ~have);
      continue;
    }
    const bool full = m.mode == RGB16_FULL_INTERP;
    const int32_t w = full ? kWidth : kWidth / 2, h = full ? kHeight : kHeight / 2;
    const double s = test::seconds_per_call(frames, [&] {
      std::vector<uint8_t> &out = outs[next];
      next = (next + 1) % ring;
      if (m.mode == RGB16_HALF_FIELDS) {
        m.fields_routine(out.data(), 2 * w, &pitches, &planes, w, h, 0x01);
      } else {
        m.routine(out.data(), 2 * w, &pitches, &planes, w, h);
      }
    });
    const double rate = w * static_cast<double>(h) / s / 1e6;
    if (m.build == QUICK_BUILD_PLAIN) plain_rate[m.format][m.mode] = rate;
    const double base = plain_rate[RGB16_R555][m.mode];  // the R565 members have no plain twin here
    char size[24];
    snprintf(size, sizeof size, "%dx%d", w, h);
    if (base > 0) {
      printf("%-32s %10s %10.1f %7.2fx\n", m.name, size, rate, rate / base);
    } else {
      printf("%-32s %10s %10.1f %8s\n", m.name, size, rate, "-");
    }
  }
  return 0;
}

// Speed of the R565 quick converters: a 720x576 picture written as "R565" in each mode, every build
// this processor can run, in output megapixels per second and against the plain build.
//
//   build/linux/quick_r565_bench [frames]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "platform/cpu_features.h"
#include "quick/quick_rgb16.h"

using namespace zelnar;

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;
constexpr int32_t kLumaPitch = 736, kChromaPitch = 384;

// Every converter empties the MMX state itself, so the timing's floating point may follow directly.
template <class Fn>
double seconds_per_frame(int frames, Fn fn) {
  fn();  // warm the caches
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) fn();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 1000;
  const uint32_t have = processor_cpu_features();
  // Chroma planes of full height serve the 4:2:2 case; the 4:2:0 converters read their upper half.
  std::vector<uint8_t> luma(kLumaPitch * kHeight), cb(kChromaPitch * kHeight), cr(kChromaPitch * kHeight);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(i * 5);
  std::vector<uint8_t> out(2 * kWidth * kHeight);
  const SourcePlanes planes = {luma.data(), cb.data(), cr.data()};
  const SourcePitches pitches = {kLumaPitch, kChromaPitch, kChromaPitch};

  printf("R565 quick converters, %dx%d picture, %d frames\n", kWidth, kHeight, frames);
  printf("%-30s %10s %10s %9s\n", "converter", "output", "Mpixel/s", "vs plain");
  struct Mode {
    const KernelForm<QuickConverter> *forms;
    const KernelForm<QuickFieldsConverter> *fields;
    int32_t width, height;
  } const modes[] = {{kQuickR565HalfForms, nullptr, kWidth / 2, kHeight / 2},
                     {nullptr, kQuickR565HalfFieldsForms, kWidth / 2, kHeight / 2},
                     {kQuickR565FullInterpForms, nullptr, kWidth, kHeight},
                     {kQuickR565Half422Forms, nullptr, kWidth / 2, kHeight / 2}};
  for (const Mode &m : modes) {
    double plain = 0;
    for (int b = 0; b < kQuickR565BuildCount; ++b) {
      const char *name = m.forms ? m.forms[b].name : m.fields[b].name;
      const uint32_t bits = m.forms ? m.forms[b].cpu_bits : m.fields[b].cpu_bits;
      if ((have & bits) != bits) {
        printf("%-30s %10s\n", name, "(cannot run here)");
        continue;
      }
      const double seconds = seconds_per_frame(frames, [&] {
        if (m.forms) {
          m.forms[b].routine(out.data(), 2 * m.width, &pitches, &planes, m.width, m.height);
        } else {
          m.fields[b].routine(out.data(), 2 * m.width, &pitches, &planes, m.width, m.height, 0);
        }
      });
      if (b == 0) plain = seconds;
      char size[24];
      snprintf(size, sizeof size, "%dx%d", m.width, m.height);
      printf("%-30s %10s %10.1f %8.2fx\n", name, size, m.width * m.height / seconds / 1e6, plain / seconds);
    }
  }
  return 0;
}

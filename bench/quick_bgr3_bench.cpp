// Speed of the quick path's "BGR3" converters: a 720x576 picture in each mode, every build the
// processor runs, in output megapixels per second and as a ratio to the plain build. The converters
// leave the MMX state empty themselves, so the timing's floating point follows them directly.
//
//   build/linux/quick_bgr3_bench [frames]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "harness/call_timer.h"
#include "platform/cpu_features.h"
#include "quick/quick_bgr3.h"

using namespace zelnar;

namespace {

// Runs each BGR3 converter build over one synthetic source and prints its throughput beside that
// of the plain build. The mode table pairs a set of builds with an output size, and the inner loop
// walks the builds of a mode in order, leaving out those that need missing CPU features. Build 0
// supplies the baseline time for its mode, so it has to be timed before the others.
constexpr int32_t kWidth = 720, kHeight = 576;
constexpr int32_t kLumaPitch = 736, kChromaPitch = 384;

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 500;
  // The chroma planes are as tall as the luma plane because the 4:2:2 mode has a chroma row for
  // every luma row.
  std::vector<uint8_t> luma(kLumaPitch * kHeight), cb(kChromaPitch * kHeight), cr(kChromaPitch * kHeight);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(i * 5);
  const SourcePlanes planes = {luma.data(), cb.data(), cr.data()};
  const SourcePitches pitches = {kLumaPitch, kChromaPitch, kChromaPitch};
  // A full-width row takes 2160 bytes, and 32 more make the pitch 2192. The half-size modes keep
  // this pitch with rows of 1080 bytes.
  const int32_t out_pitch = 3 * kWidth + 32;
  std::vector<uint8_t> out(static_cast<size_t>(out_pitch) * kHeight);
  const uint32_t have = processor_cpu_features();

  struct Mode {
    const char *name;
    // Exactly one of the two table pointers is set in each row; the null one tells the loop which
    // routine signature to call.
    const KernelForm<QuickConverter> *forms;
    const KernelForm<QuickFieldsConverter> *field_forms;
    int32_t width, height;
  } const kModes[] = {
      {"half", kBgr3HalfForms, nullptr, kWidth / 2, kHeight / 2},
      {"half_fields", nullptr, kBgr3HalfFieldsForms, kWidth / 2, kHeight / 2},
      {"full_interp", kBgr3FullInterpForms, nullptr, kWidth, kHeight},
      {"half_422", kBgr3Half422Forms, nullptr, kWidth / 2, kHeight / 2},
  };
  printf("720x576 source, the median of 5 runs, %d frames in all, per build\n", frames);
  printf("%-32s %10s %10s\n", "converter", "Mpixel/s", "vs plain");
  for (const Mode &mode : kModes) {
    double plain_time = 0;
    for (int b = 0; b < QUICK_BUILD_COUNT; ++b) {
      const char *name = mode.forms ? mode.forms[b].name : mode.field_forms[b].name;
      const uint32_t bits = mode.forms ? mode.forms[b].cpu_bits : mode.field_forms[b].cpu_bits;
      // Any required bit that the processor lacks survives the mask: needing 0b11 with 0b01
      // present leaves 0b10, and the build is skipped.
      if ((bits & ~have) != 0) {
        printf("%-32s %10s\n", name, "(skipped)");
        continue;
      }
      const double t = test::seconds_per_call(frames, [&] {
        if (mode.forms) {
          mode.forms[b].routine(out.data(), out_pitch, &pitches, &planes, mode.width, mode.height);
        } else {
          mode.field_forms[b].routine(out.data(), out_pitch, &pitches, &planes, mode.width, mode.height, 0);
        }
      });
      if (b == 0) plain_time = t;
      const double mpixels = mode.width * static_cast<double>(mode.height) / t / 1e6;
      // These are times per call, so the ratio is plain over current and a value above 1 means
      // faster than plain. Without a baseline it prints 0.00.
      printf("%-32s %10.1f %10.2f\n", name, mpixels, plain_time > 0 ? plain_time / t : 0.0);
    }
  }
  return 0;
}

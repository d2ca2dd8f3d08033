// Speed of the quick converters of every engine family (packed YUV, 32-bit RGB, 16-bit RGB, BGR3):
// every member this processor runs, on a
// 720x576 picture (luma pitch 736, chroma pitch 384) written at half size (360x288) or, in
// full_interp, at full size, against its plain twin and against a memcpy of the same number of
// output bytes.
//
//   build/linux/quick_yuv_bench [frames]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "harness/call_timer.h"
#include "harness/runs_on.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"
#include "quick/quick_bgr3.h"
#include "quick/quick_rgb16.h"
#include "quick/quick_rgb32.h"
#include "quick/quick_yuv.h"

using namespace zelnar;

namespace {

constexpr int32_t WIDTH = 720, HEIGHT = 576;
constexpr int32_t LUMA_PITCH = 736, CHROMA_PITCH = 384;

// The source picture and the output frame every member writes.
struct Bench {
  int frames;
  std::vector<uint8_t> luma, cb, cr, out, copy_source;
  SourcePlanes planes;
  SourcePitches pitches;
  uint32_t processor;

  explicit Bench(int frame_count)
      : frames(frame_count),
        // Chroma planes as tall as the luma plane, so the same planes serve 4:2:0 and 4:2:2.
        luma(LUMA_PITCH * HEIGHT),
        cb(CHROMA_PITCH * HEIGHT),
        cr(CHROMA_PITCH * HEIGHT),
        out(WIDTH * 4 * HEIGHT),
        copy_source(out.size()),
        processor(processor_cpu_features()) {
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(i * 5 + 1);
    planes = {luma.data(), cb.data(), cr.data()};
    pitches = {LUMA_PITCH, CHROMA_PITCH, CHROMA_PITCH};
  }

  // Times member c of a table against the table's plain member of the same format and mode.
  void time(const QuickMemberRecord *members, int count, const QuickMemberRecord &c) {
    if (!runs_on(c.cpu_bits, c.alternative_cpu_bits, processor)) {
      printf("%-34s (not on this processor)\n", c.name);
      return;
    }
    const bool full = c.member == QUICK_MEMBER_FULL_INTERP;
    const int32_t w = full ? WIDTH : WIDTH / 2, h = full ? HEIGHT : HEIGHT / 2;
    const int32_t pitch = w * c.bytes_per_pixel;
    auto run = [&](const QuickMemberRecord &k) {
      if (k.member == QUICK_MEMBER_HALF_FIELDS) {
        k.fields_routine(out.data(), pitch, &pitches, &planes, w, h, 0);
      } else {
        k.routine(out.data(), pitch, &pitches, &planes, w, h);
      }
    };
    const QuickMemberRecord *plain = &c;
    for (int i = 0; i < count; ++i) {
      const QuickMemberRecord &k = members[i];
      if (k.build == QUICK_BUILD_PLAIN && k.member == c.member && strcmp(k.format, c.format) == 0) plain = &k;
    }
    const double fps = test::calls_per_second(frames, [&] { run(c); });
    const double plain_fps = test::calls_per_second(frames, [&] { run(*plain); });
    const size_t bytes = static_cast<size_t>(pitch) * h;
    const double copy_fps = test::calls_per_second(frames, [&] { memcpy(out.data(), copy_source.data(), bytes); });
    printf("%-34s %10.0f %10.0f %10.0f %8.2f %8.2f\n", c.name, fps, plain_fps, copy_fps, fps / plain_fps,
           fps / copy_fps);
  }
};

}  // namespace

int main(int argc, char **argv) {
  Bench bench(argc > 1 ? atoi(argv[1]) : 500);
  printf("quick converters, %dx%d source, %d frames\n", WIDTH, HEIGHT, bench.frames);
  printf("%-34s %10s %10s %10s %8s %8s\n", "converter", "frames/s", "plain", "memcpy", "vs plain", "vs copy");
  const struct {
    const QuickMemberRecord *members;
    int count;
  } tables[] = {{QUICK_YUV_CONVERTERS, QUICK_YUV_CONVERTER_COUNT},
                {QUICK_RGB32_CONVERTERS, QUICK_RGB32_CONVERTER_COUNT},
                {QUICK_RGB16_CONVERTERS, QUICK_RGB16_CONVERTER_COUNT},
                {QUICK_BGR3_CONVERTERS, QUICK_BGR3_CONVERTER_COUNT}};
  for (const auto &table : tables) {
    for (int i = 0; i < table.count; ++i) bench.time(table.members, table.count, table.members[i]);
  }
  clear_mmx_state();
  return 0;
}

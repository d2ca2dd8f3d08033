// The RGB outputs against an outside reference: ffmpeg's swscale converts the same 4:2:0 picture
// (BT.601 studio range, chroma repeated for each pixel pair); two independent conversions differ
// only by their rounding, at most a few steps per channel. Skipped where ffmpeg is not installed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert/convert_context.h"
#include "harness/random.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace {

#if !defined(_WIN32)
// Writes one random 4:2:0 picture to a temporary directory, has the ffmpeg command turn it into
// each RGB layout, and compares those bytes with what the context's convert writes for the same
// planes. ffmpeg runs once per layout, and its output then serves as the reference for three sets
// of CPU features, chosen by overwriting the context's state before each conversion. The probe
// here decides by the command's exit status whether the test runs or is skipped.
bool have_ffmpeg() { return system("ffmpeg -version >/dev/null 2>&1") == 0; }

TEST(ConvertAgainstFfmpeg, RgbOutputsWithinRounding) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 128, h = 64;
  test::Random random(0xFF);
  std::vector<uint8_t> y(w * h), cb(w * h / 4), cr(w * h / 4);
  // Luma covers 0 to 255 rather than 16 to 235, so values outside the studio range are compared
  // too.
  for (auto &b : y) b = static_cast<uint8_t>(random.range(0, 255));
  for (auto &b : cb) b = static_cast<uint8_t>(random.range(0, 255));
  for (auto &b : cr) b = static_cast<uint8_t>(random.range(0, 255));
  // mkdtemp replaces the XXXXXX in place, so this must be a writable array.
  char dir[] = "/tmp/zelnar_ffmpeg_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.yuv", out = std::string(dir) + "/out.rgb";
  FILE *f = fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(y.data(), 1, y.size(), f), fwrite(cb.data(), 1, cb.size(), f), fwrite(cr.data(), 1, cr.size(), f);
  fclose(f);
  const struct {
    const char *fourcc, *pix_fmt;
    int bytes;
  } outputs[] = {{"BGRA", "bgra", 4}, {"ARGB", "argb", 4}, {"BGR3", "bgr24", 3}};
  ConvertContext *context = create_convert_context(nullptr);
  ASSERT_NE(context, nullptr);
  for (const auto &o : outputs) {
    const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -i " + in + " -f rawvideo -pix_fmt " + o.pix_fmt + " -y " + out;
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::vector<uint8_t> reference(static_cast<size_t>(w) * h * o.bytes);
    f = fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(reference.data(), 1, reference.size(), f), reference.size());
    fclose(f);
    for (uint32_t features :
         {0u, static_cast<uint32_t>(CPU_MMX), static_cast<uint32_t>(CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2)}) {
      // The mask drops features the processor lacks; there a later set may repeat an earlier one.
      context->state->cpu_features = features & processor_cpu_features();
      std::vector<uint8_t> ours(reference.size() + 64);
      // Rounds up to a multiple of 32, a step of at most 31 bytes, which the 64 spare bytes cover.
      uint8_t *dst =
          reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(ours.data()) + 31) & ~static_cast<uintptr_t>(31));
      OutputFrame source{}, destination{};
      source.width = w, source.height = h, source.fourcc = ZELNAR_FOURCC('Y', 'V', '1', '2');
      // YV12 puts Cr before Cb, the reverse of the yuv420p file, so the two chroma planes swap
      // here.
      source.plane[0] = y.data(), source.plane[1] = cr.data(), source.plane[2] = cb.data();
      source.pitch[0] = w, source.pitch[1] = source.pitch[2] = w / 2;
      destination.fourcc = ZELNAR_FOURCC(o.fourcc[0], o.fourcc[1], o.fourcc[2], o.fourcc[3]);
      destination.plane[0] = dst, destination.pitch[0] = w * o.bytes;
      ASSERT_EQ(context->convert(context, &destination, &source, 0), 1);
      // MMX registers share the x87 stack, so their state is cleared before the floating-point
      // mean below.
      clear_mmx_state();
      int worst = 0;
      long total = 0;
      for (size_t i = 0; i < reference.size(); ++i) {
        const int d = abs(int(dst[i]) - int(reference[i]));
        worst = d > worst ? d : worst;
        total += d;
      }
      EXPECT_LE(worst, 3) << o.fourcc << " features " << features;
      // A uniform error of 1 passes the limit of 3 but gives a mean of 1.0 and fails here.
      EXPECT_LT(static_cast<double>(total) / reference.size(), 1.0) << o.fourcc;
    }
  }
  destroy_convert_context(context);
  remove(in.c_str()), remove(out.c_str()), rmdir(dir);
}
#endif

}  // namespace
}  // namespace zelnar

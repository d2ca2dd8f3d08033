// Speed of the frame converter: a 1920x1080 "YV12" picture into "BGRA" and "R565" at each level,
// on the calling thread and in column bands on the workers, against a plain memcpy of the
// destination's bytes and, where ffmpeg is installed (Linux), against its swscale doing the same
// conversion on one thread. Figures are frames per second and ratios of one run.
//
// A width below 1920 converts that many columns of the same rows (a window of the 1920-pixel
// surface), which shows the cost of the rows' last columns when the width is not a whole number of
// the level's steps; swscale is then not run.
//
//   build/linux/convert_bench [frames] [width]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "convert/convert_context.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

using namespace zelnar;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kLumaPitch = 1920, kChromaPitch = 960;

// The best of three rounds of `frames` calls (the machine is shared: the best round is the one
// least disturbed).
template <class Fn>
double frames_per_second(int frames, Fn fn) {
  fn();  // warm the caches and start the workers
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) fn();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (frames / elapsed.count() > best) best = frames / elapsed.count();
  }
  return best;
}

uint8_t *aligned(std::vector<uint8_t> &v) {
  return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(v.data()) + 63) & ~static_cast<uintptr_t>(63));
}

#if !defined(_WIN32)
// ffmpeg's frames per second for `pix_fmt` from yuv420p frames in `path`, one thread, or 0: the
// best of three runs.
double ffmpeg_run(const std::string &path, int frames, const char *pix_fmt);
double ffmpeg_fps(const std::string &path, int frames, const char *pix_fmt) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const double fps = ffmpeg_run(path, frames, pix_fmt);
    if (fps > best) best = fps;
  }
  return best;
}
double ffmpeg_run(const std::string &path, int frames, const char *pix_fmt) {
  const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i " + path +
                              " -threads 1 -filter_threads 1 -f rawvideo -pix_fmt " + pix_fmt + " -y /dev/null 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double rtime = 0;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    const char *r = strstr(line, "rtime=");
    if (r != nullptr) rtime = atof(r + 6);
  }
  pclose(pipe);
  return rtime > 0 ? frames / rtime : 0;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 100;
  int width = argc > 2 ? atoi(argv[2]) : kWidth;
  if (width < 2 || width > kWidth) width = kWidth;
  std::vector<uint8_t> y(kLumaPitch * kHeight + 64), cr(kChromaPitch * kHeight / 2 + 64), cb(kChromaPitch * kHeight / 2 + 64);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 3), cr[i] = static_cast<uint8_t>(255 - i * 5);
  std::vector<uint8_t> out(kWidth * kHeight * 4 + 64), copy_src(kWidth * kHeight * 4 + 64);

  ConvertContext *context = create_convert_context(nullptr);
  if (context == nullptr) return 1;
  const uint32_t have = processor_cpu_features();
  const int32_t workers = context->state->worker_count;
  printf("%dx1080 YV12 in rows of 1920, %d frames, %d workers, processor%s\n", width, frames, workers,
         (have & CPU_SSE2) ? " with SSE2" : "");

  struct Level {
    const char *name;
    uint32_t features;
  } levels[] = {{"plain", 0},
                {"MMX", CPU_MMX},
                {"MMX-ext", CPU_MMX | CPU_MMX_EXT},
                {"SSE2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2}};
  struct Output {
    const char *fourcc;
    const char *ffmpeg;
    int bytes;
  } outputs[] = {{"BGRA", "bgra", 4}, {"R565", "rgb565le", 2}};

#if !defined(_WIN32)
  // The same frames for ffmpeg, in its yuv420p plane order.
  const int ffmpeg_frames = 60;
  const std::string path = "/tmp/zelnar_convert_bench.yuv";
  bool have_ffmpeg = width == kWidth && system("ffmpeg -version >/dev/null 2>&1") == 0;
  if (have_ffmpeg) {
    FILE *f = fopen(path.c_str(), "wb");
    have_ffmpeg = f != nullptr;
    for (int i = 0; f != nullptr && i < ffmpeg_frames; ++i) {
      fwrite(y.data(), 1, kWidth * kHeight, f);
      fwrite(cb.data(), 1, kWidth * kHeight / 4, f);
      fwrite(cr.data(), 1, kWidth * kHeight / 4, f);
    }
    if (f != nullptr) fclose(f);
  }
  const double ffmpeg_copy = have_ffmpeg ? ffmpeg_fps(path, ffmpeg_frames, "yuv420p") : 0;
#endif

  for (const Output &o : outputs) {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * o.bytes;
    const double memcpy_fps = frames_per_second(frames, [&] { memcpy(aligned(out), aligned(copy_src), bytes); });
    printf("\n%s: memcpy of the %zu destination bytes %.1f frames/s\n", o.fourcc, bytes, memcpy_fps);
    double ffmpeg = 0;
#if !defined(_WIN32)
    if (have_ffmpeg) {
      ffmpeg = ffmpeg_fps(path, ffmpeg_frames, o.ffmpeg);
      // ffmpeg's time less its time for the same frames without a conversion: swscale alone.
      const double net = (ffmpeg > 0 && ffmpeg_copy > ffmpeg) ? 1.0 / (1.0 / ffmpeg - 1.0 / ffmpeg_copy) : 0;
      printf("  ffmpeg -threads 1 (swscale): %.1f frames/s including raw input and output, %.1f frames/s swscale alone\n",
             ffmpeg, net);
      ffmpeg = net > 0 ? net : ffmpeg;
    }
#endif
    printf("  %-8s %-14s %10s %12s %12s\n", "level", "threads", "frames/s", "vs memcpy", "vs swscale");
    for (const Level &l : levels) {
      if ((l.features & have) != l.features) continue;
      for (int banded = 0; banded < 2; ++banded) {
        context->state->cpu_features = l.features;
        const double fps = frames_per_second(frames, [&] {
          OutputFrame src{}, dst{};
          src.width = width, src.height = kHeight, src.fourcc = ZELNAR_FOURCC('Y', 'V', '1', '2');
          src.plane[0] = aligned(y), src.plane[1] = aligned(cr), src.plane[2] = aligned(cb);
          src.pitch[0] = kLumaPitch, src.pitch[1] = src.pitch[2] = kChromaPitch;
          dst.fourcc = ZELNAR_FOURCC(o.fourcc[0], o.fourcc[1], o.fourcc[2], o.fourcc[3]);
          dst.plane[0] = aligned(out), dst.pitch[0] = kWidth * o.bytes;
          context->convert(context, &dst, &src, banded ? 0 : CONV_FLAG_SINGLE_THREAD);
          clear_mmx_state();
        });
        printf("  %-8s %-14s %10.1f %12.2f", l.name, banded ? "bands" : "calling thread", fps, fps / memcpy_fps);
        if (ffmpeg > 0)
          printf(" %12.2f\n", fps / ffmpeg);
        else
          printf(" %12s\n", "-");
      }
    }
  }
#if !defined(_WIN32)
  if (have_ffmpeg) remove(path.c_str());
#endif
  destroy_convert_context(context);
  return 0;
}

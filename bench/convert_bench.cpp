// Speed of the frame converter: a decoded picture (1920x1080 "YV12" unless told otherwise) into
// each named destination FOURCC and variant at each level, on the calling thread and in column
// bands on the workers. The source planes have the decoder's pitches (luma rows rounded up to 32
// bytes, chroma rows to 32 bytes of half the 16-rounded width); the destination's rows are the
// width rounded up to 32 pixels (planar: 32 bytes per plane), so that every level's alignment test
// passes and a forced level is the level that runs. Figures are the median of several rounds.
//
// The default run (BGRA and R565, the frame variant, 1920 wide) also shows a plain memcpy of the
// destination's bytes and, where ffmpeg is installed (Linux), its swscale doing the same
// conversion on one thread. Where the build found the 32-bit swscale library (Debian's
// libswscale-dev:i386), every destination that swscale also writes is timed through a direct
// sws_scale call on the calling thread from the same planes into the same rows, and the "vs
// swscale" column takes that figure (with -q, one more line per destination, level "swscale").
//
//   build/linux/convert_bench [frames] [width] [options]
//     -h HEIGHT         rows (default 1080)
//     -s YV12|YV16      the source layout (default YV12)
//     -d FOURCC,...     destinations (default BGRA,R565)
//     -v VARIANT,...    frame, fields, swap, blend, interp, interp2 (the second field kept), filter,
//                       filter_fields (default frame)
//     -l LEVEL,...      plain, mmx, mmxext, sse2 (default: every level the processor has)
//     -t calling|bands  only this way of running (default both); -t pair times single calls of both
//                       ways in turn and prints the median of each and calling / bands (how much the
//                       bands gain), for finding where bands pay
//     -p US             with -t pair, a pause of US microseconds before each call (the workers then
//                       sleep between frames as they do when a player shows them)
//     -r ROUNDS         rounds of `frames` calls (default 5)
//     -m MS             pick `frames` so that one round takes about MS milliseconds
//     -w WORK           convert in bands from this much work on (conv_frame_work; 0: always, as
//                       far as the width allows; default the library's own)
//     -q                one line per case: width height source destination variant level threads
//                       median-ms-per-frame fastest-ms-per-frame (for scripts that compare builds)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_context.h"
#if defined(ZELNAR_HAVE_SWSCALE)
extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#endif
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

using namespace zelnar;

namespace {

int32_t round_up(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

struct Timing {
  double median_ms, best_ms;
};

// `rounds` rounds of `frames` calls each after one warming call (caches, workers started).
template <class Fn>
Timing time_frames(int frames, int rounds, Fn fn) {
  fn();
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) fn();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    ms.push_back(elapsed.count() / frames);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

struct PairTiming {
  double calling_ms, bands_ms, gain;  // medians of single calls; gain: calling / bands
};

// `pairs` calls of each way, in turn (the order swapped every pair), each after a pause of
// `pause_us`, timed one by one.
template <class Fn>
PairTiming time_pairs(int pairs, long pause_us, Fn fn) {
  fn(false);
  fn(true);
  std::vector<double> calling, bands;
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool banded = (k == 0) == (i % 2 == 0);
      if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      const auto start = std::chrono::steady_clock::now();
      fn(banded);
      const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      (banded ? bands : calling).push_back(elapsed.count());
    }
  }
  std::sort(calling.begin(), calling.end());
  std::sort(bands.begin(), bands.end());
  const double c = calling[calling.size() / 2], b = bands[bands.size() / 2];
  return {c, b, b > 0 ? c / b : 0};
}

// The frames of one round that take about `target_ms`.
template <class Fn>
int frames_for(double target_ms, Fn fn) {
  fn();
  int frames = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) fn();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() >= target_ms / 4 || frames >= (1 << 20)) {
      const double per = elapsed.count() / frames;
      const int n = static_cast<int>(target_ms / (per > 0 ? per : 1e-3));
      return n < 1 ? 1 : n;
    }
    frames *= 4;
  }
}

struct Buffer {
  std::vector<uint8_t> bytes;
  uint8_t *data;
  explicit Buffer(size_t size) : bytes(size + 64) {
    data = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~static_cast<uintptr_t>(63));
  }
};

struct Destination {
  const char *fourcc;
  const char *ffmpeg;  // swscale's name for the same layout, or null
  int bytes;           // bytes per pixel of a packed layout, 0 for planar
  bool planar_422;
};
const Destination DESTINATIONS[] = {
    {"BGRA", "bgra", 4, false},     {"BGR4", nullptr, 4, false},   {"R32C", nullptr, 4, false},
    {"ARGB", "argb", 4, false},     {"BGR3", "bgr24", 3, false},   {"R565", "rgb565le", 2, false},
    {"R555", "rgb555le", 2, false}, {"YUY2", "yuyv422", 2, false}, {"YUYV", nullptr, 2, false},
    {"YuYv", nullptr, 2, false},    {"UYVY", "uyvy422", 2, false}, {"UyVy", nullptr, 2, false},
    {"VUYA", nullptr, 4, false},    {"AYUV", nullptr, 4, false},   {"YV12", nullptr, 0, false},
    {"I420", nullptr, 0, false},    {"YV16", nullptr, 0, true},
};

struct Variant {
  const char *name;
  uint32_t flags;
};
const Variant VARIANTS[] = {
    {"frame", 0},
    {"fields", CONV_FLAG_INTERLACED},
    {"swap", CONV_FLAG_INTERLACED | CONV_FLAG_FIELD_SWAP},
    {"blend", CONV_MODE_BLEND},
    {"interp", CONV_MODE_FIELD_INTERP},
    {"interp2", CONV_MODE_FIELD_INTERP | CONV_FLAG_SECOND_FIELD},
    {"filter", CONV_FLAG_FILTER},
    {"filter_fields", CONV_FLAG_INTERLACED | CONV_FLAG_FILTER},
};

struct Level {
  const char *name;
  uint32_t features;
};
const Level LEVELS[] = {{"plain", 0},
                        {"mmx", CPU_MMX},
                        {"mmxext", CPU_MMX | CPU_MMX_EXT},
                        {"sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2}};

std::vector<std::string> split(const char *list) {
  std::vector<std::string> out;
  std::string item;
  for (const char *p = list;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

template <class T, size_t N>
const T *find_named(const T (&table)[N], const std::string &name, const char *(*key)(const T &)) {
  for (const T &t : table)
    if (name == key(t)) return &t;
  return nullptr;
}

#if defined(ZELNAR_HAVE_SWSCALE)
// swscale's own conversion of the same planes into the same rows, one sws_scale call per frame on
// the calling thread; 0 when swscale cannot do it.
Timing swscale_timing(int frames, int rounds, const char *pix_fmt, bool source_422, int width, int height,
                      const uint8_t *const planes[3], const int pitches[3], uint8_t *out, int out_pitch) {
  const AVPixelFormat to = av_get_pix_fmt(pix_fmt);
  SwsContext *sws = sws_getContext(width, height, source_422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P, width, height,
                                   to, SWS_POINT, nullptr, nullptr, nullptr);
  if (to == AV_PIX_FMT_NONE || sws == nullptr) return {0, 0};
  uint8_t *const out_planes[4] = {out, nullptr, nullptr, nullptr};
  const int out_pitches[4] = {out_pitch, 0, 0, 0};
  const Timing t =
      time_frames(frames, rounds, [&] { sws_scale(sws, planes, pitches, 0, height, out_planes, out_pitches); });
  sws_freeContext(sws);
  return t;
}
#endif

#if !defined(_WIN32)
// ffmpeg's frames per second for `pix_fmt` from yuv420p frames in `path`, one thread, or 0: the
// best of three runs.
double ffmpeg_run(const std::string &path, int frames, const char *pix_fmt, int width, int height);
double ffmpeg_fps(const std::string &path, int frames, const char *pix_fmt, int width, int height) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const double fps = ffmpeg_run(path, frames, pix_fmt, width, height);
    if (fps > best) best = fps;
  }
  return best;
}
double ffmpeg_run(const std::string &path, int frames, const char *pix_fmt, int width, int height) {
  const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -f rawvideo -pix_fmt yuv420p -s " +
                              std::to_string(width) + "x" + std::to_string(height) + " -i " + path +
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
  int frames = 100, width = 1920, height = 1080, rounds = 5;
  double target_ms = 0;
  bool quiet = false, source_422 = false;
  std::vector<std::string> destinations = {"BGRA", "R565"}, variants = {"frame"}, level_names;
  int threads = 3;  // bit 0: calling thread, bit 1: bands
  long band_work = -1;
  long pause_us = 0;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a[0] != '-') {
      if (positional == 0) frames = atoi(argv[i]);
      if (positional == 1) width = atoi(argv[i]);
      ++positional;
      continue;
    }
    if (a == "-q") {
      quiet = true;
      continue;
    }
    if (value == nullptr) {
      fprintf(stderr, "%s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "-h") {
      height = atoi(value);
    } else if (a == "-s") {
      source_422 = strcmp(value, "YV16") == 0;
    } else if (a == "-d") {
      destinations = split(value);
    } else if (a == "-v") {
      variants = split(value);
    } else if (a == "-l") {
      level_names = split(value);
    } else if (a == "-t") {
      threads = strcmp(value, "calling") == 0 ? 1
                : strcmp(value, "bands") == 0 ? 2
                : strcmp(value, "pair") == 0  ? 4
                                              : 3;
    } else if (a == "-r") {
      rounds = atoi(value);
    } else if (a == "-m") {
      target_ms = atof(value);
    } else if (a == "-p") {
      pause_us = atol(value);
    } else if (a == "-w") {
      band_work = atol(value);
    } else {
      fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (threads == 4) quiet = true;
  if (frames < 1) frames = 1;
  if (rounds < 1) rounds = 1;
  if (width < 2 || width > 8192) width = 1920;
  if (height < 2 || height > 8192) height = 1080;

  // The source: the decoder's plane layout for this size.
  const int32_t luma_pitch = round_up(width, 32);
  const int32_t chroma_pitch = round_up(round_up(width, 16) / 2, 32);
  const int32_t chroma_rows = source_422 ? height : (height + 1) / 2;
  Buffer y(static_cast<size_t>(luma_pitch) * height), cb(static_cast<size_t>(chroma_pitch) * chroma_rows),
      cr(static_cast<size_t>(chroma_pitch) * chroma_rows);
  for (size_t i = 0; i < y.bytes.size(); ++i) y.bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  for (size_t i = 0; i < cb.bytes.size(); ++i)
    cb.bytes[i] = static_cast<uint8_t>(i * 3), cr.bytes[i] = static_cast<uint8_t>(255 - i * 5);

  ConvertContext *context = create_convert_context(nullptr);
  if (context == nullptr) return 1;
  if (band_work >= 0) context->state->band_work = static_cast<uint32_t>(band_work);
  const uint32_t have = processor_cpu_features();
  const int32_t workers = context->state->worker_count;
  std::vector<const Level *> levels;
  if (level_names.empty()) {
    for (const Level &l : LEVELS)
      if ((l.features & have) == l.features) levels.push_back(&l);
  } else {
    for (const std::string &n : level_names) {
      const Level *l = find_named(
          LEVELS, n, +[](const Level &x) { return x.name; });
      if (l == nullptr) {
        fprintf(stderr, "unknown level %s\n", n.c_str());
        return 2;
      }
      if ((l->features & have) == l->features) levels.push_back(l);
    }
  }
  const bool default_run = destinations.size() == 2 && destinations[0] == "BGRA" && destinations[1] == "R565" &&
                           variants.size() == 1 && variants[0] == "frame" && !source_422;
  if (!quiet)
    printf("%dx%d %s, source pitches %d/%d, %d workers, processor%s\n", width, height, source_422 ? "YV16" : "YV12",
           luma_pitch, chroma_pitch, workers, (have & CPU_SSE2) ? " with SSE2" : "");

#if !defined(_WIN32)
  // The same frames for ffmpeg, in its yuv420p plane order (the default run only).
  const int ffmpeg_frames = 60;
  const std::string path = "/tmp/zelnar_convert_bench.yuv";
  bool have_ffmpeg = !quiet && default_run && system("ffmpeg -version >/dev/null 2>&1") == 0;
  if (have_ffmpeg) {
    FILE *f = fopen(path.c_str(), "wb");
    have_ffmpeg = f != nullptr;
    for (int i = 0; f != nullptr && i < ffmpeg_frames; ++i) {
      for (int r = 0; r < height; ++r) fwrite(y.data + r * luma_pitch, 1, width, f);
      for (int r = 0; r < height / 2; ++r) fwrite(cb.data + r * chroma_pitch, 1, width / 2, f);
      for (int r = 0; r < height / 2; ++r) fwrite(cr.data + r * chroma_pitch, 1, width / 2, f);
    }
    if (f != nullptr) fclose(f);
  }
  const double ffmpeg_copy = have_ffmpeg ? ffmpeg_fps(path, ffmpeg_frames, "yuv420p", width, height) : 0;
#endif

  for (const std::string &name : destinations) {
    const Destination *o = find_named(
        DESTINATIONS, name, +[](const Destination &x) { return x.fourcc; });
    if (o == nullptr) {
      fprintf(stderr, "unknown destination %s\n", name.c_str());
      return 2;
    }
    // The destination's planes, every row a whole number of 32 pixels (planar: 32 bytes).
    const bool planar = o->bytes == 0;
    const int32_t pitch0 = planar ? luma_pitch : round_up(width, 32) * o->bytes;
    const int32_t pitch_c = planar ? round_up((width + 1) / 2, 32) : 0;
    const int32_t rows_c = planar ? (o->planar_422 ? height : (height + 1) / 2) : 0;
    Buffer out0(static_cast<size_t>(pitch0) * height), out1(static_cast<size_t>(pitch_c) * rows_c + 1),
        out2(static_cast<size_t>(pitch_c) * rows_c + 1);
    const size_t bytes = planar
                             ? static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * rows_c
                             : static_cast<size_t>(width) * height * o->bytes;
    double memcpy_ms = 0, swscale_ms = 0;
    if (!quiet && default_run) {
      Buffer copy_src(bytes), copy_dst(bytes);
      memcpy_ms = time_frames(frames, rounds, [&] { memcpy(copy_dst.data, copy_src.data, bytes); }).median_ms;
      printf("\n%s: memcpy of the %zu destination bytes %.3f ms (%.1f frames/s)\n", o->fourcc, bytes, memcpy_ms,
             1000 / memcpy_ms);
#if !defined(_WIN32)
      if (have_ffmpeg && o->ffmpeg != nullptr) {
        const double fps = ffmpeg_fps(path, ffmpeg_frames, o->ffmpeg, width, height);
        // ffmpeg's time less its time for the same frames without a conversion: swscale alone.
        const double net = (fps > 0 && ffmpeg_copy > fps) ? 1.0 / (1.0 / fps - 1.0 / ffmpeg_copy) : 0;
        printf(
            "  ffmpeg -threads 1 (swscale): %.1f frames/s including raw input and output, %.1f frames/s swscale "
            "alone\n",
            fps, net);
        swscale_ms = net > 0 ? 1000 / net : (fps > 0 ? 1000 / fps : 0);
      }
#endif
    }
#if defined(ZELNAR_HAVE_SWSCALE)
    if (o->ffmpeg != nullptr && !planar) {
      const uint8_t *const planes[3] = {y.data, cb.data, cr.data};
      const int pitches[3] = {luma_pitch, chroma_pitch, chroma_pitch};
      const Timing t =
          swscale_timing(frames, rounds, o->ffmpeg, source_422, width, height, planes, pitches, out0.data, pitch0);
      if (t.median_ms > 0) {
        swscale_ms = t.median_ms;
        if (quiet)
          printf("%d %d %s %s frame swscale calling %.5f %.5f\n", width, height, source_422 ? "YV16" : "YV12",
                 o->fourcc, t.median_ms, t.best_ms);
        else
          printf("\n%s: swscale (direct sws_scale call, calling thread) %.4f ms median, %.4f ms best (%.1f frames/s)\n",
                 o->fourcc, t.median_ms, t.best_ms, 1000 / t.median_ms);
      }
    }
#endif
    // The source and destination records of one call.
    auto describe = [&](OutputFrame *src, OutputFrame *dst) {
      src->width = width, src->height = height;
      src->fourcc = source_422 ? ZELNAR_FOURCC('Y', 'V', '1', '6') : ZELNAR_FOURCC('Y', 'V', '1', '2');
      src->plane[0] = y.data, src->plane[1] = cr.data, src->plane[2] = cb.data;
      src->pitch[0] = luma_pitch, src->pitch[1] = src->pitch[2] = chroma_pitch;
      dst->width = width, dst->height = height;
      dst->fourcc = ZELNAR_FOURCC(o->fourcc[0], o->fourcc[1], o->fourcc[2], o->fourcc[3]);
      dst->plane[0] = out0.data, dst->pitch[0] = pitch0;
      if (planar) dst->plane[1] = out1.data, dst->plane[2] = out2.data, dst->pitch[1] = dst->pitch[2] = pitch_c;
    };
    for (const std::string &vname : variants) {
      const Variant *v = find_named(
          VARIANTS, vname, +[](const Variant &x) { return x.name; });
      if (v == nullptr) {
        fprintf(stderr, "unknown variant %s\n", vname.c_str());
        return 2;
      }
      if (!quiet) {
        printf("\n%s %s\n", o->fourcc, v->name);
        printf("  %-8s %-14s %10s %10s %10s %10s %10s\n", "level", "threads", "ms median", "ms best", "frames/s",
               "vs memcpy", "vs swscale");
      }
      for (const Level *l : levels) {
        if (threads == 4) {
          context->state->cpu_features = l->features;
          const PairTiming p = time_pairs(frames * rounds, pause_us, [&](bool banded) {
            OutputFrame src{}, dst{};
            describe(&src, &dst);
            context->convert(context, &dst, &src, v->flags | (banded ? 0 : CONV_FLAG_SINGLE_THREAD));
            clear_mmx_state();
          });
          printf("%d %d %s %s %s %s pair %.5f %.5f %.3f\n", width, height, source_422 ? "YV16" : "YV12", o->fourcc,
                 v->name, l->name, p.calling_ms, p.bands_ms, p.gain);
          fflush(stdout);
          continue;
        }
        for (int banded = 0; banded < 2; ++banded) {
          if ((threads & (1 << banded)) == 0) continue;
          context->state->cpu_features = l->features;
          int32_t result = 1;
          auto convert = [&] {
            OutputFrame src{}, dst{};
            describe(&src, &dst);
            result = context->convert(context, &dst, &src, v->flags | (banded ? 0 : CONV_FLAG_SINGLE_THREAD));
            clear_mmx_state();
          };
          const int n = target_ms > 0 ? frames_for(target_ms, convert) : frames;
          const Timing t = time_frames(n, rounds, convert);
          const char *how = banded ? "bands" : "calling";
          if (result == 0) {
            if (!quiet) printf("  %-8s %-14s %10s\n", l->name, how, "refused");
            continue;
          }
          if (quiet) {
            printf("%d %d %s %s %s %s %s %.5f %.5f\n", width, height, source_422 ? "YV16" : "YV12", o->fourcc, v->name,
                   l->name, how, t.median_ms, t.best_ms);
            fflush(stdout);
            continue;
          }
          printf("  %-8s %-14s %10.4f %10.4f %10.1f", l->name, banded ? "bands" : "calling thread", t.median_ms,
                 t.best_ms, 1000 / t.median_ms);
          if (memcpy_ms > 0)
            printf(" %10.2f", memcpy_ms / t.median_ms);
          else
            printf(" %10s", "-");
          if (swscale_ms > 0)
            printf(" %10.2f\n", swscale_ms / t.median_ms);
          else
            printf(" %10s\n", "-");
        }
      }
    }
  }
#if !defined(_WIN32)
  if (have_ffmpeg) remove(path.c_str());
#endif
  destroy_convert_context(context);
  return 0;
}

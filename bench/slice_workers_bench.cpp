// Decode speed of one stream with 1, 2, 4, 8 and all slice workers, through the decoder core (the
// units fed as the front end's buffered pushes hand them over), printed as pictures per second
// and as ratios to one worker.
//
//   slice_workers_bench [STREAM] [--repeat N] [--runs N] [--workers N] [--fps]
//
// STREAM defaults to tests/data/mpeg2_interlaced_720x576.m2v (run from the repository); the stream
// is decoded N times in a row per run (default 20), and the fastest of the runs (default 3) counts.
// --workers N times only that worker count; --fps prints only the pictures per second, for
// scripts (bench/run_decode_bench.sh). Beside each speed: the voluntary context switches of the
// process (all its threads) per picture, in the fastest run. MPEG-1 streams are always decoded on the calling thread,
// so for them this is the speed of the decoder core on one thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "bench_input.h"
#include "decoder/decode_control.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder/video_decoder_sink.h"
#include "platform/threads.h"

namespace {

using namespace zelnar;

// Counts pictures and holds the output picture as the front end does.
class CountingSink : public VideoDecoderSink {
 public:
  ~CountingSink() override { drop(); }
  void on_picture(Picture *picture) override {
    ++pictures;
    drop();
    held = picture;
    held->add_ref();
  }
  void drop() {
    if (held) held->release();
    held = nullptr;
  }
  void on_picture_position(Picture *, const uint8_t *) override {}
  void on_picture_start(const uint8_t *) override {}
  void on_sequence_header(const uint8_t *, int32_t) override {}
  void on_sequence_end(const uint8_t *) override {}
  void on_sequence_extension(const uint8_t *) override {}
  void on_sequence_display_extension(const uint8_t *) override {}
  void on_gop_header(const uint8_t *) override {}
  void on_user_data(int32_t, const uint8_t *, int32_t) override {}
  void on_data_exhausted(int32_t, const uint8_t *) override {}
  int64_t pictures = 0;
  Picture *held = nullptr;
};

// Voluntary context switches of the whole process so far (every thread's; -1 where unknown).
long voluntary_switches() {
#if !defined(_WIN32)
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) == 0) return usage.ru_nvcsw;
#endif
  return -1;
}

// Decodes the data `repeat` times; returns seconds, the pictures delivered and the voluntary
// context switches that the decoding made.
double decode(const std::vector<uint8_t> &data, int32_t workers, int repeat, int64_t *pictures, long *switches) {
  CountingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = false;
  decoder->thread_count = workers;
  decoder->start_decoder();
  decoder->decode_control->worker_count = workers;
  const long switches_before = voluntary_switches();
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) {
    size_t offset = 0;
    while (offset + 4 <= data.size()) {
      int32_t code = 0;
      decoder->decode_unit(data.data() + offset, static_cast<int32_t>(data.size() - offset), &code);
      const DecodeStatus status = decoder->decoder_status();
      if (status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR || code == -1) break;
      offset += static_cast<size_t>(decoder->decoder_bytes_consumed());
    }
    decoder->wait_for_workers();
    const uint8_t end[4] = {0, 0, 1, 0xB7};
    decoder->decode_unit(end, 4, nullptr);
    decoder->decode_unit(end, 4, nullptr);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *switches = voluntary_switches() - switches_before;
  *pictures = sink.pictures;
  sink.drop();
  delete decoder;
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = "tests/data/mpeg2_interlaced_720x576.m2v";
  int repeat = 20, runs = 3, only = 0;
  bool fps_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--workers") && i + 1 < argc) {
      only = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--fps")) {
      fps_only = true;
    } else {
      path = argv[i];
    }
  }
  const std::vector<uint8_t> data = bench::read_whole_file(path).bytes;
  if (data.empty()) {
    fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  const int32_t all = static_cast<int32_t>(processor_count() < 32 ? processor_count() : 32);
  std::vector<int32_t> counts = {1, 2, 4, 8};
  if (all != 1 && all != 2 && all != 4 && all != 8) counts.push_back(all);
  if (only > 0) counts = {only > 32 ? 32 : only};
  if (!fps_only) printf("%s, decoded %d times, best of %d runs\n", path, repeat, runs);
  double base = 0;
  for (int32_t workers : counts) {
    double best = 1e30;
    int64_t pictures = 0;
    long switches = 0, best_switches = 0;
    for (int r = 0; r < runs; ++r) {
      const double seconds = decode(data, workers, repeat, &pictures, &switches);
      if (seconds < best) {
        best = seconds;
        best_switches = switches;
      }
    }
    const double fps = pictures / best;
    if (fps_only) {
      printf("%.1f\n", fps);
      continue;
    }
    if (workers == 1 || base == 0) base = fps;
    printf("%2d worker%s: %8.1f pictures/s  x%.2f  %6.1f voluntary context switches per picture\n", workers,
           workers == 1 ? " " : "s", fps, fps / base,
           pictures > 0 ? static_cast<double>(best_switches) / pictures : 0.0);
  }
  return 0;
}

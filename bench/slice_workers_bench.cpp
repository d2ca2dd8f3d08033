// Decode speed of one stream with 1, 2, 4, 8 and all slice workers, through the decoder core (the
// units fed as the front end's buffered pushes hand them over), printed as pictures per second
// and as ratios to one worker.
//
//   slice_workers_bench [STREAM] [--repeat N] [--runs N]
//
// STREAM defaults to tests/data/mpeg2_interlaced_720x576.m2v (run from the repository); the stream
// is decoded N times in a row per run (default 20), and the fastest of the runs (default 3) counts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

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

std::vector<uint8_t> read_stream(const char *path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path, "rb");
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

// Decodes the data `repeat` times; returns seconds and the pictures delivered.
double decode(const std::vector<uint8_t> &data, int32_t workers, int repeat, int64_t *pictures) {
  CountingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->pool_size = PICTURE_POOL_SIZE;
  decoder->display_order = false;
  decoder->thread_count = workers;
  decoder->start_decoder();
  decoder->decode_control->worker_count = workers;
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
  *pictures = sink.pictures;
  sink.drop();
  delete decoder;
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = "tests/data/mpeg2_interlaced_720x576.m2v";
  int repeat = 20, runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = atoi(argv[++i]);
    } else {
      path = argv[i];
    }
  }
  const std::vector<uint8_t> data = read_stream(path);
  if (data.empty()) {
    fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  const int32_t all = static_cast<int32_t>(processor_count() < 32 ? processor_count() : 32);
  std::vector<int32_t> counts = {1, 2, 4, 8};
  if (all != 1 && all != 2 && all != 4 && all != 8) counts.push_back(all);
  printf("%s, decoded %d times, best of %d runs\n", path, repeat, runs);
  double base = 0;
  for (int32_t workers : counts) {
    double best = 1e30;
    int64_t pictures = 0;
    for (int r = 0; r < runs; ++r) {
      const double seconds = decode(data, workers, repeat, &pictures);
      if (seconds < best) best = seconds;
    }
    const double fps = pictures / best;
    if (workers == 1) base = fps;
    printf("%2d worker%s: %8.1f pictures/s  x%.2f\n", workers, workers == 1 ? " " : "s", fps, fps / base);
  }
  return 0;
}

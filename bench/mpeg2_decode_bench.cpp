// Decode speed of the library's decoder core on one slice thread: decodes a video elementary
// stream (read into memory first) through the VideoDecoder, unit by unit as the front end feeds
// it, with a sink that only counts the output pictures, and prints pictures per second. It is the
// library's side of bench/run_decode_bench.sh:
//
//   ZELNAR_BENCH_DECODER='build/linux/mpeg2_decode_bench {}' bench/run_decode_bench.sh
//
//   mpeg2_decode_bench [--cpu WORDS] [--repeat N] [--half-width] STREAM
//     --cpu WORDS   processor override as "CPUFeatures" takes it ("mmx cmov", "mmx sse sse2" ...)
//     --repeat N    decode the stream N times over (default 1)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder/video_decoder_sink.h"
#include "platform/cpu_features.h"
#include "platform/simd_state.h"

namespace {

using namespace zelnar;

class CountingSink : public VideoDecoderSink {
 public:
  int64_t pictures = 0;
  int64_t damaged = 0;
  void on_picture(Picture *p) override {
    ++pictures;
    if (p->damaged) ++damaged;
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
};

}  // namespace

int main(int argc, char **argv) {
  const char *cpu = nullptr;
  const char *path = nullptr;
  int repeat = 1;
  bool half_width = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--cpu") && i + 1 < argc) {
      cpu = argv[++i];
    } else if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--half-width")) {
      half_width = true;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    fprintf(stderr, "usage: mpeg2_decode_bench [--cpu WORDS] [--repeat N] [--half-width] STREAM\n");
    return 2;
  }
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  // One allocation of the file's size and one read into it: the stream in memory costs no more
  // than the reading itself.
  std::vector<uint8_t> stream;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long size = ftell(f);
    if (size > 0) stream.reserve(static_cast<size_t>(size) + 4);
    rewind(f);
  }
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) stream.insert(stream.end(), chunk, chunk + n);
  fclose(f);
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7});

  CountingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->display_order = true;
  decoder->half_width = half_width;
  if (cpu) decoder->cpu_features = static_cast<uint32_t>(cpu_features_from_string(cpu));
  if (!decoder->start_decoder()) return 1;

  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) {
    size_t offset = 0;
    while (offset + 4 <= stream.size()) {
      int32_t code = 0;
      const bool ok = decoder->decode_unit(stream.data() + offset, static_cast<int32_t>(stream.size() - offset), &code);
      const DecodeStatus status = decoder->decoder_status();
      if (!ok && (status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR)) {
        fprintf(stderr, "decoding stopped: status %d\n", static_cast<int>(status));
        return 1;
      }
      if (code == -1) break;
      const int32_t consumed = decoder->decoder_bytes_consumed();
      if (consumed <= 0) break;
      offset += static_cast<size_t>(consumed);
    }
  }
  clear_mmx_state();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fprintf(stderr, "%lld pictures (%lld damaged) in %.3f s: %.1f fps\n", static_cast<long long>(sink.pictures),
          static_cast<long long>(sink.damaged), seconds, sink.pictures / seconds);
  delete decoder;
  return 0;
}

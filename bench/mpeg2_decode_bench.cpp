// Decode speed of the library's decoder core on one slice thread: decodes a video elementary
// stream (read into memory first) through the VideoDecoder, unit by unit as the front end feeds
// it, with a sink that only counts the output pictures, and prints pictures per second. Each unit
// is offered as the front end's buffer holds it: from where the last one ended up to and including
// the start code that ends it (extension and user data start codes do not), so zero stuffing
// between units, bytes the decoder leaves behind a damaged slice and units it refuses are handled
// as they are through the exports. Goal 6 of bench/run_decode_bench.sh runs it on a stream with
// zero stuffing between units.
//
//   mpeg2_decode_bench [--cpu WORDS] [--repeat N] [--half-width] STREAM
//     --cpu WORDS   processor override as "CPUFeatures" takes it ("mmx cmov", "mmx sse sse2" ...)
//     --repeat N    decode the stream N times over (default 1)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <utility>
#include <vector>

#include "api/video_front_end.h"
#include "bench_input.h"
#include "decoder/decode_status.h"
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

// The offsets of the start codes that end a unit, in stream order.
std::vector<size_t> unit_start_codes(const std::vector<uint8_t> &stream) {
  std::vector<size_t> codes;
  const uint8_t *s = stream.data();
  for (size_t i = 0; i + 4 <= stream.size(); ++i) {
    if (s[i + 2] > 1) {
      i += 2;  // no prefix can begin at i, i + 1 or i + 2
    } else if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      const int32_t code = 0x100 | s[i + 3];
      if (code != EXTENSION_START_CODE && code != USER_DATA_START_CODE) codes.push_back(i);
      i += 2;
    }
  }
  return codes;
}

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
  // The stream and a sequence end code after it, in one allocation of their size: the stream in
  // memory costs no more than the reading itself.
  bench::StreamBytes whole = bench::read_whole_file(path, 4);
  if (whole.empty()) {
    fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  static const uint8_t SEQUENCE_END[4] = {0x00, 0x00, 0x01, 0xB7};
  memcpy(whole.bytes.data() + whole.size, SEQUENCE_END, sizeof SEQUENCE_END);
  const std::vector<uint8_t> stream = std::move(whole.bytes);
  const std::vector<size_t> codes = unit_start_codes(stream);

  CountingSink sink;
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  decoder->owner = &sink;
  decoder->display_order = true;
  decoder->half_width = half_width;
  if (cpu) decoder->cpu_features = static_cast<uint32_t>(cpu_features_from_string(cpu));
  if (!decoder->start_decoder()) return 1;

  int64_t given_up = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) {
    size_t offset = 0;
    size_t next = 0;     // the first unit start code at or after offset
    int32_t offers = 0;  // of the unit at offset, that made no progress
    while (offset + 4 <= stream.size()) {
      while (next < codes.size() && codes[next] < offset) ++next;
      if (next == codes.size()) break;
      // The unit at the front, up to and including the start code after its own.
      const size_t end = next + 1 < codes.size() ? codes[next + 1] + 4 : stream.size();
      const int32_t length = static_cast<int32_t>(end - offset);
      int32_t code = 0;
      const bool ok = decoder->decode_unit(stream.data() + offset, length, &code);
      const DecodeStatus status = decoder->decoder_status();
      if (!ok && status == DEC_NO_MEMORY) {
        fprintf(stderr, "decoding stopped: out of memory\n");
        return 1;
      }
      const int32_t consumed = decoder->decoder_bytes_consumed();
      if ((!ok && status == DEC_HEADER_ERROR) || consumed <= 0) {
        // A unit that the decoder refuses or takes nothing of is offered again, and given up after
        // as many offers as the front end makes: decoding goes on at the next unit.
        if (++offers >= FRONT_UNIT_OFFER_LIMIT) {
          ++given_up;
          offers = 0;
          offset = next + 1 < codes.size() ? codes[next + 1] : stream.size();
        }
        continue;
      }
      offers = 0;
      offset += static_cast<size_t>(consumed < length ? consumed : length);
    }
  }
  clear_mmx_state();
  const double seconds = bench::seconds_since(start);
  fprintf(stderr, "%lld pictures (%lld damaged) in %.3f s: %.1f fps", static_cast<long long>(sink.pictures),
          static_cast<long long>(sink.damaged), seconds, sink.pictures / seconds);
  if (given_up > 0) fprintf(stderr, ", %lld units given up", static_cast<long long>(given_up));
  fprintf(stderr, "\n");
  delete decoder;
  return 0;
}

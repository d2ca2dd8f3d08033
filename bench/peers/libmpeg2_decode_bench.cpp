// Decode speed of the 32-bit libmpeg2 (Debian's libmpeg2-4:i386), the same-ABI peer of the
// library's "EXTP" hand-out in goal 2 of bench/run_decode_bench.sh: the library's own processor
// forms (mpeg2_accel with MPEG2_ACCEL_DETECT), the stream given to mpeg2_buffer in pieces, every
// picture that libmpeg2 hands out for display (display_fbuf) counted, no output conversion and no
// copy (libmpeg2 keeps the pictures in frame buffers of its own, as the "EXTP" hand-out leaves them
// in the library's). The stream is read into memory whole before the clock starts; the time is the
// decode's alone, from mpeg2_init to mpeg2_close, the fastest of the runs. Not linked to this
// library: CMake builds it only where libmpeg2-4-dev:i386 is installed.
//
//   libmpeg2_decode_bench [--runs N] [--piece BYTES] [--fps|--seconds] STREAM
//     --runs N      decode N times and keep the fastest (default 3)
//     --piece BYTES the size of the pieces given to mpeg2_buffer (default 1 MiB, as the library's
//                   benchmark pushes)
//     --fps, --seconds  as exports_decode_bench
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "../bench_input.h"

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

namespace {

// A stream that ends without a sequence end code gets one after its last byte, so that libmpeg2
// hands out its last reference picture as the library does at the end of a stream.
bool ends_with_sequence_end(const uint8_t *data, size_t size) {
  return size >= 4 && data[size - 4] == 0 && data[size - 3] == 0 && data[size - 2] == 1 && data[size - 1] == 0xB7;
}

long decode(const uint8_t *data, size_t size, size_t piece) {
  static const uint8_t sequence_end[4] = {0, 0, 1, 0xB7};
  mpeg2dec_t *decoder = mpeg2_init();
  if (decoder == nullptr) return -1;
  const mpeg2_info_t *info = mpeg2_info(decoder);
  bool end_given = ends_with_sequence_end(data, size);
  size_t position = 0;
  long shown = 0;
  for (;;) {
    const mpeg2_state_t state = mpeg2_parse(decoder);
    if (state == STATE_BUFFER) {
      if (position < size) {
        const size_t length = size - position < piece ? size - position : piece;
        mpeg2_buffer(decoder, const_cast<uint8_t *>(data + position), const_cast<uint8_t *>(data + position + length));
        position += length;
      } else if (!end_given) {
        mpeg2_buffer(decoder, const_cast<uint8_t *>(sequence_end), const_cast<uint8_t *>(sequence_end + 4));
        end_given = true;
      } else {
        break;
      }
    } else if (state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) {
      if (info->display_fbuf != nullptr) ++shown;
    }
  }
  mpeg2_close(decoder);
  return shown;
}

}  // namespace

int main(int argc, char **argv) {
  size_t piece = 1u << 20;
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--piece" && i + 1 < argc) {
      piece = static_cast<size_t>(atol(argv[++i]));
    } else {
      bench::take_option(argc, argv, &i, &options);
    }
  }
  if (options.path == nullptr || piece == 0) {
    fprintf(stderr, "usage: libmpeg2_decode_bench [--runs N] [--piece BYTES] [--fps|--seconds] STREAM\n");
    return 2;
  }
  const bench::StreamBytes stream = bench::read_whole_file(options.path);
  if (stream.empty()) {
    fprintf(stderr, "cannot read %s\n", options.path);
    return 1;
  }
  // The processor forms libmpeg2 picks on this machine; chosen once, before the first decoder.
  const uint32_t accel = mpeg2_accel(MPEG2_ACCEL_DETECT);
  long shown = 0;
  const double best = bench::fastest_of(options.runs, [&] {
    shown = decode(stream.data(), stream.size, piece);
    return shown >= 0;
  });
  if (best < 0) {
    fprintf(stderr, "mpeg2_init failed\n");
    return 1;
  }
  if (options.report == bench::Report::LINE) {
    printf("libmpeg2 acceleration:%s%s%s%s%s\n", accel == 0 ? " none" : "", (accel & MPEG2_ACCEL_X86_MMX) ? " MMX" : "",
           (accel & MPEG2_ACCEL_X86_MMXEXT) ? " MMX-ext" : "", (accel & MPEG2_ACCEL_X86_SSE2) ? " SSE2" : "",
           (accel & MPEG2_ACCEL_X86_SSE3) ? " SSE3" : "");
  }
  bench::print_result(options.report, shown, 0, best);
  return 0;
}

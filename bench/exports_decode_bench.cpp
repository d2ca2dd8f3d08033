// Decode speed of the whole library through its exports, as a host drives it: open a stream, push
// the stream in pieces of 1 MiB, take the status after every push, ask for every picture shown with
// CMD_GET_FRAME, drain at the end, free the stream. The stream is read into memory whole before
// the clock starts, so the time is the decode's alone (from the open to the free). Prints pictures
// per second (the fastest of the runs). It is the library's side of goal 2 of
// bench/run_decode_bench.sh, beside mpeg2dec, ffmpeg and the 32-bit peers of bench/peers/.
//
//   exports_decode_bench [--out extp|i420|none] [--threads 1|auto] [--runs N] [--fps|--seconds] STREAM
//     --out extp    every picture handed to an "EXTP" callback that takes the planes and copies
//                   nothing (what `mpeg2dec -o null` does with its pictures); the default
//     --out i420    every picture converted into an I420 frame whose plane pointers are 64-byte
//                   aligned and whose pitches are multiples of 32 bytes (what a careful host gives,
//                   so the converter may take its SSE2 level)
//     --out none    pictures counted, none asked for
//     --threads     1 (the default): decode and convert on the calling thread; auto: the library's
//                   slice and converter workers
//     --runs N      decode N times and keep the fastest (default 3)
//     --fps         print only the pictures per second (for scripts)
//     --seconds     print only the pictures and the seconds of the fastest decode (for scripts)
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_input.h"
#include "zelnar.h"

namespace {

int32_t round_up(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

enum class Out { EXTP, I420, NONE };

// The callback of the "EXTP" hand-out: it only looks at the picture's first luma byte, so that the
// hand-out has a reader, and copies nothing.
uint32_t g_extp_pictures = 0;
uint32_t g_extp_sum = 0;
int32_t ZELNAR_CALL take_planes(OutputFrame *, const SourcePlanes *planes, const SourcePitches *, int32_t, int32_t,
                                uint32_t) {
  ++g_extp_pictures;
  g_extp_sum += planes->y[0];
  return 0;
}

struct Result {
  long shown = 0, damaged = 0;
  bool ok = false;
};

Result decode(const std::vector<uint8_t> &data, Out out, bool single_thread) {
  Result result;
  StreamObject *s = open_Zelnar_Video_stream_ex(0, single_thread ? OPEN_SINGLE_THREAD : 0, 0);
  if (s == nullptr) return result;
  auto command = [s](int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return s->command(s, value, id, argument, size);
  };
  // Probe for the sequence header, which gives the picture size.
  const int32_t probe_length = static_cast<int32_t>(data.size() < (4u << 20) ? data.size() : (4u << 20));
  int32_t probed = 0;
  uint32_t status = 0;
  while (probed < probe_length && (status & STATUS_SEQUENCE_HEADER) == 0) {
    const int32_t used = s->push(s, data.data() + probed, probe_length - probed);
    if (used <= 0) break;
    probed += used;
    status |= static_cast<uint32_t>(command(CMD_GET_STATUS));
  }
  SequenceInfo *sequence = nullptr;
  command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
  if ((status & STATUS_SEQUENCE_HEADER) == 0 || sequence == nullptr) {
    s->free_stream(s);
    return result;
  }
  const int32_t width = sequence->horizontal_size, height = sequence->vertical_size;

  OutputFrame frame{};
  std::vector<uint8_t> bytes;
  ExtpCallback callback = take_planes;
  int32_t value = 0;
  if (out == Out::EXTP) {
    frame.fourcc = ZELNAR_FOURCC('E', 'X', 'T', 'P');
    frame.extp_cell = &callback;
    value = FRAME_QUICK;
  } else if (out == Out::I420) {
    const int32_t luma_pitch = round_up(width, 32), chroma_pitch = round_up((width + 1) / 2, 32);
    const size_t luma = static_cast<size_t>(round_up(luma_pitch * height, 64));
    const size_t chroma = static_cast<size_t>(round_up(chroma_pitch * ((height + 1) / 2), 64));
    bytes.assign(luma + 2 * chroma + 64, 0);
    uint8_t *base = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t{63});
    frame.width = width;
    frame.height = height;
    frame.fourcc = ZELNAR_FOURCC('I', '4', '2', '0');
    frame.plane[0] = base;
    frame.plane[1] = base + luma;
    frame.plane[2] = base + luma + chroma;
    frame.pitch[0] = luma_pitch;
    frame.pitch[1] = frame.pitch[2] = chroma_pitch;
  }

  command(CMD_START);
  auto take = [&]() -> uint32_t {
    const uint32_t st = static_cast<uint32_t>(command(CMD_TAKE_STATUS));
    if ((st & STATUS_PICTURE) != 0 && (st & STATUS_PICTURE_SHOWN) != 0) {
      ++result.shown;
      if (st & STATUS_PICTURE_MARK) ++result.damaged;
      if (out != Out::NONE) command(CMD_GET_FRAME, value, &frame, sizeof frame);
    }
    return st;
  };
  size_t position = 0;
  int stalled = 0;
  while (position < data.size()) {
    const size_t left = data.size() - position;
    const int32_t length = static_cast<int32_t>(left < (1u << 20) ? left : (1u << 20));
    const int32_t taken = s->push(s, data.data() + position, length);
    const uint32_t st = take();
    if (taken < 0 || static_cast<size_t>(taken) > left) break;
    position += static_cast<size_t>(taken);
    stalled = (taken == 0 && (st & STATUS_PICTURE) == 0) ? stalled + 1 : 0;
    if (stalled > 1000) break;
  }
  for (int calls = 0; calls < 100000; ++calls) {
    s->push(s, nullptr, 0);
    if (take() == 0) break;
  }
  s->free_stream(s);
  result.ok = position == data.size();
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  Out out = Out::EXTP;
  bool single_thread = true;
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--out" && has_value) {
      const std::string v = argv[++i];
      out = v == "i420" ? Out::I420 : v == "none" ? Out::NONE : Out::EXTP;
    } else if (a == "--threads" && has_value) {
      single_thread = std::string(argv[++i]) == "1";
    } else {
      bench::take_option(argc, argv, &i, &options);
    }
  }
  if (options.path == nullptr) {
    fprintf(stderr,
            "usage: exports_decode_bench [--out extp|i420|none] [--threads 1|auto] [--runs N] [--fps|--seconds] "
            "STREAM\n");
    return 2;
  }
  const std::vector<uint8_t> data = bench::read_whole_file(options.path).bytes;
  if (data.empty()) {
    fprintf(stderr, "cannot read %s\n", options.path);
    return 1;
  }
  Result result;
  const double best = bench::fastest_of(options.runs, [&] {
    result = decode(data, out, single_thread);
    return result.ok;
  });
  if (best < 0) {
    fprintf(stderr, "the stream did not decode to its end\n");
    return 1;
  }
  if (out == Out::EXTP && g_extp_pictures == 0 && result.shown > 0) {
    fprintf(stderr, "the EXTP callback was never called\n");
    return 1;
  }
  bench::print_result(options.report, result.shown, result.damaged, best);
  return 0;
}

// What the decode benchmarks share: the whole stream read into memory before any timing, a clock,
// and the line each prints of its fastest run. The timed part of every decode benchmark is the
// decode alone (open, every picture, close), never the reading of the file.
#ifndef ZELNAR_BENCH_BENCH_INPUT_H
#define ZELNAR_BENCH_BENCH_INPUT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

namespace bench {

// The whole file in one allocation of its exact size (plus `padding` zero bytes after it, for
// readers that look a little past the end): the size comes first, then one read, so nothing grows
// or copies. `size` is the file's; it is 0 when the file cannot be read whole.
struct StreamBytes {
  std::vector<uint8_t> bytes;  // size + padding
  size_t size = 0;
  const uint8_t *data() const { return bytes.data(); }
  bool empty() const { return size == 0; }
};

inline StreamBytes read_whole_file(const char *path, size_t padding = 0) {
  StreamBytes stream;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return stream;
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size > 0 && fseek(file, 0, SEEK_SET) == 0) {
    stream.bytes.assign(static_cast<size_t>(size) + padding, 0);
    if (fread(stream.bytes.data(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
      stream.size = static_cast<size_t>(size);
    } else {
      stream.bytes.clear();
    }
  }
  fclose(file);
  return stream;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How the fastest of the runs is printed (print_result).
enum class Report { LINE, FPS, SECONDS };

// The options every decode benchmark takes: --runs N (decode N times, keep the fastest), --fps,
// --seconds, and the stream.
struct Options {
  int runs = 3;
  Report report = Report::LINE;
  const char *path = nullptr;
};

// Takes argv[*i] (with its value, moving *i past it) as one of the options above; anything else
// is the stream, so a program looks at its own options first.
inline void take_option(int argc, char **argv, int *i, Options *options) {
  const char *a = argv[*i];
  if (strcmp(a, "--runs") == 0 && *i + 1 < argc) {
    options->runs = atoi(argv[++*i]);
  } else if (strcmp(a, "--fps") == 0) {
    options->report = Report::FPS;
  } else if (strcmp(a, "--seconds") == 0) {
    options->report = Report::SECONDS;
  } else {
    options->path = a;
  }
}

// The seconds of the fastest of `runs` (at least one) calls of decode(), which returns false when
// it fails; -1 when one failed.
template <typename Decode>
double fastest_of(int runs, Decode decode) {
  double best = -1;
  for (int r = 0; r < (runs < 1 ? 1 : runs); ++r) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = decode();
    const double seconds = seconds_since(start);
    if (!ok) return -1;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

// The fastest run: "N pictures shown (D damaged) in S s: F fps"; with --fps only the pictures per
// second, with --seconds only "N S" (pictures and seconds, for scripts).
inline void print_result(Report report, long pictures, long damaged, double seconds) {
  const double fps = seconds > 0 ? pictures / seconds : 0;
  if (report == Report::FPS) {
    printf("%.2f\n", fps);
  } else if (report == Report::SECONDS) {
    printf("%ld %.6f\n", pictures, seconds);
  } else {
    printf("%ld pictures shown (%ld damaged) in %.3f s: %.1f fps\n", pictures, damaged, seconds, fps);
  }
}

}  // namespace bench

#endif  // ZELNAR_BENCH_BENCH_INPUT_H

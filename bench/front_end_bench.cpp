// Framing speed: how fast the byte buffer cuts a stream into start-code units, and how fast a whole
// stream passes through the buffered push entry (framing, header parsing and unit dispatch; the
// cost of slice decoding is whatever the library's slice layer adds). The framing is timed with each
// form of the start-code search that the processor runs.
// Usage: front_end_bench <stream file> [repeats]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "api/byte_buffer.h"
#include "bench_input.h"
#include "platform/cpu_features.h"
#include "zelnar.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <stream> [repeats]\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> stream = bench::read_whole_file(argv[1]).bytes;
  const int repeats = argc > 2 ? atoi(argv[2]) : 50;
  if (stream.empty() || repeats <= 0) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const double megabytes = static_cast<double>(stream.size()) * repeats / 1e6;

  // The buffer alone: copy up to each start code, then consume the unit in front of it; once with
  // each form of the start-code search that this processor runs.
  struct Form {
    const char *name;
    zelnar::UnitStartCodeScan scan;
    uint32_t needs;
  };
  const Form forms[] = {{"plain", zelnar::find_unit_start_code_c, 0},
                        {"sse2", zelnar::find_unit_start_code_sse2, CPU_SSE2}};
  for (const Form &form : forms) {
    if ((zelnar::processor_cpu_features() & form.needs) != form.needs) continue;
    zelnar::ByteBuffer buffer;
    zelnar::byte_buffer_init(&buffer);
    zelnar::byte_buffer_allocate(&buffer, 0x400000);
    buffer.scan = form.scan;
    size_t units = 0;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
      size_t pos = 0;
      while (pos < stream.size()) {
        uint32_t taken = 0;
        const bool found = zelnar::byte_buffer_copy_to_start_code(&buffer, stream.data() + pos,
                                                                  static_cast<uint32_t>(stream.size() - pos), &taken);
        pos += taken;
        if (found) {
          zelnar::byte_buffer_skip(&buffer, zelnar::byte_buffer_size(&buffer) - 4);
          ++units;
        }
      }
      zelnar::byte_buffer_reset(&buffer);
    }
    const double framing = bench::seconds_since(start);
    zelnar::byte_buffer_destroy(&buffer);
    printf("byte buffer framing, %s search: %.1f MB/s (%zu units per pass)\n", form.name, megabytes / framing,
           units / repeats);
  }

  // The whole buffered path through the stream's entries, pushed in 4 KiB pieces, then drained.
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    StreamObject *s = open_Zelnar_Video_stream_ex(0, OPEN_SINGLE_THREAD, 0);
    if (s == nullptr) return 1;
    s->command(s, 0, CMD_START, nullptr, 0);
    size_t pos = 0;
    while (pos < stream.size()) {
      const size_t n = stream.size() - pos < 4096 ? stream.size() - pos : 4096;
      pos += static_cast<size_t>(s->push(s, stream.data() + pos, static_cast<int32_t>(n)));
      s->command(s, 0, CMD_TAKE_STATUS, nullptr, 0);
    }
    for (int calls = 0; calls < 1000; ++calls) {
      s->push(s, nullptr, 0);
      if (s->command(s, 0, CMD_TAKE_STATUS, nullptr, 0) == 0) break;
    }
    s->free_stream(s);
  }
  const double pushing = bench::seconds_since(start);
  printf("buffered pushes and drain: %.1f MB/s\n", megabytes / pushing);
  return 0;
}

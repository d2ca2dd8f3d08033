// Writes the seed corpora of the fuzz targets (tools/fuzz.sh runs it):
//
//   make_fuzz_seeds OUT_DIR STREAM...
//
// OUT_DIR/video_push_fuzzer: the first pictures of each video stream named whose pictures are small
// enough for the target (tools/fuzz.sh gives the small and the wide versions of the tests/data
// streams that it makes with their own encoder commands), each with a tail of host choices that
// opens the stream on the host's thread or on the workers at a processor level (the streams take
// the levels in turn), probes, starts and pushes the bytes in pieces of changing sizes with
// get-frame calls, record reads and tags between them, and on some streams end-of-stream calls in
// mid-stream, a flush or a size change of the host's making; and splices of two streams of
// different sizes. OUT_DIR/subpic_fuzzer: DVD sub-picture units made here, pushed with start times, then
// rendered and blended at presentation times.
//
// The fuzz targets read their choices from the back of the input (FuzzedDataProvider), so a tail
// is written in the order the target consumes it and then reversed; a value in [min, max] takes as
// many bytes as max - min needs, the first consumed the most significant.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zelnar::test::read_file;
using zelnar::test::write_file;

class Choices {
 public:
  void byte(uint8_t value) { tail_.push_back(value); }
  void boolean(bool value) { byte(value ? 1 : 0); }
  void in_range(int64_t min, int64_t max, int64_t value) {
    const uint64_t range = static_cast<uint64_t>(max - min);
    const uint64_t offset = static_cast<uint64_t>(value - min);
    int bytes = 0;
    while (bytes < 8 && (range >> (8 * bytes)) > 0) ++bytes;
    for (int i = bytes - 1; i >= 0; --i) byte(static_cast<uint8_t>(offset >> (8 * i)));
  }
  void u32(uint32_t value) { in_range(0, 0xFFFFFFFFLL, value); }
  // The input: the front bytes, then the tail in reverse.
  Bytes input(const Bytes &front) const {
    Bytes out = front;
    out.insert(out.end(), tail_.rbegin(), tail_.rend());
    return out;
  }

 private:
  Bytes tail_;
};

// ---- Video --------------------------------------------------------------------------------------

// Mirrors of the video target's constants and of the order of its choices.
constexpr int FRAME_FORMAT_COUNT = 19;
constexpr int PIECE_MAX = 1 << 13;
constexpr int VIDEO_LEVELS = 6;  // the levels every SSE2 processor runs
constexpr int STEP_CHOICES = 18;
constexpr int STEP_PUSH = 0, STEP_FRAME_EXACT = 8, STEP_FRAME_CHOSEN = 9, STEP_RECORDS = 11, STEP_TAG = 12,
              STEP_RESET = 13, STEP_DRAIN = 16, STEP_SIZE_CHANGE = 17;
constexpr int MAX_PICTURE_SIDE_SMALL = 64;
constexpr int MAX_PICTURE_AREA = MAX_PICTURE_SIDE_SMALL * MAX_PICTURE_SIDE_SMALL;
constexpr int MAX_LARGE_WIDTH = 720, MAX_LARGE_HEIGHT = 576;
constexpr int MAX_LARGE_AREA = MAX_LARGE_WIDTH * 96;
constexpr uint8_t OPEN_SINGLE_THREAD_CHOICE = 0x01, OPEN_WORKERS_CHOICE = 0x00, OPEN_CHOICE_LARGE = 0x40,
                  OPEN_CHOICE_PLAIN = 0x80;
// A seed stays within the input length that tools/fuzz.sh gives libFuzzer (-max_len), which cuts
// longer inputs, and with them the host's first choices at the input's end.
constexpr size_t MAX_SEED_BYTES = 16384;

struct SequenceSize {
  int width = 0, height = 0;
  int area() const { return width * height; }
  bool operator!=(const SequenceSize &o) const { return width != o.width || height != o.height; }
};

SequenceSize first_sequence(const Bytes &s) {
  for (size_t i = 0; i + 7 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB3)
      return {s[i + 4] << 4 | s[i + 5] >> 4, (s[i + 5] & 0x0F) << 8 | s[i + 6]};
  }
  return {};
}

// The stream up to its picture start code number `pictures` + 1, at most `limit` bytes.
Bytes first_pictures(const Bytes &s, int pictures, size_t limit) {
  int seen = 0;
  for (size_t i = 0; i + 4 <= s.size() && i < limit; ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0x00 && ++seen == pictures + 1)
      return Bytes(s.begin(), s.begin() + i);
  }
  return Bytes(s.begin(), s.begin() + std::min(s.size(), limit));
}

// What a seed's host does besides pushing and handing out.
struct SeedPlan {
  SequenceSize size;         // the first sequence's
  bool large = false;        // pictures larger than MAX_PICTURE_AREA
  bool workers = false;      // on the library's workers
  bool drains = false;       // end-of-stream calls in mid-stream
  bool size_change = false;  // one sequence header of the host's making
  bool flush = false;        // one flush in mid-stream
  bool one_size = true;      // the picture keeps its size (frames of other sizes may be large)
};

Bytes video_seed(const Bytes &stream, const SeedPlan &plan, int index) {
  Choices c;
  c.byte(static_cast<uint8_t>(index % VIDEO_LEVELS));  // processor level
  uint8_t open =
      plan.workers ? OPEN_WORKERS_CHOICE | (index % 2 != 0 ? OPEN_CHOICE_PLAIN : 0) : OPEN_SINGLE_THREAD_CHOICE;
  if (plan.large) open |= OPEN_CHOICE_LARGE;
  c.byte(open);
  c.u32(index % 3 == 0 ? 0x10 : 0);  // options: display order now and then
  c.byte(1);                         // without the costly ones
  c.in_range(0, 3, 1 + index % 2);   // hand out on the full or the quick path
  c.in_range(0, FRAME_FORMAT_COUNT - 1, index % FRAME_FORMAT_COUNT);
  c.byte(index % 5 == 4 ? 0x10 : 0);  // the quick mode of the hand-outs
  // The probe's piece: enough for the sequence header unit, and the rest in several pieces.
  const int first = std::min<int>(static_cast<int>(stream.size()), std::max<int>(256, stream.size() / 8));
  c.in_range(1, PIECE_MAX, first);
  c.in_range(-1, 4, 0);       // skip mode
  c.boolean(index % 4 == 3);  // a frame for automatic delivery
  static const int PIECES[] = {700, 7, 400, 333, 4000, 64, 1, 150};
  const SequenceSize size = plan.size;
  size_t pushed = static_cast<size_t>(first);
  for (int step = 0; pushed < stream.size(); ++step) {
    const int piece = PIECES[(step + index) % 8];
    c.in_range(0, STEP_CHOICES - 1, STEP_PUSH);
    c.in_range(1, PIECE_MAX, piece);
    pushed += static_cast<size_t>(piece);
    if (step % 3 == 2) c.in_range(0, STEP_CHOICES - 1, STEP_FRAME_EXACT);
    if (step % 5 == 4) {
      c.in_range(0, STEP_CHOICES - 1, STEP_RECORDS);
      c.boolean(step % 2 == 0);
    }
    if (step % 7 == 6) {
      c.in_range(0, STEP_CHOICES - 1, STEP_TAG);
      c.in_range(0, 40, 1 + step % 32);
    }
    if (plan.drains && step % 4 == 1) {
      c.in_range(0, STEP_CHOICES - 1, STEP_DRAIN);
      c.in_range(0, 3, (step / 4 + index) % 4);  // one, two or three calls, or until it settles
    }
    if (plan.flush && step == 3) {
      c.in_range(0, STEP_CHOICES - 1, STEP_RESET);
      c.in_range(0, 2, index % 3);  // flush, soft flush or reset
    }
    if (plan.size_change && step == 4) {
      c.in_range(0, STEP_CHOICES - 1, STEP_SIZE_CHANGE);
      const int max_width = plan.large ? MAX_LARGE_WIDTH : MAX_PICTURE_SIDE_SMALL;
      const int max_height = plan.large ? MAX_LARGE_HEIGHT : MAX_PICTURE_SIDE_SMALL;
      const int width = std::min(max_width, size.width + 16);
      const int height_limit = std::min(max_height, (plan.large ? MAX_LARGE_AREA : MAX_PICTURE_AREA) / width);
      c.in_range(1, max_width, width);
      c.in_range(1, height_limit, std::min(height_limit, std::max(1, size.height - 2)));
    }
    if (step % 4 == 3) {
      const bool quick = step % 8 == 7;
      c.in_range(0, STEP_CHOICES - 1, STEP_FRAME_CHOSEN);  // get-frame into a frame of another size
      c.boolean(quick);
      c.in_range(0, FRAME_FORMAT_COUNT - 1, (index + step) % FRAME_FORMAT_COUNT);
      // Frames larger than the picture take their range from the picture's size, which only a
      // stream of one size keeps.
      const bool small = !plan.one_size || step % 8 != 3;
      c.boolean(small);
      c.in_range(1, small ? 48 : size.width + 17, small ? 1 + (7 * step) % 48 : size.width + 3);
      c.in_range(1, small ? 48 : size.height + 17, small ? 1 + (5 * step) % 48 : size.height + 1);
      c.in_range(0, 33, step % 9);
      c.boolean(step % 3 == 0);  // bottom-up
      if (quick) c.byte(0x10);
      c.boolean(step % 6 == 3);  // the 69-byte form
    }
  }
  return c.input(stream);
}

// The seed of the stream's first pictures, cut shorter until the seed fits in MAX_SEED_BYTES.
Bytes fitting_seed(const Bytes &stream, int pictures, const SeedPlan &plan, int index) {
  for (size_t limit = 16 * 1024;; limit -= 1024) {
    const Bytes seed = video_seed(first_pictures(stream, pictures, limit), plan, index);
    if (seed.size() <= MAX_SEED_BYTES || limit <= 1024) return seed;
  }
}

std::string stream_name(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.find_last_of('.'));
}

struct Stream {
  std::string name;
  Bytes bytes;
  SequenceSize size;
};

// The streams whose pictures the target takes (video_push_fuzzer.cpp, MAX_PICTURE_AREA and
// MAX_LARGE_AREA), the first of each name: the small version of a stream stands for it.
std::vector<Stream> read_streams(const std::vector<std::string> &paths) {
  std::vector<Stream> streams;
  for (const std::string &path : paths) {
    Stream s{stream_name(path), read_file(path), {}};
    s.size = first_sequence(s.bytes);
    if (s.size.width <= 0 || s.size.height <= 0 || s.size.area() > MAX_LARGE_AREA) continue;
    const bool seen = std::any_of(streams.begin(), streams.end(), [&](const Stream &t) { return t.name == s.name; });
    if (!seen) streams.push_back(std::move(s));
  }
  return streams;
}

// One seed per stream: its first eight pictures, on the host's thread or (one in three) on the
// workers; some with end-of-stream calls in mid-stream, a flush, or a size change of the host's.
// Then splices: the first pictures of one stream followed by the first pictures of another of a
// different size, where the second sequence header changes the size in mid-stream.
int write_video_seeds(const std::vector<std::string> &paths, const std::string &out) {
  const std::vector<Stream> streams = read_streams(paths);
  int written = 0;
  for (const Stream &s : streams) {
    SeedPlan plan;
    plan.size = s.size;
    plan.large = s.size.area() > MAX_PICTURE_AREA;
    plan.workers = written % 3 == 0;
    plan.drains = written % 2 == 1;
    plan.flush = written % 4 == 2;
    plan.size_change = written % 4 == 1;
    plan.one_size = !plan.size_change;
    if (!write_file(out + "/" + s.name, fitting_seed(s.bytes, 8, plan, written))) return -1;
    ++written;
  }
  const size_t n = streams.size();
  int splices = 0;
  for (size_t k = 0; k < n && splices < 8; k += 5) {
    const Stream &a = streams[k];
    const Stream &b = streams[(k + n / 2) % n];
    if (!(a.size != b.size)) continue;
    Bytes spliced = first_pictures(a.bytes, 4, 6 * 1024);
    const Bytes tail = first_pictures(b.bytes, 4, 6 * 1024);
    spliced.insert(spliced.end(), tail.begin(), tail.end());
    SeedPlan plan;
    plan.size = a.size;
    plan.large = a.size.area() > MAX_PICTURE_AREA || b.size.area() > MAX_PICTURE_AREA;
    plan.workers = splices % 2 == 0;
    plan.drains = splices % 3 == 1;
    plan.one_size = false;
    if (!write_file(out + "/splice_" + a.name + "+" + b.name, fitting_seed(spliced, 16, plan, written))) return -1;
    ++written;
    ++splices;
  }
  return written;
}

// ---- Sub-pictures -------------------------------------------------------------------------------

// Run-length codes of a line of 2-bit values, most significant nibble first.
class NibbleWriter {
 public:
  void nibble(int v) {
    if (half_) {
      bytes_.back() |= static_cast<uint8_t>(v & 15);
    } else {
      bytes_.push_back(static_cast<uint8_t>((v & 15) << 4));
    }
    half_ = !half_;
  }
  void run(int length, int value) {
    if (length < 4) {
      nibble(length << 2 | value);
    } else if (length < 16) {
      nibble(length >> 2), nibble((length & 3) << 2 | value);
    } else if (length < 64) {
      nibble(0), nibble(length >> 2), nibble((length & 3) << 2 | value);
    } else {
      nibble(0), nibble(length >> 6), nibble((length >> 2) & 15), nibble((length & 3) << 2 | value);
    }
  }
  void end_line(int value) {
    nibble(0), nibble(0), nibble(0), nibble(value);  // the rest of the line
    half_ = false;
  }
  const Bytes &bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  bool half_ = false;
};

void put16(Bytes *b, size_t at, int v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}

// A unit of a width x height area at (x, y): stripes of the four values in both fields, shown at
// once and hidden after `off` ticks (of 1024 / 90000 s).
Bytes subpic_unit(int x, int y, int width, int height, int off) {
  NibbleWriter field[2];
  for (int line = 0; line < height; ++line) {
    NibbleWriter &w = field[line & 1];
    int at = 0;
    for (int k = 0; at + 5 + k < width; ++k) {
      const int length = 1 + (line + 3 * k) % 70;
      w.run(std::min(length, width - at), k & 3);
      at += std::min(length, width - at);
    }
    w.end_line(line & 3);
  }
  Bytes unit(4);
  const Bytes &top = field[0].bytes(), &bottom = field[1].bytes();
  unit.insert(unit.end(), top.begin(), top.end());
  const int bottom_offset = static_cast<int>(unit.size());
  unit.insert(unit.end(), bottom.begin(), bottom.end());
  const int first = static_cast<int>(unit.size());
  const int second = first + 24;  // the first sequence: 23 bytes and its 0xFF
  const int x2 = x + width - 1, y2 = y + height - 1;
  const Bytes show = {0,
                      0,
                      static_cast<uint8_t>(second >> 8),
                      static_cast<uint8_t>(second),
                      0x01,  // start display
                      0x03,
                      0x32,
                      0x10,  // colours
                      0x04,
                      0xF9,
                      0x30,  // contrasts
                      0x05,
                      static_cast<uint8_t>(x >> 4),
                      static_cast<uint8_t>((x & 15) << 4 | x2 >> 8),
                      static_cast<uint8_t>(x2),
                      static_cast<uint8_t>(y >> 4),
                      static_cast<uint8_t>((y & 15) << 4 | y2 >> 8),
                      static_cast<uint8_t>(y2),
                      0x06,
                      0,
                      4,
                      0,
                      0};  // field offsets (bottom filled below)
  unit.insert(unit.end(), show.begin(), show.end());
  put16(&unit, unit.size() - 2, bottom_offset);
  unit.push_back(0xFF);
  const Bytes hide = {static_cast<uint8_t>(off >> 8),
                      static_cast<uint8_t>(off),
                      static_cast<uint8_t>(second >> 8),
                      static_cast<uint8_t>(second),
                      0x02,
                      0xFF};
  unit.insert(unit.end(), hide.begin(), hide.end());
  put16(&unit, 0, static_cast<int>(unit.size()));
  put16(&unit, 2, first);
  return unit;
}

Bytes subpic_seed(int variant) {
  struct Area {
    int x, y, width, height;
  };
  static const Area AREAS[] = {{10, 20, 64, 24}, {0, 0, 720, 40}, {100, 400, 300, 100}, {700, 560, 20, 16}};
  Choices c;
  Bytes front;
  c.byte(static_cast<uint8_t>(variant == 3 ? 1 : variant | 2));  // 625 or 525 lines; host's or own allocator
  const int64_t second = 27000000;
  for (int u = 0; u < 4; ++u) {
    const Area &a = AREAS[(u + variant) % 4];
    const Bytes unit = subpic_unit(a.x, a.y, a.width, a.height, 90 + 40 * u);
    c.in_range(0, 11, 4);  // unit start time
    c.in_range(0, 7, 2);
    c.in_range(0, 60 * second, u * second);
    c.in_range(0, 11, 0);  // push
    c.in_range(1, 4096, static_cast<int64_t>(std::min<size_t>(unit.size(), 4096)));
    front.insert(front.end(), unit.begin(), unit.end());
  }
  for (int t = 0; t < 4; ++t) {
    c.in_range(0, 11, 5);  // presentation time
    c.in_range(0, 7, 3);
    c.in_range(0, 60 * second, t * second + second / 4);
    c.in_range(0, 11, 6);  // render
    c.in_range(0, 11, 7);  // blend
    c.in_range(0, 13, (variant * 4 + t) % 13);
    const bool large = t == 3;
    c.in_range(0, 7, large ? 0 : 1);
    c.in_range(1, large ? 720 : 96, large ? 720 : 90);
    c.in_range(1, large ? 576 : 72, large ? 576 : 70);
    c.in_range(0, 9, t);
    c.boolean(t == 2);
  }
  c.in_range(0, 11, 9);  // last end time and status
  return c.input(front);
}

int write_subpic_seeds(const std::string &out) {
  for (int variant = 0; variant < 4; ++variant) {
    if (!write_file(out + "/units" + std::to_string(variant), subpic_seed(variant))) return -1;
  }
  return 4;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_fuzz_seeds OUT_DIR STREAM...\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::vector<std::string> streams(argv + 2, argv + argc);
  mkdir(out.c_str(), 0755);
  mkdir((out + "/video_push_fuzzer").c_str(), 0755);
  mkdir((out + "/subpic_fuzzer").c_str(), 0755);
  const int video = write_video_seeds(streams, out + "/video_push_fuzzer");
  const int subpic = write_subpic_seeds(out + "/subpic_fuzzer");
  if (video <= 0 || subpic <= 0) {
    fprintf(stderr, "make_fuzz_seeds: could not write the seeds under %s\n", out.c_str());
    return 1;
  }
  printf("%d video seeds, %d sub-picture seeds in %s\n", video, subpic, out.c_str());
  return 0;
}

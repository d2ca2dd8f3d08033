// zelnar_decode: decodes an MPEG-1 or MPEG-2 video elementary stream through the library's public
// interface only (open, probe, start, push, status, get-frame, drain, free), as a media player does.
// It loads the library at run time (dlopen on Linux, LoadLibrary on Windows), so the same program is
// the Windows host that drives zelnar.dll.
//
// Output: Y4M for the planar formats (YV12, I420: 4:2:0; YV16: 4:2:2), raw frames for the packed and
// RGB formats, and PNG snapshots of chosen pictures. Progress goes to standard error.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <new>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include "library_loader.h"
#include "zelnar.h"

namespace {

const char *USAGE =
    "usage: zelnar_decode [options] INPUT\n"
    "Decodes an MPEG-1/MPEG-2 video elementary stream with the Zelnar library. INPUT is a file, or '-'\n"
    "for standard input (a pipe, for example from ffmpeg -f mpeg2video -); it is read in chunks.\n"
    "  -o FILE            write the pictures to FILE ('-' for standard output): Y4M for YV12, I420 and\n"
    "                     YV16, raw frames for the other formats\n"
    "  -f FOURCC          output format of the frame converter: YV12 (default; YV16 for 4:2:2 streams),\n"
    "                     I420, YV16, YUY2, YUYV, YuYv, UYVY, UyVy, AYUV, VUYA, BGRA, BGR4, R32C, ARGB,\n"
    "                     BGR3, R565, R555\n"
    "  --quick            take the quick output path (half-size pictures): I420, YV12, VUYA, YUY2,\n"
    "                     YUYV, YuYv, UYVY, BGRA, BGR4, R32C, BGR3, R565, R555\n"
    "  --decode-order     hand pictures out in decode order (default: display order)\n"
    "  --skip b|non-i     skip B pictures, or everything but I pictures\n"
    "  --threads 1|auto   1: decode and convert on the calling thread only; auto (default): the\n"
    "                     library's own worker threads, one per processor\n"
    "  --single-thread    the same as --threads 1\n"
    "  --cpu WORDS        processor override, e.g. \"mmx\", \"mmx mmxext sse\", \"mmx sse2\" (default: detect)\n"
    "  --png N[,N...]     write PNG snapshots of output pictures N (counted from 0) to PREFIX-N.png\n"
    "  --png-prefix P     prefix of the snapshots (default: the input's name)\n"
    "  --frames N         stop after N output pictures\n"
    "  --library PATH     the library to load (default: beside this program)\n"
    "  --progress S       progress every S seconds (default 1; 0: at every picture)\n"
    "  -q                 no progress output\n";

// Undoes the processor override at every exit, die() included (set while one is active).
void (*undo_override)() = nullptr;

[[noreturn]] void die(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("zelnar_decode: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  if (undo_override != nullptr) undo_override();
  exit(1);
}

struct Options {
  std::string input;
  std::string output;
  std::string fourcc;  // empty: by chroma format
  bool quick = false;
  bool display_order = true;
  int skip = 0;
  bool single_thread = false;
  std::string cpu;
  std::set<long> png_pictures;
  std::string png_prefix;
  long max_frames = -1;
  std::string library;
  bool quiet = false;
  double progress_seconds = 1.0;
};

Options parse_options(int argc, char **argv) {
  Options o;
  auto value = [&](int &i) -> std::string {
    if (i + 1 >= argc) die("%s needs a value", argv[i]);
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o") {
      o.output = value(i);
    } else if (a == "-f") {
      o.fourcc = value(i);
      if (o.fourcc.size() != 4) die("a FOURCC has four characters: '%s'", o.fourcc.c_str());
    } else if (a == "--quick") {
      o.quick = true;
    } else if (a == "--decode-order") {
      o.display_order = false;
    } else if (a == "--display-order") {
      o.display_order = true;
    } else if (a == "--skip") {
      const std::string s = value(i);
      if (s == "b")
        o.skip = 1;
      else if (s == "non-i")
        o.skip = 2;
      else if (s == "none")
        o.skip = 0;
      else
        die("--skip takes b, non-i or none");
    } else if (a == "--single-thread") {
      o.single_thread = true;
    } else if (a == "--threads") {
      const std::string t = value(i);
      if (t == "1")
        o.single_thread = true;
      else if (t == "auto" || t == "0")
        o.single_thread = false;
      else
        die("--threads takes 1 or auto: the library runs one stream on one thread or on one per processor");
    } else if (a == "--cpu") {
      o.cpu = value(i);
    } else if (a == "--png") {
      std::string list = value(i);
      size_t start = 0;
      while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char *end = nullptr;
        const long n = strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || n < 0) die("--png takes picture numbers: '%s'", item.c_str());
        o.png_pictures.insert(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--png-prefix") {
      o.png_prefix = value(i);
    } else if (a == "--frames") {
      o.max_frames = strtol(value(i).c_str(), nullptr, 10);
    } else if (a == "--library") {
      o.library = value(i);
    } else if (a == "--progress") {
      const std::string v = value(i);
      char *end = nullptr;
      o.progress_seconds = strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || o.progress_seconds < 0) die("--progress takes seconds: '%s'", v.c_str());
    } else if (a == "-q") {
      o.quiet = true;
    } else if (a == "-h" || a == "--help") {
      fputs(USAGE, stdout);
      exit(0);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      die("unknown option %s\n%s", a.c_str(), USAGE);
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      die("more than one input file");
    }
  }
  if (o.input.empty()) {
    fputs(USAGE, stderr);
    exit(2);
  }
  if (o.png_prefix.empty()) o.png_prefix = o.input;
  return o;
}

// The input, read in chunks as a player reads it: a file, or standard input for "-".
class Input {
 public:
  explicit Input(const std::string &path) {
    if (path == "-") {
      name_ = "standard input";
      file_ = stdin;
#if defined(_WIN32)
      _setmode(_fileno(stdin), _O_BINARY);
#endif
      return;
    }
    name_ = path;
    struct stat facts;
    if (stat(path.c_str(), &facts) != 0) die("cannot open %s: %s", path.c_str(), strerror(errno));
    if (S_ISDIR(facts.st_mode)) die("%s is a directory: give a video stream file", path.c_str());
    file_ = fopen(path.c_str(), "rb");
    if (file_ == nullptr) die("cannot open %s: %s", path.c_str(), strerror(errno));
    if (S_ISREG(facts.st_mode)) size_ = static_cast<int64_t>(facts.st_size);
  }
  ~Input() {
    if (file_ != nullptr && file_ != stdin) fclose(file_);
  }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // Appends up to count bytes to *buffer (fewer only at the end of the input); returns how many.
  size_t read(std::vector<uint8_t> *buffer, size_t count) {
    const size_t old_size = buffer->size();
    buffer->resize(old_size + count);
    size_t got = 0;
    while (got < count) {
      const size_t n = fread(buffer->data() + old_size + got, 1, count - got, file_);
      if (n == 0) break;
      got += n;
    }
    if (ferror(file_)) die("cannot read %s: %s", name_.c_str(), strerror(errno));
    buffer->resize(old_size + got);
    return got;
  }
  const std::string &name() const { return name_; }
  // The size in bytes of a regular file, -1 for a pipe or device.
  int64_t size() const { return size_; }

 private:
  std::string name_;
  FILE *file_ = nullptr;
  int64_t size_ = -1;
};

// The processor override: the library reads "CPUFeatures" of section "QORVANT" when a stream opens.
class CpuOverride {
 public:
  explicit CpuOverride(const std::string &words) {
    if (words.empty()) return;
#if defined(_WIN32)
    char old[256];
    had_old_ = GetProfileStringA("QORVANT", "CPUFeatures", "\x01", old, sizeof old) > 0 && old[0] != '\x01';
    old_ = old;
    WriteProfileStringA("QORVANT", "CPUFeatures", words.c_str());
#else
    char name[] = "/tmp/zelnar-decode-profile-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) die("cannot create a profile file");
    path_ = name;
    undo_override = undo;
    const std::string text = "[QORVANT]\nCPUFeatures=\"" + words + "\"\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !written) die("cannot write %s: %s", name, strerror(errno));
    setenv("ZELNAR_PROFILE", path_.c_str(), 1);
#endif
    undo_override = undo;  // (the Linux form set it as soon as the file existed)
  }
  ~CpuOverride() { undo(); }

 private:
  // One override at a time: the program makes one.
  static void undo() {
    if (undo_override == nullptr) return;
    undo_override = nullptr;
#if defined(_WIN32)
    WriteProfileStringA("QORVANT", "CPUFeatures", had_old_ ? old_.c_str() : nullptr);
#else
    unsetenv("ZELNAR_PROFILE");
    remove(path_.c_str());
#endif
  }

#if defined(_WIN32)
  static bool had_old_;
  static std::string old_;
#else
  static std::string path_;
#endif
};
#if defined(_WIN32)
bool CpuOverride::had_old_ = false;
std::string CpuOverride::old_;
#else
std::string CpuOverride::path_;
#endif

// ---- PNG (stored deflate blocks: no compression library needed) -------------------------------

uint32_t crc32_of(const uint8_t *p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void put_be32(std::vector<uint8_t> &out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32_of(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// rgb: width * height * 3 bytes, R G B.
bool write_png(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb.begin() + static_cast<size_t>(y) * width * 3,
               rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521u;
    b = (b + a) % 65521u;
  }
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  put_be32(z, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, static_cast<uint32_t>(width));
  put_be32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", {});
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  return fclose(f) == 0 && ok;
}

// ---- Output formats --------------------------------------------------------------------------

struct Format {
  const char *fourcc;
  int planar;           // 0 packed; 420 or 422: planar with that chroma layout
  bool cb_first;        // planar: plane 1 is Cb (I420) rather than Cr (YV12, YV16)
  int bytes_per_pixel;  // packed formats
};

const Format FORMATS[] = {
    {"YV12", 420, false, 0}, {"I420", 420, true, 0}, {"YV16", 422, false, 0}, {"YUY2", 0, false, 2},
    {"YUYV", 0, false, 2},   {"YuYv", 0, false, 2},  {"UYVY", 0, false, 2},   {"UyVy", 0, false, 2},
    {"AYUV", 0, false, 4},   {"VUYA", 0, false, 4},  {"BGRA", 0, false, 4},   {"BGR4", 0, false, 4},
    {"R32C", 0, false, 4},   {"ARGB", 0, false, 4},  {"BGR3", 0, false, 3},   {"R565", 0, false, 2},
    {"R555", 0, false, 2},
};

const Format *find_format(const std::string &fourcc) {
  for (const Format &f : FORMATS) {
    if (fourcc == f.fourcc) return &f;
  }
  return nullptr;
}

// The packed formats the quick output path converts to (the planar ones it writes too).
bool quick_path_writes(const std::string &fourcc) {
  for (const char *f : {"VUYA", "YUY2", "YUYV", "YuYv", "UYVY", "BGRA", "BGR4", "R32C", "BGR3", "R565", "R555"})
    if (fourcc == f) return true;
  return false;
}

uint32_t fourcc_code(const char *s) { return ZELNAR_FOURCC(s[0], s[1], s[2], s[3]); }

// Rounds a pitch up to a multiple of 32: with such pitches (in bytes for the planar formats, in
// pixels for the packed ones) and planes on 16-byte boundaries the frame converter runs its fastest
// level (include/zelnar.h), as a careful host's frames let it.
int32_t fast_pitch(int32_t n) { return (n + 31) & ~31; }

// A host frame buffer for one format and size, with its OutputFrame descriptor.
struct HostFrame {
  std::vector<uint8_t> storage;
  OutputFrame frame{};
  const Format *format = nullptr;
  int width = 0, height = 0;

  // False when the memory cannot be had.
  bool allocate(const Format *f, int w, int h) {
    format = f;
    width = w;
    height = h;
    frame = OutputFrame{};
    frame.width = w;
    frame.height = h;
    frame.fourcc = fourcc_code(f->fourcc);
    size_t plane_bytes[3] = {0, 0, 0};
    if (f->planar != 0) {
      const int ch = f->planar == 420 ? (h + 1) / 2 : h;
      frame.pitch[0] = fast_pitch(w);
      frame.pitch[1] = fast_pitch((w + 1) / 2);
      frame.pitch[2] = frame.pitch[1];
      plane_bytes[0] = static_cast<size_t>(frame.pitch[0]) * h;
      plane_bytes[1] = static_cast<size_t>(frame.pitch[1]) * ch;
      plane_bytes[2] = plane_bytes[1];
    } else {
      frame.pitch[0] = fast_pitch(w) * f->bytes_per_pixel;
      plane_bytes[0] = static_cast<size_t>(frame.pitch[0]) * h;
    }
    const size_t ALIGNMENT = 64;
    try {
      storage.assign(plane_bytes[0] + plane_bytes[1] + plane_bytes[2] + ALIGNMENT, 0);
    } catch (const std::bad_alloc &) {
      storage = std::vector<uint8_t>();
      return false;
    }
    uint8_t *base = storage.data() + (ALIGNMENT - reinterpret_cast<uintptr_t>(storage.data()) % ALIGNMENT) % ALIGNMENT;
    // Every pitch is a multiple of 32, so each plane starts on a 32-byte boundary too.
    frame.plane[0] = base;
    if (f->planar != 0) {
      frame.plane[1] = base + plane_bytes[0];
      frame.plane[2] = frame.plane[1] + plane_bytes[1];
    }
    return true;
  }
  // Y, Cb, Cr of a planar frame.
  const uint8_t *y() const { return frame.plane[0]; }
  const uint8_t *cb() const { return format->cb_first ? frame.plane[1] : frame.plane[2]; }
  const uint8_t *cr() const { return format->cb_first ? frame.plane[2] : frame.plane[1]; }
};

// The output file; every write and the close are checked, and a failure ends the program. A
// picture goes out as one gathered write of its rows (the padding right of them left out) on Linux,
// through the file's buffer on Windows.
class Output {
 public:
  void open(const std::string &path) {
    if (path.empty()) return;
    if (path == "-") {
      name_ = "standard output";
      file_ = stdout;
    } else {
      name_ = path;
      file_ = fopen(path.c_str(), "wb");
      if (file_ == nullptr) die("cannot write %s: %s", path.c_str(), strerror(errno));
    }
#if defined(_WIN32)
    if (file_ == stdout) _setmode(_fileno(stdout), _O_BINARY);
    buffer_.resize(1 << 20);
    setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
#endif
  }
  // interlace: the Y4M interlacing letter of the stream ('p', 't' top field first, 'b' bottom
  // field first), written with the header before the first picture.
  void write_picture(const HostFrame &f, int frame_rate_code, char interlace) {
    if (file_ == nullptr) return;
    pieces_.clear();
    if (f.format->planar != 0) {
      if (!header_written_) {
        static const char *const RATES[] = {"25:1", "24000:1001", "24:1",       "25:1", "30000:1001",
                                            "30:1", "50:1",       "60000:1001", "60:1"};
        const char *rate = frame_rate_code >= 1 && frame_rate_code <= 8 ? RATES[frame_rate_code] : RATES[0];
        char header[128];
        snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%s I%c A1:1 C%s\n", f.width, f.height, rate, interlace,
                 f.format->planar == 420 ? "420mpeg2" : "422");
        header_ = header;
        add(header_.data(), header_.size());
        header_written_ = true;
        width_ = f.width;
        height_ = f.height;
      }
      if (f.width != width_ || f.height != height_) {
        if (!warned_) fprintf(stderr, "zelnar_decode: the picture size changed; Y4M output stops here\n");
        warned_ = true;
        return;
      }
      static const char FRAME[] = "FRAME\n";
      add(FRAME, sizeof FRAME - 1);
      const int cw = (f.width + 1) / 2;
      const int ch = f.format->planar == 420 ? (f.height + 1) / 2 : f.height;
      add_rows(f.y(), f.frame.pitch[0], f.width, f.height);
      add_rows(f.cb(), f.frame.pitch[1], cw, ch);
      add_rows(f.cr(), f.frame.pitch[1], cw, ch);
    } else {
      add_rows(f.frame.plane[0], f.frame.pitch[0], static_cast<size_t>(f.width) * f.format->bytes_per_pixel, f.height);
    }
    write_pieces();
  }
  // Flushes and closes the file (standard output is flushed); a failure ends the program.
  void close() {
    if (file_ == nullptr) return;
    FILE *f = file_;
    file_ = nullptr;
    if (fflush(f) != 0 || ferror(f) != 0) fail();
    if (f != stdout && fclose(f) != 0) fail();
  }

 private:
  struct Piece {
    const uint8_t *bytes;
    size_t count;
  };
  void add(const void *bytes, size_t count) {
    if (count != 0) pieces_.push_back(Piece{static_cast<const uint8_t *>(bytes), count});
  }
  // Rows without the padding right of them; a plane without padding as one piece.
  void add_rows(const uint8_t *rows, int32_t pitch, size_t row_bytes, int count) {
    if (static_cast<size_t>(pitch) == row_bytes) return add(rows, row_bytes * count);
    for (int r = 0; r < count; ++r) add(rows + static_cast<ptrdiff_t>(r) * pitch, row_bytes);
  }
  void write_pieces() {
#if defined(_WIN32)
    for (const Piece &p : pieces_)
      if (fwrite(p.bytes, 1, p.count, file_) != p.count) fail();
#else
    const int fd = fileno(file_);
    size_t next = 0;
    while (next < pieces_.size()) {
      struct iovec vectors[1024];
      int n = 0;
      for (size_t i = next; i < pieces_.size() && n < 1024; ++i, ++n)
        vectors[n] = iovec{const_cast<uint8_t *>(pieces_[i].bytes), pieces_[i].count};
      ssize_t written = writev(fd, vectors, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (written == 0) errno = EIO;
        fail();
      }
      // Step over what went out; a piece written in part keeps its rest.
      for (size_t left = static_cast<size_t>(written); left > 0;) {
        Piece &p = pieces_[next];
        const size_t step = std::min(left, p.count);
        p.bytes += step;
        p.count -= step;
        left -= step;
        if (p.count == 0) ++next;
      }
    }
#endif
  }
  [[noreturn]] void fail() { die("cannot write %s: %s", name_.c_str(), strerror(errno)); }

  FILE *file_ = nullptr;
  std::string name_;
  std::string header_;
  std::vector<Piece> pieces_;  // of the picture being written
#if defined(_WIN32)
  std::vector<char> buffer_;  // the file's buffer: it outlives the file (the destructor closes nothing)
#endif
  bool header_written_ = false;
  bool warned_ = false;
  int width_ = 0, height_ = 0;
};

// ---- The stream --------------------------------------------------------------------------------

struct Stream {
  StreamObject *object = nullptr;
  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return object->command(object, value, id, argument, size);
  }
  uint32_t take_status() { return static_cast<uint32_t>(command(CMD_TAKE_STATUS)); }
  int32_t push(const uint8_t *data, int32_t length) { return object->push(object, data, length); }
};

struct Counters {
  long output = 0;   // pictures that reached the output (shown or not)
  long shown = 0;    // decoded pictures handed to the host
  long skipped = 0;  // pictures marked not displayable
  long damaged = 0;
};

// Why the library found no sequence header in bytes that hold a sequence header start code: what
// is wrong with the first one. Empty when the bytes hold no sequence header start code.
std::string sequence_header_problem(const std::vector<uint8_t> &bytes) {
  auto find_start_code = [&](size_t from) {
    for (size_t i = from; i + 3 < bytes.size(); ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
    return bytes.size();
  };
  size_t at = 0;
  while ((at = find_start_code(at)) < bytes.size() && bytes[at + 3] != 0xB3) ++at;
  if (at >= bytes.size()) return "";
  std::string problem = "has a sequence header at byte " + std::to_string(at) + ", but ";
  if (at + 12 > bytes.size()) return problem + "it is cut short";
  const uint8_t *h = &bytes[at + 4];
  int width = h[0] << 4 | h[1] >> 4;
  int height = (h[1] & 15) << 8 | h[2];
  bool mpeg2 = false;
  int chroma_format = 1;
  const size_t next = find_start_code(at + 12);
  if (next + 7 <= bytes.size() && bytes[next + 3] == 0xB5 && bytes[next + 4] >> 4 == 1) {
    const uint8_t *e = &bytes[next + 4];  // a sequence extension: its size bits extend the header's
    mpeg2 = true;
    chroma_format = e[1] >> 1 & 3;
    width |= ((e[1] & 1) << 1 | e[2] >> 7) << 12;
    height |= (e[2] >> 5 & 3) << 12;
  }
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    return problem + "it is invalid: its picture size is " + std::to_string(width) + "x" + std::to_string(height);
  if (mpeg2 && chroma_format == 0) return problem + "it is invalid: its chroma format is 0 (reserved)";
  return problem + "the library could not read it";
}

// The picture_coding_type values of the picture headers in the bytes: bit t for type t.
uint32_t picture_types_in(const uint8_t *bytes, size_t count) {
  uint32_t types = 0;
  for (size_t i = 0; i + 5 < count; ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0)
      types |= 1u << (bytes[i + 5] >> 3 & 7);
  return types;
}

// Frame memory of one decoded picture of the sequence: planes of whole macroblocks.
double picture_megabytes(int width, int height, int chroma_format) {
  const double luma = ((width + 15) / 16 * 16.0) * ((height + 15) / 16 * 16.0);
  const double chroma = chroma_format == 1 ? luma / 4 : chroma_format == 2 ? luma / 2 : luma;
  return (luma + 2 * chroma) / (1024.0 * 1024.0);
}

// The failure of a run that showed no picture, from the status bits seen after the start and the
// types of the picture headers (bit t: picture_coding_type t).
std::string no_picture_reason(uint32_t seen, uint32_t picture_types, const Counters &counters, int width, int height,
                              int chroma_format) {
  char text[512];
  const uint32_t DECODED_TYPES = 1u << 1 | 1u << 2 | 1u << 3;  // I, P and B pictures
  if ((seen & STATUS_PICTURE_HEADER) == 0) {
    snprintf(text, sizeof text,
             "the stream has a sequence header but no picture (status bit 0x%X, STATUS_PICTURE_HEADER, "
             "never set)",
             STATUS_PICTURE_HEADER);
  } else if (counters.output > 0) {
    snprintf(text, sizeof text,
             "no picture could be decoded: %ld pictures reached the output, none of them "
             "displayable (status bit 0x%X without 0x%X, STATUS_PICTURE_SHOWN)",
             counters.output, STATUS_PICTURE, STATUS_PICTURE_SHOWN);
  } else if (picture_types != 0 && (picture_types & DECODED_TYPES) == 0) {
    std::string types;
    for (int t = 0; t < 8; ++t)
      if (picture_types & 1u << t) types += (types.empty() ? "" : ", ") + std::to_string(t);
    snprintf(text, sizeof text,
             "no picture could be decoded: the pictures at its start have picture_coding_type %s%s, "
             "and the library decodes I, P and B pictures (types 1 to 3) only",
             types.c_str(), picture_types == 1u << 4 ? " (D pictures)" : "");
  } else {
    snprintf(text, sizeof text,
             "no picture could be decoded: the stream has picture headers (status bit 0x%X, "
             "STATUS_PICTURE_HEADER) but no picture reached the output (status bit 0x%X, STATUS_PICTURE, never set); "
             "a %dx%d picture needs %.1f MB of frame memory, several are held at once, and the library decodes "
             "no picture whose memory it cannot get",
             STATUS_PICTURE_HEADER, STATUS_PICTURE, width, height, picture_megabytes(width, height, chroma_format));
  }
  return text;
}

}  // namespace

int main(int argc, char **argv) {
#if !defined(_WIN32)
  // A reader that goes away (a pipe into head) makes the writes fail with EPIPE, which ends the run
  // with a message like any other write error, instead of killing the program without one.
  signal(SIGPIPE, SIG_IGN);
#endif
  const Options options = parse_options(argc, argv);
  Input input(options.input);
  // The first bytes, kept for the probe and then pushed as the first chunks.
  const size_t PROBE_LIMIT = 4 << 20;
  std::vector<uint8_t> pending;
  input.read(&pending, PROBE_LIMIT);
  if (pending.empty()) die("%s is empty", input.name().c_str());
  // The picture types at the start of the stream, for the message of a run that shows no picture.
  const uint32_t picture_types = picture_types_in(pending.data(), std::min<size_t>(pending.size(), 1 << 16));

  tools::ZelnarLibrary library;
  const std::string library_path =
      options.library.empty() ? tools::ZelnarLibrary::default_path(argv[0]) : options.library;
  if (!library.load(library_path)) die("%s", library.error.c_str());
  if (library.version() != 2) die("%s has interface version %d, not 2", library_path.c_str(), library.version());

  CpuOverride cpu(options.cpu);
  Stream stream;
  stream.object = library.open_ex(0, options.single_thread ? OPEN_SINGLE_THREAD : 0, 0);
  if (stream.object == nullptr) die("the library could not open a video stream");
  stream.command(CMD_SET_OPTIONS, options.display_order ? OPTION_DISPLAY_ORDER : 0);

  // Probe: the stream is a video elementary stream when a sequence header turns up near its start.
  const int32_t probe_length = static_cast<int32_t>(pending.size());
  int32_t probed = 0;
  uint32_t status = 0;
  while (probed < probe_length && (status & STATUS_SEQUENCE_HEADER) == 0) {
    const int32_t used = stream.push(pending.data() + probed, probe_length - probed);
    if (used <= 0) break;
    probed += used;
    status |= static_cast<uint32_t>(stream.command(CMD_GET_STATUS));
  }
  if ((status & STATUS_SEQUENCE_HEADER) == 0) {
    stream.object->free_stream(stream.object);
    const std::string problem = sequence_header_problem(pending);
    if (!problem.empty()) die("%s %s", input.name().c_str(), problem.c_str());
    die("%s is not an MPEG-1/MPEG-2 video elementary stream (no sequence header in its first %d bytes)",
        input.name().c_str(), probe_length);
  }
  SequenceInfo *sequence = nullptr;
  SequenceExtInfo *extension = nullptr;
  stream.command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
  stream.command(CMD_GET_SEQUENCE_EXT_INFO, 0, &extension, 4);
  if (sequence == nullptr || extension == nullptr) die("the library gives no sequence information");
  const int width = sequence->horizontal_size;
  const int height = sequence->vertical_size;
  const int chroma_format = (status & STATUS_SEQUENCE_EXTENSION) ? extension->chroma_format : 1;
  const int frame_rate_code = sequence->frame_rate_code;
  if (!options.quiet) {
    fprintf(stderr, "%s: %s %dx%d, chroma format %s\n", input.name().c_str(),
            (status & STATUS_SEQUENCE_EXTENSION) ? "MPEG-2" : "MPEG-1", width, height,
            chroma_format == 1   ? "4:2:0"
            : chroma_format == 2 ? "4:2:2"
                                 : "4:4:4");
  }

  std::string fourcc = options.fourcc;
  if (fourcc.empty()) fourcc = chroma_format == 2 && !options.quick ? "YV16" : "YV12";
  const Format *format = find_format(fourcc);
  if (format == nullptr) die("unknown output format %s", fourcc.c_str());
  if (format->planar == 422 && chroma_format != 2 && !options.quick)
    die("YV16 output needs a 4:2:2 stream: the converter writes 4:2:0 pictures as YV12 or I420");
  if (options.quick && format->planar == 0 && !quick_path_writes(fourcc)) {
    die("the quick path has no %s output: it writes I420, YV12, VUYA, YUY2, YUYV, YuYv, UYVY, BGRA, "
        "BGR4, R32C, BGR3, R565 and R555",
        fourcc.c_str());
  }
  const int out_width = options.quick ? width / 2 : width;
  const int out_height = options.quick ? height / 2 : height;
  const Format *output_format = format;
  if (options.quick && format->planar == 422) output_format = find_format("YV12");  // the quick path is 4:2:0
  HostFrame frame;
  if (!frame.allocate(output_format, out_width, out_height))
    die("cannot get the memory of a %dx%d %s output frame", out_width, out_height, output_format->fourcc);
  HostFrame snapshot;  // BGR3 for PNG
  if (!options.png_pictures.empty() && !snapshot.allocate(find_format("BGR3"), width, height))
    die("cannot get the memory of a %dx%d snapshot frame", width, height);

  Output output;
  output.open(options.output);

  stream.command(CMD_START, options.skip);
  Counters counters;
  uint32_t seen = 0;      // every status bit reported after the start
  char interlace = 0;     // found at the first picture shown
  uint64_t consumed = 0;  // input bytes the library took after the start
  const auto started = std::chrono::steady_clock::now();
  auto last_report = started;
  auto seconds_since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  bool stop = false;

  // Takes the status word and hands out the picture it reports, if any.
  auto handle_status = [&]() -> uint32_t {
    const uint32_t s = stream.take_status();
    seen |= s;
    if ((s & STATUS_PICTURE) == 0) return s;
    ++counters.output;
    if ((s & STATUS_PICTURE_SHOWN) == 0) {
      ++counters.skipped;
      return s;
    }
    if (s & STATUS_PICTURE_MARK) ++counters.damaged;
    const long index = counters.shown++;
    stream.command(CMD_GET_FRAME, options.quick ? FRAME_QUICK : 0, &frame.frame, sizeof(OutputFrame));
    if (interlace == 0) {
      // An interlaced MPEG-2 sequence takes its field order from its first picture shown, unless that
      // picture is progressive (film with pulldown); MPEG-1, progressive sequences and the quick
      // path's half-size pictures (one field) are progressive.
      interlace = 'p';
      PictureInfo *picture = nullptr;
      if (!options.quick && (status & STATUS_SEQUENCE_EXTENSION) && extension->progressive_sequence == 0) {
        stream.command(CMD_GET_PICTURE_INFO, 0, &picture, 4);
        if (picture != nullptr && picture->progressive_frame == 0) interlace = picture->top_field_first ? 't' : 'b';
      }
    }
    output.write_picture(frame, frame_rate_code, interlace);
    if (options.png_pictures.count(index) != 0) {
      stream.command(CMD_GET_FRAME, 0, &snapshot.frame, sizeof(OutputFrame));
      std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
      for (int y = 0; y < height; ++y) {
        const uint8_t *bgr = snapshot.frame.plane[0] + static_cast<size_t>(y) * snapshot.frame.pitch[0];
        uint8_t *out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width * 3; x += 3) {  // BGR3 is B, G, R
          out[x] = bgr[x + 2];
          out[x + 1] = bgr[x + 1];
          out[x + 2] = bgr[x];
        }
      }
      const std::string path = options.png_prefix + "-" + std::to_string(index) + ".png";
      if (!write_png(path, width, height, rgb)) die("cannot write %s: %s", path.c_str(), strerror(errno));
    }
    if (options.max_frames >= 0 && counters.shown >= options.max_frames) stop = true;
    if (!options.quiet && seconds_since(last_report) >= options.progress_seconds) {
      last_report = std::chrono::steady_clock::now();
      const double elapsed = seconds_since(started);
      fprintf(stderr, "\r%ld pictures, %.1f fps, %.1f s", counters.shown, counters.shown / elapsed, elapsed);
      if (input.size() > 0)
        fprintf(stderr, ", %.0f%% of the input", 100.0 * static_cast<double>(consumed) / input.size());
    }
    return s;
  };

  // The pushes: the probed bytes first, then chunks read as the library takes them.
  const size_t CHUNK = 1 << 20;
  size_t position = 0;  // in pending
  int stalled = 0;
  while (!stop) {
    if (position == pending.size()) {
      pending.clear();
      position = 0;
      if (input.read(&pending, CHUNK) == 0) break;
    }
    const size_t left = pending.size() - position;
    const int32_t length = static_cast<int32_t>(std::min<size_t>(left, CHUNK));
    const int32_t taken = stream.push(pending.data() + position, length);
    const uint32_t s = handle_status();
    if (taken < 0 || static_cast<size_t>(taken) > left) die("the library took %d of %d bytes", taken, length);
    position += static_cast<size_t>(taken);
    consumed += static_cast<uint64_t>(taken);
    stalled = (taken == 0 && (s & STATUS_PICTURE) == 0) ? stalled + 1 : 0;
    if (stalled > 1000) die("decoding makes no progress at byte %llu", static_cast<unsigned long long>(consumed));
  }
  // End of stream: each drain call returns when the status word changes; stop when one changes nothing.
  for (int calls = 0; !stop && calls < 100000; ++calls) {
    stream.push(nullptr, 0);
    if (handle_status() == 0) break;
  }
  stream.object->free_stream(stream.object);
  output.close();

  const double elapsed = seconds_since(started);
  if (!options.quiet) {
    fprintf(stderr, "\r%ld pictures shown (%ld output, %ld not displayable, %ld damaged) in %.2f s, %.1f fps\n",
            counters.shown, counters.output, counters.skipped, counters.damaged, elapsed,
            elapsed > 0 ? counters.shown / elapsed : 0.0);
  }
  if (counters.shown == 0 && options.max_frames != 0)
    die("%s: %s", input.name().c_str(),
        no_picture_reason(seen, picture_types, counters, width, height, chroma_format).c_str());
  return 0;
}

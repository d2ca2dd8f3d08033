// Damaged streams through the exports: real streams from tests/data (and the shared conformance
// folder when present), cut to a few pictures, are damaged by a fixed-seed generator (bit flips in
// headers and slices, truncations, spliced pieces of two streams, repeated, dropped and stray start
// codes, runs of zero and 0xFF bytes, extreme header values) and driven through the whole public
// path as a host drives it: open with and without worker threads, options (half width,
// post-filter, overlay, deinterlacing) on for some variants, pushes of random size, the status
// word, CMD_GET_FRAME on the full and the quick path into frames of several formats and sizes, the
// information records, user data, tags, flushes and resets in mid-stream, the drain and the free.
// Nothing may crash, read or write outside its buffers (the sanitizer build catches that), or hang:
// every variant has a time bound, after which the run stops with the variant's description.
//
// ZELNAR_DAMAGED_VARIANTS=n runs n variants (default below), ZELNAR_DAMAGED_SEED=s changes the
// generator's seed, ZELNAR_DAMAGED_ONLY=i runs variant i alone, ZELNAR_DAMAGED_DUMP=dir writes each
// variant's bytes there before it runs, ZELNAR_DAMAGED_FIRST=i skips the variants before i (for reducing a fault),
// ZELNAR_DAMAGED_VERBOSE=1 prints each variant before it runs, ZELNAR_DAMAGED_TIME_LIMIT=seconds sets the time bound of
// one variant.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/oracle.h"
#include "zelnar.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace zelnar {
namespace test {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Generator ------------------------------------------------------------------------------

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (0 when n is 0).
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
  // lo .. hi inclusive.
  size_t range(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }
  bool chance(double p) { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0) < p; }
  template <typename T>
  const T &pick(const std::vector<T> &v) {
    return v[below(v.size())];
  }

 private:
  uint64_t state_;
};

// ---- Start-code units -----------------------------------------------------------------------

struct Unit {
  size_t offset;  // of the 00 00 01 prefix
  size_t length;  // up to the next prefix or the end
  uint8_t code;   // the byte after the prefix
};

std::vector<Unit> split_units(const Bytes &b) {
  std::vector<Unit> units;
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      if (!units.empty()) units.back().length = i - units.back().offset;
      units.push_back(Unit{i, b.size() - i, b[i + 3]});
      i += 2;
    }
  }
  return units;
}

bool is_slice(uint8_t code) { return code >= 0x01 && code <= 0xAF; }

// The extension identifier of an extension unit (its first four bits), or -1.
int extension_id(const Bytes &b, const Unit &u) {
  if (u.code != 0xB5 || u.length < 5) return -1;
  return b[u.offset + 4] >> 4;
}

// Writes count bits of value at bit position bit (counted from the first bit after the start code)
// of unit u, as far as the unit reaches.
void write_bits(Bytes *b, const Unit &u, size_t bit, int count, uint32_t value) {
  for (int i = 0; i < count; ++i) {
    const size_t position = bit + static_cast<size_t>(i);
    const size_t byte = u.offset + 4 + position / 8;
    if (byte >= u.offset + u.length) return;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (position % 8));
    if ((value >> (count - 1 - i)) & 1) {
      (*b)[byte] |= mask;
    } else {
      (*b)[byte] &= static_cast<uint8_t>(~mask);
    }
  }
}

// ---- Fixtures -------------------------------------------------------------------------------

struct Fixture {
  std::string name;
  Bytes bytes;
};

// The stream cut after the first unit boundary past limit bytes (at a picture or sequence header,
// so the cut stream ends with whole pictures).
Bytes cut_stream(const Bytes &stream, size_t limit) {
  if (stream.size() <= limit) return stream;
  for (const Unit &u : split_units(stream)) {
    if (u.offset >= limit && (u.code == 0x00 || u.code == 0xB3))
      return Bytes(stream.begin(), stream.begin() + u.offset);
  }
  return stream;
}

const std::vector<Fixture> &fixtures() {
  static const std::vector<Fixture> all = [] {
    struct Source {
      const char *name;
      size_t limit;
    };
    // Small streams, each cut to a few pictures: MPEG-1 and MPEG-2, odd and tiny sizes, 4:2:2,
    // interlaced frames, loaded matrices, many slices, user data at every level, time codes, a
    // size above the converter's threading width, field pictures and dual prime.
    static const Source sources[] = {
        {"mpeg1_odd_90x58.m1v", 16000},
        {"mpeg1_matrices_176x144.m1v", 20000},
        {"mpeg1_slices_176x144.m1v", 20000},
        {"mpeg2_tiny_8x8.m2v", 2000},
        {"mpeg2_tiny_16x16.m2v", 2000},
        {"mpeg2_odd_34x18.m2v", 4000},
        {"mpeg2_non_linear_quant_176x144.m2v", 16000},
        {"mpeg2_matrices_176x144.m2v", 16000},
        {"mpeg2_dc11_176x144.m2v", 20000},
        {"mpeg2_422_interlaced_176x144.m2v", 24000},
        {"mpeg2_user_data_levels_176x144.m2v", 20000},
        {"mpeg2_timecode_drop_176x120.m2v", 16000},
        {"mpeg2_odd_interlaced_176x120.m2v", 20000},
        {"mpeg2_slice_per_macroblock_176x144.m2v", 16000},
        {"mpeg2enc_dualprime_352x288.m2v", 30000},
        {"mpeg2_alternate_scan_176x144.m2v", 16000},
    };
    static const Source shared[] = {
        {"tcela-8-fp-dp.m2v", 30000},    {"tcela-18-d-pict.m2v", 12000}, {"interlaced_12x12.m2v", 2000},
        {"progressive_12x12.m2v", 2000}, {"MEI.stream16v2.m2v", 20000},
    };
    std::vector<Fixture> list;
    const std::string data = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/";
    for (const Source &s : sources) {
      Bytes bytes;
      if (read_file(data + s.name, &bytes)) list.push_back(Fixture{s.name, cut_stream(bytes, s.limit)});
    }
    for (const std::string &path : conformance_streams()) {
      const std::string base = path.substr(path.find_last_of("/\\") + 1);
      for (const Source &s : shared) {
        Bytes bytes;
        if (base == s.name && read_file(path, &bytes)) list.push_back(Fixture{s.name, cut_stream(bytes, s.limit)});
      }
    }
    return list;
  }();
  return all;
}

// ---- Damage ---------------------------------------------------------------------------------

// One damaged stream and what was done to it.
struct Variant {
  Bytes bytes;
  std::string description;
};

class Damager {
 public:
  Damager(Random *random, const std::vector<Fixture> &fixtures) : r_(*random), fixtures_(fixtures) {}

  // Applies one damage of a random kind to v.
  void damage(Variant *v) {
    const std::vector<Unit> units = split_units(v->bytes);
    if (units.empty() || v->bytes.size() < 8) {
      flip_anywhere(v);
      return;
    }
    switch (r_.below(14)) {
      case 0:
        flip_in_header(v, units);
        break;
      case 1:
        flip_in_slice(v, units);
        break;
      case 2:
        flip_anywhere(v);
        break;
      case 3:
        truncate(v, units);
        break;
      case 4:
        cut_out(v, units);
        break;
      case 5:
        splice(v, units);
        break;
      case 6:
        repeat_unit(v, units);
        break;
      case 7:
        drop_unit(v, units);
        break;
      case 8:
        run_of(v, 0x00);
        break;
      case 9:
        run_of(v, 0xFF);
        break;
      case 10:
      case 11:
        extreme_value(v, units);
        break;
      case 12:
        flip_through_slices(v, units);
        break;
      default:
        stray_start_code(v, units);
        break;
    }
  }

 private:
  void note(Variant *v, const std::string &what) { v->description += (v->description.empty() ? "" : ", ") + what; }

  const Unit &pick_unit(const std::vector<Unit> &units, bool slices) {
    std::vector<size_t> fit;
    for (size_t i = 0; i < units.size(); ++i)
      if (is_slice(units[i].code) == slices) fit.push_back(i);
    if (fit.empty()) return units[r_.below(units.size())];
    return units[r_.pick(fit)];
  }

  void flip(Variant *v, size_t byte, int bit) { v->bytes[byte] ^= static_cast<uint8_t>(1u << bit); }

  void flip_in_header(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = pick_unit(units, false);
    const int flips = static_cast<int>(r_.range(1, 3));
    // Mostly the header's fields; now and then the start code itself.
    const size_t first = r_.chance(0.1) ? u.offset : u.offset + 4;
    const size_t end = std::min(u.offset + u.length, u.offset + 4 + 12);
    if (first >= end) return;
    for (int i = 0; i < flips; ++i) flip(v, r_.range(first, end - 1), static_cast<int>(r_.below(8)));
    char text[80];
    snprintf(text, sizeof text, "%d bit flips in unit %02X at %zu", flips, u.code, u.offset);
    note(v, text);
  }

  void flip_in_slice(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = pick_unit(units, true);
    if (u.length <= 4) return;
    const int flips = static_cast<int>(r_.range(1, 8));
    for (int i = 0; i < flips; ++i)
      flip(v, r_.range(u.offset + 4, u.offset + u.length - 1), static_cast<int>(r_.below(8)));
    char text[80];
    snprintf(text, sizeof text, "%d bit flips in unit %02X at %zu", flips, u.code, u.offset);
    note(v, text);
  }

  // Many flips over a run of slices, as a burst of transmission errors leaves them.
  void flip_through_slices(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = pick_unit(units, true);
    const size_t end = std::min(v->bytes.size(), u.offset + r_.range(200, 20000));
    if (end <= u.offset + 4) return;
    const int flips = static_cast<int>(r_.range(10, 200));
    for (int i = 0; i < flips; ++i) flip(v, r_.range(u.offset + 4, end - 1), static_cast<int>(r_.below(8)));
    char text[80];
    snprintf(text, sizeof text, "%d bit flips in %zu..%zu", flips, u.offset, end);
    note(v, text);
  }

  void flip_anywhere(Variant *v) {
    if (v->bytes.empty()) return;
    const int flips = static_cast<int>(r_.range(1, 16));
    for (int i = 0; i < flips; ++i) flip(v, r_.below(v->bytes.size()), static_cast<int>(r_.below(8)));
    note(v, std::to_string(flips) + " bit flips anywhere");
  }

  // The stream ends inside a header or a slice.
  void truncate(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = pick_unit(units, r_.chance(0.5));
    const size_t at = u.offset + r_.below(std::min<size_t>(u.length, 200));
    v->bytes.resize(at);
    char text[80];
    snprintf(text, sizeof text, "truncated at %zu in unit %02X", at, u.code);
    note(v, text);
  }

  // A piece from inside one unit to inside a later one is missing.
  void cut_out(Variant *v, const std::vector<Unit> &units) {
    const size_t a = r_.below(units.size());
    const size_t b = std::min(units.size() - 1, a + r_.range(0, 6));
    const size_t from = units[a].offset + r_.below(std::min<size_t>(units[a].length, 100));
    const size_t to = std::max(from, units[b].offset + r_.below(units[b].length));
    v->bytes.erase(v->bytes.begin() + from, v->bytes.begin() + to);
    note(v, "cut out " + std::to_string(from) + ".." + std::to_string(to));
  }

  // This stream up to a unit, then another stream from one of its units (often its sequence
  // header: a size or standard change in mid-stream), now and then with this stream's rest after.
  void splice(Variant *v, const std::vector<Unit> &units) {
    const Fixture &other = fixtures_[r_.below(fixtures_.size())];
    const std::vector<Unit> theirs = split_units(other.bytes);
    if (theirs.empty()) return;
    const size_t cut = units[r_.range(units.size() / 4, units.size() - 1)].offset;
    size_t start = theirs[r_.below(theirs.size())].offset;
    if (r_.chance(0.6)) {
      std::vector<size_t> headers;
      for (const Unit &u : theirs)
        if (u.code == 0xB3) headers.push_back(u.offset);
      if (!headers.empty()) start = r_.pick(headers);
    }
    const size_t end = r_.chance(0.7) ? other.bytes.size() : std::min(other.bytes.size(), start + r_.range(100, 8000));
    Bytes out(v->bytes.begin(), v->bytes.begin() + cut);
    out.insert(out.end(), other.bytes.begin() + start, other.bytes.begin() + end);
    const bool rest = end < other.bytes.size();
    if (rest) out.insert(out.end(), v->bytes.begin() + cut, v->bytes.end());
    v->bytes.swap(out);
    note(v, "spliced " + other.name + " " + std::to_string(start) + ".." + std::to_string(end) + " at " +
                std::to_string(cut) + (rest ? " with the rest after" : ""));
  }

  void repeat_unit(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = units[r_.below(units.size())];
    const size_t times = r_.range(1, 3);
    // The whole unit, or only its start code and the first bytes.
    const size_t length = r_.chance(0.7) ? u.length : std::min<size_t>(u.length, r_.range(4, 12));
    const Bytes piece(v->bytes.begin() + u.offset, v->bytes.begin() + u.offset + length);
    for (size_t i = 0; i < times; ++i) v->bytes.insert(v->bytes.begin() + u.offset, piece.begin(), piece.end());
    char text[80];
    snprintf(text, sizeof text, "unit %02X at %zu (%zu bytes) repeated %zu times", u.code, u.offset, length, times);
    note(v, text);
  }

  void drop_unit(Variant *v, const std::vector<Unit> &units) {
    const Unit &u = units[r_.below(units.size())];
    const size_t kind = r_.below(3);
    // The whole unit, its start code only (its bytes join the unit before), or one prefix byte.
    const size_t length = kind == 0 ? u.length : kind == 1 ? 4 : 1;
    v->bytes.erase(v->bytes.begin() + u.offset, v->bytes.begin() + u.offset + std::min(length, u.length));
    char text[80];
    snprintf(text, sizeof text, "%s of unit %02X at %zu dropped",
             kind == 0   ? "all"
             : kind == 1 ? "the start code"
                         : "a prefix byte",
             u.code, u.offset);
    note(v, text);
  }

  void run_of(Variant *v, uint8_t value) {
    const size_t at = r_.below(v->bytes.size());
    const size_t length = r_.chance(0.5) ? r_.range(1, 64) : r_.range(64, 4000);
    const bool insert = r_.chance(0.5);
    if (insert) {
      v->bytes.insert(v->bytes.begin() + at, length, value);
    } else {
      std::fill(v->bytes.begin() + at, v->bytes.begin() + std::min(v->bytes.size(), at + length), value);
    }
    char text[80];
    snprintf(text, sizeof text, "%zu bytes of %02X %s at %zu", length, value, insert ? "inserted" : "written", at);
    note(v, text);
  }

  // A start code of any value inserted between units or in the middle of one, or a unit's start
  // code value changed.
  void stray_start_code(Variant *v, const std::vector<Unit> &units) {
    static const std::vector<uint8_t> codes = {0x00, 0x01, 0x02, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4,
                                               0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xE0, 0xFF};
    const uint8_t code = r_.chance(0.7) ? r_.pick(codes) : static_cast<uint8_t>(r_.below(256));
    const Unit &u = units[r_.below(units.size())];
    char text[80];
    if (r_.chance(0.4)) {
      snprintf(text, sizeof text, "unit %02X at %zu made %02X", u.code, u.offset, code);
      v->bytes[u.offset + 3] = code;
    } else {
      const size_t at = r_.chance(0.5) ? u.offset : u.offset + r_.below(u.length);
      const uint8_t prefix[4] = {0, 0, 1, code};
      v->bytes.insert(v->bytes.begin() + at, prefix, prefix + 4);
      snprintf(text, sizeof text, "start code %02X inserted at %zu", code, at);
    }
    note(v, text);
  }

  // Values at or past the ends of their ranges written into header fields.
  void extreme_value(Variant *v, const std::vector<Unit> &units) {
    struct Field {
      int code;        // unit start code value; 0x1FF for any slice
      int extension;   // extension id, or -1
      int bit, count;  // position after the start code (after the extension id for extensions)
      const char *name;
    };
    static const Field fields[] = {
        {0xB3, -1, 0, 12, "horizontal_size"},
        {0xB3, -1, 12, 12, "vertical_size"},
        {0xB3, -1, 0, 24, "both sizes"},
        {0xB3, -1, 24, 4, "aspect_ratio_information"},
        {0xB3, -1, 28, 4, "frame_rate_code"},
        {0xB3, -1, 51, 10, "vbv_buffer_size"},
        {0xB3, -1, 62, 1, "load_intra_quantiser_matrix"},
        {0xB3, -1, 63, 64, "intra matrix bytes"},
        {0xB5, 1, 0, 8, "profile_and_level"},
        {0xB5, 1, 8, 1, "progressive_sequence"},
        {0xB5, 1, 9, 2, "chroma_format"},
        {0xB5, 1, 11, 2, "horizontal_size_extension"},
        {0xB5, 1, 13, 2, "vertical_size_extension"},
        {0xB5, 1, 27, 1, "low_delay"},
        {0xB5, 1, 28, 7, "frame_rate_extension"},
        {0xB5, -1, -4, 4, "extension id"},
        {0xB5, 8, 0, 16, "f_codes"},
        {0xB5, 8, 0, 4, "f_code[0][0]"},
        {0xB5, 8, 4, 4, "f_code[0][1]"},
        {0xB5, 8, 16, 2, "intra_dc_precision"},
        {0xB5, 8, 18, 2, "picture_structure"},
        {0xB5, 8, 20, 8, "picture coding flags"},
        {0xB5, 8, 28, 1, "progressive_frame"},
        {0xB5, 3, 0, 4, "quant matrix load flags"},
        {0xB5, 3, 1, 64, "quant matrix bytes"},
        {0xB5, 2, 0, 32, "sequence display fields"},
        {0xB5, 7, 0, 64, "picture display offsets"},
        {0xB8, -1, 0, 25, "time_code"},
        {0xB8, -1, 25, 2, "closed_gop and broken_link"},
        {0x00, -1, 0, 10, "temporal_reference"},
        {0x00, -1, 10, 3, "picture_coding_type"},
        {0x00, -1, 29, 4, "forward vector fields"},
        {0x00, -1, 33, 4, "backward vector fields"},
        {0x1FF, -1, -8, 8, "slice vertical position"},
        {0x1FF, -1, 0, 5, "quantiser_scale_code"},
        {0x1FF, -1, 5, 9, "extra_bit_slice"},
    };
    const Field &f = fields[r_.below(sizeof fields / sizeof fields[0])];
    std::vector<size_t> fit;
    for (size_t i = 0; i < units.size(); ++i) {
      const Unit &u = units[i];
      const bool code_fits = f.code == 0x1FF ? is_slice(u.code) : u.code == f.code;
      if (code_fits && (f.extension < 0 || extension_id(v->bytes, u) == f.extension)) fit.push_back(i);
    }
    if (fit.empty()) {
      flip_anywhere(v);
      return;
    }
    const Unit &u = units[r_.pick(fit)];
    const int base = f.code == 0xB5 ? 4 : 0;
    const int bit = base + f.bit;  // negative: the start code value of a slice
    const uint32_t ones = f.count >= 32 ? 0xFFFFFFFFu : (1u << f.count) - 1;
    char text[120];
    if (f.count > 32) {
      // A run of bytes: all zero, all ones or random.
      const size_t kind = r_.below(3);
      for (int i = 0; i < f.count; i += 8)
        write_bits(&v->bytes, u, static_cast<size_t>(bit + i), 8,
                   kind == 0   ? 0u
                   : kind == 1 ? 0xFFu
                               : static_cast<uint32_t>(r_.below(256)));
      snprintf(text, sizeof text, "%s of unit %02X at %zu made %s", f.name, u.code, u.offset,
               kind == 0   ? "zero"
               : kind == 1 ? "ones"
                           : "random");
    } else {
      const size_t kind = r_.below(4);
      const uint32_t value = kind == 0   ? 0u
                             : kind == 1 ? ones
                             : kind == 2 ? ones - 1
                                         : static_cast<uint32_t>(r_.next()) & ones;
      if (bit < 0) {
        // The start code value itself (slices) or the extension id.
        if (f.code == 0x1FF) {
          v->bytes[u.offset + 3] = static_cast<uint8_t>(kind == 0 ? 0x01 : kind == 1 ? 0xAF : r_.range(1, 0xAF));
        } else {
          v->bytes[u.offset + 4] = static_cast<uint8_t>((v->bytes[u.offset + 4] & 0x0F) | ((value & 15) << 4));
        }
      } else {
        write_bits(&v->bytes, u, static_cast<size_t>(bit), f.count, value);
      }
      snprintf(text, sizeof text, "%s of unit %02X at %zu := 0x%X", f.name, u.code, u.offset, value);
    }
    note(v, text);
  }

  Random &r_;
  const std::vector<Fixture> &fixtures_;
};

// ---- The host -------------------------------------------------------------------------------

struct HostSettings {
  int32_t open_flags = 0;
  int32_t options = 0;
  int32_t skip_mode = 0;
  bool automatic_delivery = false;
  size_t max_piece = 4096;
  bool tags = false;
  bool mid_stream_commands = false;
  uint64_t seed = 0;

  std::string describe() const {
    char text[160];
    snprintf(text, sizeof text, "open flags 0x%X, options 0x%X, skip %d%s, pieces up to %zu%s%s", open_flags, options,
             skip_mode, automatic_delivery ? ", automatic delivery" : "", max_piece, tags ? ", tags" : "",
             mid_stream_commands ? ", flushes and resets" : "");
    return text;
  }
};

struct Format {
  const char *fourcc;
  int planes;           // 1 packed, 3 planar
  int bytes_per_pixel;  // packed formats
  bool chroma_full_height;
};

const Format FULL_FORMATS[] = {
    {"I420", 3, 1, false}, {"YV12", 3, 1, false}, {"YV16", 3, 1, true},  {"YUY2", 1, 2, false}, {"UYVY", 1, 2, false},
    {"BGRA", 1, 4, false}, {"BGR3", 1, 3, false}, {"R565", 1, 2, false}, {"AYUV", 1, 4, false},
};
const Format QUICK_FORMATS[] = {
    {"I420", 3, 1, false}, {"YV12", 3, 1, false}, {"BGRA", 1, 4, false}, {"YUY2", 1, 2, false},
    {"R565", 1, 2, false}, {"BGR3", 1, 3, false}, {"EXTP", 0, 0, false},
};

int32_t ZELNAR_CALL count_callback(OutputFrame *, const SourcePlanes *planes, const SourcePitches *, int32_t, int32_t,
                                   uint32_t) {
  // The planes' first sample is always there.
  return planes->y[0];
}

// A destination frame whose planes are separate blocks of exactly the bytes the format needs, so
// that any write past them is caught.
struct HostFrame {
  OutputFrame frame;
  Bytes plane[3];
  ExtpCallback callback = count_callback;

  void allocate(const Format &f, int width, int height) {
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = height;
    frame.fourcc = ZELNAR_FOURCC(f.fourcc[0], f.fourcc[1], f.fourcc[2], f.fourcc[3]);
    for (Bytes &p : plane) p.clear();
    if (f.planes == 0) {
      frame.extp_cell = &callback;
      return;
    }
    if (f.planes == 1) {
      const int pitch = ((width + 1) & ~1) * f.bytes_per_pixel;
      plane[0].assign(static_cast<size_t>(pitch) * height, 0);
      frame.plane[0] = plane[0].data();
      frame.pitch[0] = pitch;
      return;
    }
    const int cw = (width + 1) / 2, ch = f.chroma_full_height ? height : (height + 1) / 2;
    plane[0].assign(static_cast<size_t>(width) * height, 0);
    plane[1].assign(static_cast<size_t>(cw) * ch, 0);
    plane[2].assign(static_cast<size_t>(cw) * ch, 0);
    for (int i = 0; i < 3; ++i) frame.plane[i] = plane[i].data();
    frame.pitch[0] = width;
    frame.pitch[1] = frame.pitch[2] = cw;
  }
};

// Reads every byte a record pointer hands out, so that a stale or short record is caught.
template <typename T>
uint32_t touch(const T *record) {
  if (record == nullptr) return 0;
  uint32_t sum = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(record);
  for (size_t i = 0; i < sizeof(T); ++i) sum += p[i];
  return sum;
}

uint32_t touch_user_data(const UserDataInfo &info) {
  uint32_t sum = static_cast<uint32_t>(info.start_code);
  if (info.count < 0 || info.count > 100000) ADD_FAILURE() << "user data count " << info.count;
  if (info.count <= 0 || info.items == nullptr) return sum;
  for (int32_t i = 0; i < info.count; ++i) {
    const UserDataItem *item = info.items[i];
    if (item == nullptr) continue;
    if (item->length < 0 || item->length > (1 << 24)) {
      ADD_FAILURE() << "user data item length " << item->length;
      continue;
    }
    for (int32_t k = 0; k < item->length; ++k) sum += item->bytes[k];
  }
  return sum;
}

struct HostResult {
  std::string error;  // a fault seen through the interface
  int pictures = 0;
  int stalls = 0;
};

class Host {
 public:
  Host(const HostSettings &settings, const Bytes &data) : s_(settings), data_(data), r_(settings.seed) {}

  HostResult run() {
    stream_ = open_Zelnar_Video_stream_ex(0, s_.open_flags, 0);
    if (stream_ == nullptr) {
      result_.error = "the open failed";
      return result_;
    }
    command(CMD_SET_OPTIONS, s_.options);
    probe();
    start();
    push_all();
    drain();
    stream_->free_stream(stream_);
    stream_ = nullptr;
    return result_;
  }

 private:
  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return stream_->command(stream_, value, id, argument, size);
  }

  int32_t push(const uint8_t *data, size_t length) {
    const int32_t taken = stream_->push(stream_, data, static_cast<int32_t>(length));
    if (taken < 0 || static_cast<size_t>(taken) > length) {
      if (result_.error.empty())
        result_.error = "a push took " + std::to_string(taken) + " of " + std::to_string(length) + " bytes";
      return 0;
    }
    return taken;
  }

  // Probe mode until the sequence header has been seen (or the probe stops moving).
  void probe() {
    uint32_t status = 0;
    while (position_ < data_.size() && (status & STATUS_SEQUENCE_HEADER) == 0) {
      const size_t length = std::min(data_.size() - position_, piece_length());
      const int32_t taken = push(data_.data() + position_, length);
      if (taken <= 0) break;
      position_ += static_cast<size_t>(taken);
      status |= static_cast<uint32_t>(command(CMD_GET_STATUS));
    }
    read_records();
  }

  void start() {
    if (s_.automatic_delivery) {
      SequenceInfo *sequence = nullptr;
      command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
      const int w = sequence != nullptr ? std::max(1, std::min<int32_t>(sequence->horizontal_size, 1024)) : 64;
      const int h = sequence != nullptr ? std::max(1, std::min<int32_t>(sequence->vertical_size, 1024)) : 64;
      automatic_.allocate(FULL_FORMATS[r_.below(sizeof FULL_FORMATS / sizeof FULL_FORMATS[0])], w, h);
      command(CMD_START, s_.skip_mode, &automatic_.frame, static_cast<int32_t>(sizeof automatic_.frame));
    } else {
      command(CMD_START, s_.skip_mode);
    }
  }

  size_t piece_length() { return r_.range(1, s_.max_piece); }

  void push_all() {
    int stalled = 0, recoveries = 0;
    while (position_ < data_.size() && result_.error.empty()) {
      if (s_.tags && r_.chance(0.2)) {
        uint8_t tag[33];
        for (uint8_t &b : tag) b = static_cast<uint8_t>(r_.below(256));
        command(CMD_PUT_TAG, 0, tag, static_cast<int32_t>(r_.below(34)));
      }
      if (s_.mid_stream_commands && r_.chance(0.01)) mid_stream_command();
      const size_t length = std::min(data_.size() - position_, piece_length());
      const int32_t taken = push(data_.data() + position_, length);
      const uint32_t status = hand_out();
      position_ += static_cast<size_t>(taken);
      // Back in probe mode after a mid-stream switch: buffered pushes again once the probe found a
      // sequence header.
      if (probing_ && (status & STATUS_SEQUENCE_HEADER) != 0) {
        probing_ = false;
        command(CMD_START, s_.skip_mode);
      }
      stalled = taken == 0 && (status & STATUS_PICTURE) == 0 ? stalled + 1 : 0;
      if (stalled > 32) {
        // The stream takes no more bytes (a header it cannot use stays at the front of its
        // buffer): the host flushes or resets and goes on, a limited number of times.
        ++result_.stalls;
        stalled = 0;
        if (++recoveries > 20) break;
        command(r_.chance(0.5) ? CMD_FLUSH : CMD_RESET);
      }
    }
  }

  void mid_stream_command() {
    static const int32_t ids[] = {CMD_SOFT_FLUSH, CMD_FLUSH, CMD_RESET, CMD_SET_OPTIONS, CMD_PROBE_MODE};
    const int32_t id = ids[r_.below(5)];
    if (id == CMD_PROBE_MODE) {
      command(id);
      probing_ = true;
    } else if (id == CMD_SET_OPTIONS) {
      command(id, s_.options ^ static_cast<int32_t>(r_.below(2) ? OPTION_POSTFILTER : OPTION_HALF_WIDTH));
    } else {
      command(id);
    }
  }

  void drain() {
    for (int calls = 0;; ++calls) {
      if (calls == 1000) {
        if (result_.error.empty()) result_.error = "the drain never settles";
        return;
      }
      stream_->push(stream_, nullptr, 0);
      if (hand_out() == 0) return;
    }
  }

  void read_records() {
    SequenceInfo *sequence = nullptr;
    SequenceExtInfo *extension = nullptr;
    GopInfo *gop = nullptr;
    PictureInfo *picture = nullptr;
    command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
    command(CMD_GET_SEQUENCE_EXT_INFO, 0, &extension, 4);
    command(CMD_GET_GOP_INFO, 0, &gop, 4);
    command(r_.chance(0.5) ? CMD_GET_PICTURE_INFO : CMD_GET_PICTURE_INFO_ALT, 0, &picture, 4);
    sum_ += touch(sequence) + touch(extension) + touch(gop) + touch(picture);
    UserDataInfo info;
    memset(&info, 0xA5, sizeof info);
    command(CMD_GET_USER_DATA, 0, &info, 12);
    sum_ += touch_user_data(info);
  }

  // The host's size for the next picture: mostly the sequence's, now and then smaller or larger.
  void frame_size(bool quick, int *width, int *height) {
    SequenceInfo *sequence = nullptr;
    command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
    int w = sequence != nullptr ? sequence->horizontal_size : 0;
    int h = sequence != nullptr ? sequence->vertical_size : 0;
    if (quick) {
      w /= 2;
      h /= 2;
    }
    const size_t kind = r_.below(8);
    if (kind == 0) {
      w = static_cast<int>(r_.range(1, 800));
      h = static_cast<int>(r_.range(1, 600));
    } else if (kind == 1) {
      w += static_cast<int>(r_.range(1, 40));
      h += static_cast<int>(r_.range(1, 40));
    } else if (kind == 2) {
      w = static_cast<int>(r_.range(1, static_cast<size_t>(std::max(w, 1))));
      h = static_cast<int>(r_.range(1, static_cast<size_t>(std::max(h, 1))));
    }
    *width = std::max(1, std::min(w, 1024));
    *height = std::max(1, std::min(h, 1024));
  }

  uint32_t hand_out() {
    const uint32_t status = static_cast<uint32_t>(command(CMD_TAKE_STATUS));
    if ((status & STATUS_PICTURE) == 0) return status;
    ++result_.pictures;
    read_records();
    const uint8_t *tag = nullptr;
    command(CMD_GET_TAG, 0, &tag, 4);
    if (tag != nullptr)
      for (int i = 0; i < 32; ++i) sum_ += tag[i];
    if (s_.automatic_delivery && r_.chance(0.7)) return status;
    const bool quick = r_.chance(0.4);
    const Format &f = quick ? QUICK_FORMATS[r_.below(sizeof QUICK_FORMATS / sizeof QUICK_FORMATS[0])]
                            : FULL_FORMATS[r_.below(sizeof FULL_FORMATS / sizeof FULL_FORMATS[0])];
    int w = 0, h = 0;
    frame_size(quick, &w, &h);
    frame_.allocate(f, w, h);
    int32_t value = quick ? FRAME_QUICK | static_cast<int32_t>(r_.below(4) << 4) : 0;
    if (r_.chance(0.3)) {
      OutputFrameEx ex;
      UserDataInfo info;
      memset(&info, 0x5A, sizeof info);
      memset(&ex, 0, sizeof ex);
      ex.frame = frame_.frame;
      ex.user_data = r_.chance(0.8) ? &info : nullptr;
      command(CMD_GET_FRAME, value, &ex, static_cast<int32_t>(sizeof ex));
      if (ex.user_data != nullptr) sum_ += touch_user_data(info);
    } else {
      command(CMD_GET_FRAME, value, &frame_.frame, static_cast<int32_t>(sizeof frame_.frame));
    }
    return status;
  }

  const HostSettings s_;
  const Bytes &data_;
  Random r_;
  StreamObject *stream_ = nullptr;
  size_t position_ = 0;
  bool probing_ = false;
  HostFrame frame_, automatic_;
  HostResult result_;
  uint32_t sum_ = 0;
};

// ---- Variants -------------------------------------------------------------------------------

size_t env_number(const char *name, size_t fallback) {
  const char *text = getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return static_cast<size_t>(strtoull(text, nullptr, 0));
}

struct Case {
  Variant variant;
  HostSettings host;
};

Case make_case(uint64_t seed, size_t index) {
  const std::vector<Fixture> &all = fixtures();
  Random r(seed ^ (index * 0xD1B54A32D192ED03ull));
  Case c;
  const Fixture &base = all[index % all.size()];
  c.variant.bytes = base.bytes;
  Damager damager(&r, all);
  const size_t damages = r.chance(0.4) ? 1 : r.chance(0.7) ? r.range(2, 5) : r.range(6, 15);
  for (size_t i = 0; i < damages; ++i) damager.damage(&c.variant);
  c.variant.description = base.name + ": " + c.variant.description;

  HostSettings &h = c.host;
  h.seed = r.next();
  h.open_flags = (r.chance(0.5) ? OPEN_SINGLE_THREAD : 0) | (r.chance(0.1) ? OPEN_I_ONLY : 0);
  h.options = r.chance(0.7) ? OPTION_DISPLAY_ORDER : 0;
  if (r.chance(0.2)) h.options |= static_cast<int32_t>(r.range(1, 3));  // half width
  if (r.chance(0.25)) h.options |= OPTION_POSTFILTER;
  if (r.chance(0.25)) {
    h.options |= static_cast<int32_t>(r.range(1, 15)) << 13;  // overlay flags
    if (r.chance(0.5)) h.options |= OPTION_OVERLAY_FIXED_SCALE | (static_cast<int32_t>(r.below(8)) << 18);
  }
  if (r.chance(0.15)) h.options |= 0x100 << r.below(4);  // deinterlacing
  if (r.chance(0.1)) h.options |= OPTION_REFERENCE_IDCT;
  h.skip_mode = r.chance(0.8) ? 0 : static_cast<int32_t>(r.range(1, 3));
  h.automatic_delivery = r.chance(0.1);
  static const size_t pieces[] = {16, 256, 4096, 65536};
  h.max_piece = pieces[r.below(4)];
  h.tags = r.chance(0.3);
  h.mid_stream_commands = r.chance(0.15);
  return c;
}

// Stops the run when one variant takes longer than its bound: a hang must not stall the suite.
class Watchdog {
 public:
  explicit Watchdog(double seconds) : limit_(seconds), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void begin(const std::string &what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit_));
    armed_ = true;
    wake_.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  static std::string current;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !done_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        fprintf(stderr, "DamagedStreams: a variant ran longer than %.0f s: %s\n", limit_, what_.c_str());
        fflush(stderr);
        abort();
      }
    }
  }

  double limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false, done_ = false;
  std::thread thread_;
};

std::string Watchdog::current;

#if defined(__SANITIZE_ADDRESS__)
void print_current_variant() { fprintf(stderr, "DamagedStreams: the fault came in %s\n", Watchdog::current.c_str()); }
#endif

void run_variants(size_t default_count) {
  ASSERT_FALSE(fixtures().empty());
  const uint64_t seed = env_number("ZELNAR_DAMAGED_SEED", 20261227);
  const size_t count = env_number("ZELNAR_DAMAGED_VARIANTS", default_count);
  const size_t only = env_number("ZELNAR_DAMAGED_ONLY", static_cast<size_t>(-1));
  const size_t first = env_number("ZELNAR_DAMAGED_FIRST", 0);
  const bool verbose = env_number("ZELNAR_DAMAGED_VERBOSE", 0) != 0;
  const char *dump = getenv("ZELNAR_DAMAGED_DUMP");
  Watchdog watchdog(static_cast<double>(env_number("ZELNAR_DAMAGED_TIME_LIMIT", 20)));
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(print_current_variant);
#endif
  int pictures = 0, stalls = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; ++i) {
    if ((only != static_cast<size_t>(-1) && i != only) || i < first) continue;
    const Case c = make_case(seed, i);
    const std::string what = "variant " + std::to_string(i) + " (seed " + std::to_string(seed) + ", " +
                             std::to_string(c.variant.bytes.size()) + " bytes): " + c.variant.description + "; " +
                             c.host.describe();
    Watchdog::current = what;
    if (verbose) fprintf(stderr, "%s\n", what.c_str());
    if (dump != nullptr && *dump != 0) {
      const std::string path = std::string(dump) + "/variant_" + std::to_string(i) + ".m2v";
      if (FILE *file = fopen(path.c_str(), "wb")) {
        fwrite(c.variant.bytes.data(), 1, c.variant.bytes.size(), file);
        fclose(file);
      }
    }
    watchdog.begin(what);
    Host host(c.host, c.variant.bytes);
    const HostResult result = host.run();
    watchdog.end();
    EXPECT_EQ(result.error, "") << what;
    pictures += result.pictures;
    stalls += result.stalls;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printf("[ damaged  ] %zu variants of %zu streams, %d pictures out, %d stalls, %.1f s\n",
         only == static_cast<size_t>(-1) ? count : 1, fixtures().size(), pictures, stalls, seconds);
}

// About 10 s natively, 20 s with the sanitizers and 10 s under wine (which starts threads slowly).
TEST(DamagedStreams, NothingCrashesOrHangs) {
#if defined(__SANITIZE_ADDRESS__)
  run_variants(4000);
#elif defined(_WIN32)
  run_variants(1000);
#else
  run_variants(3000);
#endif
}

}  // namespace
}  // namespace test
}  // namespace zelnar

/*
 * Obtains reference pictures by running external programs through the shell and reading their
 * output files. reference_decode takes the picture size and chroma format from the stream's own
 * headers, looks for a raw decode in the cache, runs ffmpeg or mpeg2dec when there is none, and
 * cuts the raw bytes into pictures. Both decoders are brought to the same packed layout, so one
 * splitter serves them. command_made_stream keeps generated streams in the same cache. New entries
 * are built in a work directory named after the process and then renamed into place, and failures
 * come back as error text.
 */
#include "support/oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace zelnar {
namespace test {
namespace {

namespace fs = std::filesystem;

// Bumped when the cache's layout or the commands change, so old entries are not read.
const char CACHE_VERSION[] = "v1";

// Bits of a byte range, most significant first; reads past the end give zeros.
struct Bits {
  // A reference, so the vector must outlive the reader; bit counts from the start of the whole
  // vector, not from the header being read.
  const std::vector<uint8_t> &bytes;
  size_t bit;
  // Holds up to 32 bits; a larger count would shift the first ones out. From bytes 05 A0, get(12)
  // returns 0x05A = 90 and leaves bit at 12.
  uint32_t get(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      const size_t byte = bit / 8;
      const uint32_t b = byte < bytes.size() ? (bytes[byte] >> (7 - bit % 8)) & 1u : 0u;
      value = (value << 1) | b;
    }
    return value;
  }
};

// Offset of the byte after the next 00 00 01 at or after from, or npos.
size_t next_start_code(const std::vector<uint8_t> &s, size_t from) {
  // Written as i + 2 < size so that input shorter than three bytes cannot wrap around. A prefix in
  // the last three bytes returns s.size(), which is why callers check the result against the size
  // before indexing.
  for (size_t i = from; i + 2 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i + 3;
  return std::string::npos;
}

// A missing directory gives an empty list instead of an exception. The extension match is case
// sensitive.
std::vector<std::string> streams_in(const fs::path &dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return paths;
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file(ec) && (ext == ".m1v" || ext == ".m2v")) paths.push_back(entry.path().string());
  }
  // Directory iteration has no defined order; sorting keeps test runs comparable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

#if !defined(_WIN32)
// 64-bit FNV-1a: xor first, then multiply, wrapping modulo 2^64. The result is part of the cache
// file names, so changing the function orphans the existing entries.
uint64_t fnv1a64(const std::vector<uint8_t> &bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Inside single quotes the shell expands nothing. An embedded quote closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Keeps the last 600 bytes so that an error message stays short; an unreadable log gives an empty
// text, so reporting a failure cannot itself fail on it.
std::string tail_of_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) return "";
  const size_t keep = 600;
  const size_t from = bytes.size() > keep ? bytes.size() - keep : 0;
  return std::string(bytes.begin() + from, bytes.end());
}

const char *pixel_format(ChromaFormat chroma) {
  switch (chroma) {
    case ChromaFormat::CHROMA_420:
      return "yuv420p";
    case ChromaFormat::CHROMA_422:
      return "yuv422p";
    case ChromaFormat::CHROMA_444:
      return "yuv444p";
  }
  return "yuv420p";
}

// The redirection is appended to the command text, so in a list such as "a && b" it covers only
// the last command. The status is the raw value from system(), where an exit code of 1 shows as
// 256 on Linux. *error is left alone on success.
bool run_command(const std::string &command, const std::string &log, std::string *error) {
  const int status = system((command + " >" + shell_quote(log) + " 2>&1").c_str());
  if (status == 0) return true;
  *error = "command failed (status " + std::to_string(status) + "): " + command + "\n" + tail_of_file(log);
  return false;
}

// Decodes into a raw video file of packed pictures at the displayed size.
bool decode_ffmpeg(const std::string &stream, const StreamFacts &facts, const std::string &out, const std::string &work,
                   std::string *error) {
  // The raw output has no header, so the pixel format must be the one in facts: split_raw_video
  // later derives the picture size from the same facts.
  const std::string command = "ffmpeg -v error -nostdin -y -i " + shell_quote(stream) +
                              " -fps_mode passthrough -f rawvideo -pix_fmt " + pixel_format(facts.chroma) + " " +
                              shell_quote(out);
  // ffmpeg reports damaged streams on stderr and still succeeds; only its status counts.
  return run_command(command, work + "/ffmpeg.log", error);
}

// Gives the same packed file as decode_ffmpeg, but by way of one PGM per picture. The pictures are
// cut and joined in memory, and out is written only after they have all parsed.
bool decode_mpeg2dec(const std::vector<uint8_t> &stream, const StreamFacts &facts, const std::string &out,
                     const std::string &work, std::string *error) {
  std::vector<uint8_t> copy = stream;
  if (!facts.ends_with_sequence_end) copy.insert(copy.end(), {0x00, 0x00, 0x01, 0xB7});
  const std::string input = work + "/stream.mpv";
  if (!write_file(input, copy)) {
    *error = "cannot write " + input;
    return false;
  }
  // mpeg2dec writes its numbered files into the current directory, hence the cd. The log is opened
  // after the cd, so work has to be an absolute path.
  if (!run_command("cd " + shell_quote(work) + " && mpeg2dec -o pgm stream.mpv", work + "/mpeg2dec.log", error))
    return false;
  std::vector<uint8_t> raw;
  // Files are taken from 0.pgm upwards, and the first number that cannot be read ends the
  // sequence.
  for (int i = 0;; ++i) {
    std::vector<uint8_t> file;
    if (!read_file(work + "/" + std::to_string(i) + ".pgm", &file)) break;
    DecodedPicture picture;
    if (!parse_mpeg2dec_pgm(file, facts.width, facts.height, facts.chroma, &picture, error)) {
      *error = "mpeg2dec picture " + std::to_string(i) + ": " + *error;
      return false;
    }
    picture.append_packed(&raw);
  }
  if (write_file(out, raw)) return true;
  *error = "cannot write " + out;
  return false;
}
#endif

}  // namespace

// The name serves both as the program to run and as part of the cache file name, so changing it
// affects both.
const char *reference_decoder_name(ReferenceDecoder decoder) {
  return decoder == ReferenceDecoder::FFMPEG ? "ffmpeg" : "mpeg2dec";
}

// Finds the first sequence header, reads the size from it and completes it from a sequence
// extension if one comes next. *facts is reset at the start and may be partly filled when the
// result is false.
bool read_stream_facts(const std::vector<uint8_t> &stream, StreamFacts *facts, std::string *error) {
  *facts = StreamFacts();
  size_t at = 0;
  for (;;) {
    at = next_start_code(stream, at);
    if (at == std::string::npos || at >= stream.size()) {
      *error = "no sequence header";
      return false;
    }
    if (stream[at] == 0xB3) break;
  }
  // at is the index of the code byte itself, so the fields start one byte later: with the code at
  // index 3, reading starts at bit 32.
  Bits header{stream, (at + 1) * 8};
  facts->width = static_cast<int>(header.get(12));
  facts->height = static_cast<int>(header.get(12));
  // Only the very next start code is considered; an extension after some other header does not
  // make the stream MPEG-2 here.
  const size_t ext = next_start_code(stream, at + 1);
  if (ext != std::string::npos && ext < stream.size() && stream[ext] == 0xB5) {
    Bits extension{stream, (ext + 1) * 8};
    if (extension.get(4) == 1) {  // sequence extension
      facts->mpeg2 = true;
      extension.get(8);  // profile and level
      facts->progressive_sequence = extension.get(1) != 0;
      const uint32_t chroma = extension.get(2);
      // The reads must stay in stream order, as each one moves the position. These two bits sit
      // above the header's 12: a width of 4100 is stored as 4 there and 1 here, 1 << 12 | 4.
      facts->width |= static_cast<int>(extension.get(2) << 12);
      facts->height |= static_cast<int>(extension.get(2) << 12);
      if (chroma == 0) {
        *error = "reserved chroma_format";
        return false;
      }
      // Two bits give 0 to 3 and 0 was refused above, so the cast sees only 1, 2 or 3.
      facts->chroma = static_cast<ChromaFormat>(chroma);
    }
  }
  // Tested after the extension, when the size is complete. It also catches a header cut off right
  // after its start code, whose missing bits read as zeros.
  if (facts->width == 0 || facts->height == 0) {
    *error = "picture size 0";
    return false;
  }
  size_t end = stream.size();
  while (end > 0 && stream[end - 1] == 0) --end;  // trailing stuffing
  facts->ends_with_sequence_end =
      end >= 4 && stream[end - 4] == 0 && stream[end - 3] == 0 && stream[end - 2] == 1 && stream[end - 1] == 0xB7;
  return true;
}

bool split_raw_video(const std::vector<uint8_t> &bytes, int width, int height, ChromaFormat chroma,
                     std::vector<DecodedPicture> *pictures, std::string *error) {
  // For 6x4 in 4:2:2 this is 24 + 12 + 12 = 48 bytes, so 96 bytes hold two pictures. Empty input
  // passes and gives no pictures.
  const size_t size = DecodedPicture::packed_size(width, height, chroma);
  pictures->clear();
  // The zero test comes first because it protects the modulo.
  if (size == 0 || bytes.size() % size != 0) {
    *error = "raw video of " + std::to_string(bytes.size()) + " bytes is not a whole number of " +
             std::to_string(width) + "x" + std::to_string(height) + " " + chroma_format_name(chroma) + " pictures";
    return false;
  }
  for (size_t at = 0; at < bytes.size(); at += size)
    pictures->push_back(DecodedPicture::from_packed(width, height, chroma, bytes.data() + at));
  return true;
}

// Checks the header and the shape before touching *picture, so a refused file leaves it as it was.
bool parse_mpeg2dec_pgm(const std::vector<uint8_t> &file, int width, int height, ChromaFormat chroma,
                        DecodedPicture *picture, std::string *error) {
  // Header: "P5", width, height, maximum value, each separated by white space, then one white
  // space character before the samples.
  size_t at = 0;
  auto skip_space = [&] {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t')) ++at;
  };
  // Stops after nine digits, which keeps the value within a 32-bit long; a tenth digit would be
  // read as the start of the next number. Returns false when there is no digit.
  auto number = [&](long *value) {
    skip_space();
    const size_t start = at;
    *value = 0;
    while (at < file.size() && file[at] >= '0' && file[at] <= '9' && at - start < 9)
      *value = *value * 10 + (file[at++] - '0');
    return at > start;
  };
  long pgm_width, pgm_height, max_value;
  if (file.size() < 2 || file[0] != 'P' || file[1] != '5') {
    *error = "not a binary PGM";
    return false;
  }
  at = 2;
  // The calls share the position at, so their order is the header's order. A maximum of 255 means
  // one byte per sample, which the copies below rely on.
  if (!number(&pgm_width) || !number(&pgm_height) || !number(&max_value) || max_value != 255 || at >= file.size()) {
    *error = "bad PGM header";
    return false;
  }
  ++at;  // the single white space after the maximum
  if (chroma == ChromaFormat::CHROMA_444) {
    *error = "mpeg2dec's PGM output has no 4:4:4 layout";
    return false;
  }
  // Coded luma rows: two thirds of the rows for 4:2:0, half for 4:2:2.
  const long luma_rows = chroma == ChromaFormat::CHROMA_420 ? pgm_height * 2 / 3 : pgm_height / 2;
  // For 4:2:0, 48 PGM rows split into 32 luma and 16 chroma rows.
  const long chroma_rows = pgm_height - luma_rows;
  const long chroma_width = pgm_width / 2;
  // Catches row counts that do not divide evenly: 25 rows in 4:2:0 give 16 luma and 9 chroma rows,
  // and 16 is not 2 * 9.
  const bool shape_ok = chroma == ChromaFormat::CHROMA_420 ? luma_rows == 2 * chroma_rows : luma_rows == chroma_rows;
  if (!shape_ok || pgm_width % 2 != 0 || pgm_width < width || luma_rows < height ||
      file.size() - at < static_cast<size_t>(pgm_width) * pgm_height) {
    *error = "PGM of " + std::to_string(pgm_width) + "x" + std::to_string(pgm_height) + " does not hold a " +
             std::to_string(width) + "x" + std::to_string(height) + " " + chroma_format_name(chroma) + " picture";
    return false;
  }
  const uint8_t *samples = file.data() + at;
  *picture = DecodedPicture::make(width, height, chroma);
  // Steps by the coded width but copies only the displayed width, which drops the padding on the
  // right; stopping at height drops it at the bottom.
  for (int y = 0; y < height; ++y) memcpy(picture->row(0, y), samples + static_cast<size_t>(pgm_width) * y, width);
  const uint8_t *chroma_base = samples + static_cast<size_t>(pgm_width) * luma_rows;
  for (int p = 1; p < 3; ++p) {
    // Cb and Cr share each row, so Cr starts half a row further on and both planes step by the
    // full PGM width.
    const uint8_t *base = chroma_base + (p == 2 ? chroma_width : 0);
    for (int y = 0; y < picture->plane_height(p); ++y)
      memcpy(picture->row(p, y), base + static_cast<size_t>(pgm_width) * y, picture->plane_width(p));
  }
  return true;
}

std::string oracle_cache_directory() {
  const fs::path dir = fs::path(ZELNAR_BINARY_DIR) / "oracle-cache";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir.string();
}

std::string command_made_stream(const std::string &command, const std::vector<std::string> &programs,
                                std::string *error) {
#if defined(_WIN32)
  (void)command;
  (void)programs;
  *error = "the encoders run on Linux only";
  return "";
#else
  // Comes before the cache lookup, so a missing tool is reported even when the stream was made
  // earlier. The names go to the shell unquoted and must be plain program names.
  for (const std::string &program : programs) {
    if (system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0) {
      *error = program + " is not installed";
      return "";
    }
  }
  char key[64];
  // Hashes the command with {out} still in it, so the key does not depend on where the build
  // directory lies.
  snprintf(key, sizeof key, "%016llx",
           static_cast<unsigned long long>(fnv1a64(std::vector<uint8_t>(command.begin(), command.end()))));
  const std::string cache = oracle_cache_directory();
  const std::string made = cache + "/" + key + "-made-" + CACHE_VERSION + ".m2v";
  std::error_code ec;
  if (fs::is_regular_file(made, ec)) return made;
  // Made in a directory of our own and published by renaming, as the decodes are.
  const std::string work = cache + "/work-" + key + "-made-" + std::to_string(getpid());
  // Process ids are reused, so a directory of this name may be left from an interrupted run.
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  const std::string out = work + "/stream.m2v";
  std::string line = command;
  for (size_t at = line.find("{out}"); at != std::string::npos; at = line.find("{out}", at))
    line.replace(at, 5, shell_quote(out));
  // The parentheses make run_command's redirection cover a whole pipeline or list and not just its
  // last command.
  const bool ok = run_command("( " + line + " )", work + "/encoder.log", error);
  if (ok) fs::rename(out, made, ec);
  fs::remove_all(work, ec);
  if (!ok) return "";
  // Catches a failed rename, and also a command that succeeded without writing {out}.
  if (!fs::is_regular_file(made, ec)) {
    *error = "cannot keep " + made;
    return "";
  }
  return made;
#endif
}

std::string ffmpeg_made_stream(const std::string &arguments, std::string *error) {
  return command_made_stream("ffmpeg -v error -nostdin -y " + arguments + " {out}", {"ffmpeg"}, error);
}

std::vector<std::string> fixture_streams() { return streams_in(fs::path(ZELNAR_SOURCE_DIR) / "tests" / "data"); }

std::vector<std::string> conformance_streams() { return streams_in(fs::path(ZELNAR_SHARED_DIR) / "conformance"); }

std::string fixture_stream_path(const std::string &name) {
  return std::string(ZELNAR_SOURCE_DIR) + "/tests/data/" + name;
}

std::string conformance_stream_path(const std::string &name) {
  return std::string(ZELNAR_SHARED_DIR) + "/conformance/" + name;
}

// The shell's own lookup decides, as it will when the decoder is run; *why is set only when the
// result is false.
bool reference_decoder_available(ReferenceDecoder decoder, std::string *why) {
#if defined(_WIN32)
  *why = "the reference decoders run on Linux only";
  return false;
#else
  const std::string name = reference_decoder_name(decoder);
  if (system(("command -v " + name + " >/dev/null 2>&1").c_str()) != 0) {
    *why = name + " is not installed";
    return false;
  }
  return true;
#endif
}

// ok is set only at the very end, so each early return counts as a failure and carries its error
// text.
ReferenceDecode reference_decode(const std::string &stream_path, ReferenceDecoder decoder) {
  ReferenceDecode result;
  std::vector<uint8_t> stream;
  if (!read_file(stream_path, &stream)) {
    result.error = "cannot read " + stream_path;
    return result;
  }
  if (!read_stream_facts(stream, &result.facts, &result.error)) {
    result.error = stream_path + ": " + result.error;
    return result;
  }
#if defined(_WIN32)
  result.error = "the reference decoders run on Linux only";
  return result;
#else
  char key[64];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(fnv1a64(stream)));
  const std::string cache = oracle_cache_directory();
  // The decoder's name keeps the two decodes of one stream apart.
  const std::string cached = cache + "/" + key + "-" + reference_decoder_name(decoder) + "-" + CACHE_VERSION + ".yuv";
  std::vector<uint8_t> raw;
  if (!read_file(cached, &raw)) {
    // Decode in a directory of our own and publish the result by renaming it, so an interrupted
    // run never leaves a partial cache entry.
    const std::string work =
        cache + "/work-" + key + "-" + reference_decoder_name(decoder) + "-" + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    const std::string out = work + "/decode.yuv";
    // ffmpeg reads the original file, while mpeg2dec is given the bytes because it may need a copy
    // with an end code.
    const bool ok = decoder == ReferenceDecoder::FFMPEG
                        ? decode_ffmpeg(stream_path, result.facts, out, work, &result.error)
                        : decode_mpeg2dec(stream, result.facts, out, work, &result.error);
    if (ok) fs::rename(out, cached, ec);
    // The log goes too; its tail is already in result.error if the command failed.
    fs::remove_all(work, ec);
    if (!ok) return result;
    // A rename that failed shows up here, as its error code is not looked at.
    if (!read_file(cached, &raw)) {
      result.error = "cannot read " + cached;
      return result;
    }
  }
  if (!split_raw_video(raw, result.facts.width, result.facts.height, result.facts.chroma, &result.pictures,
                       &result.error))
    return result;
  result.ok = true;
  return result;
#endif
}

}  // namespace test
}  // namespace zelnar

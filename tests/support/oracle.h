// Reference decodes of a video elementary stream by two independent decoders, ffmpeg and
// mpeg2dec, read into per-picture planes, for comparing the library's pictures with
// (compare_sequences in picture_compare.h). Both decode in display order.
//
// - ffmpeg: `ffmpeg -v error -nostdin -i S -fps_mode passthrough -f rawvideo -pix_fmt yuv420p|yuv422p|yuv444p`
//   (without passthrough the command line drops or repeats pictures).
// - mpeg2dec: `mpeg2dec -o pgm` writes one PGM per picture at the coded size (whole macroblocks):
//   the luma rows, then the chroma rows, each a Cb row followed by the Cr row. The pictures are
//   cut to the displayed size.
// - A stream that does not end with a sequence_end_code loses its last two pictures in mpeg2dec (it
//   finishes a picture at the next start code and outputs the last reference picture at the end
//   code), while ffmpeg and the library's end-of-stream drain output them. mpeg2dec therefore
//   decodes a copy with a sequence_end_code appended.
//
// The decodes are cached in the build directory (oracle-cache/), keyed by a hash of the stream's
// bytes, so each stream is decoded once per build tree. Linux only: on Windows (wine) nothing is
// available and the tests that need the references skip.
#ifndef ZELNAR_TESTS_SUPPORT_ORACLE_H
#define ZELNAR_TESTS_SUPPORT_ORACLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/decoded_picture.h"
#include "support/file_bytes.h"
#include "support/picture_compare.h"

namespace zelnar {
namespace test {

enum class ReferenceDecoder { FFMPEG, MPEG2DEC };

const char *reference_decoder_name(ReferenceDecoder decoder);  // "ffmpeg", "mpeg2dec"

// What the first sequence header (and its sequence extension) of a stream says.
struct StreamFacts {
  bool mpeg2 = false;  // a sequence extension follows the first sequence header
  int width = 0, height = 0;
  ChromaFormat chroma = ChromaFormat::CHROMA_420;
  bool progressive_sequence = true;  // always true for MPEG-1
  bool ends_with_sequence_end = false;
  // The coded size of the picture: whole macroblocks; an MPEG-2 interlaced sequence has an even
  // number of macroblock rows.
  int coded_width() const { return (width + 15) / 16 * 16; }
  int coded_height() const { return progressive_sequence ? (height + 15) / 16 * 16 : (height + 31) / 32 * 32; }
};

bool read_stream_facts(const std::vector<uint8_t> &stream, StreamFacts *facts, std::string *error);

// Whether the decoder can run here; otherwise why not (for a test's skip message).
bool reference_decoder_available(ReferenceDecoder decoder, std::string *why);

struct ReferenceDecode {
  bool ok = false;
  std::string error;  // when not ok: what failed, with the decoder's messages
  StreamFacts facts;
  std::vector<DecodedPicture> pictures;
};

// Decodes the stream at path (or reads the cached decode).
ReferenceDecode reference_decode(const std::string &stream_path, ReferenceDecoder decoder);

// The readers behind reference_decode, for tests.
// Raw video: whole pictures of packed planes one after the other.
bool split_raw_video(const std::vector<uint8_t> &bytes, int width, int height, ChromaFormat chroma,
                     std::vector<DecodedPicture> *pictures, std::string *error);
// One mpeg2dec PGM file (coded size) cut to width x height.
bool parse_mpeg2dec_pgm(const std::vector<uint8_t> &file, int width, int height, ChromaFormat chroma,
                        DecodedPicture *picture, std::string *error);

// Where cached decodes and other test outputs go: <build directory>/oracle-cache, created on demand.
std::string oracle_cache_directory();

// A stream that ffmpeg makes, once per build tree: `ffmpeg -v error -nostdin -y ARGUMENTS FILE`
// with FILE in the cache directory, named after the arguments. Returns FILE, or an empty string
// with *error set when ffmpeg is missing or fails (always on Windows). For streams too large to keep
// in the repository.
std::string ffmpeg_made_stream(const std::string &arguments, std::string *error);
// The same for any shell command (a pipeline of ffmpeg into mjpegtools' mpeg2enc, say) that writes
// the stream to {out}; programs are the tools it needs, each checked first.
std::string command_made_stream(const std::string &command, const std::vector<std::string> &programs,
                                std::string *error);

// The repository's test streams (tests/data/*.m1v, *.m2v) and the conformance streams
// (../shared/conformance/*.m2v; empty when absent), as full paths in name order.
std::vector<std::string> fixture_streams();
std::vector<std::string> conformance_streams();
// The full path of the stream of that file name in tests/data, and in the conformance folder.
std::string fixture_stream_path(const std::string &name);
std::string conformance_stream_path(const std::string &name);

}  // namespace test
}  // namespace zelnar

#endif

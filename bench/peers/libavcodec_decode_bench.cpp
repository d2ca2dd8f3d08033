// Decode speed of the 32-bit libavcodec (Debian's libavcodec59:i386), the same-ABI peer of the
// library in bench/run_decode_bench.sh: the stream cut into pictures by libavcodec's own parser
// (given the stream in pieces), each picture sent with avcodec_send_packet and every decoded
// picture taken with avcodec_receive_frame and counted, with no conversion and no copy. One thread
// by default (goal 2, beside the library's "EXTP" hand-out), or N slice threads (FF_THREAD_SLICE,
// goal 1, beside the library's slice workers). The stream is read into memory whole before the
// clock starts; the time is the decode's alone, from opening the decoder to freeing it, the
// fastest of the runs. Not linked to this library: CMake builds it only where libavcodec-dev:i386
// is installed.
//
//   libavcodec_decode_bench [--threads N] [--runs N] [--piece BYTES] [--fps|--seconds] STREAM
//     --threads N   the decoder's thread_count, slice threads (default 1)
//     --runs N      decode N times and keep the fastest (default 3)
//     --piece BYTES the size of the pieces given to the parser (default 1 MiB)
//     --fps, --seconds  as exports_decode_bench
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "../bench_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

// MPEG-2 where the first sequence header is followed by an extension start code, MPEG-1 otherwise
// (the choice ffmpeg's probe makes between its two decoders).
AVCodecID codec_of(const uint8_t *data, size_t size) {
  bool after_sequence = false;
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (after_sequence) return data[i + 3] == 0xB5 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    if (data[i + 3] == 0xB3) after_sequence = true;
    i += 3;
  }
  return AV_CODEC_ID_MPEG2VIDEO;
}

// Pictures decoded, or -1 when the decoder cannot be set up.
long decode(const AVCodec *codec, const uint8_t *data, size_t size, size_t piece, int threads) {
  AVCodecContext *context = avcodec_alloc_context3(codec);
  AVCodecParserContext *parser = av_parser_init(codec->id);
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  long shown = -1;
  if (context != nullptr && parser != nullptr && packet != nullptr && frame != nullptr) {
    context->thread_count = threads;
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context, codec, nullptr) == 0) shown = 0;
  }
  // One packet (nullptr: the end of the stream) sent, then every picture it completes taken.
  auto send = [&](uint8_t *bytes, int length) {
    packet->data = bytes;
    packet->size = length;
    avcodec_send_packet(context, bytes != nullptr ? packet : nullptr);
    while (avcodec_receive_frame(context, frame) == 0) {
      ++shown;
      av_frame_unref(frame);
    }
  };
  size_t position = 0;
  while (shown >= 0) {
    const int length = static_cast<int>(size - position < piece ? size - position : piece);
    uint8_t *picture = nullptr;
    int picture_size = 0;
    const int used = av_parser_parse2(parser, context, &picture, &picture_size, data + position, length, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    position += static_cast<size_t>(used);
    if (picture_size > 0) send(picture, picture_size);
    if (length == 0 && picture_size == 0) {
      send(nullptr, 0);
      break;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (parser != nullptr) av_parser_close(parser);
  avcodec_free_context(&context);
  return shown;
}

}  // namespace

int main(int argc, char **argv) {
  int threads = 1;
  size_t piece = 1u << 20;
  bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--threads" && has_value) {
      threads = atoi(argv[++i]);
    } else if (a == "--piece" && has_value) {
      piece = static_cast<size_t>(atol(argv[++i]));
    } else {
      bench::take_option(argc, argv, &i, &options);
    }
  }
  if (options.path == nullptr || piece == 0 || piece > (1u << 30) || threads < 1) {
    fprintf(stderr,
            "usage: libavcodec_decode_bench [--threads N] [--runs N] [--piece BYTES] [--fps|--seconds] STREAM\n");
    return 2;
  }
  // The parser and the decoder may read a little past the end of what they are given.
  const bench::StreamBytes stream = bench::read_whole_file(options.path, AV_INPUT_BUFFER_PADDING_SIZE);
  if (stream.empty()) {
    fprintf(stderr, "cannot read %s\n", options.path);
    return 1;
  }
  // Quiet: what libavcodec would say of damaged streams would be written inside the timed decode.
  av_log_set_level(AV_LOG_FATAL);
  const AVCodec *codec = avcodec_find_decoder(codec_of(stream.data(), stream.size));
  if (codec == nullptr) {
    fprintf(stderr, "libavcodec has no MPEG-1/MPEG-2 video decoder\n");
    return 1;
  }
  long shown = 0;
  const double best = bench::fastest_of(options.runs, [&] {
    shown = decode(codec, stream.data(), stream.size, piece, threads);
    return shown >= 0;
  });
  if (best < 0) {
    fprintf(stderr, "the %s decoder could not be opened\n", codec->name);
    return 1;
  }
  if (options.report == bench::Report::LINE) {
    printf("libavcodec %s (%s), %d slice thread%s\n", codec->name, av_version_info(), threads, threads == 1 ? "" : "s");
  }
  bench::print_result(options.report, shown, 0, best);
  return 0;
}

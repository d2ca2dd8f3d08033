// Decoding whole streams with the decoder core, unit by unit as the front end feeds it, into the
// tests' picture records: a sink copies the planes of every picture the decoder outputs (cut to
// the displayed size, halved in width at half-width decoding), so the result can be compared with
// the reference decoders (support/oracle.h) or with another decode of the same stream.
#ifndef ZELNAR_TESTS_DECODER_PICTURE_SINK_H
#define ZELNAR_TESTS_DECODER_PICTURE_SINK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "decoder_harness.h"
#include "support/decoded_picture.h"

namespace zelnar {
namespace test {

// Records the decoder's events like RecordingSink and also copies each delivered picture that is
// not skipped.
class PictureSink : public RecordingSink {
 public:
  explicit PictureSink(VideoDecoder *decoder) : decoder_(decoder) { hold_output = false; }
  void on_picture(Picture *picture) override;

  std::vector<DecodedPicture> pictures;
  int damaged = 0;  // delivered pictures marked damaged (skipped ones included)

 private:
  VideoDecoder *decoder_;
};

struct StreamDecodeOptions {
  // The "CPUFeatures" profile value the decoder is created under ("mmx", "mmx mmxext sse" ...);
  // empty: the processor's own features.
  std::string cpu_features;
  bool half_width = false;
  bool display_order = true;
  // A sequence_end_code is appended when the stream does not end with one, as the front end's
  // end-of-data drain does, so that the last reference picture is output.
  bool end_of_data_drain = true;
};

struct StreamDecode {
  std::vector<DecodedPicture> pictures;  // the delivered pictures that were not skipped
  std::vector<std::string> delivered;    // "I0", "B1/d", "P3/s" ... of every delivered picture
  std::vector<UnitResult> units;         // the status of every unit
  int damaged = 0;
  uint32_t cpu_features = 0;  // the word the decoder ran with
  // Units that ended with the given status.
  int units_with_status(DecodeStatus status) const;
};

StreamDecode decode_stream(const std::vector<uint8_t> &stream, const StreamDecodeOptions &options = StreamDecodeOptions());

// Each picture's columns averaged in pairs, (a + b + 1) >> 1, down to width / 2 (chroma likewise):
// what a half-width decode approximates.
DecodedPicture halve_columns(const DecodedPicture &picture);

}  // namespace test
}  // namespace zelnar

#endif

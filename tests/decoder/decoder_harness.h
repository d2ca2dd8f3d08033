// Test harness of the decoder core: a sink that records every event, a slice decoder that
// records the slices it is given, builders for hand-made units, and a driver that feeds a byte
// stream to a decoder unit by unit as the front end does.
#ifndef ZELNAR_TESTS_DECODER_DECODER_HARNESS_H
#define ZELNAR_TESTS_DECODER_DECODER_HARNESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "decoder/picture.h"
#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "decoder/video_decoder_sink.h"
#include "support/bit_writer.h"
#include "support/file_bytes.h"
#include "support/slice_decoder_stand_in.h"

namespace zelnar {
namespace test {

// Records the events as text ("picture_start", "user_data 1B3 14", "picture T2 skipped" ...) and
// keeps the delivered pictures with one reference each, as the front end does for its output
// picture (only the newest is held).
class RecordingSink : public VideoDecoderSink {
 public:
  ~RecordingSink() override;
  void on_picture(Picture *picture) override;
  void on_picture_position(Picture *picture, const uint8_t *position) override;
  void on_picture_start(const uint8_t *position) override;
  void on_sequence_header(const uint8_t *data, int32_t length) override;
  void on_sequence_end(const uint8_t *position) override;
  void on_sequence_extension(const uint8_t *position) override;
  void on_sequence_display_extension(const uint8_t *position) override;
  void on_gop_header(const uint8_t *position) override;
  void on_user_data(int32_t unit_code, const uint8_t *data, int32_t length) override;
  void on_data_exhausted(int32_t code, const uint8_t *position) override;

  // Releases the held output picture.
  void drop_output();
  std::vector<std::string> events;
  // "I0", "P3", "B1" ... of every delivered picture, with "/s" when skipped and "/d" when damaged.
  std::vector<std::string> delivered;
  Picture *output = nullptr;
  const uint8_t *last_sequence_data = nullptr;
  int32_t last_sequence_length = 0;
  bool hold_output = true;
};

// A slice decoder that decodes nothing but records what it is given. It reports `macroblocks`
// decoded per slice (-1: a whole row, mb_width), in the count and in the coverage map of the
// slice's row, and returns `result`.
class RecordingSliceDecoder : public SliceDecoderStandIn {
 public:
  RecordingSliceDecoder(VideoDecoder *decoder, int32_t flags)
      : SliceDecoderStandIn(decoder, flags), decoder_(decoder) {}
  bool begin_picture() override;
  bool decode_slice(BitReader *reader, int32_t code, int32_t *counter) override;

  static int32_t macroblocks;
  static bool result;
  static std::vector<int32_t> slices;  // start codes, across all instances
  static int32_t pictures_begun;
  static int32_t created;
  static void reset_record();

 private:
  VideoDecoder *decoder_;
};

// Installs the recording slice decoder factory for a scope.
class ScopedRecordingSlices {
 public:
  ScopedRecordingSlices();
  ~ScopedRecordingSlices();
};

// Hand-made units.
struct SequenceParams {
  int32_t width = 352;
  int32_t height = 288;
  int32_t aspect = 2;
  int32_t frame_rate_code = 3;
  int32_t bit_rate = 1000;
  int32_t vbv = 20;
  int32_t constrained = 0;
  const std::vector<uint8_t> *intra = nullptr;  // 64 values in stream (zigzag) order
  const std::vector<uint8_t> *non_intra = nullptr;
};
void write_sequence_header(BitWriter &w, const SequenceParams &p);

struct SequenceExtensionParams {
  int32_t profile_level = 0x48;
  int32_t progressive = 0;
  int32_t chroma_format = 1;
  int32_t h_ext = 0;
  int32_t v_ext = 0;
  int32_t bit_rate_ext = 0;
  int32_t vbv_ext = 0;
  int32_t low_delay = 0;
  int32_t rate_n = 0;
  int32_t rate_d = 0;
};
void write_sequence_extension(BitWriter &w, const SequenceExtensionParams &p);

void write_gop(BitWriter &w, int32_t closed_gop, int32_t broken_link, int32_t hours = 0, int32_t minutes = 0,
               int32_t seconds = 0, int32_t pictures = 0, int32_t drop = 0);

void write_picture_header(BitWriter &w, int32_t temporal_reference, int32_t type, int32_t f_code = 1,
                          int32_t full_pel = 0);

struct CodingExtensionParams {
  int32_t f_code[2][2] = {{1, 1}, {1, 1}};
  int32_t intra_dc_precision = 0;
  int32_t structure = 3;
  int32_t top_field_first = 1;
  int32_t frame_pred_frame_dct = 0;
  int32_t concealment = 0;
  int32_t q_scale_type = 0;
  int32_t intra_vlc = 0;
  int32_t alternate_scan = 0;
  int32_t repeat_first_field = 0;
  int32_t chroma_420_type = 1;
  int32_t progressive_frame = 0;
  int32_t composite = 0;
};
void write_coding_extension(BitWriter &w, const CodingExtensionParams &p);

// A slice unit of the given row (1-based) with a few payload bytes.
void write_slice(BitWriter &w, int32_t row);
void write_user_data(BitWriter &w, const std::vector<uint8_t> &payload);
void write_sequence_end(BitWriter &w);

// Feeds data to the decoder unit by unit, as the front end's buffered pushes do: each call gets
// the bytes from the current unit to the end; the bytes consumed are dropped. Stops at the end,
// or when the decoder stops feeding (DEC_HEADER_ERROR, DEC_NO_MEMORY). Returns the status of
// every call, with the unit code.
struct UnitResult {
  int32_t code;
  bool ok;
  DecodeStatus status;
};
std::vector<UnitResult> feed_units(VideoDecoder *decoder, const std::vector<uint8_t> &data, bool stop_on_error = true);

// The bytes of a stream in the pieces the front end's buffer offers the decoder: an offer runs
// from the first byte not yet consumed to the end of the newest start code copied in (one that
// ends a unit; extension and user data start codes do not), or to the end of the data. Copying
// begins at the first such start code. After an offer of which the decoder consumed something,
// the next start code is copied in before the next offer, unless the unit at the front is whole
// already; after one of which it consumed nothing the same bytes come again. A slice's reader
// therefore ends where the front end's does: at the end of the start code that follows the slice.
class FramedUnits {
 public:
  explicit FramedUnits(const std::vector<uint8_t> &data);
  // Whether an offer of at least four bytes is left.
  bool more() const { return read_ + 4 <= framed_; }
  const uint8_t *data() const { return data_.data() + read_; }
  int32_t length() const { return static_cast<int32_t>(framed_ - read_); }
  // The stream offset of the offer's first byte.
  size_t offset() const { return read_; }
  // Whether the offer is one unit as the front end frames it (VideoDecoder::unit_framed): it ends
  // with a start code that ends a unit, and none lies between the offer's first start code and it.
  bool one_unit() const;
  // Drops the bytes the decoder consumed of the offer (at most the whole offer).
  void consume(int32_t consumed);

 private:
  static constexpr size_t NONE = ~static_cast<size_t>(0);
  // The first byte of the first start code that ends a unit and lies wholly at or after from, or
  // NONE.
  size_t unit_start(size_t from) const;
  // Copies in up to the end of the next such start code (or of the data).
  void copy_next();
  const std::vector<uint8_t> &data_;
  size_t read_ = 0;
  size_t framed_ = 0;
};

// A started decoder with a recording sink, in decode order, like the front end makes it.
struct TestDecoder {
  explicit TestDecoder(bool i_only = false, uint8_t thread_cap = 1);
  ~TestDecoder();
  VideoDecoder *decoder;
  RecordingSink sink;
};

}  // namespace test
}  // namespace zelnar

#endif

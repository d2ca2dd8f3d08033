// A stand-in for the VideoDecoder that records every unit the front end offers it. It cuts units
// by the stream's own rule (a unit runs from its start code to the next start code that is not an
// extension or user data start code), raises the events a real decoder raises for headers, and
// lets a test script its answers (refusals, early closes, pictures delivered).
#ifndef ZELNAR_TESTS_SUPPORT_RECORDING_DECODER_H
#define ZELNAR_TESTS_SUPPORT_RECORDING_DECODER_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "decoder/picture.h"
#include "decoder/video_decoder.h"

namespace zelnar {
namespace test {

using Bytes = std::vector<uint8_t>;

struct OfferedUnit {
  int32_t code = -1;   // start code at the unit's front, -1 when the data held none
  Bytes bytes;         // from its start code to the end of the unit
  int32_t offset = 0;  // bytes in front of the start code in the data offered
  int32_t length = 0;  // bytes offered (the unit and everything behind it)
  // The front end said the offer is framed (VideoDecoder::unit_framed), and whether its last four
  // bytes are a start code that ends a unit.
  bool framed = false;
  bool ends_with_unit_start_code = false;
};

// What the decoder answers to one offer.
struct UnitReply {
  bool ok = true;
  DecodeStatus status = DEC_OK;
  int32_t consumed = -1;  // -1: through the unit's end
};

class RecordingDecoder : public VideoDecoder {
 public:
  RecordingDecoder(uint8_t thread_cap, bool i_only);
  ~RecordingDecoder() override;

  bool start_decoder() override;
  bool decode_unit(const uint8_t *data, int32_t length, int32_t *unit_code) override;
  bool probe_sequence_header(const uint8_t *data, int32_t length, int32_t *bytes_used) override;
  void decoder_flush(bool drop) override;
  void decoder_reset() override;
  DecodeStatus decoder_status() const override { return reply_status_; }
  int32_t decoder_bytes_consumed() const override { return consumed_; }

  // A picture that the test hands to the owner (kept alive by the decoder).
  Picture *make_picture(bool skipped = false, bool damaged = false);
  // Delivers a picture to the owner as the decoder's output does.
  void deliver(Picture *picture);

  // The script: called for every decode_unit offer after the unit is recorded; the default
  // answers ok and consumes the unit. Events for headers are raised before it runs.
  std::function<UnitReply(RecordingDecoder &, const OfferedUnit &)> script;
  bool raise_events = true;
  bool start_result = true;
  // When set, every picture unit is set up as a picture: the function gives the picture (or null
  // for none), its tag flag is cleared as a set-up does, and the owner hears its position; with
  // deliver_pictures the picture is then delivered at once.
  std::function<Picture *(RecordingDecoder &, const OfferedUnit &)> picture_for_unit;
  bool deliver_pictures = false;

  std::vector<OfferedUnit> offers;  // every decode_unit call
  std::vector<OfferedUnit> probes;  // every probe_sequence_header call
  std::vector<bool> flushes;
  int32_t resets = 0;  // decoder_reset calls after construction
  int32_t starts = 0;

  // The decoder the current factory made last (null before any).
  static RecordingDecoder *last;
  // Installs a factory that makes RecordingDecoders for the lifetime of the object.
  struct Install {
    Install();
    ~Install();
  };

 private:
  OfferedUnit cut(const uint8_t *data, int32_t length, int32_t *end) const;
  void raise(const OfferedUnit &unit, const uint8_t *start);

  DecodeStatus reply_status_ = DEC_OK;
  int32_t consumed_ = 0;
  std::vector<std::unique_ptr<Picture>> pictures_;
};

// The units of a stream by the same rule, as an independent splitter finds them: every unit from
// its start code (the first one that ends a unit) to the next such start code or the stream's end.
std::vector<Bytes> split_units(const Bytes &stream);
// The offset of every 00 00 01 prefix of the stream, in order: the start codes of every kind,
// extension and user data start codes among them.
std::vector<size_t> start_code_offsets(const Bytes &stream);
// Whether the byte after a 00 00 01 prefix starts a slice (01 to AF).
bool is_slice_start_code(uint8_t code);

// A start code followed by payload bytes.
Bytes unit(uint8_t code, const Bytes &payload = {0x11, 0x22, 0x33, 0x44});
Bytes concat(std::initializer_list<Bytes> parts);
// The bytes that a string of hexadecimal digits spells, two digits a byte.
Bytes from_hex(const char *hex);

}  // namespace test
}  // namespace zelnar

#endif

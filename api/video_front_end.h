// VideoFrontEnd: the state of one video stream behind its StreamObject. It owns the decoder, the
// byte buffer, the caller tag queue and the frame converter, keeps the status word and one
// reference to the output picture, and turns the host's pushes into start-code units for the
// decoder: in probe mode the decoder looks for a sequence header in the host's buffer in place, in
// buffered mode bytes are staged in the ByteBuffer and handed over one unit at a time. It is also
// the decoder's VideoDecoderSink.
#ifndef ZELNAR_API_VIDEO_FRONT_END_H
#define ZELNAR_API_VIDEO_FRONT_END_H

#include <stdint.h>

#include "api/byte_buffer.h"
#include "api/caller_tags.h"
#include "api/front_end_converter.h"
#include "decoder/video_decoder_sink.h"
#include "platform/heap.h"
#include "zelnar.h"

namespace zelnar {

class Picture;
class VideoDecoder;

using QuickConvertRoutine = int32_t (*)(const OutputFrame *frame, const SourcePlanes *planes,
                                        const SourcePitches *pitches, int32_t chroma_format, int32_t mode,
                                        uint32_t value, const uint32_t *cpu_features);

// Offers of the unit at the buffer's front that may pass without progress (the decoder refused it
// or consumed nothing of it) before the front end gives that unit up. A decoder that closes its open
// picture early consumes nothing once and then takes the same unit, so this leaves room for that
// and for a few retries of a refusal.
constexpr int32_t FRONT_UNIT_OFFER_LIMIT = 4;

class VideoFrontEnd : public VideoDecoderSink, public HeapObject {
 public:
  VideoFrontEnd();
  // Resets, then deletes the decoder, the saved header, the converter, the
  // buffer's storage and the tag queue.
  ~VideoFrontEnd() override;
  VideoFrontEnd(const VideoFrontEnd &) = delete;
  VideoFrontEnd &operator=(const VideoFrontEnd &) = delete;

  // --- VideoDecoderSink ---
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

  // --- state ---
  uint32_t option_word = 0;         // the last CMD_SET_OPTIONS value
  bool resync = true;               // the buffer does not begin with a start code
  bool feed = true;                 // the next buffered step copies host bytes before it decodes
  int32_t thread_count = 1;         // threads this stream may use
  int32_t push_result = 0;          // bytes taken by the current push
  uint32_t status_word = 0;         // STATUS_* bits
  uint8_t *saved_header = nullptr;  // the last sequence header with its extensions and user data
  uint32_t saved_header_length = 0;
  uint32_t saved_header_capacity = 0;
  CallerTagQueue tag_queue;
  VideoDecoder *decoder = nullptr;
  Picture *output_picture = nullptr;  // one reference held
  ConvertContext *converter = nullptr;
  ByteBuffer buffer;
  uint32_t cpu_features = 0;
  bool i_only = false;
  OutputFrame delivery_frame;  // the frame given with CMD_START
  bool automatic_delivery = false;

  // Offers of the front unit so far that made no progress.
  int32_t front_unit_offers = 0;
  // The stream offset at which the buffer last gave up bytes (the first byte stored after them):
  // the unit that holds it lost bytes and is handed to the decoder as incomplete.
  uint64_t given_up_offset = 0;
  // on_picture ran during the current unit.
  bool picture_delivered = false;
  // The sequence header at the buffer's front, whose end the buffer does not hold yet, has been
  // decoded as it stood by a drain; it stays for the host's next bytes, which complete it.
  bool open_header_decoded = false;

  // The unit the decoder is working on (null outside decode_unit) and the stream offset of its
  // first byte: positions that the decoder reports are turned into stream offsets by it.
  const uint8_t *unit_base = nullptr;
  uint32_t unit_length = 0;
  uint64_t unit_offset = 0;
  // The picture whose first field (or frame) received a tag at its last set-up, else null.
  Picture *first_field_tagged = nullptr;

  // The information records handed out by pointer.
  SequenceInfo sequence_info;
  SequenceExtInfo sequence_ext_info;
  GopInfo gop_info;
  PictureInfo picture_info;

  // The quick output path (quick_convert_frame; tests may put a recorder here).
  QuickConvertRoutine quick_output;
};

// A new front end, or null when it or its tag queue or converter cannot be
// allocated (everything allocated so far is freed). The decoder is made by front_end_start_decoder.
VideoFrontEnd *construct_front_end(bool single_thread, bool i_only);
// Runs the destructor and frees the object; null is ignored.
void delete_front_end(VideoFrontEnd *front_end);

// Creates the decoder when there is none, then starts it. False when either fails.
bool front_end_start_decoder(VideoFrontEnd *front_end);

// Probe mode: the decoder parses the next sequence header in the host's bytes; returns the bytes used.
int32_t front_end_push_direct(VideoFrontEnd *front_end, const uint8_t *data, int32_t length);
// Buffered mode, with data and a length above 0: returns the number of the host's bytes taken.
int32_t front_end_push_buffered(VideoFrontEnd *front_end, const uint8_t *data, int32_t length);
// The end-of-stream call: feeds the buffered units until the status word changes, then ends the
// sequence. Always returns 0.
int32_t front_end_drain(VideoFrontEnd *front_end);

// Releases the output picture, resets the decoder and puts the saved sequence header back.
void front_end_reset(VideoFrontEnd *front_end);
// Releases the output picture, flushes the decoder and puts the saved sequence header back.
void front_end_flush(VideoFrontEnd *front_end, bool drop_references);
void front_end_set_options(VideoFrontEnd *front_end, uint32_t value);
void front_end_set_skip_mode(VideoFrontEnd *front_end, int32_t value);

inline uint32_t front_end_status(const VideoFrontEnd *front_end) { return front_end->status_word; }
inline void front_end_clear_status(VideoFrontEnd *front_end) { front_end->status_word = 0; }

// --- caller tags (api/caller_tags.cpp) ---
void front_end_put_tag(VideoFrontEnd *front_end, const uint8_t *bytes, uint32_t size);
// The output picture's tag bytes, or null.
const uint8_t *front_end_get_tag(VideoFrontEnd *front_end);
// Consumes the pending tags put at or before the stream offset.
void front_end_drop_tags(VideoFrontEnd *front_end, uint64_t position);
// After the buffer stored `stored` bytes beginning at write offset offset_before: when it gave up
// buffered bytes to make room, the pending tags put among them move to where they began.
void front_end_note_given_up_bytes(VideoFrontEnd *front_end, uint64_t offset_before, uint32_t stored);
// The stream offset of a position the decoder reported: inside the unit being decoded, its offset;
// anywhere else, the buffer's write offset.
uint64_t front_end_stream_offset(const VideoFrontEnd *front_end, const uint8_t *position);

// --- information records (api/information_records.cpp); each returns the record to hand out ---
SequenceInfo *refresh_sequence_info(VideoFrontEnd *front_end);
SequenceExtInfo *refresh_sequence_ext_info(VideoFrontEnd *front_end);
GopInfo *refresh_gop_info(VideoFrontEnd *front_end);
// Null when there is no output picture (the record then keeps what it held).
PictureInfo *refresh_picture_info(VideoFrontEnd *front_end);
// Fills the host's 12-byte user data record (latest header, or the output picture); returns the
// item count. The record may lie at any address.
int32_t front_end_get_user_data(VideoFrontEnd *front_end, void *info, bool latest);

// --- frame hand-out (api/frame_hand_out.cpp); frame is an aligned copy of the host's descriptor ---
void deliver_frame_full(VideoFrontEnd *front_end, const OutputFrame *frame);
// host_frame is the host's own record (at any address: the extended form puts it at offset 1): the
// host's "EXTP" routine receives it, as the host gave it.
void deliver_frame_quick(VideoFrontEnd *front_end, const OutputFrame *frame, OutputFrame *host_frame, int32_t value);

}  // namespace zelnar

#endif

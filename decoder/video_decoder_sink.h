// VideoDecoderSink: how the decoder reports what it meets in the stream, and every picture it
// finishes, to its owner (the front end). A position is the address of a byte of the unit being
// decoded; data and length describe a byte range of that unit.
#ifndef ZELNAR_DECODER_VIDEO_DECODER_SINK_H
#define ZELNAR_DECODER_VIDEO_DECODER_SINK_H

#include <stdint.h>

namespace zelnar {

class Picture;

class VideoDecoderSink {
 public:
  // A picture is due for output.
  virtual void on_picture(Picture *picture) = 0;
  // A picture has been set up and its skip decision made; position is its start code.
  virtual void on_picture_position(Picture *picture, const uint8_t *position) = 0;
  // A picture start code, before its header is parsed.
  virtual void on_picture_start(const uint8_t *position) = 0;
  // A sequence header was parsed and accepted: data runs from its start code through the
  // extensions and user data that followed it.
  virtual void on_sequence_header(const uint8_t *data, int32_t length) = 0;
  // A sequence_end_code, before anything else is done for it.
  virtual void on_sequence_end(const uint8_t *position) = 0;
  virtual void on_sequence_extension(const uint8_t *position) = 0;
  virtual void on_sequence_display_extension(const uint8_t *position) = 0;
  // A group_start_code, before the GOP header is parsed.
  virtual void on_gop_header(const uint8_t *position) = 0;
  // One user_data: unit_code is the start code of the header it follows; data is its
  // user_data_start_code and length runs to the next start code.
  virtual void on_user_data(int32_t unit_code, const uint8_t *data, int32_t length) = 0;
  // A unit held no start code: code -1 and the reader's position.
  virtual void on_data_exhausted(int32_t code, const uint8_t *position) = 0;
  virtual ~VideoDecoderSink() {}
};

}  // namespace zelnar

#endif

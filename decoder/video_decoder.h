// The VideoDecoder: the picture-layer decoder of one video stream. The front end hands it one
// start-code unit at a time (decode_unit, or probe_sequence_header in probe mode), reads its status,
// header fields and picture slots, and receives its events and pictures through VideoDecoderSink.
#ifndef ZELNAR_DECODER_VIDEO_DECODER_H
#define ZELNAR_DECODER_VIDEO_DECODER_H

#include <stdint.h>

#include "decoder/bit_reader.h"
#include "decoder/decode_status.h"
#include "decoder/headers.h"
#include "decoder/user_data.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {

class DecodeControl;
class HeaderParser;
class Picture;
class PicturePool;
class VideoDecoderSink;
struct PostFilterRoutines;

class VideoDecoder : public HeapObject {
 public:
  // thread_cap limits the slice threads (0: no limit); i_only is the
  // open flag that outputs only I pictures.
  VideoDecoder(uint8_t thread_cap, bool i_only);
  virtual ~VideoDecoder();

  // Creates the missing parts and resets the decode control. False (status DEC_NO_MEMORY) on
  // allocation failure; the parts made so far stay.
  virtual bool start_decoder();
  // Post-filter, time code, overlay and delivery of one picture.
  virtual void output_picture(Picture *picture);
  virtual void report_picture_position(Picture *picture, const uint8_t *position);
  virtual void report_picture_start(const uint8_t *position);
  virtual void report_sequence_header(const uint8_t *data, int32_t length);
  virtual void report_sequence_end(const uint8_t *position);
  virtual void report_sequence_extension(const uint8_t *position);
  virtual void report_sequence_display_extension(const uint8_t *position);
  virtual void report_gop_header(const uint8_t *position);
  // Files the user data, then forwards it to the owner.
  virtual void report_user_data(int32_t unit_code, const uint8_t *data, int32_t length);
  virtual void report_data_exhausted(int32_t code, const uint8_t *position);

  // The entries of the front end (virtual so that its tests can substitute a recording decoder).
  // Decodes the unit at the front of data; *unit_code (when given) receives its start code or -1.
  virtual bool decode_unit(const uint8_t *data, int32_t length, int32_t *unit_code);
  // Steps over start codes up to the next sequence header and parses it with its extensions and
  // user data; *bytes_used gets the bytes read (all of them when there is no sequence header).
  virtual bool probe_sequence_header(const uint8_t *data, int32_t length, int32_t *bytes_used);
  virtual void decoder_flush(bool drop);
  virtual void decoder_reset();
  virtual DecodeStatus decoder_status() const { return status; }
  // Bytes of the last unit that the reader has consumed (0 without a reader).
  virtual int32_t decoder_bytes_consumed() const;

  // The decode control's flag: the last sequence-level event was a sequence_end_code.
  bool sequence_end_seen() const;
  // Waits for the slice workers, when there are any.
  void wait_for_workers();

  // Delivers the picture to the owner once (its delivered flag).
  void deliver_picture_once(Picture *picture);
  // Stamps the picture with the running time code and advances it by the picture's display
  // duration; re-bases it on the picture's GOP time code at temporal_reference 0. Nothing happens
  // while picture_rate is 0.
  void update_time_code(Picture *picture);
  // The user data of the latest header (latest) or of the output picture; returns the item count.
  int32_t get_user_data(UserDataItem *const **items, int32_t *context, bool latest);
  void set_overlay_scale(int32_t scale);
  void set_overlay_auto_scale();
  void init_reference_idct_table();

  // --- parts ---
  BitReader *bit_reader = nullptr;
  HeaderParser *header_parser = nullptr;
  DecodeControl *decode_control = nullptr;
  DecodeStatus status = DEC_OK;
  PicturePool *picture_pool = nullptr;
  // The picture being decoded, the newest reference and the one before it. Together they hold one
  // reference count per distinct picture.
  Picture *current = nullptr;
  Picture *backward = nullptr;
  Picture *forward = nullptr;
  PostFilterRoutines *post_filter_routines = nullptr;
  VideoDecoderSink *owner = nullptr;  // not owned; no events while it is null
  UserDataStore user_data_stores[3];
  int32_t collect_store = 0;
  int32_t output_store = 0;
  int32_t newest_reference_store = 1;
  int32_t older_reference_store = 2;
  uint32_t cpu_features = 0;

  // --- options (set by the front end) ---
  bool display_order = true;
  bool b_after_broken_link = false;
  int32_t requested_skip_mode = SKIP_MODE_NONE;
  bool half_width = false;
  bool reference_idct = false;
  bool post_filter = false;
  int32_t dc_predictor_reset = 128;
  uint8_t overlay_flags = 0;
  uint8_t overlay_scale = 0;
  uint8_t overlay_auto_scale = 1;
  uint32_t header_change = 0xFFFFFFFFu;
  uint32_t option_change = 0xFFFFFFFFu;
  int32_t thread_count = 1;
  bool i_only;
  // The unit handed to decode_unit lost bytes in the front end's buffer (set before each unit): a
  // slice in it damages its picture.
  bool unit_incomplete = false;
  // The data handed to decode_unit ends with the unit at its front, as the front end frames units
  // (set before each unit): its last four bytes are a start code that ends a unit, and when the
  // unit at the front is a slice, no other such start code lies between the slice's start code and
  // them.
  bool unit_framed = false;
  // Those four bytes of the unit being decoded when its data is framed so (and does end with a start
  // code that ends a unit), null otherwise: a slice at the data's front ends there (seek_slice_end).
  const uint8_t *unit_end = nullptr;

  // --- header fields ---
  int32_t mpeg2 = 0;  // 1 after a sequence_extension, 0 after a sequence header
  SequenceHeader sequence = {};
  SequenceExtension sequence_extension = {};
  SequenceDisplayExtension display_extension = {};
  GopHeader gop = {};
  PictureHeader picture = {};
  PictureCodingExtension coding = {};
  QuantMatrixExtension quant_matrix_extension = {};
  int32_t picture_rate = 0;  // whole pictures per second
  // Quantiser matrices in raster order.
  uint16_t intra_quantiser_matrix[64];
  uint16_t non_intra_quantiser_matrix[64];
  uint16_t chroma_intra_quantiser_matrix[64];
  uint16_t chroma_non_intra_quantiser_matrix[64];
  const uint8_t *scan = nullptr;  // scan position -> raster position

  // --- picture geometry ---
  bool second_field_pending = false;
  int32_t mb_width = 0;
  int32_t mb_height = 0;  // frame rows
  int32_t mb_count = 0;   // per picture, halved for field pictures
  int32_t blocks_per_macroblock = 0;
  int32_t plane_of_block[12] = {};
  int32_t unit_code = 0;  // start code of the unit being processed, -1 when none
  int32_t pool_size = PICTURE_POOL_SIZE;

  // --- time code ---
  TimeCode running_time_code = {};
  double picture_counter = 0.0;

 private:
  // Releases the three picture slots (a picture in two slots once) and empties them.
  void release_picture_slots();
};

// How the front end creates decoders: a VideoDecoder, unless a test set another factory
// (platform/test_seams.h).
VideoDecoderFactory video_decoder_factory();

// The byte buffer size that fits the VBV buffer of the current sequence (both parts of
// vbv_buffer_size), for the front end's buffer growth: twice the VBV size rounded up to 64 KiB,
// capped at VBV_BUFFER_BYTES_CAP.
uint32_t vbv_buffer_bytes(const VideoDecoder &decoder);
constexpr uint32_t VBV_BUFFER_BYTES_CAP = 32u << 20;

}  // namespace zelnar

#endif

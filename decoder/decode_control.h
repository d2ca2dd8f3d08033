// The decode control: the picture-layer state machine of a decoder. It handles one start-code unit
// at a time (process_unit), takes pictures from the pool, keeps the references, decides what is
// skipped, prepares and feeds the slice decoder, and closes and outputs pictures. The geometry it
// works with (macroblock counts, plane layout, frame memory, block tables) is made in
// decoder/frame_geometry.cpp.
#ifndef ZELNAR_DECODER_DECODE_CONTROL_H
#define ZELNAR_DECODER_DECODE_CONTROL_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"
#include "decoder/bit_reader.h"
#include "decoder/macroblock_coverage.h"
#include "decoder/picture_order.h"
#include "decoder/plane_layout.h"
#include "platform/heap.h"
#include "platform/threads.h"

namespace zelnar {

class VideoDecoder;
class Picture;
class SliceDecoder;
class SliceWorkerPool;
class SliceWorker;

// Vector bounds of one macroblock, in half samples of the luma plane.
struct VectorBounds {
  int16_t max_x;
  int16_t max_y;
  int16_t min_x;
  int16_t min_y;
};

class DecodeControlBase : public HeapObject {
 public:
  explicit DecodeControlBase(VideoDecoder *owner);
  virtual ~DecodeControlBase();
  // Forgets all unit state.
  virtual void control_reset();
  // Drops the open picture and, when drop is true or the last GOP was closed, the references.
  virtual void control_flush(bool drop);
  // Prepares a Picture for a new picture or field.
  virtual void init_picture_info(Picture *picture);
  // Closes the open picture (waits for the workers, holds back a first field).
  virtual void finish_picture();
  virtual bool prepare_slice_decoding() = 0;
  // Rebuilds the geometry after a size, structure or chroma format change.
  virtual bool on_sequence_change();
  // Takes the text overlay off the reference pictures before they are predicted from.
  virtual void restore_overlays() = 0;

  // Handles the unit whose start code the decoder has stored, with the reader at that start code.
  bool process_unit();
  bool reset_control() {
    control_reset();
    return true;
  }
  bool picture_type_valid() const;
  bool sequence_valid() const;
  bool decode_slice_direct(BitReader *reader, int32_t code);
  // Hands one slice to the workers: the reader stands just after the slice start code `code`; it is
  // left at the next start code. Consecutive slices of one row form one batch on one worker.
  bool queue_slice(BitReader *reader, int32_t code);
  // Publishes the job being filled to the workers, if it holds slices.
  void dispatch_pending_batch();
  // Dispatches the pending batch, waits until every slice worker is idle and adds their macroblock
  // counts (and whether a slice failed) to the current picture.
  void wait_for_workers();
  bool update_geometry();
  // Adds HEADER_CHANGED_SIZE when the headers now give another macroblock width or height than
  // the layout was made for (progressive_sequence or the MPEG-1/MPEG-2 rule changed the rows).
  void note_macroblock_change();
  void compute_plane_layout();
  // True when the sequence header at the reader will make the next picture start lay out the
  // pictures anew (another size, chroma format or macroblock row count).
  bool sequence_header_changes_layout() const;
  // The newest reference picture has not gone out yet (display order), and no field pair is half done.
  bool newest_reference_pending() const;
  // Outputs the newest reference picture, as at a sequence_end_code: with its own user data store
  // when it has not gone out yet.
  void output_newest_reference();

  AlignedBuffer *frame_memory = nullptr;
  VideoDecoder *decoder;
  SliceDecoder *slice_decoder = nullptr;
  CriticalSection setup_lock;
  CriticalSection unit_lock;
  PlaneLayout plane_layout = {};
  int32_t pictures_since_gop = 0;
  int32_t gop_first_temporal_reference = 0;
  int32_t pictures_seen = 0;
  // Reference pictures (I or P frames, or first fields) set up since the last GOP header, reset or
  // sequence end.
  int32_t references_since_gop = 0;
  // The GOP header in the decoder's fields is the one the pictures being decoded belong to: set by a
  // GOP header of a known sequence, cleared by a reset and by a sequence end. After a sequence end
  // the decoder is at a stream's start, where pictures without a GOP header of their own are in no
  // closed GOP.
  bool gop_known = false;
  bool picture_open = false;
  bool sequence_header_seen = false;
  bool sequence_end_seen = false;  // the last sequence-level event was a sequence_end_code
  bool one_reference = false;
  bool two_references = false;
  bool sequence_header_after_pictures = false;
  int32_t worker_count = 1;
  bool workers_in_use = false;
  SliceWorkerPool *worker_pool = nullptr;
  CriticalSection batch_lock;
  int32_t skip_mode = 0;
  // The half-width choice the layout was last built for (-1: none yet).
  int32_t layout_half_width = -1;
  // The macroblocks that the slices of the picture or field being decoded covered: started by
  // init_picture_info, marked by the slice decoders, read by finish_picture.
  MacroblockCoverage coverage;
  // A picture since the last sequence header or reset coded its padding rows (the macroblock rows
  // below the displayed height): the stream codes them, and its pictures may predict from them.
  bool padding_rows_coded = false;
  // What the temporal references of the stream's pictures prove lost.
  PictureOrderCheck picture_order;
  // The macroblock row of the last slice of the picture or field being decoded (-1: none yet).
  int32_t last_slice_row = -1;

 protected:
  bool picture_start(const uint8_t *unit_position);
  bool slice_unit(int32_t code);
  // Notes the row of a slice of the picture: a slice above the last one belongs to a picture whose
  // header was lost.
  void note_slice_row(Picture *picture, int32_t code);
  // Marks the newest reference picture for what the picture order found at a picture start or a
  // GOP header.
  void apply_order_finding(int32_t finding);
  bool sequence_header_unit(const uint8_t *unit_position);
  bool sequence_end_unit(const uint8_t *unit_position);
  bool gop_unit(const uint8_t *unit_position);
  bool skip_decision(Picture *picture);
  // Whether the B picture being set up or closed may be predicted from the forward reference.
  bool b_predicts_forward() const;
  // closed_gop and broken_link of the GOP the pictures being decoded belong to (0 without one).
  int32_t closed_gop() const;
  int32_t broken_link() const;
  // Hands the picture just closed (of the given type) to the output in decode or display order.
  void output_closed_picture(int32_t type);
  // Closes a first field whose partner never came as a damaged picture of its own.
  void close_lone_first_field();
  // Whether the picture or field just closed is complete (see finish_picture); marks it damaged
  // when it is not.
  void judge_completeness(Picture *picture);
};

// The stream block number of block (v, h) of a plane (Y 0-3, then Cb and Cr interleaved from 4).
int32_t stream_block_number(int32_t plane, int32_t v, int32_t h);

class DecodeControl : public DecodeControlBase {
 public:
  // Null on allocation failure.
  static DecodeControl *create(VideoDecoder *owner);
  ~DecodeControl() override;
  void finish_picture() override;
  bool prepare_slice_decoding() override;
  bool on_sequence_change() override;
  void restore_overlays() override;

  bool allocate_frame_memory();
  void build_block_tables();
  // Sets apart every pool picture that someone besides the decoder holds (set_apart_picture).
  void set_apart_held_pictures();

  // Byte offsets of each block inside its plane: [frame DCT | field DCT][row][column][block].
  AlignedBuffer *block_offsets = nullptr;
  // Vector bounds per macroblock, indexed by row * mb_width + column.
  AlignedBuffer *vector_bounds = nullptr;

  const int32_t *block_offset_table(bool field_dct) const;
  const VectorBounds *vector_bound_table() const {
    return vector_bounds ? reinterpret_cast<const VectorBounds *>(vector_bounds->data) : nullptr;
  }

 private:
  explicit DecodeControl(VideoDecoder *owner) : DecodeControlBase(owner) {}
};

}  // namespace zelnar

#endif

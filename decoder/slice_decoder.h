// The slice decoders: one object decodes the slices of the current picture into its planes. The
// decode control (or a slice worker) calls begin_picture once per picture or field and
// decode_slice once per slice. SliceDecoder holds the slice layer proper: the slice header, the
// macroblock address increment, macroblock_type, motion_type and dct_type, the order of the
// per-class macroblock operations, and what a failed slice leaves behind. The concrete classes
// (MPEG-1 and MPEG-2, full and half width) provide the macroblock operations; the decode control
// creates them through the slice decoder factory.
#ifndef ZELNAR_DECODER_SLICE_DECODER_H
#define ZELNAR_DECODER_SLICE_DECODER_H

#include <stdint.h>

#include "decoder/bit_reader.h"
#include "decoder/slice_bits.h"
#include "decoder/slice_vlc.h"
#include "kernels/block_routines.h"
#include "platform/heap.h"
#include "platform/test_seams.h"
#include "platform/threads.h"

namespace zelnar {

class VideoDecoder;
class DecodeControl;
class HeaderParser;

// Class flags: the decode control compares them with the stream to see whether its decoder fits.
constexpr int32_t SLICE_DECODER_MPEG1 = 1;
constexpr int32_t SLICE_DECODER_MPEG2 = 2;
constexpr int32_t SLICE_DECODER_HALF_WIDTH = 4;

// coded_block_pattern bit of each block, block 0 the most significant, for 6, 8 and 12 blocks
// per macroblock.
extern const int32_t BLOCK_BITS_6[6];
extern const int32_t BLOCK_BITS_8[8];
extern const int32_t BLOCK_BITS_12[12];

class SliceDecoder : public HeapObject {
 public:
  // `decoder` may be null only for stand-ins that replace decode_slice
  // and begin_picture (the feature word is then 0).
  SliceDecoder(VideoDecoder *decoder, int32_t class_flags);
  virtual ~SliceDecoder();

  // Copies the per-picture fields from the decoder's header fields and geometry. True in every
  // class (false would fail the picture start).
  virtual bool begin_picture();
  // Called by the decode control on reset and flush and by the worker pool on a reset: every
  // class leaves it empty.
  virtual void reset_slice_decoder() {}
  // Decodes one slice. The reader stands right after the slice start code `code` with an empty
  // buffer (the low byte of `code` is slice_vertical_position); the macroblocks decoded or
  // skipped are added to *macroblock_counter. False on a bit-stream error; the reader then
  // stands at or before the first byte that was not consumed, and after the slice start code.
  virtual bool decode_slice(BitReader *reader, int32_t code, int32_t *macroblock_counter);
  // Marks macroblocks first .. end - 1 of the current picture (or field) in the decode control's
  // coverage map, as decoded by one slice whose data ended right after them (ended_cleanly) or
  // went on past them. decode_slice calls it once per slice; a stand-in that replaces decode_slice
  // calls it for what it claims to decode.
  void cover_macroblocks(int32_t first, int32_t end, bool ended_cleanly);
  // Runs store_macroblock_qscale and fill_macroblock for every macroblock from the current
  // address to the end of the picture.
  virtual void fill_remaining_macroblocks();

  // The per-class macroblock operations, in the order decode_slice calls them. All work on
  // `bits`; each that returns bool returns false on a bit-stream error.
  virtual bool reset_predictors() = 0;         // once per slice, before its first macroblock
  virtual void store_macroblock_qscale() = 0;  // every macroblock that is not skipped
  virtual void read_quantiser_scale() = 0;     // macroblocks with MB_QUANT
  virtual bool decode_intra_macroblock() = 0;  // MB_INTRA
  virtual bool decode_motion() = 0;            // every other macroblock
  virtual bool decode_coded_blocks() = 0;      // after decode_motion, with MB_PATTERN
  virtual bool skip_macroblocks() = 0;         // skip_count macroblocks; advances the address and count
  virtual void fill_macroblock() = 0;

  int32_t class_flags() const { return class_flags_; }

  // Reads one motion_code and its motion_residual for r_size and returns the vector delta.
  // r_size -1 (the forbidden f_code 0) marks the macroblock as failed, so that decode_slice ends
  // the slice there, and reads the code as for r_size 0: no shift is ever negative.
  int32_t decode_motion_code(int32_t r_size) {
    if (r_size < 0) {
      vector_error = true;
      r_size = 0;
    }
    return read_motion_code(bits, r_size);
  }

  // --- state (fields of the slice layer; the macroblock operations read and update them) ---
  VideoDecoder *decoder;
  HeaderParser *header_parser;
  BitReader *reader = nullptr;  // the caller's reader of the slice being decoded
  ClearBlockRoutine clear_block;
  SliceBits bits = {0, 16, nullptr, nullptr};
  int32_t picture_coding_type = 0;
  int32_t picture_structure = 3;
  int32_t frame_pred_frame_dct = 1;
  int32_t q_scale_type = 0;
  int32_t macroblock_address = 0;
  int32_t macroblocks_in_picture = 0;
  // Where the current slice ends: the end of the picture, or for MPEG-2 (whose slices never leave
  // their macroblock row) the end of the slice's row, so that a damaged or repeated slice cannot
  // write into the rows of other slices (which slice workers may be decoding at the same time).
  // decode_slice sets it; skip_macroblocks stops there too.
  int32_t slice_end_address = 0;
  int32_t skip_count = 0;        // macroblock_address_increment - 1 of the pending increment
  uint32_t macroblock_type = 0;  // MB_* flags, MB_FIELD_DCT included
  int32_t motion_type = 0;       // 0 no motion, else frame_motion_type or field_motion_type as read
  int32_t mb_width = 0;
  int32_t blocks_per_macroblock = 6;
  const int32_t *plane_of_block = nullptr;
  int32_t total_blocks = 0;
  int32_t macroblock_count = 0;  // decoded or skipped by the current decode_slice call
  const uint8_t *scan = nullptr;
  int32_t quantiser_scale_code = 0;
  int32_t quantiser_scale = 0;
  int32_t dc_predictor[3] = {128, 128, 128};
  const int32_t *block_bits = BLOCK_BITS_6;
  int32_t luma_dc_reset = 128;
  // Set by decode_motion_code when a vector is read with the forbidden f_code 0.
  bool vector_error = false;
  CriticalSection lock;

 protected:
  int32_t class_flags_;
};

// Creates the slice decoder of the given class flags (SLICE_DECODER_MPEG1 or _MPEG2, with or
// without SLICE_DECODER_HALF_WIDTH) for the decoder; null on allocation failure. The library's own
// unless a test set another (platform/test_seams.h).
SliceDecoderFactory slice_decoder_factory();
// The library's own factory.
SliceDecoder *create_slice_decoder(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);

}  // namespace zelnar

#endif

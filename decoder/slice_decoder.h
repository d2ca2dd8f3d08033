// The slice decoder interface the decode control drives: one object decodes the slices of the
// current picture into its planes. The concrete classes (MPEG-1 and MPEG-2, full and half width)
// derive from it; the decode control creates them through the slice decoder factory.
#ifndef ZELNAR_DECODER_SLICE_DECODER_H
#define ZELNAR_DECODER_SLICE_DECODER_H

#include <stdint.h>

#include "decoder/bit_reader.h"
#include "platform/heap.h"

namespace zelnar {

class VideoDecoder;
class DecodeControl;

// Class flags: the decode control compares them with the stream to see whether its decoder fits.
constexpr int32_t SLICE_DECODER_MPEG1 = 1;
constexpr int32_t SLICE_DECODER_MPEG2 = 2;
constexpr int32_t SLICE_DECODER_HALF_WIDTH = 4;

class SliceDecoder : public HeapObject {
 public:
  explicit SliceDecoder(int32_t class_flags) : class_flags_(class_flags) {}
  virtual ~SliceDecoder() {}
  // Prepares for the decoder's current picture; every class returns true.
  virtual bool begin_picture() { return true; }
  // Called on reset and flush.
  virtual void reset_slice_decoder() {}
  // Decodes one slice. The reader stands just after the slice start code `code` (its low byte is
  // slice_vertical_position); macroblocks decoded are added to *macroblock_counter. False when the
  // slice failed; the reader is then where decoding stopped.
  virtual bool decode_slice(BitReader *reader, int32_t code, volatile int32_t *macroblock_counter) = 0;

  int32_t class_flags() const { return class_flags_; }

 protected:
  int32_t class_flags_;
};

// Creates the slice decoder of the given class flags (SLICE_DECODER_MPEG1 or _MPEG2, with or
// without SLICE_DECODER_HALF_WIDTH) for the decoder; null on allocation failure.
using SliceDecoderFactory = SliceDecoder *(*)(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);
SliceDecoderFactory slice_decoder_factory();
// Tests may substitute a factory; null restores the default.
void set_slice_decoder_factory(SliceDecoderFactory factory);
// The library's own factory.
SliceDecoder *create_slice_decoder(VideoDecoder *decoder, DecodeControl *control, int32_t class_flags);

}  // namespace zelnar

#endif

// Pictures and the picture pool. A Picture is one decoded frame: its planes in the frame memory,
// one quantiser byte per macroblock, copies of the header values it was decoded with, the caller
// tag and time code that go out with it, and a few state flags. Pictures are shared by an atomic
// reference count; at the last release a picture goes back to its pool.
#ifndef ZELNAR_DECODER_PICTURE_H
#define ZELNAR_DECODER_PICTURE_H

#include <stdint.h>

#include "decoder/aligned_buffer.h"
#include "decoder/headers.h"
#include "decoder/plane_layout.h"
#include "platform/heap.h"

namespace zelnar {

class PicturePool;

// What the text overlay keeps per picture to restore the samples it covered.
struct PictureOverlay {
  uint8_t flags = 0;
  uint8_t scale = 0;
  uint8_t auto_scale = 0;
  uint32_t region_width[3] = {0, 0, 0};
  uint32_t region_height[3] = {0, 0, 0};
  uint8_t *save[3] = {nullptr, nullptr, nullptr};
  AlignedBuffer *save_area = nullptr;  // owned; null when it could not be allocated
  uint8_t drawn = 0;
};

// The reference-counted frame that Picture builds on.
class ReferenceCountedFrame : public HeapObject {
 public:
  virtual ~ReferenceCountedFrame() {}
  // Drops one reference; at 0 the frame goes back to its pool. Returns the count after the call.
  virtual int32_t release() = 0;
};

class Picture : public ReferenceCountedFrame {
 public:
  explicit Picture(PicturePool *owner);
  ~Picture() override;
  int32_t release() override;
  // Adds one reference; returns the count after it.
  int32_t add_ref();

  PicturePool *pool;
  int32_t picture_coding_type = 0;  // 1 I, 2 P, 3 B
  int32_t picture_structure = 0;    // 1 top field, 2 bottom field, 3 frame
  int32_t second_field = 0;         // the last field set up into this picture was a frame's second field
  int32_t top_field_first = 0;
  int32_t repeat_first_field = 0;
  int32_t progressive_frame = 0;
  int32_t chroma_format = 0;     // 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint8_t skipped = 0;           // its slices are not decoded: the front end reports it not displayable
  volatile uint8_t damaged = 0;  // a slice failed, macroblocks are missing, or a reference is damaged
  uint8_t padding_missing = 0;   // macroblocks of the padding rows below the displayed height were not decoded
  // The reference picture coded after this one was lost: a picture predicted from this one in its
  // place is predicted across the loss (this picture itself is intact).
  uint8_t successor_lost = 0;
  uint8_t delivered = 0;  // it has reached the front end
  int32_t temporal_reference = 0;
  // The decode control's layout, or the picture's own copy of it once the picture was set apart.
  const PlaneLayout *plane_layout = nullptr;
  int32_t horizontal_size = 0;  // the sequence's horizontal_size when the picture was set up
  int32_t vertical_size = 0;    // the sequence's vertical_size when the picture was set up
  PictureHeaderCopy picture_header = {};
  CodingExtensionCopy coding_extension = {};
  int32_t reserved[7] = {};
  QuantMatrixExtension quant_matrix_extension = {};
  uint8_t tag[128] = {};  // the caller tag's bytes (at most 32 are used)
  uint8_t tag_flag = 0;
  TimeCode time_code = {};
  GopHeader gop = {};               // the GOP header in force when the picture was set up
  int32_t decoded_macroblocks = 0;  // of the current field for a field pair
  volatile int32_t reference_count = 0;
  uint8_t *y = nullptr;
  uint8_t *cb = nullptr;
  uint8_t *cr = nullptr;
  uint8_t *quantiser = nullptr;  // one quantiser_scale byte per macroblock, mb_width per row
  PictureOverlay overlay;
  // A picture set apart from its pool (set_apart_picture) owns a copy of its planes and of the
  // layout they were decoded in, and deletes itself at its last release.
  AlignedBuffer *own_planes = nullptr;
  PlaneLayout own_layout = {};
};

class PicturePoolBase : public HeapObject {
 public:
  virtual ~PicturePoolBase();
  // The first free picture with one reference, or null when none is free.
  virtual Picture *acquire_picture();
  // Marks the picture free again; a picture that is not in the pool changes nothing.
  virtual void give_back_picture(Picture *picture);

  Picture **pictures = nullptr;
  uint8_t *free = nullptr;  // 1 = free
  int32_t count = 0;
  int32_t free_count = 0;

 protected:
  PicturePoolBase() {}
  // Allocates the arrays and the pictures; false when any allocation fails.
  bool create_pictures(int32_t picture_count, PicturePool *owner);
};

class PicturePool : public PicturePoolBase {
 public:
  // A pool of count pictures; null when the pool or any of its pictures cannot be allocated.
  static PicturePool *create(int32_t picture_count);
  Picture *acquire_picture() override;

 private:
  PicturePool() {}
};

// Copies everything that describes the picture (its type, structure, flags, header copies, layout
// pointer, caller tag, time code and GOP copy), but not its planes, quantiser bytes, pool,
// reference count or overlay state: a spare picture that goes out in a picture's place, or a
// new pool picture that stands for one set apart, takes the other's description.
void copy_picture_description(Picture *to, const Picture *from);
// Before the frame memory is planned anew: a pool picture that someone besides the decoder still
// holds (the host's output picture) is set apart. It keeps a copy of its planes and of its layout
// until its last release, when it deletes itself, and a new picture takes its place in the pool;
// in the decoder's picture slots that new picture stands for it (it takes the picture's header
// values and the decoder's count). Returns false when the memory for it could not be had; the
// picture then stays in the pool and is planned anew with the others.
bool set_apart_picture(PicturePoolBase *pool, int32_t index, Picture **slots, int32_t slot_count);
// Takes every pool picture off the frame memory (no planes, no quantiser area): done before the
// block is freed, so that no picture, not even one the host still holds, points into it.
void detach_frame_memory(PicturePoolBase *pool);
// Carves the frame memory block into the quantiser bytes and the three planes of every pool
// picture, in pool order, and fills the planes (Y 0, Cb and Cr 0x80) and the quantiser bytes (0).
void assign_frame_memory(PicturePoolBase *pool, uint8_t *block, int32_t mb_width, int32_t mb_height,
                         const PlaneLayout &layout);
// Bytes of the frame memory of one picture and of the whole pool (with the tail margin); 0 when
// the size does not fit in 32 bits.
uint64_t frame_memory_picture_bytes(int32_t mb_width, int32_t mb_height, const PlaneLayout &layout);
uint32_t frame_memory_bytes(int32_t picture_count, int32_t mb_width, int32_t mb_height, const PlaneLayout &layout);
// The margin left after the last plane: motion-compensation loads may read past the last sample.
constexpr uint32_t FRAME_MEMORY_TAIL_MARGIN = 64;

}  // namespace zelnar

#endif

/*
 * Pictures circulate by reference count: the pool hands one out with a count of 1, holders add and
 * release references, and the release that reaches 0 marks it free again. The planes are not
 * allocated per picture; one block, sized by the same arithmetic that later carves it up, serves
 * the whole pool. Before that block is replaced, a picture still held elsewhere can be moved onto
 * planes of its own. It then leaves the pool and deletes itself at its last release.
 */
#include "decoder/picture.h"

#include <string.h>

#include "platform/test_seams.h"
#include "platform/threads.h"

namespace zelnar {

namespace {

volatile int32_t g_pictures_alive = 0;

}  // namespace

// The count starts at 0, so a new picture belongs to nobody until it is acquired or given a
// reference.
Picture::Picture(PicturePool *owner) : pool(owner) {
  overlay.save_area = new (std::nothrow) AlignedBuffer;
  interlocked_increment(&g_pictures_alive);
}

Picture::~Picture() {
  delete overlay.save_area;
  delete own_planes;
  interlocked_decrement(&g_pictures_alive);
}

int32_t pictures_alive() { return g_pictures_alive; }

int32_t Picture::add_ref() {
  interlocked_increment(&reference_count);
  return reference_count;
}

int32_t Picture::release() {
  const int32_t before = reference_count;
  if (before > 0) {
    // The decision rests on the value the atomic decrement returns, not on a second read of the
    // count, so of several threads releasing at once just one sees 0.
    if (interlocked_decrement(&reference_count) == 0) {
      if (pool) {
        pool->give_back_picture(this);
      } else if (own_planes) {
        // Set apart from its pool: nobody holds it any more.
        delete this;
        // The object is gone here, so the count can no longer be read from it.
        return 0;
      }
    }
  } else if (before == 0 && pool) {
    // A release at count 0 does not push the count below zero; it only makes sure the pool has the
    // picture marked free.
    pool->give_back_picture(this);
  }
  return reference_count;
}

PicturePoolBase::~PicturePoolBase() {
  if (pictures) {
    // After a failed creation the tail of the array is still null, and deleting null does nothing.
    // A picture set apart is no longer in the array and outlives the pool.
    for (int32_t i = 0; i < count; ++i) delete pictures[i];
  }
  heap_free(pictures);
  heap_free(free);
}

bool PicturePoolBase::create_pictures(int32_t picture_count, PicturePool *owner) {
  pictures = static_cast<Picture **>(heap_alloc_zeroed(sizeof(Picture *) * static_cast<uint32_t>(picture_count)));
  free = static_cast<uint8_t *>(heap_alloc_zeroed(static_cast<uint32_t>(picture_count)));
  if (!pictures || !free) return false;
  // Set before the loop, so that the destructor also deletes the pictures made before a failure.
  count = picture_count;
  for (int32_t i = 0; i < picture_count; ++i) {
    pictures[i] = new (std::nothrow) Picture(owner);
    if (!pictures[i]) return false;
    free[i] = 1;
  }
  free_count = picture_count;
  return true;
}

Picture *PicturePoolBase::acquire_picture() {
  for (int32_t i = 0; i < count; ++i) {
    if (free[i]) {
      free[i] = 0;
      --free_count;
      pictures[i]->add_ref();
      return pictures[i];
    }
  }
  return nullptr;
}

void PicturePoolBase::give_back_picture(Picture *picture) {
  for (int32_t i = 0; i < count; ++i) {
    if (pictures[i] == picture) {
      // A picture that is already free stays free and is not counted twice.
      if (!free[i]) {
        free[i] = 1;
        ++free_count;
      }
      return;
    }
  }
}

PicturePool *PicturePool::create(int32_t picture_count) {
  PicturePool *pool = new (std::nothrow) PicturePool;
  if (!pool) return nullptr;
  // The negative test comes first because the count is cast to unsigned for the array sizes.
  if (picture_count < 0 || !pool->create_pictures(picture_count, pool)) {
    delete pool;
    return nullptr;
  }
  return pool;
}

Picture *PicturePool::acquire_picture() {
  Picture *picture = PicturePoolBase::acquire_picture();
  // A drawing left from the picture's previous use must not be restored over new content.
  if (picture) picture->overlay.drawn = 0;
  return picture;
}

namespace {

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
uint64_t round_up16(uint64_t value) { return (value + 15) & ~static_cast<uint64_t>(15); }

struct AreaSizes {
  uint64_t quantiser;
  uint64_t y;
  uint64_t chroma;  // each of Cb and Cr
};

// The Cb plane's size stands for Cr too. Since every area is a multiple of 16, each one keeps the
// 16-byte alignment of the block's start.
AreaSizes area_sizes(int32_t mb_width, int32_t mb_height, const PlaneLayout &layout) {
  AreaSizes sizes;
  sizes.quantiser = round_up16(static_cast<uint64_t>(mb_width) * static_cast<uint64_t>(mb_height));
  sizes.y = round_up16(static_cast<uint64_t>(layout.plane[PLANE_Y].pitch) *
                       static_cast<uint64_t>(layout.plane[PLANE_Y].height));
  sizes.chroma = round_up16(static_cast<uint64_t>(layout.plane[PLANE_CB].pitch) *
                            static_cast<uint64_t>(layout.plane[PLANE_CB].height));
  return sizes;
}

}  // namespace

// With 45 x 30 macroblocks, a 720 x 480 luma plane and 360 x 240 chroma planes: 1360 (1350 rounded
// up) + 345600 + 2 * 86400 = 519760 bytes.
uint64_t frame_memory_picture_bytes(int32_t mb_width, int32_t mb_height, const PlaneLayout &layout) {
  const AreaSizes s = area_sizes(mb_width, mb_height, layout);
  return s.quantiser + s.y + 2 * s.chroma;
}

uint32_t frame_memory_bytes(int32_t picture_count, int32_t mb_width, int32_t mb_height, const PlaneLayout &layout) {
  if (mb_width < 0 || mb_height < 0 || picture_count < 0) return 0;
  const uint64_t total =
      frame_memory_picture_bytes(mb_width, mb_height, layout) * static_cast<uint64_t>(picture_count) +
      FRAME_MEMORY_TAIL_MARGIN;
  // The aligned allocation adds its own header and alignment slack: keep well inside 32 bits.
  if (total > 0x7FFFFFFFull) return 0;
  return static_cast<uint32_t>(total);
}

// The layout is shared by pointer, not duplicated, so it must outlive both pictures.
void copy_picture_description(Picture *to, const Picture *from) {
  to->picture_coding_type = from->picture_coding_type;
  to->picture_structure = from->picture_structure;
  to->second_field = from->second_field;
  to->top_field_first = from->top_field_first;
  to->repeat_first_field = from->repeat_first_field;
  to->progressive_frame = from->progressive_frame;
  to->chroma_format = from->chroma_format;
  to->skipped = from->skipped;
  to->damaged = from->damaged;
  to->successor_lost = from->successor_lost;
  to->temporal_reference = from->temporal_reference;
  to->plane_layout = from->plane_layout;
  to->horizontal_size = from->horizontal_size;
  to->vertical_size = from->vertical_size;
  to->picture_header = from->picture_header;
  to->coding_extension = from->coding_extension;
  for (int i = 0; i < 7; ++i) to->reserved[i] = from->reserved[i];
  to->quant_matrix_extension = from->quant_matrix_extension;
  for (int i = 0; i < 128; ++i) to->tag[i] = from->tag[i];
  to->tag_flag = from->tag_flag;
  to->time_code = from->time_code;
  to->gop = from->gop;
}

// Everything that can fail comes before the first change to the picture, the pool or the slots, so
// a false return leaves all three as they were.
bool set_apart_picture(PicturePoolBase *pool, int32_t index, Picture **slots, int32_t slot_count) {
  Picture *picture = pool->pictures[index];
  const PlaneLayout *layout = picture->plane_layout;
  uint8_t *const from[3] = {picture->y, picture->cb, picture->cr};
  if (layout == nullptr || from[0] == nullptr || from[1] == nullptr || from[2] == nullptr) return false;
  uint64_t bytes[3];
  // The same margin after the last plane as in the frame memory: the output paths may load past
  // the last sample.
  uint64_t total = FRAME_MEMORY_TAIL_MARGIN;
  for (int k = 0; k < 3; ++k) {
    bytes[k] = static_cast<uint64_t>(layout->plane[k].pitch) * static_cast<uint64_t>(layout->plane[k].height);
    total += round_up16(bytes[k]);
  }
  if (total > 0x7FFFFFFFull) return false;
  AlignedBuffer *planes = new (std::nothrow) AlignedBuffer;
  Picture *stand_in = new (std::nothrow) Picture(picture->pool);
  if (planes == nullptr || stand_in == nullptr || !aligned_buffer_reset(planes, static_cast<uint32_t>(total), true)) {
    delete planes;
    delete stand_in;
    return false;
  }
  uint8_t *to[3];
  uint8_t *p = planes->data;
  for (int k = 0; k < 3; ++k) {
    to[k] = p;
    memcpy(p, from[k], static_cast<size_t>(bytes[k]));
    p += round_up16(bytes[k]);
  }
  memset(p, 0, FRAME_MEMORY_TAIL_MARGIN);

  // The new pool picture stands for the one set apart wherever the decoder holds it, with the
  // decoder's count; otherwise it is free.
  copy_picture_description(stand_in, picture);
  stand_in->delivered = picture->delivered;
  bool held = false;
  for (int32_t s = 0; s < slot_count; ++s) {
    if (slots[s] != picture) continue;
    slots[s] = stand_in;
    held = true;
  }
  pool->pictures[index] = stand_in;
  // One reference moves, however many slots named the picture. The other holder's reference must
  // still remain after the decrement, for example 2 becoming 1, because no deletion happens here.
  if (held) {
    stand_in->add_ref();
    interlocked_decrement(&picture->reference_count);
  } else if (!pool->free[index]) {
    pool->free[index] = 1;
    ++pool->free_count;
  }

  picture->own_planes = planes;
  picture->own_layout = *layout;
  picture->plane_layout = &picture->own_layout;
  picture->y = to[0];
  picture->cb = to[1];
  picture->cr = to[2];
  picture->quantiser = nullptr;
  // Without a pool, release() takes its deleting branch at count 0, which needs own_planes to be
  // set.
  picture->pool = nullptr;
  return true;
}

void detach_frame_memory(PicturePoolBase *pool) {
  if (pool == nullptr) return;
  for (int32_t i = 0; i < pool->count; ++i) {
    Picture *picture = pool->pictures[i];
    if (picture == nullptr) continue;
    picture->quantiser = nullptr;
    picture->y = picture->cb = picture->cr = nullptr;
  }
}

// The block must hold at least frame_memory_bytes() for the same arguments. With the sizes of the
// example above, the first picture has its quantiser bytes at 0, Y at 1360, Cb at 346960 and Cr at
// 433360, and the second picture starts at 519760.
void assign_frame_memory(PicturePoolBase *pool, uint8_t *block, int32_t mb_width, int32_t mb_height,
                         const PlaneLayout &layout) {
  const AreaSizes s = area_sizes(mb_width, mb_height, layout);
  uint8_t *p = block;
  for (int32_t i = 0; i < pool->count; ++i) {
    Picture *picture = pool->pictures[i];
    picture->quantiser = p;
    memset(p, 0, static_cast<size_t>(s.quantiser));
    p += s.quantiser;
    picture->y = p;
    memset(p, 0, static_cast<size_t>(s.y));
    p += s.y;
    picture->cb = p;
    memset(p, 0x80, static_cast<size_t>(s.chroma));
    p += s.chroma;
    picture->cr = p;
    memset(p, 0x80, static_cast<size_t>(s.chroma));
    p += s.chroma;
    // The cleared planes carry no overlay: what was saved from the old planes is never put back.
    picture->overlay.drawn = 0;
  }
  memset(p, 0, FRAME_MEMORY_TAIL_MARGIN);
}

}  // namespace zelnar

// The decoder's picture geometry: the macroblock columns and rows of a sequence, whether a new
// sequence header changes them, the plane layout of its pictures, the frame memory that holds the
// pool's planes, the pictures set apart when it is made again, and the block offset tables that the
// slice decoders address the planes with. The decode control calls these at a sequence header, at
// the first picture after a change, and when half-width decoding is switched.
#include <new>

#include "decoder/decode_control.h"
#include "decoder/header_parser.h"
#include "decoder/output_stages.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

uint32_t round_up(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The macroblock columns and frame rows of a sequence: an interlaced MPEG-2 sequence has whole
// field rows.
void macroblock_geometry(int32_t h, int32_t v, bool interlaced_mpeg2, int32_t *width, int32_t *height) {
  *width = (h + 15) / 16;
  if (interlaced_mpeg2)
    *height = (v + 31) / 32 * 2;
  else
    *height = (v + 15) / 16;
}

// The same for the current headers.
void macroblock_geometry(const VideoDecoder *d, int32_t *width, int32_t *height) {
  macroblock_geometry(d->sequence.horizontal_size, d->sequence.vertical_size,
                      d->mpeg2 && d->sequence_extension.progressive_sequence == 0, width, height);
}

}  // namespace

void DecodeControlBase::note_macroblock_change() {
  VideoDecoder *d = decoder;
  int32_t width, height;
  macroblock_geometry(d, &width, &height);
  // The size bits follow the sequence header's sizes only; the rows also follow progressive_sequence
  // and the MPEG-2 flag. Planes, frame memory and tables made for fewer rows must be made again.
  if (width != d->mb_width || height != d->mb_height) d->header_change |= HEADER_CHANGED_SIZE;
}

bool DecodeControlBase::sequence_header_changes_layout() const {
  const VideoDecoder *d = decoder;
  SequenceGeometry g;
  if (!peek_sequence_geometry(*d->bit_reader, &g)) return false;
  // What the parse and the next picture start would find: another size or chroma format, or
  // another macroblock row count (progressive_sequence, MPEG-1 and MPEG-2).
  const int32_t chroma_format = g.mpeg2 ? g.chroma_format : 1;
  if (g.horizontal_size != d->sequence.horizontal_size || g.vertical_size != d->sequence.vertical_size ||
      chroma_format != d->sequence_extension.chroma_format) {
    return true;
  }
  int32_t width, height;
  macroblock_geometry(g.horizontal_size, g.vertical_size, g.mpeg2 && g.progressive_sequence == 0, &width, &height);
  return width != d->mb_width || height != d->mb_height;
}

bool DecodeControlBase::update_geometry() {
  VideoDecoder *d = decoder;
  if (!d->mpeg2) {
    d->coding.progressive_frame = 1;
    d->coding.picture_structure = PICTURE_STRUCTURE_FRAME;
    d->coding.frame_pred_frame_dct = 1;
    d->display_extension.matrix_coefficients = 5;
  }
  note_macroblock_change();
  macroblock_geometry(d, &d->mb_width, &d->mb_height);
  // A field has mb_height / 2 rows; with an odd frame row count (a progressive sequence coded in
  // fields) the half row at the bottom has no table entries and is not addressable.
  if (d->coding.picture_structure != PICTURE_STRUCTURE_FRAME)
    d->mb_count = d->mb_width * (d->mb_height >> 1);
  else
    d->mb_count = d->mb_width * d->mb_height;
  if (d->header_change & HEADER_CHANGED_LAYOUT) compute_plane_layout();
  if (!frame_memory) {
    frame_memory = new (std::nothrow) AlignedBuffer;
    if (!frame_memory) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
  }
  return true;
}

bool DecodeControlBase::on_sequence_change() { return update_geometry(); }

void DecodeControlBase::compute_plane_layout() {
  VideoDecoder *d = decoder;
  const int32_t b = d->half_width ? 4 : 8;
  layout_half_width = d->half_width ? 1 : 0;
  PlaneRecord &y = plane_layout.plane[PLANE_Y];
  y.horizontal_blocks = 2;
  y.vertical_blocks = 2;
  y.block_width = b;
  y.block_height = 8;
  const uint32_t luma = static_cast<uint32_t>(2 * b * d->mb_width);
  y.width = static_cast<int32_t>(round_up(luma, 16));
  y.height = 16 * d->mb_height;
  y.pitch = static_cast<int32_t>(round_up(luma, 32));
  PlaneRecord c;
  c.block_width = b;
  c.block_height = 8;
  const int32_t chroma_format = d->sequence_extension.chroma_format;
  if (chroma_format == 1 || chroma_format == 2) {
    c.horizontal_blocks = 1;
    c.vertical_blocks = chroma_format == 1 ? 1 : 2;
    c.width = y.width / 2;
    c.height = chroma_format == 1 ? y.height / 2 : y.height;
    c.pitch = static_cast<int32_t>(round_up(static_cast<uint32_t>(c.width), 32));
    d->blocks_per_macroblock = chroma_format == 1 ? 6 : 8;
  } else {
    c = y;
    d->blocks_per_macroblock = 12;
  }
  plane_layout.plane[PLANE_CB] = c;
  plane_layout.plane[PLANE_CR] = c;
}

bool DecodeControl::allocate_frame_memory() {
  VideoDecoder *d = decoder;
  const int32_t count = d->picture_pool ? d->picture_pool->count : 0;
  const uint32_t size = frame_memory_bytes(count, d->mb_width, d->mb_height, plane_layout);
  // The old block goes whether or not the new one can be had: no picture may keep its planes in
  // it (the front end may still hold one for the host's get-frame).
  detach_frame_memory(d->picture_pool);
  if (size == 0) {
    aligned_buffer_release(frame_memory);
    return false;
  }
  if (!aligned_buffer_reset(frame_memory, size, true)) return false;
  // Every reference is read row by row, a plane pitch apart, by the prediction of every
  // macroblock: large pages keep those rows within few TLB entries.
  heap_prefer_large_pages(frame_memory->data, size);
  return true;
}

void DecodeControl::set_apart_held_pictures() {
  VideoDecoder *d = decoder;
  PicturePool *pool = d->picture_pool;
  if (!pool) return;
  for (int32_t i = 0; i < pool->count; ++i) {
    Picture *p = pool->pictures[i];
    // A skipped picture is never written to a host frame: it needs no samples of its own.
    if (!p || !p->y || p->skipped) continue;
    // The decoder's slots hold one count together; any count beyond it is someone else's.
    const bool in_slots = p == d->current || p == d->backward || p == d->forward;
    if (p->reference_count <= (in_slots ? 1 : 0)) continue;
    Picture *slots[3] = {d->current, d->backward, d->forward};
    if (set_apart_picture(pool, i, slots, 3)) {
      d->current = slots[0];
      d->backward = slots[1];
      d->forward = slots[2];
    }
  }
}

bool DecodeControl::on_sequence_change() {
  VideoDecoder *d = decoder;
  note_macroblock_change();
  // The pending reference picture goes out before its planes are re-planned, as at a
  // sequence_end_code (in decode order it has gone out already). It goes out while the layout
  // still describes its planes: the output stages (post-filter, overlay) walk the planes by the
  // layout, and the new one may be larger than the memory the picture lies in.
  if ((d->header_change & HEADER_CHANGED_LAYOUT) && d->backward &&
      !(d->second_field_pending && d->backward == d->current)) {
    d->output_picture(d->backward);
  }
  // A picture handed out keeps its samples and its size while it is held: it is set apart before
  // its planes are laid out anew.
  if ((d->header_change & HEADER_CHANGED_LAYOUT) && frame_memory && frame_memory->data) set_apart_held_pictures();
  if (!update_geometry()) return false;
  if (!d->picture_pool) {
    d->picture_pool = PicturePool::create(d->pool_size);
    if (!d->picture_pool) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
  }
  if (d->header_change & HEADER_CHANGED_LAYOUT) {
    if (!allocate_frame_memory()) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
    assign_frame_memory(d->picture_pool, frame_memory->data, d->mb_width, d->mb_height, plane_layout);
    // The references still in the slots now hold cleared planes: what is predicted from them until
    // the next I picture is damaged.
    if (d->forward) d->forward->damaged = 1;
    if (d->backward) d->backward->damaged = 1;
    const uint64_t macroblocks = static_cast<uint64_t>(d->mb_width) * static_cast<uint64_t>(d->mb_height);
    const uint64_t bounds_bytes = macroblocks * 8;
    const uint64_t offset_bytes = macroblocks * static_cast<uint64_t>(d->blocks_per_macroblock) * 8;
    if (!vector_bounds || !block_offsets || offset_bytes > 0x7FFFFFFFull ||
        !coverage.allocate(d->mb_width, d->mb_height) ||
        !aligned_buffer_reset(vector_bounds, static_cast<uint32_t>(bounds_bytes), true) ||
        !aligned_buffer_reset(block_offsets, static_cast<uint32_t>(offset_bytes), true)) {
      d->status = DEC_NO_MEMORY;
      return false;
    }
  }
  if (!vector_bounds || !block_offsets || !vector_bounds->data || !block_offsets->data) {
    d->status = DEC_NO_MEMORY;
    return false;
  }
  build_block_tables();
  return true;
}

const int32_t *DecodeControl::block_offset_table(bool field_dct) const {
  if (!block_offsets || !block_offsets->data) return nullptr;
  const int32_t *table = reinterpret_cast<const int32_t *>(block_offsets->data);
  if (field_dct) table += decoder->mb_height * decoder->mb_width * decoder->blocks_per_macroblock;
  return table;
}

// The stream block number of block (v, h) of a plane.
int32_t stream_block_number(int32_t plane, int32_t v, int32_t h) {
  if (plane == PLANE_Y) return 2 * v + h;
  return 4 + (plane == PLANE_CR ? 1 : 0) + 2 * v + 4 * h;
}

void DecodeControl::build_block_tables() {
  VideoDecoder *d = decoder;
  const int32_t f = d->coding.picture_structure != PICTURE_STRUCTURE_FRAME ? 1 : 0;
  const int32_t rows = d->mb_height >> f;
  const int32_t mbw = d->mb_width;
  const int32_t bpm = d->blocks_per_macroblock;
  const PlaneRecord &y = plane_layout.plane[PLANE_Y];

  VectorBounds *bounds = reinterpret_cast<VectorBounds *>(vector_bounds->data);
  const int32_t mw = y.block_width * 2;
  const int32_t mh = 16 << f;
  // The horizontal bound is the width that the macroblocks cover. At half width with an odd
  // number of macroblocks per row the plane is 8 samples wider than that, and those columns are
  // never decoded: no prediction may read them.
  const int32_t covered_width = mw * mbw < y.width ? mw * mbw : y.width;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < mbw; ++c) {
      const int32_t x0 = c * mw;
      const int32_t y0 = (16 * r) << f;
      VectorBounds &b = bounds[r * mbw + c];
      b.max_x = static_cast<int16_t>(2 * (covered_width - mw - x0));
      b.max_y = static_cast<int16_t>(2 * (y.height - mh - y0));
      b.min_x = static_cast<int16_t>(-2 * x0);
      b.min_y = static_cast<int16_t>(-2 * y0);
    }
  }

  int32_t *frame_dct = reinterpret_cast<int32_t *>(block_offsets->data);
  int32_t *field_dct = frame_dct + d->mb_height * mbw * bpm;
  for (int32_t plane = 0; plane < 3; ++plane) {
    const PlaneRecord &p = plane_layout.plane[plane];
    for (int32_t v = 0; v < p.vertical_blocks; ++v) {
      for (int32_t h = 0; h < p.horizontal_blocks; ++h) {
        const int32_t block = stream_block_number(plane, v, h);
        for (int32_t r = 0; r < rows; ++r) {
          const int32_t row_start = (r * p.vertical_blocks * p.block_height * p.pitch) << f;
          for (int32_t c = 0; c < mbw; ++c) {
            const int32_t column = c * p.horizontal_blocks * p.block_width + h * p.block_width;
            const int32_t index = (r * mbw + c) * bpm + block;
            frame_dct[index] = row_start + ((v * p.block_height * p.pitch) << f) + column;
            field_dct[index] = row_start + (v == 1 ? (p.pitch << f) : 0) + column;
          }
        }
      }
    }
  }

  for (int32_t k = 0; k < 12; ++k) {
    if (k < 4)
      d->plane_of_block[k] = PLANE_Y;
    else
      d->plane_of_block[k] = (k & 1) ? PLANE_CR : PLANE_CB;
  }
}

void DecodeControl::restore_overlays() {
  // Pictures are predicted from their decoded samples, never from an overlay drawn for output.
  VideoDecoder *d = decoder;
  if (d->forward && d->forward->overlay.drawn) output_overlay(d, d->forward, true);
  if (d->backward && d->backward->overlay.drawn) output_overlay(d, d->backward, true);
}

}  // namespace zelnar

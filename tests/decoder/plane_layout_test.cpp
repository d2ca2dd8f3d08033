// Plane layout, macroblock geometry, block offset and vector bound tables, frame memory and the
// picture pool.
#include <gtest/gtest.h>
#include <string.h>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace test {
namespace {

// A decoder whose control has run a sequence change for the given stream values.
struct Geometry {
  TestDecoder t;
  DecodeControl *control;
  // The stream fields are filled in first because on_sequence_change() works from them. Its result
  // goes into ok, so a test should assert ok before it reads planes or tables.
  Geometry(int32_t width, int32_t height, int32_t chroma, bool mpeg2, int32_t progressive, bool half,
           int32_t structure) {
    VideoDecoder *d = t.decoder;
    d->sequence.horizontal_size = width;
    d->sequence.vertical_size = height;
    d->sequence_extension.chroma_format = chroma;
    d->sequence_extension.progressive_sequence = progressive;
    d->mpeg2 = mpeg2 ? 1 : 0;
    d->half_width = half;
    d->coding.picture_structure = structure;
    // Every change bit is set, so the whole geometry is planned from scratch.
    // FrameMemoryLayoutAndFills later sets a single bit instead, to show what a partial change
    // keeps.
    d->header_change = 0xFFFFFFFFu;
    control = d->decode_control;
    ok = control->on_sequence_change();
  }
  bool ok;
  // Index 0 is luma, 1 and 2 are the chroma planes, in the order of PLANE_Y, PLANE_CB and
  // PLANE_CR.
  const PlaneRecord &plane(int i) const { return control->plane_layout.plane[i]; }
};

// The expected heights show the rounding rule. Interlaced MPEG-2 rounds up to whole pairs of
// macroblock rows: 720 lines are 22.5 pairs, so 46 rows and 736 lines. Progressive or MPEG-1
// streams round to single rows, giving 45 and 720. A field picture keeps mb_height at 36 but
// halves mb_count, 45 * 18 = 810. Each pitch is the width rounded up to a multiple of 32, so 720
// gives 736 and 360 gives 384.
TEST(PlaneLayout, Table) {
  struct Case {
    const char *name;
    int32_t width, height, chroma;
    bool mpeg2;
    int32_t progressive;
    bool half;
    // 3 is a frame picture, 1 a single field.
    int32_t structure;
    int32_t mb_width, mb_height, mb_count, blocks;
    // Both chroma planes are compared with c. The initialisers run: blocks across, blocks down,
    // block width, block height, plane width, plane height, pitch.
    PlaneRecord y, c;
  } cases[] = {
      {"720x576 interlaced",
       720,
       576,
       1,
       true,
       0,
       false,
       3,
       45,
       36,
       1620,
       6,
       {2, 2, 8, 8, 720, 576, 736},
       {1, 1, 8, 8, 360, 288, 384}},
      {"720x576 field",
       720,
       576,
       1,
       true,
       0,
       false,
       1,
       45,
       36,
       810,
       6,
       {2, 2, 8, 8, 720, 576, 736},
       {1, 1, 8, 8, 360, 288, 384}},
      {"720x576 half width",
       720,
       576,
       1,
       true,
       0,
       true,
       3,
       45,
       36,
       1620,
       6,
       {2, 2, 4, 8, 368, 576, 384},
       {1, 1, 4, 8, 184, 288, 192}},
      {"352x288 MPEG-1",
       352,
       288,
       1,
       false,
       1,
       false,
       3,
       22,
       18,
       396,
       6,
       {2, 2, 8, 8, 352, 288, 352},
       {1, 1, 8, 8, 176, 144, 192}},
      {"vertical 720 interlaced",
       720,
       720,
       1,
       true,
       0,
       false,
       3,
       45,
       46,
       2070,
       6,
       {2, 2, 8, 8, 720, 736, 736},
       {1, 1, 8, 8, 360, 368, 384}},
      {"vertical 720 progressive",
       720,
       720,
       1,
       true,
       1,
       false,
       3,
       45,
       45,
       2025,
       6,
       {2, 2, 8, 8, 720, 720, 736},
       {1, 1, 8, 8, 360, 360, 384}},
      {"vertical 720 MPEG-1",
       720,
       720,
       1,
       false,
       1,
       false,
       3,
       45,
       45,
       2025,
       6,
       {2, 2, 8, 8, 720, 720, 736},
       {1, 1, 8, 8, 360, 360, 384}},
      {"vertical 1080",
       1920,
       1080,
       1,
       true,
       0,
       false,
       3,
       120,
       68,
       8160,
       6,
       {2, 2, 8, 8, 1920, 1088, 1920},
       {1, 1, 8, 8, 960, 544, 960}},
      {"720x480 4:2:2",
       720,
       480,
       2,
       true,
       0,
       false,
       3,
       45,
       30,
       1350,
       8,
       {2, 2, 8, 8, 720, 480, 736},
       {1, 2, 8, 8, 360, 480, 384}},
      {"4:4:4",
       720,
       480,
       3,
       true,
       0,
       false,
       3,
       45,
       30,
       1350,
       12,
       {2, 2, 8, 8, 720, 480, 736},
       {2, 2, 8, 8, 720, 480, 736}},
      {"12x12", 12, 12, 1, true, 1, false, 3, 1, 1, 1, 6, {2, 2, 8, 8, 16, 16, 32}, {1, 1, 8, 8, 8, 8, 32}},
  };
  for (const Case &c : cases) {
    Geometry g(c.width, c.height, c.chroma, c.mpeg2, c.progressive, c.half, c.structure);
    // An ASSERT leaves the test at once, so the planes of a failed plan are never read.
    ASSERT_TRUE(g.ok) << c.name;
    const VideoDecoder &d = *g.t.decoder;
    EXPECT_EQ(d.mb_width, c.mb_width) << c.name;
    EXPECT_EQ(d.mb_height, c.mb_height) << c.name;
    EXPECT_EQ(d.mb_count, c.mb_count) << c.name;
    EXPECT_EQ(d.blocks_per_macroblock, c.blocks) << c.name;
    for (int p = 0; p < 3; ++p) {
      const PlaneRecord &want = p == 0 ? c.y : c.c;
      const PlaneRecord &got = g.plane(p);
      // The comparison is bytewise over the whole record, so a field added to PlaneRecord is
      // checked too, with zero expected where an initialiser omits it.
      EXPECT_EQ(memcmp(&got, &want, sizeof want), 0)
          << c.name << " plane " << p << ": " << got.horizontal_blocks << " " << got.vertical_blocks << " "
          << got.block_width << " " << got.block_height << " " << got.width << " " << got.height << " " << got.pitch;
    }
  }
}

TEST(PlaneLayout, BlockNumbering) {
  // The arguments after the plane are the block's row and then its column inside the macroblock,
  // so (1, 1) is the bottom right luma block.
  EXPECT_EQ(stream_block_number(PLANE_Y, 1, 1), 3);
  // 4:2:2: blocks 4 and 6 one above the other in Cb, 5 and 7 in Cr.
  EXPECT_EQ(stream_block_number(PLANE_CB, 1, 0), 6);
  EXPECT_EQ(stream_block_number(PLANE_CR, 1, 0), 7);
  // 4:4:4: 4, 8, 6, 10 top-left, top-right, bottom-left, bottom-right of Cb; 5, 9, 7, 11 of Cr.
  const int32_t cb[4] = {4, 8, 6, 10}, cr[4] = {5, 9, 7, 11};
  // i / 2 is the row and i % 2 the column: i = 1 is top right (Cb block 8), i = 2 bottom left (Cb
  // block 6).
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stream_block_number(PLANE_CB, i / 2, i % 2), cb[i]);
    EXPECT_EQ(stream_block_number(PLANE_CR, i / 2, i % 2), cr[i]);
  }
  Geometry g(720, 480, 2, true, 0, false, 3);
  const int32_t planes[12] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 1, 2};
  // All twelve entries are checked although a 4:2:2 macroblock has only eight blocks. Past the
  // four luma blocks, Cb and Cr alternate.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(g.t.decoder->plane_of_block[k], planes[k]) << k;
}

// Every table entry against its formula, for frame and field pictures and each chroma format.
TEST(PlaneLayout, BlockOffsetsAndVectorBounds) {
  for (int32_t chroma : {1, 2, 3}) {
    for (int32_t structure : {3, 1}) {
      for (bool half : {false, true}) {
        Geometry g(80, 64, chroma, true, 0, half, structure);
        ASSERT_TRUE(g.ok);
        const VideoDecoder &d = *g.t.decoder;
        // Successive lines of a field are two frame lines apart, so every vertical distance below
        // is shifted left by f.
        const int32_t f = structure == 3 ? 0 : 1;
        const int32_t bpm = d.blocks_per_macroblock;
        const int32_t *frame = g.control->block_offset_table(false);
        const int32_t *field = g.control->block_offset_table(true);
        const VectorBounds *bounds = g.control->vector_bound_table();
        const int32_t bw = half ? 4 : 8;
        // The horizontal bound is the width the macroblocks cover: at half width with an odd
        // mb_width (80 wide: 5) the plane is 8 columns wider, and those are never decoded.
        const int32_t W = 2 * bw * d.mb_width, H = g.plane(0).height;
        EXPECT_EQ(half ? W + 8 : W, g.plane(0).width);
        // A field picture has half the macroblock rows: 64 lines give 4 rows in a frame and 2 in a
        // field.
        for (int32_t r = 0; r < (d.mb_height >> f); ++r) {
          for (int32_t c = 0; c < d.mb_width; ++c) {
            const VectorBounds &b = bounds[r * d.mb_width + c];
            // Bounds are in half samples relative to the macroblock's own position. At full width,
            // W = 80, column 0 may move 2 * (80 - 16) = 128 to the right, and column 4, the last,
            // not at all.
            EXPECT_EQ(b.max_x, 2 * (W - 2 * bw - c * 2 * bw));
            EXPECT_EQ(b.min_x, -2 * c * 2 * bw);
            // Vertical bounds count half lines of the frame even in a field picture. With H = 64
            // and f = 1, row 0 gets 2 * (64 - 32) = 64 and row 1 gets 0.
            EXPECT_EQ(b.max_y, 2 * (H - (16 << f) - (16 * r << f)));
            EXPECT_EQ(b.min_y, -2 * (16 * r << f));
            for (int32_t k = 0; k < bpm; ++k) {
              const int32_t p = d.plane_of_block[k];
              const PlaneRecord &pl = g.plane(p);
              // Find (v, h) of stream block k.
              int32_t v = -1, h = -1;
              for (int32_t vv = 0; vv < pl.vertical_blocks; ++vv)
                for (int32_t hh = 0; hh < pl.horizontal_blocks; ++hh)
                  if (stream_block_number(p, vv, hh) == k) v = vv, h = hh;
              // v stays -1 if no position in the plane maps to block k, which would mean that
              // plane_of_block and stream_block_number disagree.
              ASSERT_GE(v, 0) << k;
              const int32_t row = (r * pl.vertical_blocks * 8 * pl.pitch) << f;
              const int32_t col = c * pl.horizontal_blocks * pl.block_width + h * pl.block_width;
              // Offsets are stored macroblock by macroblock in raster order, with bpm entries
              // each, so the stride depends on the chroma format.
              const int32_t index = (r * d.mb_width + c) * bpm + k;
              EXPECT_EQ(frame[index], row + ((v * 8 * pl.pitch) << f) + col) << chroma << " " << structure << " " << k;
              // With field DCT the lower block starts on the next line instead of eight lines
              // down. Where a plane has one block vertically, as 4:2:0 chroma does, v is 0 and
              // both tables agree.
              EXPECT_EQ(field[index], row + (v == 1 ? pl.pitch << f : 0) + col)
                  << chroma << " " << structure << " " << k;
            }
          }
        }
      }
    }
  }
  // Frame picture, field DCT: luma blocks 2 and 3 start one line below the macroblock's top.
  Geometry g(720, 576, 1, true, 0, false, 3);
  const int32_t *field = g.control->block_offset_table(true);
  EXPECT_EQ(field[2], 736);
  EXPECT_EQ(field[3], 736 + 8);
  EXPECT_EQ(field[0], 0);
  // Field picture, row 0 of 576 lines: max_y 1088 half-lines (544 for field vectors).
  Geometry fg(720, 576, 1, true, 0, false, 1);
  // 16 field lines span 32 frame lines, hence 2 * (576 - 32) = 1088.
  EXPECT_EQ(fg.control->vector_bound_table()[0].max_y, 1088);
}

TEST(PlaneLayout, FrameMemoryLayoutAndFills) {
  Geometry g(720, 576, 1, true, 0, false, 3);
  ASSERT_TRUE(g.ok);
  PicturePool *pool = g.t.decoder->picture_pool;
  // The 1620 quantiser bytes, one per macroblock, are padded to 1632. That and the plane sizes are
  // multiples of 16, so each picture's luma stays 16-byte aligned once the first one is.
  const uint32_t per_picture = 1632 + 736 * 576 + 2 * 384 * 288;
  EXPECT_EQ(g.control->frame_memory->size, 5 * per_picture + FRAME_MEMORY_TAIL_MARGIN);
  for (int i = 0; i < pool->count; ++i) {
    Picture *p = pool->pictures[i];
    // All pictures lie back to back in one block, each as quantiser, Y, Cb, Cr.
    EXPECT_EQ(p->quantiser, g.control->frame_memory->data + i * per_picture);
    EXPECT_EQ(p->y, p->quantiser + 1632);
    EXPECT_EQ(p->cb, p->y + 736 * 576);
    EXPECT_EQ(p->cr, p->cb + 384 * 288);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->y) % 16, 0u);
    EXPECT_EQ(p->quantiser[0] | p->quantiser[1619], 0);
    EXPECT_EQ(p->y[0] | p->y[736 * 576 - 1], 0);
    EXPECT_EQ(p->cb[0] & p->cr[384 * 288 - 1], 0x80);
  }
  // A structure change alone keeps the frame memory; a size change re-plans it.
  uint8_t *block = g.control->frame_memory->data;
  g.t.decoder->coding.picture_structure = 1;
  // This replaces the full mask from the constructor, leaving the structure as the only reported
  // change.
  g.t.decoder->header_change = HEADER_CHANGED_STRUCTURE;
  ASSERT_TRUE(g.control->on_sequence_change());
  EXPECT_EQ(g.control->frame_memory->data, block);
  EXPECT_EQ(g.t.decoder->mb_count, 810);
}

TEST(PlaneLayout, AllocationFailuresReportNoMemory) {
  // Fail each allocation of the first sequence change in turn.
  for (uint32_t n = 1; n <= 12; ++n) {
    TestDecoder t;
    VideoDecoder *d = t.decoder;
    d->sequence.horizontal_size = 64;
    d->sequence.vertical_size = 64;
    d->sequence_extension.chroma_format = 1;
    d->mpeg2 = 1;
    d->coding.picture_structure = 3;
    // Armed only after the TestDecoder exists, so n counts the allocations of the sequence change
    // and not those of the decoder's construction.
    heap_fail_after(n);
    const bool ok = d->decode_control->on_sequence_change();
    heap_fail_after(0);
    // Success is accepted as well, since the call may make fewer than n allocations.
    if (!ok) {
      EXPECT_EQ(d->decoder_status(), DEC_NO_MEMORY) << n;
    }
    // A second try after the failure completes.
    EXPECT_TRUE(d->decode_control->on_sequence_change()) << n;
  }
}

TEST(PicturePool, ReferenceCounts) {
  PicturePool *pool = PicturePool::create(5);
  ASSERT_NE(pool, nullptr);
  Picture *a = pool->acquire_picture();
  ASSERT_NE(a, nullptr);
  // The caller of acquire_picture() holds the first reference, so one release() with no add_ref()
  // returns the picture.
  EXPECT_EQ(a->reference_count, 1);
  EXPECT_EQ(pool->free_count, 4);
  EXPECT_EQ(a->add_ref(), 2);
  EXPECT_EQ(a->release(), 1);
  EXPECT_EQ(pool->free_count, 4) << "still held";
  EXPECT_EQ(a->release(), 0);
  EXPECT_EQ(pool->free_count, 5);
  // A release at 0 gives the picture back again, which leaves it free and counted once.
  EXPECT_EQ(a->release(), 0);
  // Counting the picture twice would give 6 here and let the loop below hand it out twice.
  EXPECT_EQ(pool->free_count, 5);
  std::vector<Picture *> all;
  while (Picture *p = pool->acquire_picture()) all.push_back(p);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], a) << "the first free picture";
  // The pool is empty at this point, so a null that was counted as a returned picture would show
  // up as 1.
  pool->give_back_picture(nullptr);
  EXPECT_EQ(pool->free_count, 0);
  for (Picture *p : all) p->release();
  EXPECT_EQ(pool->free_count, 5);
  delete pool;
  // create() may return null or a complete pool depending on n. Deleting null does nothing, so
  // both outcomes share one path.
  for (uint32_t n = 1; n <= 12; ++n) {
    heap_fail_after(n);
    PicturePool *p = PicturePool::create(5);
    heap_fail_after(0);
    delete p;
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

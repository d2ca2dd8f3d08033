// The MPEG-2 slice decoder on hand-made bits and pictures: inverse quantisation with saturation
// and mismatch control, the reference planes of each picture kind (a missing reference is the
// current picture itself), the vertical bounds of the two halves of a 16x8 prediction, and a
// slice that runs past the end of its macroblock row. The whole decode is compared with ffmpeg
// and mpeg2dec in tests/conformance/mpeg2_oracle_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/mpeg2_slice_decoder.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder/vlc_tables.h"
#include "platform/simd_state.h"
#include "support/bit_writer.h"

namespace zelnar {
namespace {

using test::BitWriter;
using test::TestDecoder;

// A decoder whose geometry, tables and picture pool are set up for an MPEG-2 picture.
struct Mpeg2Geometry {
  TestDecoder t;
  VideoDecoder *d;
  DecodeControl *control;
  bool ok;
  Mpeg2Geometry(int32_t width, int32_t height, int32_t structure, int32_t chroma = 1, bool half_width = false)
      : d(t.decoder) {
    d->half_width = half_width;
    d->sequence.horizontal_size = width;
    d->sequence.vertical_size = height;
    d->sequence_extension.chroma_format = chroma;
    d->sequence_extension.progressive_sequence = structure == 3 ? 1 : 0;
    d->mpeg2 = 1;
    d->coding.picture_structure = structure;
    d->coding.frame_pred_frame_dct = 1;
    d->header_change = 0xFFFFFFFFu;
    control = d->decode_control;
    ok = control->on_sequence_change();
  }
};

// Exposes the decoder's protected state and records the field predictions it makes.
class Probe : public Mpeg2SliceDecoder {
 public:
  explicit Probe(VideoDecoder *d) : Mpeg2SliceDecoder(d) {}
  struct FieldCall {
    const uint8_t *ref_y;
    const uint8_t *dst_y;
    int32_t rows, x, y;
  };
  std::vector<FieldCall> field_calls;
  bool record = false;
  void predict_field(uint8_t *const ref[3], int32_t ref_mask, uint8_t *const dst[3], int32_t dst_mask, int32_t rows,
                     int32_t x, int32_t y, const McRoutine *half) override {
    if (record) {
      field_calls.push_back({ref[0], dst[0], rows, x, y});
      return;
    }
    Mpeg2SliceDecoder::predict_field(ref, ref_mask, dst, dst_mask, rows, x, y, half);
  }
  using Mpeg2SliceDecoder::bounds_;

  // Points the bit state at data, followed by `padding` zero bytes before the end.
  void load(const std::vector<uint8_t> &data, size_t padding = 8) {
    bytes = data;
    bytes.resize(bytes.size() + padding, 0);
    bits.bit_buffer = 0;
    bits.refill_shift = 16;
    bits.next_byte = bytes.data();
    bits.end = bytes.data() + bytes.size();
    bits.refill();
  }
  std::vector<uint8_t> bytes;
};

uint16_t flat_matrix[64];
const uint8_t IDENTITY_SCAN[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                   32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                   48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Escape code of both tables, with a run and a 12-bit level.
void escape(BitWriter &w, int run, int level) {
  w.code("000001").bits(static_cast<uint32_t>(run), 6).bits(static_cast<uint32_t>(level) & 0xFFF, 12);
}

TEST(Mpeg2Blocks, InverseQuantisationSaturationAndMismatch) {
  TestDecoder t;
  Probe p(t.decoder);
  p.scan = IDENTITY_SCAN;
  struct Case {
    const char *name;
    bool intra;
    int32_t intra_vlc, weight, quantiser_scale;
    void (*write)(BitWriter &);
    bool ok;
    int32_t pos[3];
    int32_t value[3];
  } cases[] = {
      // Intra, table one: level -1 (code 10 with sign 1), weight 17, q 3: -51 >> 4 truncates to -3.
      // The DC (size 0: predictor 128 << 3 = 1024) plus -3 is odd: no toggle.
      {"intra table one, negative level truncates",
       true,
       1,
       17,
       3,
       [](BitWriter &w) { w.code("100").code("10 1").code("0110"); },
       true,
       {0, 1, 63},
       {1024, -3, 0}},
      {"intra table zero, same value",
       true,
       0,
       17,
       3,
       [](BitWriter &w) { w.code("100").code("11 1").code("10"); },
       true,
       {0, 1, 63},
       {1024, -3, 0}},
      // Non-intra first coefficient 1s: (3 * 255 * 112) >> 5 = 2677 saturates to 2047 (odd sum).
      {"non-intra 1s saturates",
       false,
       0,
       255,
       112,
       [](BitWriter &w) { w.code("1 0").code("10"); },
       true,
       {0, 63, 1},
       {2047, 0, 0}},
      {"non-intra negative saturates to -2048",
       false,
       0,
       255,
       112,
       [](BitWriter &w) { w.code("1 1").code("10"); },
       true,
       {0, 63, 1},
       {-2048, 1, 0}},
      // Escape level 0 is decoded by the formula: ((2 * 0 + 1) * 16 * 2) >> 5 = 1, an odd sum.
      {"escape level 0",
       false,
       0,
       16,
       2,
       [](BitWriter &w) {
         escape(w, 5, 0);
         w.code("10");
       },
       true,
       {5, 63, 0},
       {1, 0, 0}},
      // Escape at 63 with level -2 (q 2, W 16: (3*16*2)>>5 = 3 -> -3, odd): stays -3.
      {"escape into 63, odd sum",
       false,
       0,
       16,
       2,
       [](BitWriter &w) {
         escape(w, 63, -1);
         w.code("10");
       },
       true,
       {63, 0, 1},
       {-3, 0, 0}},
      // Two coefficients 3 and 3 (level 1, W 16, q 4: (3*16*4)>>5 = 6; two of them sum 12, even):
      // the second sits at 63 and toggles 6 -> 7.
      {"even sum toggles a written 63",
       false,
       0,
       16,
       4,
       [](BitWriter &w) {
         escape(w, 0, 1);
         escape(w, 62, 1);
         w.code("10");
       },
       true,
       {0, 63, 1},
       {6, 7, 0}},
      // Escape level -2048 dequantises and saturates to -2048.
      {"escape -2048",
       false,
       0,
       16,
       2,
       [](BitWriter &w) {
         escape(w, 0, -2048);
         w.code("10");
       },
       true,
       {0, 63, 1},
       {-2048, 1, 0}},
      // A run past 63 fails the block.
      {"run past 63",
       false,
       0,
       16,
       2,
       [](BitWriter &w) {
         escape(w, 40, 1);
         escape(w, 30, 1);
       },
       false,
       {0, 0, 0},
       {0, 0, 0}},
      // Twelve zero bits are no code.
      {"no code", false, 0, 16, 2, [](BitWriter &w) { w.bits(0, 16); }, false, {0, 0, 0}, {0, 0, 0}},
  };
  // Each case with the data close to the end of its unit (refills test the end) and far from it
  // (the block's reads cannot reach the end, and the refills skip the test).
  for (const size_t padding : {size_t{8}, size_t{1024}}) {
    for (const Case &c : cases) {
      for (uint16_t &w : flat_matrix) w = static_cast<uint16_t>(c.weight);
      BitWriter w;
      c.write(w);
      p.load(w.data(), padding);
      p.quantiser_scale = c.quantiser_scale;
      p.intra_vlc_format = c.intra_vlc;
      p.intra_dc_precision = 0;
      p.dc_predictor[0] = 128;
      CoefficientBlock block = {};
      const bool ok = c.intra ? p.decode_mpeg2_intra_block(&block, flat_matrix, 0)
                              : p.decode_mpeg2_non_intra_block(&block, flat_matrix);
      EXPECT_EQ(ok, c.ok) << c.name << " (padding " << padding << ")";
      if (!c.ok) continue;
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(block.value[c.pos[i]], c.value[i]) << c.name << " at " << c.pos[i] << " (padding " << padding << ")";
    }
  }
}

TEST(Mpeg2Blocks, IntraDcPrecisionAndPredictorResets) {
  TestDecoder t;
  Probe p(t.decoder);
  p.scan = IDENTITY_SCAN;
  for (uint16_t &w : flat_matrix) w = 16;
  for (int32_t precision = 0; precision < 4; ++precision) {
    p.intra_dc_precision = precision;
    p.luma_dc_reset = 128;
    p.reset_predictors();
    EXPECT_EQ(p.dc_predictor[0], 128 << precision);
    EXPECT_EQ(p.dc_predictor[1], 1 << (7 + precision));
    // Luma size 2 (code 01), differential 11 = +3; the multiplier is 8 >> precision.
    BitWriter w;
    w.code("01").bits(3, 2).code("10");
    p.load(w.data());
    CoefficientBlock block = {};
    ASSERT_TRUE(p.decode_mpeg2_intra_block(&block, flat_matrix, 0));
    EXPECT_EQ(block.value[0], ((128 << precision) + 3) << (3 - precision)) << precision;
    EXPECT_EQ(p.dc_predictor[0], (128 << precision) + 3);
  }
}

// The reference planes of a picture: the forward reference, the newest reference, the first field
// of the same frame for a P picture's second field; anything missing is the current picture.
TEST(Mpeg2Prediction, ReferencePlanesAndMissingReferences) {
  for (int32_t structure : {3, 1, 2}) {
    Mpeg2Geometry g(64, 64, structure);
    ASSERT_TRUE(g.ok);
    VideoDecoder *d = g.d;
    Picture *older = d->picture_pool->acquire_picture();
    Picture *newer = d->picture_pool->acquire_picture();
    Picture *current = d->picture_pool->acquire_picture();
    const int32_t pitch = g.control->plane_layout.plane[0].pitch;
    Probe p(d);
    uint8_t stale[16];
    auto begin = [&](int32_t type, Picture *forward, Picture *backward, Picture *cur, bool second) {
      for (uint8_t *&plane : p.forward.planes) plane = stale;
      for (uint8_t *&plane : p.backward.bottom_planes) plane = stale;
      d->picture.picture_coding_type = type;
      d->forward = forward;
      d->backward = backward;
      d->current = cur;
      d->second_field_pending = second;
      EXPECT_TRUE(p.begin_picture());
    };
    const int32_t shift = structure == 2 ? pitch : 0;

    // A B picture between two references.
    begin(PICTURE_TYPE_B, older, newer, current, false);
    EXPECT_EQ(p.forward.planes[0], older->y);
    EXPECT_EQ(p.backward.planes[0], newer->y);
    EXPECT_EQ(p.current_planes[0], current->y + shift);
    if (structure != 3) {
      EXPECT_EQ(p.forward.bottom_planes[0], older->y + pitch);
      EXPECT_EQ(p.backward.bottom_planes[1], newer->cb + g.control->plane_layout.plane[1].pitch);
    }
    // The first P picture after a lone I picture, and an I picture with no reference at all:
    // what is missing is the current picture's own planes, never the stale pointers.
    begin(PICTURE_TYPE_P, nullptr, current, current, false);
    EXPECT_EQ(p.forward.planes[0], current->y);
    EXPECT_EQ(p.forward.bottom_planes[2], current->cr);
    begin(PICTURE_TYPE_I, nullptr, nullptr, current, false);
    for (int i = 0; i < 3; ++i) {
      uint8_t *own = i == 0 ? current->y : (i == 1 ? current->cb : current->cr);
      EXPECT_EQ(p.forward.planes[i], own);
      EXPECT_EQ(p.forward.bottom_planes[i], own);
      EXPECT_EQ(p.backward.planes[i], own);
      EXPECT_EQ(p.backward.bottom_planes[i], own);
    }
    if (structure != 3) {
      // The second field of a P frame: the opposite parity is the first field of the same frame.
      begin(PICTURE_TYPE_P, older, current, current, true);
      if (structure == 1) {
        EXPECT_EQ(p.forward.planes[0], older->y);                   // top field of the older frame
        EXPECT_EQ(p.forward.bottom_planes[0], current->y + pitch);  // the first (bottom) field
      } else {
        EXPECT_EQ(p.forward.planes[0], current->y);  // the first (top) field
        EXPECT_EQ(p.forward.bottom_planes[0], older->y + pitch);
      }
    }
    d->forward = d->backward = d->current = nullptr;
    older->release();
    newer->release();
    current->release();
  }
}

// 16x8 prediction in a field picture: each half gets the vertical bound of its own 8 lines. The
// upper half may point 8 field lines further down than the whole macroblock could, the lower half
// 8 further up; beyond those the vector is clamped.
TEST(Mpeg2Prediction, SixteenByEightHalvesHaveTheirOwnBounds) {
  Mpeg2Geometry g(64, 64, 1);  // 64 frame lines: fields of 32 lines, 2 macroblock rows of 16
  ASSERT_TRUE(g.ok);
  VideoDecoder *d = g.d;
  Picture *current = d->picture_pool->acquire_picture();
  Picture *older = d->picture_pool->acquire_picture();
  d->picture.picture_coding_type = PICTURE_TYPE_P;
  d->coding.f_code[0][0] = d->coding.f_code[0][1] = 4;  // r_size 4: vectors up to +-256
  d->forward = older;
  d->backward = current;
  d->current = current;
  d->second_field_pending = false;
  Probe p(d);
  ASSERT_TRUE(p.begin_picture());
  p.record = true;
  const int32_t pitch = g.control->plane_layout.plane[0].pitch;
  struct Case {
    int32_t address;  // macroblock address in the field (mb_width 4)
    int32_t upper_y, lower_y;
    int32_t want_upper, want_lower;
  } cases[] = {
      // Last row (field lines 16..31): the macroblock's own bound is 0 half-lines down; the upper
      // half may go 8 field lines (16 half-lines) down, the lower half may not.
      {4, 16, 0, 16, 0},
      {4, 17, 1, 16, 0},
      {4, 14, 40, 14, 0},
      // First row: the lower half may go 8 field lines up, the upper half may not.
      {0, -2, -16, 0, -16},
      {0, 0, -20, 0, -16},
      // Inside the bounds nothing changes (row 1 may go 32 half-lines up).
      {5, -32, -32, -32, -32},
  };
  for (const Case &c : cases) {
    // Two halves: field select 0, horizontal code 0 (a one bit), vertical delta coded for
    // r_size 4 from predictor 0.
    BitWriter w;
    for (int32_t v : {c.upper_y, c.lower_y}) {
      w.bits(0, 1).code("1");
      // motion_code m and residual r give ((|m| - 1) << 4) + 1 + r; use motion codes 1 and 2.
      const int32_t magnitude = v < 0 ? -v : v;
      if (magnitude == 0) {
        w.code("1");
      } else {
        const int32_t code = (magnitude - 1) / 16 + 1;
        const int32_t residual = magnitude - 1 - (code - 1) * 16;
        const char *codes[] = {"", "01", "001", "0001"};
        w.code(codes[code]).bits(v < 0 ? 1 : 0, 1).bits(static_cast<uint32_t>(residual), 4);
      }
    }
    p.load(w.data());
    p.macroblock_address = c.address;
    p.macroblock_type = MB_FORWARD;
    p.motion_type = 2;
    p.forward.pmv[0][0] = p.forward.pmv[0][1] = p.forward.pmv[1][0] = p.forward.pmv[1][1] = 0;
    p.field_calls.clear();
    EXPECT_TRUE(p.decode_motion());
    ASSERT_EQ(p.field_calls.size(), 2u);
    EXPECT_EQ(p.field_calls[0].y, c.want_upper) << "address " << c.address << " upper " << c.upper_y;
    EXPECT_EQ(p.field_calls[1].y, c.want_lower) << "address " << c.address << " lower " << c.lower_y;
    // The predictors keep the decoded vectors; the lower half starts 8 field lines lower.
    EXPECT_EQ(p.forward.pmv[0][1], c.upper_y);
    EXPECT_EQ(p.forward.pmv[1][1], c.lower_y);
    EXPECT_EQ(p.field_calls[1].dst_y - p.field_calls[0].dst_y, 16 * pitch);
    EXPECT_EQ(p.field_calls[1].ref_y - p.field_calls[0].ref_y, 16 * pitch);
  }
  d->forward = d->backward = d->current = nullptr;
  older->release();
  current->release();
}

// An intra macroblock of an I picture with frame_pred_frame_dct 1: increment 1, type 1, six blocks
// of DC size 0 and end of block: every sample becomes 128.
// A picture of the pool as the decoder's current I picture (and newest reference), with the
// identity scan and intra matrices of 16.
Picture *begin_flat_intra_picture(VideoDecoder *d) {
  Picture *current = d->picture_pool->acquire_picture();
  d->picture.picture_coding_type = PICTURE_TYPE_I;
  d->current = current;
  d->backward = current;
  d->scan = IDENTITY_SCAN;
  for (uint16_t &w : d->intra_quantiser_matrix) w = 16;
  for (uint16_t &w : d->chroma_intra_quantiser_matrix) w = 16;
  return current;
}

void write_flat_intra_macroblock(BitWriter &w) {
  w.code("1").code("1");
  for (int k = 0; k < 4; ++k) w.code("100").code("10");
  for (int k = 0; k < 2; ++k) w.code("00").code("10");
}

// An intra macroblock whose second block fails after an AC coefficient: at full width the first
// block has been stored, at half width neither block of the pair has (the pair is one 8-wide area,
// stored once both blocks decode). Either way the next slice's flat macroblock comes out flat: the
// failed blocks left nothing in the coefficient blocks.
TEST(Mpeg2Slices, AFailedBlockIsNotStoredAndLeavesNothingBehind) {
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half width" : "full width");
    Mpeg2Geometry g(32, 32, 3, 1, half);  // 2 x 2 macroblocks
    ASSERT_TRUE(g.ok);
    VideoDecoder *d = g.d;
    Picture *current = begin_flat_intra_picture(d);
    std::unique_ptr<SliceDecoder> s(
        create_slice_decoder(d, nullptr, SLICE_DECODER_MPEG2 | (half ? SLICE_DECODER_HALF_WIDTH : 0)));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->begin_picture());
    const int32_t pitch = g.control->plane_layout.plane[0].pitch;
    const int width = half ? 4 : 8;  // of a block
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < pitch; ++x) current->y[y * pitch + x] = 7;
    BitWriter w;
    w.start_code(1).bits(8, 5).bits(0, 1);  // row 0, quantiser_scale_code 8
    w.code("1").code("1");                  // increment 1, intra
    w.code("100");                          // block 0: DC differential 0 and an AC value
    escape(w, 1, 40);                       // position 2: within the columns the half-width transform reads
    w.code("10");
    w.code("100");      // block 1: an AC value, then no valid code
    escape(w, 0, -30);  // position 1
    w.code("0000000000000000");
    w.start_code(2).bits(8, 5).bits(0, 1);  // row 1: a flat macroblock
    write_flat_intra_macroblock(w);
    w.start_code(0xB7);
    const std::vector<uint8_t> data = w.data();
    size_t second = 4;  // the second slice's start code
    while (!(data[second] == 0 && data[second + 1] == 0 && data[second + 2] == 1 && data[second + 3] == 2)) ++second;
    BitReader reader;
    bit_reader_init(&reader, data.data() + 4, static_cast<uint32_t>(second - 4));
    reader.refill_shift = 16;
    int32_t counter = 0;
    EXPECT_FALSE(s->decode_slice(&reader, 0x101, &counter));
    bit_reader_init(&reader, data.data() + second + 4, static_cast<uint32_t>(data.size() - second - 4));
    reader.refill_shift = 16;
    EXPECT_TRUE(s->decode_slice(&reader, 0x102, &counter));
    clear_mmx_state();
    bool block0_stored = false, pair_untouched = true;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < width; ++x) block0_stored |= current->y[y * pitch + x] != 7;
      for (int x = 0; x < 2 * width; ++x) pair_untouched &= current->y[y * pitch + x] == 7;
    }
    EXPECT_EQ(block0_stored, !half);
    EXPECT_EQ(pair_untouched, half);
    for (int y = 16; y < 32; ++y) {
      for (int x = 0; x < 2 * width; ++x) ASSERT_EQ(current->y[y * pitch + x], 128) << "row " << y << " column " << x;
    }
    d->current = d->backward = nullptr;
    current->release();
  }
}

// A slice of an MPEG-2 picture ends at the end of its macroblock row: a damaged slice that goes on
// writes nothing into the next row (which another slice worker may be decoding).
TEST(Mpeg2Slices, SliceEndsAtTheEndOfItsRow) {
  Mpeg2Geometry g(32, 32, 3);  // 2 x 2 macroblocks
  ASSERT_TRUE(g.ok);
  VideoDecoder *d = g.d;
  Picture *current = begin_flat_intra_picture(d);
  Mpeg2SliceDecoder s(d);
  ASSERT_TRUE(s.begin_picture());
  BitWriter w;
  w.start_code(1).bits(8, 5).bits(0, 1);  // row 0, quantiser_scale_code 8, no extra information
  for (int mb = 0; mb < 3; ++mb) write_flat_intra_macroblock(w);
  w.start_code(0xB7);
  std::vector<uint8_t> data = w.data();
  BitReader reader;
  bit_reader_init(&reader, data.data() + 4, static_cast<uint32_t>(data.size() - 4));
  reader.refill_shift = 16;  // an empty buffer, as after a start code
  int32_t counter = 0;
  EXPECT_TRUE(s.decode_slice(&reader, 0x101, &counter));
  clear_mmx_state();
  EXPECT_EQ(counter, 2);
  const int32_t pitch = g.control->plane_layout.plane[0].pitch;
  EXPECT_EQ(current->y[0], 128);
  EXPECT_EQ(current->y[31], 128);
  EXPECT_EQ(current->y[16 * pitch], 0) << "the third macroblock reached the next row";
  // A slice whose first macroblock lies beyond its row (increment 3 in a row of 2) decodes nothing.
  BitWriter w2;
  w2.start_code(1).bits(8, 5).bits(0, 1).code("010").code("1");
  for (int k = 0; k < 4; ++k) w2.code("100").code("10");
  for (int k = 0; k < 2; ++k) w2.code("00").code("10");
  w2.start_code(0xB7);
  data = w2.data();
  bit_reader_init(&reader, data.data() + 4, static_cast<uint32_t>(data.size() - 4));
  reader.refill_shift = 16;
  counter = 0;
  EXPECT_TRUE(s.decode_slice(&reader, 0x101, &counter));
  clear_mmx_state();
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(current->y[16 * pitch], 0);
  d->current = d->backward = nullptr;
  current->release();
}

}  // namespace
}  // namespace zelnar

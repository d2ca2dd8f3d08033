// MPEG-1 macroblock decoding on hand-made streams, through the decode control as the front end
// drives it. A probe slice decoder of the real classes records what reaches the reconstruction
// routines: every coefficient block just before it is transformed and stored (the dequantised
// values) and every motion-compensation call (routine slot, destination and source), and then
// runs the real routines. The tests check the inverse quantisation, the DC chain, the escapes, the vectors with
// full_pel and f_code, clamping, skipped macroblocks, half-width vectors, the quantiser bytes and
// the ways a macroblock fails.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/mpeg1_slice_decoder.h"
#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder_harness.h"
#include "platform/simd_state.h"
#include "platform/test_seams.h"
#include "support/bit_writer.h"
#include "support/library_decode.h"
#include "support/oracle.h"

namespace zelnar {
namespace test {
namespace {

// Scan index -> raster position of the zigzag scan.
const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---------------------------------------------------------------------------------------------
// The probe

struct McCall {
  int picture;  // index in Probe::pictures
  int slot;     // 0..15 of the set
  int rows;
  uint8_t *dst;
  const uint8_t *src;
  int stride;
};

struct ProbePicture {
  Picture *picture;
  uint8_t *current[3];
  uint8_t *forward[3];
  uint8_t *backward[3];
};

struct Probe {
  std::vector<ProbePicture> pictures;
  std::vector<CoefficientBlock> blocks;  // as they reach the reconstruction, in raster order
  std::vector<McCall> mc;
  IdctStoreRoutine put = nullptr;
  IdctStoreRoutine add = nullptr;
  const uint8_t *order = nullptr;  // the block order the reconstruction reads
  McRoutineSet real_mc = {};
};
Probe g_probe;

void capture(const CoefficientBlock *block) {
  CoefficientBlock raster = *block;
  if (g_probe.order) {
    for (int i = 0; i < 64; ++i) raster.value[i] = block->value[g_probe.order[i]];
  }
  g_probe.blocks.push_back(raster);
}
void capture_put(CoefficientBlock *block, uint8_t *dst, int32_t stride) {
  capture(block);
  g_probe.put(block, dst, stride);
}
void capture_add(CoefficientBlock *block, uint8_t *dst, int32_t stride) {
  capture(block);
  g_probe.add(block, dst, stride);
}

template <int SLOT>
void record_mc(int32_t rows, uint8_t *dst, const uint8_t *src, int32_t stride) {
  g_probe.mc.push_back({static_cast<int>(g_probe.pictures.size()) - 1, SLOT, rows, dst, src, stride});
  g_probe.real_mc.routine[SLOT](rows, dst, src, stride);
}

const McRoutine RECORDERS[16] = {record_mc<0>,  record_mc<1>,  record_mc<2>,  record_mc<3>,
                                 record_mc<4>,  record_mc<5>,  record_mc<6>,  record_mc<7>,
                                 record_mc<8>,  record_mc<9>,  record_mc<10>, record_mc<11>,
                                 record_mc<12>, record_mc<13>, record_mc<14>, record_mc<15>};

template <class Base>
class ProbeSliceDecoder : public Base {
 public:
  // The set chosen at construction is the one the recorders run.
  explicit ProbeSliceDecoder(VideoDecoder *d) : Base(d) { g_probe.real_mc = this->mc; }
  bool begin_picture() override {
    if (!Base::begin_picture()) return false;
    ProbePicture p;
    p.picture = this->current_picture;
    for (int i = 0; i < 3; ++i) {
      p.current[i] = this->current_planes[i];
      p.forward[i] = this->forward.planes[i];
      p.backward[i] = this->backward.planes[i];
    }
    g_probe.pictures.push_back(p);
    g_probe.put = this->idct_put;
    g_probe.add = this->idct_add;
    g_probe.order = this->coefficient_order;
    this->idct_put = capture_put;
    this->idct_add = capture_add;
    for (int k = 0; k < 16; ++k) this->mc.routine[k] = RECORDERS[k];
    return true;
  }
};

SliceDecoder *make_probe(VideoDecoder *decoder, DecodeControl *, int32_t flags) {
  if (flags == (SLICE_DECODER_MPEG1 | SLICE_DECODER_HALF_WIDTH))
    return new (std::nothrow) ProbeSliceDecoder<Mpeg1HalfWidthSliceDecoder>(decoder);
  if (flags == SLICE_DECODER_MPEG1) return new (std::nothrow) ProbeSliceDecoder<Mpeg1SliceDecoder>(decoder);
  return create_slice_decoder(decoder, nullptr, flags);
}

// A decoder in decode order with the probe installed.
class ProbedDecoder {
 public:
  explicit ProbedDecoder(bool half_width = false) {
    g_probe = Probe();
    set_slice_decoder_factory(make_probe);
    decoder_.decoder->half_width = half_width;
  }
  ~ProbedDecoder() { set_slice_decoder_factory(nullptr); }
  void feed(const std::vector<uint8_t> &data) {
    results_ = feed_units(decoder_.decoder, data);
    clear_mmx_state();
  }
  VideoDecoder *decoder() { return decoder_.decoder; }
  const std::vector<std::string> &delivered() const { return decoder_.sink.delivered; }
  const std::vector<UnitResult> &results() const { return results_; }

 private:
  TestDecoder decoder_;
  std::vector<UnitResult> results_;
};

// ---------------------------------------------------------------------------------------------
// Writing MPEG-1 streams

std::string sign(int v) { return v < 0 ? "1" : "0"; }

// macroblock_address_increment 1..33 (escapes for larger ones).
const char *const INCREMENT[34] = {
    nullptr,       "1",           "011",         "010",         "0011",        "0010",        "00011",
    "00010",       "0000111",     "0000110",     "00001011",    "00001010",    "00001001",    "00001000",
    "00000111",    "00000110",    "0000010111",  "0000010110",  "0000010101",  "0000010100",  "0000010011",
    "0000010010",  "00000100011", "00000100010", "00000100001", "00000100000", "00000011111", "00000011110",
    "00000011101", "00000011100", "00000011011", "00000011010", "00000011001", "00000011000"};

// motion_code magnitudes 0..16.
const char *const MOTION_CODE[17] = {"1",          "01",         "001",        "0001",       "000011",    "0000101",
                                     "0000100",    "0000011",    "000001011",  "000001010",  "000001001", "0000010001",
                                     "0000010000", "0000001111", "0000001110", "0000001101", "0000001100"};

// dct_dc_size_luminance and dct_dc_size_chrominance for sizes 0..8.
const char *const DC_SIZE_LUMA[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char *const DC_SIZE_CHROMA[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

struct Writer {
  BitWriter w;

  void sequence(int width, int height, const std::vector<uint8_t> *intra_zigzag = nullptr,
                const std::vector<uint8_t> *non_intra_zigzag = nullptr) {
    SequenceParams p;
    p.width = width;
    p.height = height;
    p.intra = intra_zigzag;
    p.non_intra = non_intra_zigzag;
    write_sequence_header(w, p);
    write_gop(w, 1, 0);
  }
  // A picture header with each direction's f_code and full_pel flag.
  void picture(int temporal_reference, int type, int forward_f_code = 1, int full_pel_forward = 0,
               int backward_f_code = 1, int full_pel_backward = 0) {
    w.start_code(0x00);
    w.bits(temporal_reference, 10).bits(type, 3).bits(0xFFFF, 16);
    if (type == 2 || type == 3) w.bits(full_pel_forward, 1).bits(forward_f_code, 3);
    if (type == 3) w.bits(full_pel_backward, 1).bits(backward_f_code, 3);
    w.bits(0, 1);
  }
  void slice(int row, int quantiser_scale_code) {
    w.start_code(static_cast<uint8_t>(row));
    w.bits(quantiser_scale_code, 5).bits(0, 1);
  }
  void increment(int n) {
    while (n > 33) {
      w.code("00000001000");
      n -= 33;
    }
    w.code(INCREMENT[n]);
  }
  void code(const std::string &bits) { w.code(bits.c_str()); }
  // One vector component: the motion_code and residual of delta for r_size.
  void vector(int delta, int r_size) {
    if (delta == 0) {
      w.code("1");
      return;
    }
    const int magnitude = delta < 0 ? -delta : delta;
    const int motion_code = ((magnitude - 1) >> r_size) + 1;
    code(std::string(MOTION_CODE[motion_code]) + sign(delta));
    if (r_size > 0) w.bits((magnitude - 1) & ((1 << r_size) - 1), r_size);
  }
  // DC size and differential of an intra block.
  void dc(bool luma, int differential) {
    int magnitude = differential < 0 ? -differential : differential;
    int size = 0;
    while (magnitude >> size) ++size;
    code(luma ? DC_SIZE_LUMA[size] : DC_SIZE_CHROMA[size]);
    if (size > 0) w.bits(differential > 0 ? differential : differential + (1 << size) - 1, size);
  }
  // An escape: run, then the level as one byte or as 0x00 / 0x80 and a second byte.
  void escape(int run, int level) {
    w.code("000001");
    w.bits(run, 6);
    if (level > -128 && level < 128 && level != 0) {
      w.bits(level & 0xFF, 8);
    } else if (level >= 0) {
      w.bits(0x00, 8).bits(level, 8);
    } else {
      w.bits(0x80, 8).bits(level + 256, 8);
    }
  }
  void eob() { w.code("10"); }
  // An intra macroblock whose six blocks hold only their DC differentials (0 unless given).
  void intra_dc_only(const int dc_differentials[6] = nullptr) {
    for (int k = 0; k < 6; ++k) {
      dc(k < 4, dc_differentials ? dc_differentials[k] : 0);
      eob();
    }
  }
  std::vector<uint8_t> finish() {
    write_sequence_end(w);
    return w.data();
  }
};

// A matrix in raster order written in zigzag order, as the sequence header carries it.
std::vector<uint8_t> zigzag_order(const uint8_t raster[64]) {
  std::vector<uint8_t> out(64);
  for (int i = 0; i < 64; ++i) out[i] = raster[ZIGZAG[i]];
  return out;
}

// Geometry of the test pictures: 64x64, 4x4 macroblocks (Y pitch 64, chroma pitch 32).
constexpr int WIDTH = 64;
constexpr int HEIGHT = 64;

// ---------------------------------------------------------------------------------------------
// Inverse quantisation

struct QuantCase {
  const char *what;
  int quantiser_scale_code;
  int scan_index;  // where the coefficient lands (escape run from the previous index)
  int level;
  int expected;
};

// Weights of the test matrices by raster position: 16 except where a case needs another.
void fill_weights(uint8_t matrix[64]) {
  for (int i = 0; i < 64; ++i) matrix[i] = 16;
  matrix[ZIGZAG[1]] = 1;
  matrix[ZIGZAG[2]] = 8;
  matrix[ZIGZAG[3]] = 128;
  matrix[ZIGZAG[4]] = 255;
  matrix[ZIGZAG[5]] = 5;
}

TEST(Mpeg1Macroblocks, IntraDequantisationAndEscapes) {
  const QuantCase cases[] = {
      {"below 8 gives 0", 1, 1, 3, 0},            // (3 * 1 * 2) >> 4 = 0
      {"weight 8, level 1", 1, 2, 1, 1},          // 16 >> 4 = 1
      {"even made odd", 1, 2, 2, 1},              // 32 >> 4 = 2 -> 1
      {"negative even made odd", 2, 6, -3, -11},  // (3 * 16 * 4) >> 4 = 12 -> 11
      {"2048 made 2047", 1, 3, 128, 2047},        // 128 * 128 * 2 >> 4 = 2048
      {"-2048 made -2047", 1, 3, -128, -2047},
      {"saturated high", 31, 4, 255, 2047},
      {"saturated low", 31, 4, -255, -2048},
      {"16-bit escape 0x00 0x81", 1, 6, 129, 257},  // (129 * 16 * 2) >> 4 = 258 -> 257
      {"16-bit escape 0x80 0x7F", 1, 6, -129, -257},
      {"8-bit escape 0x81", 1, 6, -127, -253},  // 254 -> 253
      {"escape level 0", 1, 6, 0, 0},
      {"escape level -256", 1, 7, -256, -511},  // (256 * 32) >> 4 = 512 -> 511
  };
  uint8_t matrix[64];
  fill_weights(matrix);
  const std::vector<uint8_t> intra = zigzag_order(matrix);
  Writer s;
  s.sequence(WIDTH, HEIGHT, &intra);
  s.picture(0, 1);
  int n = 0;
  for (const QuantCase &c : cases) {
    // One slice per case, its first macroblock intra with the case's coefficient in block 0.
    s.slice(1 + n / 4, c.quantiser_scale_code);
    s.increment(1 + n % 4);
    s.code("1");  // intra
    s.dc(true, 0);
    s.escape(c.scan_index - 1, c.level);
    s.eob();
    for (int k = 1; k < 6; ++k) {
      s.dc(k < 4, 0);
      s.eob();
    }
    ++n;
  }
  ProbedDecoder d;
  d.feed(s.finish());
  ASSERT_EQ(g_probe.blocks.size(), 6 * n);
  for (int i = 0; i < n; ++i) {
    const QuantCase &c = cases[i];
    const CoefficientBlock &b = g_probe.blocks[6 * i];
    EXPECT_EQ(b.value[ZIGZAG[c.scan_index]], c.expected) << c.what;
    EXPECT_EQ(b.value[0], 128 * 8) << c.what;
    for (int p = 1; p < 64; ++p) {
      if (p != ZIGZAG[c.scan_index]) {
        EXPECT_EQ(b.value[p], 0) << c.what << " position " << p;
      }
    }
  }
}

TEST(Mpeg1Macroblocks, NonIntraDequantisation) {
  const QuantCase cases[] = {
      {"first code 1s, weight 16", 1, 0, 1, 3},  // (3 * 16 * 2) >> 5 = 3
      {"first code 1s negative", 3, 0, -1, -9},  // (3 * 16 * 6) >> 5 = 9
      {"level 2, weight 16", 1, 6, 2, 5},        // (5 * 16 * 2) >> 5 = 5
      {"level 1, weight 16", 1, 6, 1, 3},
      {"below 16 gives 0", 1, 5, 1, 0},             // (3 * 5 * 2) >> 5 = 0
      {"weight 1, level 3", 4, 1, -3, -1},          // (7 * 1 * 8) >> 5 = 1
      {"odd kept", 2, 2, 2, 5},                     // (5 * 8 * 4) >> 5 = 5
      {"even made odd", 3, 2, 3, 9},                // (7 * 8 * 6) >> 5 = 10 -> 9
      {"16-bit escape 0x00 0x81", 1, 6, 129, 259},  // (259 * 16 * 2) >> 5 = 259
      {"16-bit escape 0x80 0x7F", 1, 6, -129, -259},
      {"8-bit escape 0x81", 1, 6, -127, -255},
      {"saturated high", 31, 4, 255, 2047},
      {"saturated low", 31, 4, -255, -2048},
  };
  uint8_t matrix[64];
  fill_weights(matrix);
  const std::vector<uint8_t> non_intra = zigzag_order(matrix);
  Writer s;
  s.sequence(WIDTH, HEIGHT, nullptr, &non_intra);
  s.picture(0, 1);
  for (int row = 1; row <= 4; ++row) {
    s.slice(row, 1);
    for (int m = 0; m < 4; ++m) {
      s.increment(1);
      s.code("1");
      s.intra_dc_only();
    }
  }
  s.picture(1, 2);
  int n = 0;
  for (const QuantCase &c : cases) {
    s.slice(1 + n / 4, c.quantiser_scale_code);
    s.increment(1 + n % 4);
    s.code("01");    // coded, no motion compensation
    s.code("1010");  // coded_block_pattern 32: block 0
    if (c.scan_index == 0 && (c.level == 1 || c.level == -1)) {
      s.code("1" + sign(c.level));
    } else {
      s.escape(c.scan_index, c.level);
    }
    s.eob();
    ++n;
  }
  ProbedDecoder d;
  d.feed(s.finish());
  ASSERT_EQ(g_probe.blocks.size(), 6 * 16 + n);
  for (int i = 0; i < n; ++i) {
    const QuantCase &c = cases[i];
    const CoefficientBlock &b = g_probe.blocks[6 * 16 + i];
    const int position = ZIGZAG[c.scan_index];
    EXPECT_EQ(b.value[position], c.expected) << c.what;
    for (int p = 0; p < 64; ++p) {
      if (p != position) {
        EXPECT_EQ(b.value[p], 0) << c.what << " position " << p;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DC chain, vectors and skipped macroblocks

// An I picture of 4 x 4 macroblocks, one slice per row, DC-only blocks.
void intra_picture(Writer &s, int temporal_reference) {
  s.picture(temporal_reference, 1);
  for (int row = 1; row <= 4; ++row) {
    s.slice(row, 4);
    for (int m = 0; m < 4; ++m) {
      s.increment(1);
      s.code("1");
      s.intra_dc_only();
    }
  }
}

// The DC predictors: one chain per colour component across the blocks and macroblocks of a slice,
// back to 128 at a slice start, after a non-intra macroblock and after skipped macroblocks.
TEST(Mpeg1Macroblocks, DcChain) {
  Writer s;
  s.sequence(WIDTH, HEIGHT);
  s.picture(0, 1);
  s.slice(1, 4);
  const int first[6] = {5, -3, 2, 7, 4, -6};
  const int second[6] = {1, 1, -1, 255, 1, -200};
  s.increment(1);
  s.code("1");
  s.intra_dc_only(first);
  s.increment(1);
  s.code("1");
  s.intra_dc_only(second);
  s.slice(2, 4);  // a new slice
  s.increment(1);
  s.code("1");
  s.intra_dc_only(first);
  s.picture(1, 2);
  s.slice(1, 4);
  s.increment(1);
  s.code("00011");  // intra
  s.intra_dc_only(first);
  s.increment(1);
  s.code("001");  // forward prediction, no coefficients
  s.vector(0, 0);
  s.vector(0, 0);
  s.increment(1);
  s.code("00011");
  s.intra_dc_only(first);
  s.increment(2);  // one skipped macroblock
  s.code("00011");
  s.intra_dc_only(first);
  ProbedDecoder d;
  d.feed(s.finish());
  const int chain_first[6] = {133, 130, 132, 139, 132, 122};
  const int chain_second[6] = {140, 141, 140, 395, 133, -78};
  std::vector<int> expected;
  for (int k = 0; k < 6; ++k) expected.push_back(chain_first[k] * 8);
  for (int k = 0; k < 6; ++k) expected.push_back(chain_second[k] * 8);
  for (int m = 0; m < 4; ++m)
    for (int k = 0; k < 6; ++k) expected.push_back(chain_first[k] * 8);
  ASSERT_EQ(g_probe.blocks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_probe.blocks[i].value[0], expected[i]) << "block " << i;
}

// Offsets of a motion-compensation call from the destination and reference planes it belongs to.
struct McView {
  int slot;
  ptrdiff_t dst, src;  // from the current picture's plane, from the reference's plane
};

// The calls of picture `picture`, luma and chroma, seen against the given reference (0 forward,
// 1 backward).
std::vector<McView> calls_of(int picture, int plane, int reference) {
  std::vector<McView> out;
  const ProbePicture &p = g_probe.pictures[picture];
  int chroma_seen = 0;
  for (const McCall &c : g_probe.mc) {
    if (c.picture != picture) continue;
    const bool luma = (c.slot & 7) < 4;
    int which = 0;
    if (!luma) which = 1 + (chroma_seen++ & 1);  // Cb, then Cr
    if (which != plane) continue;
    const uint8_t *ref = reference ? p.backward[plane] : p.forward[plane];
    out.push_back({c.slot, c.dst - p.current[plane], c.src - ref});
  }
  return out;
}

ptrdiff_t luma_at(int address, int pitch) { return (address / 4) * 16 * pitch + (address % 4) * 16; }

// Full-pel vectors, the predictor kept in full pels, the wrap at the f_code range, clamping to
// the picture, and the chroma vector.
// An intra macroblock whose second block fails after an AC coefficient: at full width the first
// block has been stored, at half width neither block of the pair has (a pair is one 8-wide area,
// stored once both blocks decode). Either way the blocks of the next slice start from a clear
// block, whatever the failed macroblock left in the coefficient blocks.
TEST(Mpeg1Macroblocks, AFailedBlockIsNotStoredAndLeavesNothingBehind) {
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half width" : "full width");
    Writer s;
    s.sequence(WIDTH, HEIGHT);
    s.picture(0, 1);
    s.slice(1, 4);
    s.increment(1);
    s.code("1");
    s.dc(true, 5);  // block 0 with an AC value
    s.escape(3, 9);
    s.eob();
    s.dc(true, 2);  // block 1: an AC value, then no valid code
    s.escape(5, -7);
    s.code("000000000000");
    s.slice(2, 4);
    s.increment(1);
    s.code("1");
    s.intra_dc_only();
    ProbedDecoder d(half);
    d.feed(s.finish());
    const size_t stored = half ? 0 : 1;
    ASSERT_EQ(g_probe.blocks.size(), stored + 6);
    if (!half) {
      EXPECT_NE(g_probe.blocks[0].value[ZIGZAG[4]], 0);
    }
    for (size_t i = stored; i < g_probe.blocks.size(); ++i) {
      for (int v = 1; v < 64; ++v) ASSERT_EQ(g_probe.blocks[i].value[v], 0) << "block " << i << " value " << v;
    }
  }
}

TEST(Mpeg1Macroblocks, VectorsFullPelWrapAndClamp) {
  Writer s;
  s.sequence(WIDTH, HEIGHT);
  intra_picture(s, 0);
  // P picture, full-pel forward vectors, f_code 1 (range -16..15).
  s.picture(1, 2, 1, 1);
  s.slice(2, 4);
  s.increment(2);  // macroblock 5
  s.code("001");
  s.vector(3, 0);
  s.vector(-2, 0);  // (3, -2) full pels
  s.increment(1);   // macroblock 6: delta 0, the same vector
  s.code("001");
  s.vector(0, 0);
  s.vector(0, 0);
  // P picture, half-pel vectors, f_code 1: 15 then +1 wraps to -16.
  s.picture(2, 2, 1, 0);
  s.slice(2, 4);
  s.increment(2);  // macroblock 5
  s.code("001");
  s.vector(7, 0);
  s.vector(1, 0);  // (7, 1)
  s.increment(1);  // macroblock 6: (15, 1)...
  s.code("001");
  s.vector(8, 0);
  s.vector(0, 0);
  s.increment(1);  // macroblock 7: (16 -> -16, 1)
  s.code("001");
  s.vector(1, 0);
  s.vector(0, 0);
  // Macroblock 0 with a vector far outside the picture: clamped to its corner.
  s.slice(1, 4);
  s.increment(1);
  s.code("001");
  s.vector(-16, 0);
  s.vector(-16, 0);
  ProbedDecoder d;
  d.feed(s.finish());
  ASSERT_EQ(g_probe.pictures.size(), 3u);
  const int pitch = d.decoder()->decode_control->plane_layout.plane[0].pitch;
  const int cpitch = d.decoder()->decode_control->plane_layout.plane[1].pitch;
  {
    const std::vector<McView> y = calls_of(1, 0, 0), cb = calls_of(1, 1, 0);
    ASSERT_EQ(y.size(), 2u);
    ASSERT_EQ(cb.size(), 2u);
    for (int m = 0; m < 2; ++m) {
      SCOPED_TRACE(m);
      // (6, -4) half pels: whole samples, 3 right and 2 up.
      EXPECT_EQ(y[m].slot, 0);
      EXPECT_EQ(y[m].dst, luma_at(5 + m, pitch));
      EXPECT_EQ(y[m].src, y[m].dst + 3 - 2 * pitch);
      // Chroma (3, -2) half pels: one and a half right, one up.
      EXPECT_EQ(cb[m].slot, 4 + 1);
      EXPECT_EQ(cb[m].src, cb[m].dst + 1 - 1 * cpitch);
    }
  }
  {
    const std::vector<McView> y = calls_of(2, 0, 0), cr = calls_of(2, 2, 0);
    ASSERT_EQ(y.size(), 4u);
    ASSERT_EQ(cr.size(), 4u);
    EXPECT_EQ(y[0].slot, 3);  // (7, 1): half in both directions
    EXPECT_EQ(y[0].src, y[0].dst + 3);
    EXPECT_EQ(y[1].slot, 3);  // (15, 1)
    EXPECT_EQ(y[1].src, y[1].dst + 7);
    EXPECT_EQ(y[2].slot, 2);  // (-16, 1)
    EXPECT_EQ(y[2].src, y[2].dst - 8);
    // Chroma of (-16, 1): (-8, 0) -> 4 samples left; of (7, 1): (3, 0) -> 1.5 right.
    EXPECT_EQ(cr[2].slot, 4);
    EXPECT_EQ(cr[2].src, cr[2].dst - 4);
    EXPECT_EQ(cr[0].slot, 5);
    EXPECT_EQ(cr[0].src, cr[0].dst + 1);
    // Macroblock 0 with (-16, -16) half pels: nothing left of or above the picture.
    EXPECT_EQ(y[3].dst, 0);
    EXPECT_EQ(y[3].slot, 0);
    EXPECT_EQ(y[3].src, 0);
    EXPECT_EQ(cr[3].src, 0);
  }
}

// Skipped macroblocks: in P pictures the co-located area of the forward reference with the
// vector predictors reset; in B pictures the previous macroblock's directions and vectors, and
// nothing at all after an intra macroblock. A P picture without a forward reference predicts from
// itself.
TEST(Mpeg1Macroblocks, SkippedMacroblocks) {
  Writer s;
  // A P picture with no reference before it is skipped, unless a sequence header came after
  // pictures: here after a refused D picture, which takes no picture, so the P picture is decoded
  // without any reference.
  s.sequence(WIDTH, HEIGHT);
  s.picture(0, 4);
  s.sequence(WIDTH, HEIGHT);
  s.picture(0, 2);
  s.slice(1, 4);
  s.increment(1);
  s.code("001");
  s.vector(4, 0);
  s.vector(2, 0);
  s.increment(3);  // macroblocks 1 and 2 skipped
  s.code("001");   // macroblock 3: delta (-1, 1) from the reset predictor
  s.vector(-1, 0);
  s.vector(1, 0);
  intra_picture(s, 3);
  // B picture: interpolated macroblock 5, one skipped, intra macroblock 7, one skipped.
  s.picture(1, 3, 2, 0, 2, 0);
  s.slice(2, 4);
  s.increment(2);
  s.code("10");  // forward and backward, no coefficients
  s.vector(-2, 1);
  s.vector(4, 1);
  s.vector(3, 1);
  s.vector(0, 1);
  s.increment(2);
  s.code("00011");
  s.intra_dc_only();
  s.increment(2);
  s.code("0010");  // forward only
  s.vector(0, 1);
  s.vector(0, 1);
  ProbedDecoder d;
  d.feed(s.finish());
  ASSERT_EQ(g_probe.pictures.size(), 3u);
  const ProbePicture &p0 = g_probe.pictures[0];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p0.forward[i], p0.current[i]) << "the picture itself is the reference";
  const int pitch = d.decoder()->decode_control->plane_layout.plane[0].pitch;
  {
    const std::vector<McView> y = calls_of(0, 0, 0);
    ASSERT_EQ(y.size(), 4u);
    EXPECT_EQ(y[0].src, y[0].dst + 2 + pitch);
    for (int m = 1; m <= 2; ++m) {
      EXPECT_EQ(y[m].dst, luma_at(m, pitch));
      EXPECT_EQ(y[m].src, y[m].dst) << "skipped: co-located";
      EXPECT_EQ(y[m].slot, 0);
    }
    EXPECT_EQ(y[3].slot, 3) << "(-1, 1) from the reset predictor";
    EXPECT_EQ(y[3].src, y[3].dst - 1);
  }
  {
    const std::vector<McView> f = calls_of(2, 0, 0), b = calls_of(2, 0, 1);
    // Forward put and backward average for macroblocks 5 and 6; nothing for 8; forward for 9.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].slot, 0);
    EXPECT_EQ(f[0].src, f[0].dst - 1 + 2 * pitch);  // (-2, 4)
    EXPECT_EQ(b[1].slot, 8 + 1);                    // (3, 0): average half
    EXPECT_EQ(b[1].src, b[1].dst + 1);
    EXPECT_EQ(f[2].dst, luma_at(6, pitch));
    EXPECT_EQ(f[2].slot, 0);
    EXPECT_EQ(f[2].src, f[2].dst - 1 + 2 * pitch) << "the skipped macroblock repeats the vectors";
    EXPECT_EQ(b[3].slot, 8 + 1);
    EXPECT_EQ(b[3].src, b[3].dst + 1);
    EXPECT_EQ(f[4].dst, luma_at(9, pitch)) << "nothing for the skipped macroblock after the intra one";
    EXPECT_EQ(f[4].src, f[4].dst) << "the intra macroblock reset the vectors";
  }
}

// At half width a luma vector is halved toward minus infinity: -3 half pels becomes -2 (one
// sample left), +3 becomes +1 (half a sample right); the vertical vector stays.
TEST(Mpeg1Macroblocks, HalfWidthVectors) {
  Writer s;
  s.sequence(WIDTH, HEIGHT);
  intra_picture(s, 0);
  s.picture(1, 2, 1, 0);
  s.slice(2, 4);
  s.increment(2);  // macroblock 5: (-3, 2)
  s.code("001");
  s.vector(-3, 0);
  s.vector(2, 0);
  s.increment(1);  // macroblock 6: (3, 3)
  s.code("001");
  s.vector(6, 0);
  s.vector(1, 0);
  ProbedDecoder d(true);
  d.feed(s.finish());
  ASSERT_EQ(g_probe.pictures.size(), 2u);
  const int pitch = d.decoder()->decode_control->plane_layout.plane[0].pitch;
  const int cpitch = d.decoder()->decode_control->plane_layout.plane[1].pitch;
  const std::vector<McView> y = calls_of(1, 0, 0), cb = calls_of(1, 1, 0);
  ASSERT_EQ(y.size(), 2u);
  ASSERT_EQ(cb.size(), 2u);
  // Macroblocks are 8 luma samples wide.
  EXPECT_EQ(y[0].dst, 16 * pitch + 8);
  EXPECT_EQ(y[0].slot, 0);
  EXPECT_EQ(y[0].src, y[0].dst - 1 + pitch);
  EXPECT_EQ(y[1].slot, 3);
  EXPECT_EQ(y[1].src, y[1].dst + 1 * pitch);
  // Chroma of (-2, 2): (-1, 1) -> half a sample left and down; of (1, 3): (0, 1).
  EXPECT_EQ(cb[0].slot, 4 + 3);
  EXPECT_EQ(cb[0].src, cb[0].dst - 1);
  EXPECT_EQ(cb[1].slot, 4 + 2);
  EXPECT_EQ(cb[1].src, cb[1].dst);
  (void)cpitch;
}

// Damaged MPEG-1 streams: in every 11th slice three bytes in the middle become 0xFF 0x00 0xFF
// (no start code appears or vanishes). The decode goes on to the end at full and half width,
// the failing slices mark their pictures damaged, and nothing reads or writes outside its buffers
// (this runs under AddressSanitizer and UndefinedBehaviorSanitizer in tools/test_all.sh).
TEST(Mpeg1Macroblocks, DamagedSlicesEndInOrder) {
  int streams = 0;
  for (const std::string &path : fixture_streams()) {
    std::vector<uint8_t> data;
    StreamFacts facts;
    std::string error;
    if (!read_file(path, &data) || !read_stream_facts(data, &facts, &error) || facts.mpeg2) continue;
    SCOPED_TRACE(path);
    ++streams;
    std::vector<size_t> units;
    for (size_t i = 0; i + 3 < data.size(); ++i)
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) units.push_back(i);
    int slices = 0, changed = 0;
    for (size_t u = 0; u + 1 < units.size(); ++u) {
      const int code = data[units[u] + 3];
      if (code < 0x01 || code > 0xAF || ++slices % 11 != 0) continue;
      const size_t begin = units[u] + 8, end = units[u + 1] - 4;
      if (end <= begin + 3) continue;
      const size_t at = begin + (end - begin) / 2;
      data[at] = 0xFF;
      data[at + 1] = 0x00;
      data[at + 2] = 0xFF;
      ++changed;
    }
    ASSERT_GT(changed, 0);
    for (bool half : {false, true}) {
      SCOPED_TRACE(half ? "half width" : "full width");
      LibraryDecodeOptions options;
      options.half_width = half;
      const LibraryDecode out = library_decode(data, options);
      EXPECT_TRUE(out.error.empty()) << out.error;
      int damaged = 0;
      for (const LibraryPicture &p : out.pictures) damaged += p.damaged ? 1 : 0;
      EXPECT_GT(damaged, 0);
      EXPECT_GE(out.pictures.size(), 10u);
    }
  }
  EXPECT_GE(streams, 5);
}

}  // namespace
}  // namespace test
}  // namespace zelnar

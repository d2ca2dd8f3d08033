// The three chroma formats end to end on streams written bit by bit: no encoder at hand makes
// 4:4:4, and these streams put every kind of macroblock of I, P and B frame pictures into each
// format: intra macroblocks with DC differentials and AC coefficients, forward, backward and
// interpolated prediction with vectors at every half-sample position, coded block patterns with
// the extra bits of 4:2:2 and 4:4:4, skipped macroblocks, and intra macroblocks among predicted
// ones. The library's pictures are compared with ffmpeg's decode (and mpeg2dec's for 4:2:0 and
// 4:2:2; its picture files have no 4:4:4 layout) at every processor level, and with the reference
// inverse DCT.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoder/decoder_harness.h"
#include "harness/random.h"
#include "platform/cpu_features.h"
#include "support/bit_writer.h"
#include "support/library_decode.h"
#include "support/oracle.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace test {
namespace {

constexpr int MB_WIDTH = 5;
constexpr int MB_HEIGHT = 3;

// motion_code magnitudes 0..16, without the sign bit.
const char *const MOTION_CODES[17] = {"1",          "01",         "001",        "0001",       "000011",    "0000101",
                                      "0000100",    "0000011",    "000001011",  "000001010",  "000001001", "0000010001",
                                      "0000010000", "0000001111", "0000001110", "0000001101", "0000001100"};

struct PatternCode {
  int pattern;
  const char *code;
};
// Some coded_block_pattern_420 codes.
const PatternCode PATTERNS[] = {{60, "111"},   {4, "1101"},   {8, "1100"},   {16, "1011"},  {32, "1010"},
                                {12, "10011"}, {48, "10010"}, {20, "10001"}, {40, "10000"}, {1, "01011"},
                                {61, "01010"}, {2, "01001"},  {62, "01000"}, {3, "001101"}, {63, "001100"}};

const char *const DC_SIZE_LUMA[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char *const DC_SIZE_CHROMA[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

class StreamWriter {
 public:
  StreamWriter(int chroma, uint32_t seed) : chroma_(chroma), random_(seed) {}

  std::vector<uint8_t> write() {
    SequenceParams s;
    s.width = MB_WIDTH * 16;
    s.height = MB_HEIGHT * 16;
    write_sequence_header(w_, s);
    SequenceExtensionParams e;
    e.profile_level = chroma_ == 1 ? 0x48 : (chroma_ == 2 ? 0x85 : 0x14);
    e.progressive = 1;
    e.chroma_format = chroma_;
    write_sequence_extension(w_, e);
    write_gop(w_, 1, 0);
    // Coded order I0 P3 B1 B2.
    picture(0, 1);
    picture(3, 2);
    picture(1, 3);
    picture(2, 3);
    write_sequence_end(w_);
    return w_.data();
  }

 private:
  int blocks() const { return chroma_ == 1 ? 6 : (chroma_ == 2 ? 8 : 12); }

  void picture(int temporal_reference, int type) {
    write_picture_header(w_, temporal_reference, type, 7);
    CodingExtensionParams c;
    c.frame_pred_frame_dct = 1;
    c.progressive_frame = 1;
    c.structure = 3;
    write_coding_extension(w_, c);
    type_ = type;
    for (int row = 0; row < MB_HEIGHT; ++row) slice(row);
  }

  void slice(int row) {
    w_.start_code(static_cast<uint8_t>(row + 1));
    w_.bits(4, 5).bits(0, 1);  // quantiser_scale_code 4 (scale 8), extra_bit_slice
    reset_dc();
    for (int d = 0; d < 2; ++d) pmv_[d][0] = pmv_[d][1] = 0;
    bool previous_intra = true;
    int increment = 1;
    for (int col = 0; col < MB_WIDTH; ++col) {
      // A skipped macroblock: never the first or last of the slice, in a B picture not after an
      // intra macroblock and only where the previous vectors stay inside the picture.
      const bool can_skip = col > 0 && col < MB_WIDTH - 1 && type_ != 1 && increment < 3 &&
                            (type_ == 2 || (!previous_intra && vectors_fit(col, row)));
      if (can_skip && random_.range(0, 3) == 0) {
        ++increment;
        if (type_ == 2) pmv_[0][0] = pmv_[0][1] = 0;
        reset_dc();
        continue;
      }
      w_.code(increment == 1 ? "1" : (increment == 2 ? "011" : "010"));
      increment = 1;
      previous_intra = macroblock(col, row);
    }
  }

  void reset_dc() { dc_[0] = dc_[1] = dc_[2] = 128; }

  // Whether the vectors of the previous macroblock (kept by a skipped one) fit at (col, row).
  bool vectors_fit(int col, int row) const {
    for (int d = 0; d < 2; ++d)
      if ((last_directions_ & (1 << d)) && !fits(col, row, pmv_[d][0], pmv_[d][1])) return false;
    return true;
  }
  static bool fits(int col, int row, int vx, int vy) {
    const int x = col * 16 + (vx >> 1), y = row * 16 + (vy >> 1);
    return x >= 0 && y >= 0 && x + 16 + (vx & 1) <= MB_WIDTH * 16 && y + 16 + (vy & 1) <= MB_HEIGHT * 16;
  }

  // Writes one macroblock after its increment; returns whether it is intra.
  bool macroblock(int col, int row) {
    int kind = type_ == 1 ? 0 : random_.range(0, 7);
    if (kind == 0) {
      w_.code(type_ == 1 ? "1" : "00011");
      for (int d = 0; d < 2; ++d) pmv_[d][0] = pmv_[d][1] = 0;
      intra_blocks();
      return true;
    }
    reset_dc();
    int directions;  // bit 0 forward, bit 1 backward
    bool coded = random_.range(0, 2) != 0;
    bool motion = true;
    if (type_ == 2) {
      directions = 1;
      motion = kind != 1;
      if (!motion) coded = true;
      w_.code(!motion ? "01" : (coded ? "1" : "001"));
      if (!motion) pmv_[0][0] = pmv_[0][1] = 0;
    } else {
      directions = 1 + random_.range(0, 2);  // forward, backward or both
      static const char *const CODES[4][2] = {{"", ""}, {"0010", "0011"}, {"010", "011"}, {"10", "11"}};
      w_.code(CODES[directions][coded ? 1 : 0]);
    }
    last_directions_ = directions;
    if (motion)
      for (int d = 0; d < 2; ++d)
        if (directions & (1 << d)) vector(d, col, row);
    if (coded) coded_blocks();
    return false;
  }

  void vector(int d, int col, int row) {
    int vx, vy;
    do {
      vx = random_.range(-16, 15);
      vy = random_.range(-16, 15);
    } while (!fits(col, row, vx, vy));
    for (int t = 0; t < 2; ++t) {
      const int target = t == 0 ? vx : vy;
      const int code = ((target - pmv_[d][t] + 16) & 31) - 16;
      w_.code(MOTION_CODES[code < 0 ? -code : code]);
      if (code != 0) w_.bits(code < 0 ? 1 : 0, 1);
      pmv_[d][t] = target;
    }
  }

  // Escape-coded coefficients after index `first`: a few with small levels, then end of block.
  void coefficients(int first, bool at_least_one) {
    int index = first;
    const int count = random_.range(at_least_one ? 1 : 0, 5);
    for (int i = 0; i < count; ++i) {
      const int run = random_.range(0, 12);
      if (index + run + 1 > 63) break;
      index += run + 1;
      int level = random_.range(1, 8);
      if (random_.range(0, 1)) level = -level;
      w_.code("000001").bits(static_cast<uint32_t>(run), 6).bits(static_cast<uint32_t>(level) & 0xFFF, 12);
      at_least_one = false;
    }
    if (at_least_one) w_.code("000001").bits(0, 6).bits(1, 12);
    w_.code("10");  // end of block
  }

  void intra_blocks() {
    for (int k = 0; k < blocks(); ++k) {
      const int cc = k < 4 ? 0 : 1 + (k & 1);
      const int target = random_.range(40, 215);
      const int diff = target - dc_[cc];
      dc_[cc] = target;
      const int magnitude = diff < 0 ? -diff : diff;
      int size = 0;
      while ((1 << size) <= magnitude) ++size;
      w_.code(cc == 0 ? DC_SIZE_LUMA[size] : DC_SIZE_CHROMA[size]);
      if (size > 0) w_.bits(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
      coefficients(0, false);
    }
  }

  void coded_blocks() {
    const PatternCode &p = PATTERNS[random_.range(0, sizeof PATTERNS / sizeof PATTERNS[0] - 1)];
    w_.code(p.code);
    const int extra = chroma_ == 1 ? 0 : (chroma_ == 2 ? 2 : 6);
    int extra_bits = 0;
    if (extra) {
      extra_bits = random_.range(0, (1 << extra) - 1);
      w_.bits(static_cast<uint32_t>(extra_bits), extra);
    }
    const int pattern = (p.pattern << extra) | extra_bits;
    const int total = 6 + extra;
    for (int k = 0; k < total; ++k)
      if (pattern & (1 << (total - 1 - k))) coefficients(-1, true);
  }

  int chroma_;
  Random random_;
  BitWriter w_;
  int type_ = 1;
  int dc_[3] = {128, 128, 128};
  int pmv_[2][2] = {{0, 0}, {0, 0}};
  int last_directions_ = 0;
};

struct Level {
  const char *name;
  const char *words;
  uint32_t needs;
  bool reference_idct;
};

const Level LEVELS[] = {
    {"MMX", "mmx cmov", CPU_MMX, false},
    {"MMXExt", "mmx cmov sse", CPU_MMX | CPU_MMX_EXT | CPU_SSE, false},
    {"SSE2", "mmx cmov sse sse2", CPU_MMX | CPU_MMX_EXT | CPU_SSE | CPU_SSE2, false},
    {"3DNow", "mmx cmov mmxext 3dnow 3dnowext", CPU_MMX | CPU_3DNOW | CPU_3DNOW_EXT, false},
    {"reference IDCT", "mmx cmov", CPU_MMX, true},
};

class Mpeg2ChromaFormats : public testing::TestWithParam<int> {};

TEST_P(Mpeg2ChromaFormats, MatchReferenceDecoders) {
  const int chroma = GetParam();
  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::FFMPEG, &why)) GTEST_SKIP() << why;
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<uint8_t> stream = StreamWriter(chroma, seed * 7919u + static_cast<uint32_t>(chroma)).write();
    const std::string path =
        oracle_cache_directory() + "/chroma_" + std::to_string(chroma) + "_" + std::to_string(seed) + ".m2v";
    ASSERT_TRUE(write_file(path, stream)) << path;
    std::vector<ReferenceDecoder> references = {ReferenceDecoder::FFMPEG};
    if (chroma != 3 && reference_decoder_available(ReferenceDecoder::MPEG2DEC, &why))
      references.push_back(ReferenceDecoder::MPEG2DEC);
    for (const Level &level : LEVELS) {
      if ((processor_cpu_features() & level.needs) != level.needs) continue;
      ScopedProfile profile({{"CPUFeatures", level.words}});
      LibraryDecodeOptions options;
      options.reference_idct = level.reference_idct;
      const LibraryDecode ours = library_decode(stream, options);
      ASSERT_TRUE(ours.error.empty()) << ours.error;
      ASSERT_EQ(ours.pictures.size(), 4u) << path;
      for (const LibraryPicture &p : ours.pictures) EXPECT_FALSE(p.damaged) << path << ": a damaged picture";
      for (ReferenceDecoder r : references) {
        const ReferenceDecode ref = reference_decode(path, r);
        ASSERT_TRUE(ref.ok) << ref.error;
        // Four pictures, no long prediction chains: the tolerance of two conforming decoders.
        const ComparisonReport report =
            compare_sequences(ours.decoded(), ref.pictures, Tolerance(), "zelnar", reference_decoder_name(r));
        printf("chroma_format %d seed %u [%s] vs %s: %s\n", chroma, seed, level.name, reference_decoder_name(r),
               report.summary().c_str());
        EXPECT_TRUE(report.passed()) << path << " [" << level.name << "] vs " << reference_decoder_name(r) << ": "
                                     << report.summary();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Mpeg2ChromaFormats, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == 1 ? "c420" : (info.param == 2 ? "c422" : "c444"));
                         });

}  // namespace
}  // namespace test
}  // namespace zelnar

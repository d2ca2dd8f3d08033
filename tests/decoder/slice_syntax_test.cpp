// Every slice of every test and conformance stream, parsed through the real decoder's unit
// dispatch and the slice layer with a macroblock stage that reads the whole macroblock syntax
// (vectors, field selects, dual-prime vectors, concealment vectors, coded_block_pattern with the
// 4:2:2 and 4:4:4 extensions, intra and non-intra blocks with both coefficient tables and both
// escape forms) with the library's code readers, and reconstructs nothing. A single wrong code
// length or value that changes what follows throws the parse off, so the checks are strict: no
// slice may fail, the bits after a slice's last macroblock up to the next start code must be the
// zero stuffing, no picture may be reported damaged, and every picture's macroblocks add up.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoder/slice_decoder.h"
#include "decoder/video_decoder.h"
#include "decoder_harness.h"
#include "platform/test_seams.h"
#include "support/dct_code_reader.h"
#include "support/oracle.h"

namespace zelnar {
namespace {

struct Statistics {
  int64_t slices = 0;
  int64_t failed_slices = 0;
  int64_t bad_endings = 0;
  int64_t macroblocks = 0;
  int64_t skipped = 0;
  int64_t intra_blocks = 0;
  int64_t non_intra_blocks = 0;
  int64_t coefficients = 0;
  int64_t escapes = 0;
  int64_t vectors = 0;
  int64_t dual_prime = 0;
  int64_t concealment = 0;
  int64_t field_dct = 0;
  int64_t motion_type[4] = {0, 0, 0, 0};
  std::string first_problem;
  // When set: every intra block as its DC value, each (run, level), then -1000.
  std::vector<int32_t> *intra_log = nullptr;
};

class ParsingStage : public SliceDecoder {
 public:
  ParsingStage(VideoDecoder *d, int32_t flags, Statistics *s) : SliceDecoder(d, flags), stats(s) {}

  bool begin_picture() override {
    SliceDecoder::begin_picture();
    const VideoDecoder *d = decoder;
    mpeg1 = !d->mpeg2;
    chroma_format = mpeg1 ? 1 : d->sequence_extension.chroma_format;
    intra_vlc_format = mpeg1 ? 0 : d->coding.intra_vlc_format;
    concealment = mpeg1 ? 0 : d->coding.concealment_motion_vectors;
    if (mpeg1) {
      r_size[0][0] = r_size[0][1] = d->picture.forward_f_code;
      r_size[1][0] = r_size[1][1] = d->picture.backward_f_code;
    } else {
      for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) r_size[s][t] = d->coding.f_code[s][t];
    }
    ++pictures;
    return true;
  }

  bool decode_slice(BitReader *r, int32_t code, int32_t *counter) override {
    ended = false;
    ++stats->slices;
    const bool ok = SliceDecoder::decode_slice(r, code, counter);
    if (!ok) {
      ++stats->failed_slices;
      problem("slice " + std::to_string(code & 0xFF) + " of picture " + std::to_string(pictures) +
              " failed at macroblock " + std::to_string(macroblock_address));
    } else if (ended && !zero_stuffing_follows(end_state, r)) {
      ++stats->bad_endings;
      problem("slice " + std::to_string(code & 0xFF) + " of picture " + std::to_string(pictures) +
              " ends with bits that are not stuffing");
    }
    return ok;
  }

  bool reset_predictors() override {
    dc[0] = dc[1] = dc[2] = 128 << (mpeg1 ? 0 : decoder->coding.intra_dc_precision);
    return true;
  }
  void store_macroblock_qscale() override {
    ++stats->macroblocks;
    if (macroblock_type & MB_FIELD_DCT) ++stats->field_dct;
  }
  void read_quantiser_scale() override { bits.take(5); }

  bool decode_intra_macroblock() override {
    if (concealment) {
      ++stats->concealment;
      bits.refill();
      if (picture_structure != 3) bits.take_bit();  // motion_vertical_field_select
      vector(0, false);
      bits.refill();
      bits.take_bit();  // marker_bit
    }
    for (int32_t k = 0; k < blocks_per_macroblock; ++k) {
      if (!intra_block(k)) return false;
    }
    finish_macroblock();
    return !vector_error;
  }

  bool decode_motion() override {
    if (!mpeg1) ++stats->motion_type[motion_type & 3];
    for (int s = 0; s < 2; ++s) {
      if (!(macroblock_type & (s == 0 ? MB_FORWARD : MB_BACKWARD))) continue;
      if (mpeg1) {
        vector(s, false);
        continue;
      }
      int count = 1;
      bool select = false;
      bool dual = false;
      if (picture_structure == 3) {
        count = motion_type == 1 ? 2 : 1;
        select = motion_type == 1;
        dual = motion_type == 3;
      } else {
        count = motion_type == 2 ? 2 : 1;
        select = motion_type != 3;
        dual = motion_type == 3;
      }
      if (dual) ++stats->dual_prime;
      for (int i = 0; i < count; ++i) {
        if (select) {
          bits.refill();
          bits.take_bit();
        }
        vector(s, dual);
      }
    }
    dc[0] = dc[1] = dc[2] = 128 << (mpeg1 ? 0 : decoder->coding.intra_dc_precision);
    finish_macroblock();
    return true;
  }

  bool decode_coded_blocks() override {
    int32_t cbp = read_coded_block_pattern(bits);
    if (cbp < 0) return false;
    bits.refill();
    if (chroma_format == 2) cbp = (cbp << 2) | static_cast<int32_t>(bits.take(2));
    if (chroma_format == 3) cbp = (cbp << 6) | static_cast<int32_t>(bits.take(6));
    for (int32_t k = 0; k < blocks_per_macroblock; ++k) {
      if ((cbp >> (blocks_per_macroblock - 1 - k)) & 1) {
        if (!non_intra_block()) return false;
      }
    }
    finish_macroblock();
    return true;
  }

  bool skip_macroblocks() override {
    if (picture_coding_type != PICTURE_TYPE_P && picture_coding_type != PICTURE_TYPE_B) return false;
    dc[0] = dc[1] = dc[2] = 128 << (mpeg1 ? 0 : decoder->coding.intra_dc_precision);
    for (int32_t n = skip_count; n > 0 && macroblock_address < macroblocks_in_picture; --n) {
      ++macroblock_address;
      ++macroblock_count;
      ++stats->skipped;
    }
    finish_macroblock();
    return true;
  }
  void fill_macroblock() override {}

 private:
  void problem(const std::string &what) {
    if (stats->first_problem.empty()) stats->first_problem = what;
  }
  void finish_macroblock() {
    end_state = bits;
    ended = true;
  }
  void vector(int s, bool dual) {
    ++stats->vectors;
    decode_motion_code(r_size[s][0]);
    if (dual) read_dmvector(bits);
    decode_motion_code(r_size[s][1]);
    if (dual) read_dmvector(bits);
  }
  bool intra_block(int32_t k) {
    ++stats->intra_blocks;
    const int32_t cc = k < 4 ? 0 : plane_of_block[k];
    const int32_t size = cc ? read_dc_size_chrominance(bits) : read_dc_size_luminance(bits);
    dc[cc] += read_dc_differential(bits, size);
    log = stats->intra_log;
    if (log) log->push_back(dc[cc]);
    bool ok;
    if (mpeg1) {
      ok = coefficients<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG1>(0);
    } else if (intra_vlc_format) {
      ok = coefficients<DCT_TABLE_ONE, DCT_ESCAPE_MPEG2>(0);
    } else {
      ok = coefficients<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG2>(0);
    }
    if (log) log->push_back(-1000);
    log = nullptr;
    return ok;
  }
  bool non_intra_block() {
    ++stats->non_intra_blocks;
    int32_t run, level;
    const int32_t kind = mpeg1 ? read_first_dct_coefficient<DCT_ESCAPE_MPEG1>(bits, &run, &level)
                               : read_first_dct_coefficient<DCT_ESCAPE_MPEG2>(bits, &run, &level);
    if (kind != DCT_COEFFICIENT) return false;
    ++stats->coefficients;
    if (mpeg1) return coefficients<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG1>(run);
    return coefficients<DCT_TABLE_ZERO, DCT_ESCAPE_MPEG2>(run);
  }
  template <int TABLE, int ESCAPE>
  bool coefficients(int32_t index) {
    for (;;) {
      bits.refill();
      const bool escape = (bits.bit_buffer >> 26) == 1;
      int32_t run, level;
      const int32_t kind = read_dct_coefficient<TABLE, ESCAPE>(bits, &run, &level);
      if (kind == DCT_INVALID) return false;
      if (kind == DCT_END_OF_BLOCK) return true;
      ++stats->coefficients;
      if (escape) ++stats->escapes;
      if (log) log->insert(log->end(), {run, level});
      index += run + 1;
      if (index > 63) return false;
    }
  }
  // From the bit state after the last macroblock, only zero bits up to a start code (or the end
  // of the data) may follow.
  static bool zero_stuffing_follows(const SliceBits &b, const BitReader *r) {
    const int64_t bit = static_cast<int64_t>(b.next_byte - r->start) * 8 - (16 - b.refill_shift);
    const uint8_t *p = r->start + bit / 8;
    if (bit % 8 != 0) {
      if (p >= r->end) return true;
      if (*p & (0xFF >> (bit % 8))) return false;
      ++p;
    }
    int zeros = 0;
    while (p < r->end && *p == 0) {
      ++zeros;
      ++p;
    }
    return p == r->end || (*p == 1 && zeros >= 2);
  }

  Statistics *stats;
  bool mpeg1 = false;
  int32_t chroma_format = 1;
  int32_t intra_vlc_format = 0;
  int32_t concealment = 0;
  int32_t r_size[2][2] = {{0, 0}, {0, 0}};
  int32_t pictures = 0;
  SliceBits end_state = {0, 16, nullptr, nullptr};
  bool ended = false;
  std::vector<int32_t> *log = nullptr;  // the intra block being logged
  int32_t dc[3] = {128, 128, 128};      // DC predictors
};

Statistics *g_statistics = nullptr;

SliceDecoder *make_parsing_stage(VideoDecoder *decoder, DecodeControl *, int32_t flags) {
  return new (std::nothrow) ParsingStage(decoder, flags, g_statistics);
}

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }

std::vector<std::string> streams() {
  std::vector<std::string> list = test::fixture_streams();
  for (const std::string &path : test::conformance_streams()) {
    if (base_name(path) == "tcela-18-d-pict.m2v") continue;  // D pictures: refused before any slice
    list.push_back(path);
  }
  return list;
}

class SliceSyntax : public testing::TestWithParam<std::string> {};

TEST_P(SliceSyntax, EverySliceParsesToItsEnd) {
  std::vector<uint8_t> data;
  ASSERT_TRUE(test::read_file(GetParam(), &data)) << GetParam();
  Statistics stats;
  g_statistics = &stats;
  set_slice_decoder_factory(make_parsing_stage);
  {
    test::TestDecoder t;
    test::feed_units(t.decoder, data);
    // The end of the stream: a sequence_end_code drains the last reference picture.
    const std::vector<uint8_t> end = {0, 0, 1, 0xB7};
    test::feed_units(t.decoder, end);
    int damaged = 0;
    for (const std::string &p : t.sink.delivered) {
      if (p.find("/d") != std::string::npos) ++damaged;
    }
    EXPECT_EQ(damaged, 0) << "delivered: " << ::testing::PrintToString(t.sink.delivered);
    EXPECT_GT(t.sink.delivered.size(), 0u);
  }
  set_slice_decoder_factory(nullptr);
  g_statistics = nullptr;
  EXPECT_GT(stats.slices, 0);
  EXPECT_EQ(stats.failed_slices, 0) << stats.first_problem;
  EXPECT_EQ(stats.bad_endings, 0) << stats.first_problem;
  printf(
      "%s: %lld slices, %lld macroblocks (%lld skipped), %lld intra and %lld non-intra blocks, %lld coefficients "
      "(%lld escapes), %lld vectors, motion types %lld/%lld/%lld, %lld dual-prime, %lld concealment, %lld field DCT\n",
      base_name(GetParam()).c_str(), (long long)stats.slices, (long long)stats.macroblocks, (long long)stats.skipped,
      (long long)stats.intra_blocks, (long long)stats.non_intra_blocks, (long long)stats.coefficients,
      (long long)stats.escapes, (long long)stats.vectors, (long long)stats.motion_type[1],
      (long long)stats.motion_type[2], (long long)stats.motion_type[3], (long long)stats.dual_prime,
      (long long)stats.concealment, (long long)stats.field_dct);
}

// Parses a stream with the stage and returns the log of its intra blocks.
std::vector<int32_t> intra_blocks_of(const std::string &path) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(test::read_file(path, &data)) << path;
  std::vector<int32_t> log;
  Statistics stats;
  stats.intra_log = &log;
  g_statistics = &stats;
  set_slice_decoder_factory(make_parsing_stage);
  {
    test::TestDecoder t;
    test::feed_units(t.decoder, data);
  }
  set_slice_decoder_factory(nullptr);
  g_statistics = nullptr;
  EXPECT_EQ(stats.failed_slices, 0) << path << ": " << stats.first_problem;
  return log;
}

// The same pictures coded by one encoder with the same quantiser, intra-only, once with each
// coefficient table (and once as MPEG-1, with its escapes): ffmpeg decodes the two MPEG-2
// streams to the same bytes, so both hold the same coefficients, and the values read with table
// one must equal those read with table zero. This checks table one's values, not only its code
// lengths. Made by:
//   ffmpeg -f lavfi -i "testsrc2=size=176x144:rate=25,noise=alls=10:allf=t+u:all_seed=7" -frames:v 3
//     -c:v mpeg2video -threads 1 -bitexact -fflags +bitexact -q:v 2 -g 1 -bf 0 -intra_vlc 0|1
//     -f mpeg2video intra_vlc0|1.m2v   (and -c:v mpeg1video ... -f mpeg1video intra_mpeg1.m1v)
TEST(SliceSyntax, CoefficientTablesAgreeOnTheSamePictures) {
  const std::string dir = std::string(ZELNAR_SOURCE_DIR) + "/tests/decoder/data/";
  const std::vector<int32_t> zero = intra_blocks_of(dir + "intra_vlc0.m2v");
  const std::vector<int32_t> one = intra_blocks_of(dir + "intra_vlc1.m2v");
  const std::vector<int32_t> mpeg1 = intra_blocks_of(dir + "intra_mpeg1.m1v");
  ASSERT_GT(zero.size(), 10000u);
  EXPECT_TRUE(zero == one) << "table one and table zero read different coefficients";
  EXPECT_TRUE(zero == mpeg1) << "the MPEG-1 stream reads different coefficients";
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
  std::string name = base_name(info.param);
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, SliceSyntax, testing::ValuesIn(streams()), test_name);

}  // namespace
}  // namespace zelnar

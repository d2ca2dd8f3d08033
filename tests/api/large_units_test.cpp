// Units larger than the buffer that the sequence header sizes, through the exports. The front end
// stages each unit whole in its buffer, which a sequence header sizes to two VBV buffers; a stream
// that declares a small VBV buffer but carries larger slices makes the buffer grow, up to the
// largest size a sequence header may ask for (VBV_BUFFER_BYTES_CAP), and decodes whole. Only a unit
// larger than that is given up in part, and the picture it belongs to is marked damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "decoder/video_decoder.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

// Writes count bits of value at bit position bit, counted from byte `at`, most significant first.
void write_bits(Bytes *data, size_t at, size_t bit, int count, uint32_t value) {
  for (int i = 0; i < count; ++i, ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    uint8_t &byte = (*data)[at + bit / 8];
    byte = ((value >> (count - 1 - i)) & 1) ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  }
}

// Sets vbv_buffer_size of every sequence header to value (in units of 16 kbit) and its extension
// bits to 0.
void declare_vbv_buffer_size(Bytes *data, uint32_t value) {
  const std::vector<size_t> codes = start_code_offsets(*data);
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t payload = codes[k] + 4;
    if ((*data)[codes[k] + 3] == 0xB3) {
      write_bits(data, payload, 51, 10, value);  // after the sizes, aspect, rate, bit rate and marker
      if (k + 1 < codes.size() && (*data)[codes[k + 1] + 3] == 0xB5 && ((*data)[codes[k + 1] + 4] >> 4) == 1)
        write_bits(data, codes[k + 1] + 4, 32, 8, 0);  // vbv_buffer_size_extension
    }
  }
}

// The largest unit of the stream, start code to start code.
size_t largest_unit(const Bytes &data) {
  const std::vector<size_t> codes = start_code_offsets(data);
  size_t largest = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t end = k + 1 < codes.size() ? codes[k + 1] : data.size();
    largest = std::max(largest, end - codes[k]);
  }
  return largest;
}

void expect_unmarked(const PublicDecode &decode) {
  EXPECT_TRUE(decode.error.empty()) << decode.error;
  EXPECT_EQ(decode.damaged, 0);
  EXPECT_EQ(decode.marked, std::vector<bool>(decode.pictures.size(), false));
}

// A real stream whose sequence header declares a VBV buffer of 40 KiB (the buffer is then 128 KiB)
// over pictures 16368 samples wide with one slice per macroblock row, each slice about 230 KB:
// every picture decodes whole, within the usual tolerance of ffmpeg and of mpeg2dec, undamaged.
TEST(LargeUnits, SlicesLargerThanTheBufferDecodeWhole) {
  std::string error;
  const std::string made = ffmpeg_made_stream(
      "-f lavfi -i \"testsrc2=size=16368x32:rate=25,noise=alls=100:allf=t+u:all_seed=7\" -frames:v 2 "
      "-c:v mpeg2video -threads 1 -bitexact -fflags +bitexact -q:v 1 -intra_vlc 1 -g 12 -bf 0 -f mpeg2video",
      &error);
  if (made.empty()) GTEST_SKIP() << error;
  Bytes data;
  ASSERT_TRUE(read_file(made, &data));
  declare_vbv_buffer_size(&data, 20);  // 20 x 2048 bytes
  ASSERT_GT(largest_unit(data), 2u * 65536u) << "a slice must be larger than the buffer the header asks for";
  const std::string path = oracle_cache_directory() + "/wide_16368x32_vbv40k.m2v";
  ASSERT_TRUE(write_file(path, data));

  std::vector<std::pair<ReferenceDecoder, ReferenceDecode>> references;
  for (ReferenceDecoder decoder : {ReferenceDecoder::FFMPEG, ReferenceDecoder::MPEG2DEC}) {
    std::string why;
    if (!reference_decoder_available(decoder, &why)) continue;
    references.emplace_back(decoder, reference_decode(path, decoder));
    ASSERT_TRUE(references.back().second.ok) << references.back().second.error;
    ASSERT_EQ(references.back().second.pictures.size(), 2u);
  }
  const struct {
    bool single_thread;
    size_t piece;
  } cases[] = {{true, 65536}, {false, 65536}, {true, data.size()}, {false, 4096}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.single_thread ? "one thread" : "workers") << ", pushes of " << c.piece);
    PublicDecodeOptions options;
    options.single_thread = c.single_thread;
    options.piece = c.piece;
    const PublicDecode decode = public_decode(data, options);
    expect_unmarked(decode);
    for (const auto &reference : references) {
      const ComparisonReport report = compare_sequences(decode.pictures, reference.second.pictures, Tolerance(),
                                                        "zelnar", reference_decoder_name(reference.first));
      EXPECT_TRUE(report.passed()) << report.summary();
    }
  }
}

// Zero stuffing after a slice of a B picture makes that slice's unit as large as the case asks.
// Up to the buffer's largest size the unit is kept whole, also when the host offers pieces larger
// than the room left: every picture is the clean stream's, none marked. Past it the newest bytes
// are given up (here only stuffing, so the pictures are still the clean ones), and that B picture
// is marked damaged: the decoder cannot know what was lost.
TEST(LargeUnits, AUnitPastTheLargestBufferIsGivenUpAndMarked) {
  Bytes clean;
  ASSERT_TRUE(read_file(std::string(ZELNAR_SOURCE_DIR) + "/tests/data/mpeg2_bf1_176x144.m2v", &clean));
  // The end of the third slice of each of the first two B pictures, and each picture's temporal
  // reference: its place in display order within the first GOP.
  struct Place {
    size_t after_slice;
    size_t shown;
  };
  std::vector<Place> places;
  const std::vector<size_t> codes = start_code_offsets(clean);
  for (size_t k = 0; k + 4 < codes.size() && places.size() < 2; ++k) {
    const size_t at = codes[k];
    if (clean[at + 3] != 0x00 || ((clean[at + 5] >> 3) & 7) != 3) continue;  // B picture headers
    for (size_t j = k + 1, slice = 0; j + 1 < codes.size(); ++j) {
      if (clean[codes[j] + 3] >= 0x01 && clean[codes[j] + 3] <= 0xAF && ++slice == 3) {
        places.push_back({codes[j + 1], static_cast<size_t>((clean[at + 4] << 2) | (clean[at + 5] >> 6))});
        break;
      }
    }
  }
  ASSERT_EQ(places.size(), 2u);
  PublicDecodeOptions options;
  options.single_thread = true;
  const PublicDecode reference = public_decode(clean, options);
  ASSERT_TRUE(reference.error.empty()) << reference.error;
  ASSERT_GT(reference.pictures.size(), places[1].shown);

  const uint32_t MI_B = 1u << 20;
  const struct {
    uint32_t stuffing[2];  // after the slice of the first and of the second B picture
    size_t piece;
    bool single_thread;
    bool first_marked;
  } cases[] = {
      {{1 * MI_B, 0}, 65536, true, false},
      {{1 * MI_B, 0}, 65536, false, false},
      // Near the largest size, with more data behind it than the room left, offered in pieces
      // larger than that room: still whole.
      {{VBV_BUFFER_BYTES_CAP - 2 * MI_B, 12 * MI_B}, 10 * MI_B, true, false},
      {{VBV_BUFFER_BYTES_CAP + MI_B, 0}, 65536, true, true},
      {{VBV_BUFFER_BYTES_CAP + MI_B, 0}, 65536, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stuffing[0] << " and " << c.stuffing[1] << " bytes of stuffing, pushes of "
                                    << c.piece << ", " << (c.single_thread ? "one thread" : "workers"));
    Bytes data = clean;
    for (int p = 1; p >= 0; --p)
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(places[p].after_slice), c.stuffing[p], 0);
    options.single_thread = c.single_thread;
    options.piece = c.piece;
    const PublicDecode decode = public_decode(data, options);
    EXPECT_TRUE(decode.error.empty()) << decode.error;
    const ComparisonReport report =
        compare_sequences(decode.pictures, reference.pictures, exact_tolerance(), "stuffed", "clean");
    EXPECT_TRUE(report.passed()) << report.summary();
    std::vector<bool> expected(reference.pictures.size(), false);
    if (c.first_marked) expected[places[0].shown] = true;
    EXPECT_EQ(decode.marked, expected);
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

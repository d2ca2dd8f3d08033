// Header parser on hand-made units: every field, the length checks, the matrix layout, the frame
// rate rounding, the change bits and user data at the very end of the data.
#include "decoder/header_parser.h"

#include <gtest/gtest.h>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"

namespace zelnar {
namespace test {
namespace {

// Consecutive values make each entry identify its own place in the stream, so a misplaced one
// shows. A first value above 192 would wrap around.
std::vector<uint8_t> counting_matrix(uint8_t first) {
  std::vector<uint8_t> m(64);
  for (int i = 0; i < 64; ++i) m[i] = static_cast<uint8_t>(first + i);
  return m;
}

// Decodes one unit (the data up to its end) and returns whether it was handled.
bool decode_one(TestDecoder &t, const std::vector<uint8_t> &data) {
  // One call takes a header together with the extensions and user data behind it. The unit code is
  // not asked for, hence the null pointer.
  return t.decoder->decode_unit(data.data(), static_cast<int32_t>(data.size()), nullptr);
}

// 64 entries below 64 without a repeat name each position of the block exactly once; a repeat
// would leave some coefficient unset when a matrix is loaded.
TEST(HeaderParser, ScanTablesArePermutations) {
  for (const uint8_t *table : {ZIGZAG_SCAN, ALTERNATE_SCAN}) {
    bool seen[64] = {};
    for (int i = 0; i < 64; ++i) {
      // Has to be an ASSERT, because the value indexes seen on the next line.
      ASSERT_LT(table[i], 64);
      EXPECT_FALSE(seen[table[i]]);
      seen[table[i]] = true;
    }
  }
  // A few anchors of the standard's orders.
  EXPECT_EQ(ZIGZAG_SCAN[2], 8);
  // Entries are raster positions, row times 8 plus column, so 16 is row 2, column 0.
  EXPECT_EQ(ZIGZAG_SCAN[3], 16);
  EXPECT_EQ(ALTERNATE_SCAN[1], 8);
  EXPECT_EQ(ALTERNATE_SCAN[4], 1);
  EXPECT_EQ(DEFAULT_INTRA_QUANTISER_MATRIX[63], 83);
}

TEST(HeaderParser, SequenceHeaderFieldsAndDefaultMatrices) {
  TestDecoder t;
  BitWriter w;
  SequenceParams p;
  p.width = 720;
  p.height = 576;
  p.aspect = 3;
  p.frame_rate_code = 3;
  // This value and the vbv one below have the top bit of their 18 and 10 bit fields set, so a
  // field read one bit too narrow or shifted gives another number.
  p.bit_rate = 0x2ABCD;
  p.vbv = 0x2F1;
  p.constrained = 1;
  write_sequence_header(w, p);
  write_sequence_end(w);
  ASSERT_TRUE(decode_one(t, w.data()));
  const VideoDecoder &d = *t.decoder;
  EXPECT_EQ(d.sequence.horizontal_size, 720);
  EXPECT_EQ(d.sequence.vertical_size, 576);
  EXPECT_EQ(d.sequence.aspect_ratio_information, 3);
  EXPECT_EQ(d.sequence.frame_rate_code, 3);
  EXPECT_EQ(d.sequence.bit_rate_value, 0x2ABCD);
  EXPECT_EQ(d.sequence.vbv_buffer_size_value, 0x2F1);
  EXPECT_EQ(d.sequence.constrained_parameters_flag, 1);
  EXPECT_EQ(d.picture_rate, 25);
  // No sequence extension follows, which makes the stream MPEG-1. The extension fields are filled
  // in all the same, as progressive 4:2:0, so that later code can read them for both kinds of
  // stream.
  EXPECT_EQ(d.mpeg2, 0);
  EXPECT_EQ(d.sequence_extension.progressive_sequence, 1);
  EXPECT_EQ(d.sequence_extension.chroma_format, 1) << "MPEG-1 gets 4:2:0";
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(d.intra_quantiser_matrix[i], DEFAULT_INTRA_QUANTISER_MATRIX[i]);
    EXPECT_EQ(d.chroma_intra_quantiser_matrix[i], DEFAULT_INTRA_QUANTISER_MATRIX[i]);
    EXPECT_EQ(d.non_intra_quantiser_matrix[i], 16);
    EXPECT_EQ(d.chroma_non_intra_quantiser_matrix[i], 16);
  }
}

TEST(HeaderParser, LoadedMatricesGoToRasterPositionsInZigzagOrder) {
  TestDecoder t;
  // The values run from 8 to 71 and from 100 to 163. The ranges do not overlap, so a mix-up of the
  // two matrices cannot pass.
  const std::vector<uint8_t> intra = counting_matrix(8), non_intra = counting_matrix(100);
  BitWriter w;
  SequenceParams p;
  p.intra = &intra;
  p.non_intra = &non_intra;
  write_sequence_header(w, p);
  write_sequence_end(w);
  ASSERT_TRUE(decode_one(t, w.data()));
  const VideoDecoder &d = *t.decoder;
  // These four positions are written out so that they hold without the scan table; the loop below
  // relies on it. The third value in the stream, 10, belongs at raster position 8.
  EXPECT_EQ(d.intra_quantiser_matrix[0], 8);
  EXPECT_EQ(d.intra_quantiser_matrix[1], 9);
  EXPECT_EQ(d.intra_quantiser_matrix[8], 10);
  EXPECT_EQ(d.intra_quantiser_matrix[16], 11);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(d.intra_quantiser_matrix[ZIGZAG_SCAN[k]], 8 + k);
    // The header carries no chroma matrices, so both chroma ones must equal their luma
    // counterparts.
    EXPECT_EQ(d.non_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 100 + k);
    EXPECT_EQ(d.chroma_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 8 + k);
    EXPECT_EQ(d.chroma_non_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 100 + k);
  }
}

// The intra matrix starts at the last bit of byte 7 of the header: it needs 65 bytes from there.
// Data cut anywhere inside it is never read past its end; the default matrix is used and the next
// flag comes from the matrix bits.
TEST(HeaderParser, TruncatedMatrixIsNotLoaded) {
  const std::vector<uint8_t> intra = counting_matrix(1);
  BitWriter w;
  SequenceParams p;
  p.intra = &intra;
  write_sequence_header(w, p);
  const std::vector<uint8_t> full = w.data();  // 4 + 8 + 64 bytes (the last partly padding)
  ASSERT_EQ(full.size(), 76u);
  // 12 bytes are the start code and the 8 bytes a header needs at least; anything shorter fails as
  // a whole, which ShortHeadersFail covers.
  for (size_t cut = 12; cut <= full.size(); ++cut) {
    TestDecoder t;
    // The copy holds exactly cut bytes, so a read past the cut would leave the vector instead of
    // finding the rest of the matrix.
    std::vector<uint8_t> unit(full.begin(), full.begin() + cut);
    ASSERT_TRUE(decode_one(t, unit)) << cut;
    const VideoDecoder &d = *t.decoder;
    // 7 bytes of fixed fields after the code, then 65 bytes hold the matrix.
    const bool fits = cut >= 4 + 7 + 65;
    EXPECT_EQ(d.intra_quantiser_matrix[0], fits ? 1 : 8) << cut;
    if (!fits) {
      // The non-intra flag is the first matrix bit: value 1 is 0000 0001, so the flag reads 0.
      EXPECT_EQ(d.non_intra_quantiser_matrix[0], 16) << cut;
    }
  }
}

TEST(HeaderParser, ShortHeadersFail) {
  struct Case {
    uint8_t code;
    size_t body;  // bytes after the start code
    bool ok;
  } cases[] = {{0xB3, 7, false}, {0xB3, 8, true}, {0xB8, 3, false}, {0xB8, 4, true}};
  for (const Case &c : cases) {
    TestDecoder t;
    // A complete header of 8 bytes: 0x160 by 0x120 is 352 by 288, and 0x23 holds aspect 2 and
    // frame rate code 3. Both matrix flags, the last two bits, are 0.
    std::vector<uint8_t> data = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x23, 0xFF, 0xFF, 0xE0, 0x18};
    if (c.code == 0xB8) {
      // A valid sequence header first, then the GOP header under test.
      ASSERT_TRUE(decode_one(t, data));
      data = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};
    }
    // Both arrays already have the longest length tested, so this either keeps them whole or drops
    // the last byte.
    data.resize(4 + c.body);
    EXPECT_EQ(decode_one(t, data), c.ok) << std::hex << int(c.code) << " " << c.body;
    EXPECT_EQ(t.decoder->decoder_status(), c.ok ? DEC_OK : DEC_HEADER_ERROR);
  }
  {
    // A picture header of 3 bytes after a valid sequence.
    TestDecoder t;
    BitWriter w;
    write_sequence_header(w, SequenceParams());
    // A picture header has 29 bits before its optional fields, which 3 bytes cannot hold.
    // feed_units stops at this error after storing it, so it is found in back().
    w.start_code(0x00).bits(0, 24);
    ASSERT_EQ(feed_units(t.decoder, w.data()).back().status, DEC_HEADER_ERROR);
  }
}

TEST(HeaderParser, SequenceExtensionAndFrameRates) {
  struct Case {
    // The rate is the coded one times (n + 1) / (d + 1), rounded to a whole number. Code 3 is 25,
    // and half of it, 12.5, becomes 13. Code 1 with 3 and 31 is about 24 * 4 / 32 = 3. Code 0 has
    // no rate and stays 0 whatever the extension says.
    int32_t code, n, d, rate;
  } cases[] = {{4, 0, 0, 30}, {4, 1, 0, 60}, {4, 0, 1, 15}, {3, 0, 1, 13}, {1, 3, 31, 3}, {0, 1, 0, 0}};
  for (const Case &c : cases) {
    TestDecoder t;
    BitWriter w;
    SequenceParams p;
    p.frame_rate_code = c.code;
    write_sequence_header(w, p);
    SequenceExtensionParams e;
    e.rate_n = c.n;
    e.rate_d = c.d;
    e.profile_level = 0x85;
    e.progressive = 1;
    e.chroma_format = 2;
    e.h_ext = 1;
    e.v_ext = 2;
    e.bit_rate_ext = 0xABC;
    e.vbv_ext = 0x5A;
    e.low_delay = 1;
    write_sequence_extension(w, e);
    write_sequence_end(w);
    // The extension's start code does not end the unit, so this single call parses both the header
    // and the extension.
    ASSERT_TRUE(decode_one(t, w.data()));
    const VideoDecoder &d = *t.decoder;
    EXPECT_EQ(d.picture_rate, c.rate) << c.code << " " << c.n << " " << c.d;
    EXPECT_EQ(d.mpeg2, 1);
    EXPECT_EQ(d.sequence_extension.profile_and_level_indication, 0x85);
    EXPECT_EQ(d.sequence_extension.progressive_sequence, 1);
    EXPECT_EQ(d.sequence_extension.chroma_format, 2);
    EXPECT_EQ(d.sequence_extension.bit_rate_extension, 0xABC);
    EXPECT_EQ(d.sequence_extension.vbv_buffer_size_extension, 0x5A);
    EXPECT_EQ(d.sequence_extension.low_delay, 1);
    EXPECT_EQ(d.sequence_extension.frame_rate_extension_n, c.n);
    EXPECT_EQ(d.sequence_extension.frame_rate_extension_d, c.d);
    // The extension supplies the two bits above the header's 12: h_ext 1 adds 4096 and v_ext 2
    // adds 8192.
    EXPECT_EQ(d.sequence.horizontal_size, 4096 + 352);
    EXPECT_EQ(d.sequence.vertical_size, 8192 + 288);
  }
}

// The size-change bit compares full sizes: a repeated sequence header of a stream 4096 or more
// wide reports no change; losing the extension does.
TEST(HeaderParser, SizeChangeBitComparesFullSizes) {
  TestDecoder t;
  auto header = [](int32_t width, bool with_extension, int32_t h_ext) {
    BitWriter w;
    SequenceParams p;
    p.width = width;
    write_sequence_header(w, p);
    if (with_extension) {
      SequenceExtensionParams e;
      e.h_ext = h_ext;
      write_sequence_extension(w, e);
    }
    write_sequence_end(w);
    return w.data();
  };
  // The first step differs from a fresh decoder. Gaining an extension with h_ext 0 leaves the
  // width at 720, so nothing changes. With h_ext 1 it becomes 4816, and repeating that reports
  // nothing although the header alone says 720. Without the extension the width falls back to 720,
  // a change again.
  struct Step {
    int32_t width;
    bool extension;
    int32_t h_ext;
    bool change;
  } steps[] = {{720, false, 0, true}, {720, false, 0, false}, {720, true, 0, false}, {720, true, 1, true},
               {720, true, 1, false}, {720, false, 0, true},  {704, false, 0, true}};
  for (const Step &s : steps) {
    // Cleared so that the bit read below can only come from this step.
    t.decoder->header_change = 0;
    ASSERT_TRUE(decode_one(t, header(s.width, s.extension, s.h_ext)));
    EXPECT_EQ((t.decoder->header_change & HEADER_CHANGED_SIZE) != 0, s.change) << s.width << " ext " << s.h_ext;
    EXPECT_EQ(t.decoder->sequence.horizontal_size, s.h_ext * 4096 + s.width);
  }
}

TEST(HeaderParser, PictureHeaderAndCodingExtension) {
  TestDecoder t;
  ScopedRecordingSlices slices;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_sequence_extension(w, SequenceExtensionParams());
  write_gop(w, 1, 0);
  // Type 3 is a B picture, the one type for which both vector pairs are written. The f_code 6 is
  // stored less one, as 5.
  write_picture_header(w, 5, 3, 6, 1);
  CodingExtensionParams c;
  c.f_code[0][0] = 0;   // forbidden value: stored as -1
  c.f_code[0][1] = 15;  // stored as 14
  c.f_code[1][0] = 3;
  c.f_code[1][1] = 9;
  c.intra_dc_precision = 3;
  c.structure = 3;
  c.top_field_first = 1;
  c.frame_pred_frame_dct = 1;
  c.concealment = 1;
  c.q_scale_type = 1;
  c.intra_vlc = 1;
  c.alternate_scan = 1;
  c.repeat_first_field = 1;
  c.chroma_420_type = 0;
  c.progressive_frame = 1;
  c.composite = 1;
  write_coding_extension(w, c);
  write_sequence_end(w);
  // The statuses are not looked at; the test is about the fields left in the decoder.
  feed_units(t.decoder, w.data());
  const VideoDecoder &d = *t.decoder;
  EXPECT_EQ(d.picture.temporal_reference, 5);
  EXPECT_EQ(d.picture.picture_coding_type, 3);
  EXPECT_EQ(d.picture.vbv_delay, 0xFFFF);
  EXPECT_EQ(d.picture.full_pel_forward_vector, 1);
  EXPECT_EQ(d.picture.forward_f_code, 5);
  EXPECT_EQ(d.picture.full_pel_backward_vector, 1);
  EXPECT_EQ(d.picture.backward_f_code, 5);
  EXPECT_EQ(d.coding.f_code[0][0], -1);
  EXPECT_EQ(d.coding.f_code[0][1], 14);
  EXPECT_EQ(d.coding.f_code[1][0], 2);
  EXPECT_EQ(d.coding.f_code[1][1], 8);
  EXPECT_EQ(d.coding.intra_dc_precision, 3);
  EXPECT_EQ(d.coding.picture_structure, 3);
  EXPECT_EQ(d.coding.top_field_first, 1);
  EXPECT_EQ(d.coding.frame_pred_frame_dct, 1);
  EXPECT_EQ(d.coding.concealment_motion_vectors, 1);
  EXPECT_EQ(d.coding.q_scale_type, 1);
  EXPECT_EQ(d.coding.intra_vlc_format, 1);
  EXPECT_EQ(d.coding.alternate_scan, 1);
  EXPECT_EQ(d.scan, ALTERNATE_SCAN);
  EXPECT_EQ(d.coding.repeat_first_field, 1);
  EXPECT_EQ(d.coding.chroma_420_type, 0);
  EXPECT_EQ(d.coding.progressive_frame, 1);
  EXPECT_EQ(d.coding.composite_display_flag, 1);
  // These five values are the fixed ones write_coding_extension adds when composite is set. They
  // follow the last flag, so they also show that all fields before them were read at the right
  // width.
  EXPECT_EQ(d.coding.v_axis, 1);
  EXPECT_EQ(d.coding.field_sequence, 5);
  EXPECT_EQ(d.coding.sub_carrier, 1);
  EXPECT_EQ(d.coding.burst_amplitude, 0x55);
  EXPECT_EQ(d.coding.sub_carrier_phase, 0xAA);
  EXPECT_EQ(d.gop.closed_gop, 1);
}

TEST(HeaderParser, ScanFollowsEachPicture) {
  TestDecoder t;
  ScopedRecordingSlices slices;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_sequence_extension(w, SequenceExtensionParams());
  write_picture_header(w, 0, 1);
  CodingExtensionParams c;
  c.alternate_scan = 1;
  write_coding_extension(w, c);
  std::vector<UnitResult> r = feed_units(t.decoder, w.data());
  EXPECT_EQ(t.decoder->scan, ALTERNATE_SCAN);
  // The second stream goes to the same decoder and has no sequence header, so the scan must be
  // switched back by the picture's own coding extension.
  BitWriter w2;
  write_picture_header(w2, 1, 1);
  c.alternate_scan = 0;
  write_coding_extension(w2, c);
  feed_units(t.decoder, w2.data());
  EXPECT_EQ(t.decoder->scan, ZIGZAG_SCAN);
}

// Extensions the decoder keeps nothing of are passed over, and the next one is read in place,
// whatever their length.
TEST(HeaderParser, SkippedExtensionsDoNotShiftParsing) {
  TestDecoder t;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  // None of these is 1, 2, 3 or 8, the identifiers that other tests here expect to be parsed.
  for (int id : {4, 5, 6, 7, 9, 10, 11, 15}) {
    // 56 bits make 7 whole bytes, and the run of ones keeps a false start code out of the body.
    w.start_code(0xB5).bits(id, 4).bits(0xFFFFF, 20).bits(0xFFFFFFFF, 32);
  }
  SequenceExtensionParams e;
  e.chroma_format = 2;
  write_sequence_extension(w, e);
  write_sequence_end(w);
  ASSERT_TRUE(decode_one(t, w.data()));
  EXPECT_EQ(t.decoder->mpeg2, 1);
  EXPECT_EQ(t.decoder->sequence_extension.chroma_format, 2);
  // Everything is consumed except the four bytes of the sequence end code, which belong to the
  // next unit.
  EXPECT_EQ(t.decoder->decoder_bytes_consumed(), static_cast<int32_t>(w.data().size()) - 4);
}

// The length checks of the extensions compare with the end of the data: an extension cut short
// there is skipped with none of its fields stored.
TEST(HeaderParser, ShortExtensionsAreSkipped) {
  {
    TestDecoder t;
    BitWriter w;
    write_sequence_header(w, SequenceParams());
    w.start_code(0xB5).bits(1, 4).bits(0xFFFF, 16).bits(0xF, 4);  // a sequence extension of 3 bytes
    // A short sequence extension still marks MPEG-2, and on a fresh decoder it leaves the
    // reserved chroma_format 0, which the sequence check refuses.
    EXPECT_FALSE(decode_one(t, w.data()));
    EXPECT_EQ(t.decoder->decoder_status(), DEC_BAD_PARAMETERS);
    EXPECT_EQ(t.decoder->mpeg2, 1);
    // The bits behind the identifier are all ones, so a stored field would not be 0.
    EXPECT_EQ(t.decoder->sequence_extension.profile_and_level_indication, 0);
    EXPECT_TRUE(t.sink.events.empty());
  }
  {
    TestDecoder t;
    BitWriter w;
    write_sequence_header(w, SequenceParams());
    w.start_code(0xB5).bits(2, 4).bits(0xFFFFFF, 24).bits(0xFFFFFF, 24).bits(0xF, 4);  // 7 bytes
    ASSERT_TRUE(decode_one(t, w.data())) << t.decoder->decoder_status();
    EXPECT_EQ(t.decoder->display_extension.video_format, 0);
    // The length counts from behind the header's start code to the end of the data: 8 bytes of
    // header, then 4 + 7 for the extension, make 19.
    EXPECT_EQ(t.sink.events, (std::vector<std::string>{"sequence_header 19"}));
  }
}

TEST(HeaderParser, QuantMatrixExtension) {
  TestDecoder t;
  ScopedRecordingSlices slices;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_sequence_extension(w, SequenceExtensionParams());
  write_picture_header(w, 0, 1);
  write_coding_extension(w, CodingExtensionParams());
  // Only the first and third of the four flags are set, for intra and chroma intra. The other two
  // matrices must keep the 16 they got from the sequence header.
  w.start_code(0xB5).bits(3, 4);
  w.bits(1, 1);
  for (int k = 0; k < 64; ++k) w.bits(10 + k, 8);
  w.bits(0, 1);
  w.bits(1, 1);
  for (int k = 0; k < 64; ++k) w.bits(200 - k, 8);
  w.bits(0, 1);
  write_sequence_end(w);
  feed_units(t.decoder, w.data());
  const VideoDecoder &d = *t.decoder;
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(d.intra_quantiser_matrix[ZIGZAG_SCAN[k]], 10 + k);
    // The chroma intra matrix comes after the intra one and has its own values, 200 down to 137,
    // so a copy of the luma matrix left in place would show. It is stored even though this stream
    // is 4:2:0.
    EXPECT_EQ(d.chroma_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 200 - k);
    EXPECT_EQ(d.non_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 16);
    EXPECT_EQ(d.chroma_non_intra_quantiser_matrix[ZIGZAG_SCAN[k]], 16);
  }
  EXPECT_EQ(d.quant_matrix_extension.load_intra_quantiser_matrix, 1);
  EXPECT_EQ(d.quant_matrix_extension.load_non_intra_quantiser_matrix, 0);
  EXPECT_EQ(d.quant_matrix_extension.load_chroma_intra_quantiser_matrix, 1);
  EXPECT_EQ(d.quant_matrix_extension.load_chroma_non_intra_quantiser_matrix, 0);
}

// User data at the very end of the data: its length runs to the end, less a trailing 00 00 01.
TEST(HeaderParser, UserDataAtTheEndOfTheData) {
  for (bool trailing_prefix : {false, true}) {
    TestDecoder t;
    BitWriter w;
    write_sequence_header(w, SequenceParams());
    write_user_data(w, {'a', 'b', 'c', 'd', 'e'});
    // A start code prefix without its code byte. It must not be counted, so both rounds expect the
    // same lengths.
    if (trailing_prefix) w.bytes({0, 0, 1});
    ASSERT_TRUE(decode_one(t, w.data()));
    ASSERT_GE(t.sink.events.size(), 2u);
    // The event length includes the four bytes of the start code, 4 + 5 = 9, while the stored item
    // below has the 5 payload bytes only. The user data is reported ahead of the other events of
    // its unit.
    EXPECT_EQ(t.sink.events[0], "user_data 1B3 9");
    UserDataItem *const *items = nullptr;
    int32_t context = 0;
    ASSERT_EQ(t.decoder->get_user_data(&items, &context, true), 1);
    EXPECT_EQ(context, 0x1B3);
    EXPECT_EQ(items[0]->length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(items[0]->bytes), 5), "abcde");
  }
}

TEST(HeaderParser, ExtraInformationPictureIsSteppedOver) {
  TestDecoder t;
  ScopedRecordingSlices slices;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  // Written by hand because write_picture_header always ends with a 0 bit and cannot add extra
  // information.
  w.start_code(0x00).bits(7, 10).bits(1, 3).bits(0x1234, 16);
  // Each extra byte follows a 1 bit and a 0 bit ends the list. With 0xFF and 0x00 as contents, a
  // parser that lost the 9 bit step would take data for the flag.
  w.bits(1, 1).bits(0xFF, 8).bits(1, 1).bits(0x00, 8).bits(0, 1);
  write_user_data(w, {1, 2, 3});
  write_slice(w, 1);
  feed_units(t.decoder, w.data());
  EXPECT_EQ(t.decoder->picture.temporal_reference, 7);
  EXPECT_EQ(t.decoder->picture.vbv_delay, 0x1234);
  const std::vector<std::string> expect = {"picture_start", "user_data 100 7", "picture_position I7"};
  ASSERT_GE(t.sink.events.size(), 4u);
  // The first event is left out of the comparison. The user data carries the picture's unit code
  // 100 and the length 4 + 3 = 7, and the picture position is reported only after it.
  EXPECT_EQ(std::vector<std::string>(t.sink.events.begin() + 1, t.sink.events.begin() + 4), expect);
}

}  // namespace
}  // namespace test
}  // namespace zelnar

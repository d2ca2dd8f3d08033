// The decode control with a recording slice decoder: the status of every unit kind, the event
// order, references and output order, the skip rules, field pairs, the pool, flushes and the
// geometry changes.
#include "decoder/decode_control.h"

#include <gtest/gtest.h>
#include <string.h>

#include "decoder/decoder_harness.h"

namespace zelnar {
namespace test {
namespace {

// A stream script built from hand-made units.
class Script {
 public:
  Script &seq(int32_t width = 32, int32_t height = 32, bool mpeg2 = true, int32_t progressive = 0, int32_t chroma = 1,
              int32_t h_ext = 0, int32_t v_ext = 0) {
    SequenceParams p;
    p.width = width;
    p.height = height;
    write_sequence_header(w, p);
    if (mpeg2) {
      SequenceExtensionParams e;
      e.progressive = progressive;
      e.chroma_format = chroma;
      e.h_ext = h_ext;
      e.v_ext = v_ext;
      write_sequence_extension(w, e);
    }
    mpeg2_ = mpeg2;
    rows_ = (height + (mpeg2 && !progressive ? 31 : 15)) / (mpeg2 && !progressive ? 32 : 16) *
            (mpeg2 && !progressive ? 2 : 1);
    return *this;
  }
  Script &gop(int32_t closed = 0, int32_t broken = 0) {
    write_gop(w, closed, broken);
    return *this;
  }
  // A picture with its slices: `rows` slice rows (-1: every row of the frame or field).
  Script &pic(int32_t tr, int32_t type, int32_t structure = 3, int32_t rows = -1) {
    write_picture_header(w, tr, type);
    if (mpeg2_) {
      CodingExtensionParams c;
      c.structure = structure;
      write_coding_extension(w, c);
    }
    const int32_t n = rows >= 0 ? rows : (structure == 3 ? rows_ : rows_ / 2);
    for (int32_t r = 1; r <= n; ++r) write_slice(w, r);
    return *this;
  }
  Script &end() {
    write_sequence_end(w);
    return *this;
  }
  Script &raw(std::initializer_list<uint8_t> bytes) {
    w.bytes(std::vector<uint8_t>(bytes));
    return *this;
  }
  const std::vector<uint8_t> &data() const { return w.data(); }

  BitWriter w;

 private:
  bool mpeg2_ = true;
  int32_t rows_ = 2;
};

// The status of the first unit with the given code.
DecodeStatus status_of(const std::vector<UnitResult> &results, int32_t code, int nth = 0) {
  for (const UnitResult &r : results)
    if (r.code == code && nth-- == 0) return r.status;
  return -1;
}

class DecodeControlTest : public ::testing::Test {
 protected:
  ScopedRecordingSlices slices_;
};

TEST_F(DecodeControlTest, StatusOfUnitsOutOfPlace) {
  struct Case {
    const char *name;
    std::vector<uint8_t> data;
    int32_t code;
    DecodeStatus status;
  };
  Script slice_first, picture_first, end_first, two_ends, slice_no_picture, other_unit;
  slice_first.raw({0, 0, 1, 0x01, 0x12, 0x34});
  slice_first.seq();
  picture_first.pic(0, 1).seq();
  end_first.end().seq();
  two_ends.seq().end().end();
  slice_no_picture.seq().raw({0, 0, 1, 0x05, 0xAA}).end();
  other_unit.seq().end().raw({0, 0, 1, 0xB5, 0x81, 0, 0, 1, 0xB1, 0, 0, 1, 0xB4, 0x11}).seq();
  const Case cases[] = {
      {"slice before any sequence header", slice_first.data(), 0x101, DEC_NO_SEQUENCE},
      {"picture before any sequence header", picture_first.data(), 0x100, DEC_NO_SEQUENCE},
      {"sequence end before any sequence header", end_first.data(), 0x1B7, DEC_NO_SEQUENCE},
      {"slice before any picture", slice_no_picture.data(), 0x105, DEC_NO_PICTURE},
      {"a lone extension unit", other_unit.data(), 0x1B5, DEC_OK},
      {"a sequence_error_code", other_unit.data(), 0x1B1, DEC_OK},
  };
  for (const Case &c : cases) {
    TestDecoder t;
    EXPECT_EQ(status_of(feed_units(t.decoder, c.data), c.code), c.status) << c.name;
  }
  TestDecoder t;
  const std::vector<UnitResult> r = feed_units(t.decoder, two_ends.data());
  EXPECT_EQ(status_of(r, 0x1B7, 0), DEC_OK);
  EXPECT_EQ(status_of(r, 0x1B7, 1), DEC_NO_SEQUENCE) << "the first sequence end cleared the sequence";
  EXPECT_TRUE(t.decoder->sequence_end_seen());
}

TEST_F(DecodeControlTest, RefusedSlicesLeaveTheReaderAtTheNextStartCode) {
  TestDecoder t;
  Script s;
  s.seq().raw({0, 0, 1, 0x05, 0xAA, 0xBB, 0xCC}).end();
  const std::vector<uint8_t> &data = s.data();
  const size_t slice = data.size() - 4 - 7;
  EXPECT_FALSE(t.decoder->decode_unit(data.data() + slice, static_cast<int32_t>(data.size() - slice), nullptr));
  EXPECT_EQ(t.decoder->decoder_status(), DEC_NO_SEQUENCE);
  EXPECT_EQ(t.decoder->decoder_bytes_consumed(), 7);
}

TEST_F(DecodeControlTest, DataWithoutStartCode) {
  TestDecoder t;
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int32_t code = 0;
  EXPECT_FALSE(t.decoder->decode_unit(junk.data(), 9, &code));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(t.decoder->decoder_status(), DEC_END_OF_DATA);
  EXPECT_EQ(t.decoder->decoder_bytes_consumed(), 9) << "the whole data counts as used";
  EXPECT_EQ(t.sink.events, (std::vector<std::string>{"data_exhausted -1"}));
  // Shorter than a start code: still all used, never past the end.
  EXPECT_FALSE(t.decoder->decode_unit(junk.data(), 2, &code));
  EXPECT_EQ(t.decoder->decoder_bytes_consumed(), 2);
}

TEST_F(DecodeControlTest, NotStarted) {
  VideoDecoder decoder(1, false);
  const uint8_t unit[] = {0, 0, 1, 0xB7};
  EXPECT_FALSE(decoder.decode_unit(unit, 4, nullptr));
  EXPECT_EQ(decoder.decoder_status(), DEC_NOT_STARTED);
  EXPECT_EQ(decoder.decoder_bytes_consumed(), 0);
  EXPECT_TRUE(decoder.start_decoder());
  DecodeControl *control = decoder.decode_control;
  EXPECT_TRUE(decoder.start_decoder()) << "a second start creates nothing new";
  EXPECT_EQ(decoder.decode_control, control);
}

// The size limits of the sequence check (16384 cannot be coded: the fields are set directly).
TEST_F(DecodeControlTest, SequenceSizeLimits) {
  TestDecoder t;
  const DecodeControl *control = t.decoder->decode_control;
  struct Case {
    int32_t width, height, chroma, mpeg2;
    bool valid;
  } cases[] = {{16384, 16384, 1, 1, true}, {16385, 16384, 1, 1, false}, {16384, 16385, 1, 1, false},
               {0, 16, 1, 1, false},       {16, 0, 1, 1, false},        {1, 1, 3, 1, true},
               {16, 16, 4, 1, false},      {16, 16, 0, 1, false},       {16, 16, 0, 0, true}};
  for (const Case &c : cases) {
    t.decoder->sequence.horizontal_size = c.width;
    t.decoder->sequence.vertical_size = c.height;
    t.decoder->sequence_extension.chroma_format = c.chroma;
    t.decoder->mpeg2 = c.mpeg2;
    EXPECT_EQ(control->sequence_valid(), c.valid) << c.width << "x" << c.height << " chroma " << c.chroma;
  }
}

// Reserved values refused in the stream, and a valid size whose frame memory cannot exist.
TEST_F(DecodeControlTest, SequenceAndPictureValidity) {
  struct Case {
    const char *name;
    int32_t width, h_ext, chroma, structure;
    DecodeStatus sequence_status, picture_status;
  } cases[] = {
      {"0 wide", 0, 0, 1, 3, DEC_BAD_PARAMETERS, DEC_NO_SEQUENCE},
      {"chroma_format 0", 32, 0, 0, 3, DEC_BAD_PARAMETERS, DEC_NO_SEQUENCE},
      {"4:4:4", 32, 0, 3, 3, DEC_OK, DEC_OK},
      {"picture_structure 0", 32, 0, 1, 0, DEC_OK, DEC_BAD_PARAMETERS},
      {"16383 wide", 4095, 3, 1, 3, DEC_OK, DEC_OK},
  };
  for (const Case &c : cases) {
    TestDecoder t;
    Script s;
    s.seq(c.width, 32, true, 0, c.chroma, c.h_ext).pic(0, 1, c.structure).end();
    const std::vector<UnitResult> r = feed_units(t.decoder, s.data());
    EXPECT_EQ(status_of(r, 0x1B3), c.sequence_status) << c.name;
    EXPECT_EQ(status_of(r, 0x100), c.picture_status) << c.name;
    if (c.picture_status == DEC_BAD_PARAMETERS) {
      EXPECT_EQ(status_of(r, 0x101), DEC_NO_PICTURE) << c.name;
    }
  }
  // 16383 x 16383 4:4:4 is a valid sequence whose frame memory does not fit in 32 bits: no
  // memory, never a short allocation.
  TestDecoder t;
  Script s;
  s.seq(4095, 4095, true, 0, 3, 3, 3).pic(0, 1, 3, 0).end();
  const std::vector<UnitResult> r = feed_units(t.decoder, s.data());
  EXPECT_EQ(status_of(r, 0x1B3), DEC_OK);
  EXPECT_EQ(r.back().status, DEC_NO_MEMORY);
}

TEST_F(DecodeControlTest, DPicturesAreRefused) {
  TestDecoder t;
  Script s;
  s.seq(32, 32, false).gop(1).pic(0, 4).end();
  const std::vector<UnitResult> r = feed_units(t.decoder, s.data());
  EXPECT_EQ(status_of(r, 0x100), DEC_BAD_PARAMETERS);
  EXPECT_EQ(status_of(r, 0x101), DEC_NO_PICTURE);
  EXPECT_TRUE(t.sink.delivered.empty());
  EXPECT_TRUE(RecordingSliceDecoder::slices.empty());
}

TEST_F(DecodeControlTest, EventOrder) {
  TestDecoder t;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_sequence_extension(w, SequenceExtensionParams());
  w.start_code(0xB5).bits(2, 4).bits(0x0A, 4).bits(0, 24).bits(0, 24);  // display extension
  write_user_data(w, {1, 2, 3});
  write_gop(w, 1, 0);
  write_user_data(w, {4, 5});
  write_picture_header(w, 0, 1);
  write_coding_extension(w, CodingExtensionParams());
  write_user_data(w, {6});
  write_slice(w, 1);
  write_sequence_end(w);
  feed_units(t.decoder, w.data());
  const std::vector<std::string> expect = {"sequence_extension",  "sequence_display_extension",
                                           "user_data 1B3 7",     "sequence_header 40",
                                           "gop_header",          "user_data 1B8 6",
                                           "picture_start",       "user_data 100 5",
                                           "picture_position I0", "picture I0/d",
                                           "sequence_end"};
  EXPECT_EQ(t.sink.events, expect);
}

// I0 P3 B1 B2 P6 B4 B5 in decode order, then the sequence end.
TEST_F(DecodeControlTest, OutputOrder) {
  Script s;
  s.seq().gop(1).pic(0, 1).pic(3, 2).pic(1, 3).pic(2, 3).pic(6, 2).pic(4, 3).pic(5, 3).end();
  for (bool display : {false, true}) {
    TestDecoder t;
    t.decoder->display_order = display;
    feed_units(t.decoder, s.data());
    const std::vector<std::string> expect = display
                                                ? std::vector<std::string>{"I0", "B1", "B2", "P3", "B4", "B5", "P6"}
                                                : std::vector<std::string>{"I0", "P3", "B1", "B2", "P6", "B4", "B5"};
    EXPECT_EQ(t.sink.delivered, expect) << (display ? "display" : "decode");
    t.sink.drop_output();
    EXPECT_EQ(t.decoder->picture_pool->free_count, PICTURE_POOL_SIZE - 2) << "only the two references are held";
  }
}

// Skip decisions with a table of streams.
TEST_F(DecodeControlTest, SkipRules) {
  struct Case {
    const char *name;
    Script script;
    bool i_only;
    int32_t skip_mode;
    std::vector<std::string> delivered;
    DecodeStatus first_b_status;
  };
  std::vector<Case> cases;
  auto add = [&](const char *name, bool i_only, int32_t mode, std::vector<std::string> expect, DecodeStatus b_status) {
    cases.push_back({name, Script(), i_only, mode, std::move(expect), b_status});
    return &cases.back().script;
  };
  add("open GOP: leading B has only the backward reference", false, 0, {"I2", "B0/s/d", "B1/s/d", "P5"},
      DEC_BACKWARD_ONLY)
      ->seq()
      .gop(0)
      .pic(2, 1)
      .pic(0, 3)
      .pic(1, 3)
      .pic(5, 2)
      .end();
  add("closed GOP: leading B decoded from the backward reference", false, 0, {"I2", "B0", "B1", "P5"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(2, 1)
      .pic(0, 3)
      .pic(1, 3)
      .pic(5, 2)
      .end();
  add("closed GOP: a B after the I is skipped without two references", false, 0, {"I2", "B3/s/d", "P5"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(2, 1)
      .pic(3, 3)
      .pic(5, 2)
      .end();
  add("closed GOP with broken_link: every leading B", false, 0, {"I2", "B3", "P5"}, DEC_OK)
      ->seq()
      .gop(1, 1)
      .pic(2, 1)
      .pic(3, 3)
      .pic(5, 2)
      .end();
  add("SKIP_B", false, 1, {"I0", "P3", "B1/s/d", "B2/s/d", "P6"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(0, 1)
      .pic(3, 2)
      .pic(1, 3)
      .pic(2, 3)
      .pic(6, 2)
      .end();
  add("SKIP_NON_I", false, 2, {"I0", "P3/s/d", "B1/s/d", "I6"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(0, 1)
      .pic(3, 2)
      .pic(1, 3)
      .pic(6, 1)
      .end();
  add("OPEN_I_ONLY", true, 0, {"I0", "P3/s/d", "B1/s/d", "I6"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(0, 1)
      .pic(3, 2)
      .pic(1, 3)
      .pic(6, 1)
      .end();
  add("P without a reference is skipped", false, 0, {"P0/s/d", "I1"}, DEC_OK)->seq().gop(1).pic(0, 2).pic(1, 1).end();
  add("P after a repeated sequence header is decoded", false, 0, {"I0", "P0"}, DEC_OK)
      ->seq()
      .gop(1)
      .pic(0, 1)
      .end()
      .seq()
      .pic(0, 2)
      .end();
  for (Case &c : cases) {
    TestDecoder t(c.i_only);
    t.decoder->requested_skip_mode = c.skip_mode;
    const std::vector<UnitResult> r = feed_units(t.decoder, c.script.data());
    EXPECT_EQ(t.sink.delivered, c.delivered) << c.name;
    // The status of the first B picture header (the second 0x100 unit handled after the early close).
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i].code == 0x100 && i > 0 && r[i].status != DEC_OK) {
        EXPECT_EQ(r[i].status, c.first_b_status) << c.name;
      }
    }
    if (c.first_b_status == DEC_BACKWARD_ONLY) {
      bool seen = false;
      for (const UnitResult &u : r) seen = seen || u.status == DEC_BACKWARD_ONLY;
      EXPECT_TRUE(seen) << c.name;
    }
  }
}

TEST_F(DecodeControlTest, SkipModeIsTakenAtThePictureAfterTheChange) {
  TestDecoder t;
  Script a, b;
  a.seq().gop(1).pic(0, 1).pic(3, 2).pic(1, 3);
  b.pic(2, 3).pic(6, 2).end();
  feed_units(t.decoder, a.data());
  t.decoder->requested_skip_mode = SKIP_MODE_B;
  t.decoder->option_change |= SKIP_MODE_CHANGED;
  feed_units(t.decoder, b.data());
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P3", "B1", "B2/s/d", "P6"}));
}

TEST_F(DecodeControlTest, FieldPairs) {
  {
    // I top field + P bottom field: one picture, delivered once its second field is done.
    TestDecoder t;
    Script s;
    s.seq().gop(0).pic(0, 1, 1).pic(0, 2, 2).pic(1, 3).end();
    feed_units(t.decoder, s.data());
    // The field pair counts twice: the B of the open GOP is decoded from the backward reference
    // alone and marked damaged.
    EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"P0", "B1/d"}));
  }
  {
    // Two fields of the same parity are not a pair: the first is closed as a damaged picture.
    TestDecoder t;
    t.decoder->display_order = true;
    Script s;
    s.seq().gop(1).pic(0, 1, 1).pic(1, 1, 1).pic(1, 2, 2).end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0/d", "P1"}));
  }
  {
    // OPEN_I_ONLY: an I field followed by a P field makes the whole picture not displayable, and
    // damaged like every skipped picture: the lines of its P field were never decoded.
    TestDecoder t(true);
    Script s;
    s.seq().gop(1).pic(0, 1, 1).pic(0, 2, 2).end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"P0/s/d"}));
  }
}

// The sequence end puts out the reference held back for display order whatever the stream left
// unfinished before it: a sequence header that failed (the data ended inside it; the pictures in
// front were decoded under the header before), or a first field whose second field never came (it
// is given up; when it is a reference itself, the reference before it goes out).
TEST_F(DecodeControlTest, TheSequenceEndPutsOutTheHeldReference) {
  struct Case {
    const char *what;
    Script script;
    std::vector<uint8_t> tail;  // the data's last bytes, fed on their own before the end code
    std::vector<std::string> display, decode;
  };
  std::vector<Case> cases(3);
  cases[0] = {"a sequence header cut after two bytes", Script(), {0, 0, 1, 0xB3, 0x02, 0x00}, {}, {}};
  cases[0].script.seq().gop(1).pic(0, 1).pic(3, 2).pic(1, 3).pic(2, 3);
  cases[0].display = {"I0", "B1", "B2", "P3"};
  cases[0].decode = {"I0", "P3", "B1", "B2"};
  cases[1] = {"a lone B field", Script(), {}, {"I0", "P3"}, {"I0", "P3"}};
  cases[1].script.seq().gop(1).pic(0, 1).pic(3, 2).pic(1, 3, 1);
  cases[2] = {"a lone I field", Script(), {}, {"I0", "P3"}, {"I0", "P3"}};
  cases[2].script.seq().gop(1).pic(0, 1).pic(3, 2).pic(6, 1, 1);
  for (const Case &c : cases) {
    for (bool display : {true, false}) {
      TestDecoder t;
      t.decoder->display_order = display;
      feed_units(t.decoder, c.script.data());
      if (!c.tail.empty()) feed_units(t.decoder, c.tail);
      feed_units(t.decoder, {0, 0, 1, 0xB7});
      EXPECT_EQ(t.sink.delivered, display ? c.display : c.decode) << c.what << (display ? ", display" : ", decode");
      EXPECT_TRUE(t.decoder->sequence_end_seen()) << c.what;
      t.sink.drop_output();
      EXPECT_EQ(t.decoder->picture_pool->free_count, PICTURE_POOL_SIZE - 2) << c.what << ": only the references held";
    }
  }
}

// After a sequence end the decoder is at a stream's start: a sequence header without a GOP header
// begins pictures of no closed GOP, and its leading B pictures are skipped as at the start of a
// stream, also when a closed GOP header came in between while no sequence was known (its pictures
// were refused).
TEST_F(DecodeControlTest, AfterASequenceEndTheLeadingBPicturesAreSkippedAsAtTheStart) {
  Script alone;
  alone.seq().pic(8, 1).pic(6, 3).pic(7, 3).pic(11, 2).pic(9, 3).end();
  Script after_end, after_a_gop_of_no_sequence;
  after_end.seq().gop(1).pic(0, 1).pic(3, 2).end();
  after_a_gop_of_no_sequence.seq().gop(1).pic(0, 1).pic(3, 2).end().gop(1).pic(0, 1).pic(1, 3);
  for (Script *first : {&after_end, &after_a_gop_of_no_sequence}) {
    for (bool display : {true, false}) {
      TestDecoder t, start;
      t.decoder->display_order = start.decoder->display_order = display;
      feed_units(start.decoder, alone.data(), false);
      feed_units(t.decoder, first->data(), false);
      const size_t before = t.sink.delivered.size();
      feed_units(t.decoder, alone.data(), false);
      EXPECT_EQ(std::vector<std::string>(t.sink.delivered.begin() + static_cast<std::ptrdiff_t>(before),
                                         t.sink.delivered.end()),
                start.sink.delivered)
          << (first == &after_end ? "after a sequence end" : "after a GOP header of no sequence")
          << (display ? ", display" : ", decode");
    }
  }
}

// A lone first field followed by a frame picture, again and again: the pool never runs dry.
TEST_F(DecodeControlTest, LoneFirstFieldsDoNotLeakThePool) {
  for (int32_t type : {1, 3}) {
    TestDecoder t;
    Script s;
    s.seq().gop(1).pic(0, 1).pic(1, 2);
    for (int i = 0; i < 12; ++i) s.pic(2, type, 1).pic(3, 2);
    s.end();
    const std::vector<UnitResult> r = feed_units(t.decoder, s.data());
    for (const UnitResult &u : r) EXPECT_NE(u.status, DEC_NO_MEMORY) << "type " << type;
    t.sink.drop_output();
    EXPECT_GE(t.decoder->picture_pool->free_count, PICTURE_POOL_SIZE - 3);
  }
}

TEST_F(DecodeControlTest, PoolExhaustion) {
  TestDecoder t;
  t.sink.hold_output = false;
  // Hold every picture as it goes out.
  std::vector<Picture *> held;
  Script s;
  s.seq().gop(1);
  for (int i = 0; i < 6; ++i) s.pic(i, 1);
  s.end();
  std::vector<UnitResult> r;
  const std::vector<uint8_t> &data = s.data();
  size_t offset = 0;
  while (offset + 4 <= data.size()) {
    int32_t code = 0;
    const bool ok = t.decoder->decode_unit(data.data() + offset, static_cast<int32_t>(data.size() - offset), &code);
    r.push_back({code, ok, t.decoder->decoder_status()});
    if (t.decoder->decoder_status() == DEC_NO_MEMORY) break;
    if (t.decoder->current && (held.empty() || held.back() != t.decoder->current)) {
      held.push_back(t.decoder->current);
      t.decoder->current->add_ref();
    }
    offset += t.decoder->decoder_bytes_consumed();
  }
  EXPECT_EQ(r.back().status, DEC_NO_MEMORY);
  EXPECT_EQ(held.size(), 5u);
  EXPECT_EQ(t.decoder->picture_pool->free_count, 0);
  for (Picture *p : held) p->release();
}

TEST_F(DecodeControlTest, MissingMacroblocks) {
  struct Case {
    bool progressive;
    int32_t rows;
    bool damaged;
  } cases[] = {{false, 46, false}, {false, 45, false}, {false, 44, true}, {true, 45, false}, {true, 44, true}};
  for (const Case &c : cases) {
    TestDecoder t;
    Script s;
    s.seq(32, 720, true, c.progressive ? 1 : 0).gop(1).pic(0, 1, 3, c.rows).end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(t.decoder->mb_height, c.progressive ? 45 : 46);
    ASSERT_EQ(t.sink.delivered.size(), 1u);
    EXPECT_EQ(t.sink.delivered[0], c.damaged ? "I0/d" : "I0") << c.progressive << " " << c.rows;
  }
}

// 32 x 48 interlaced: 4 macroblock rows, of which the last (lines 48 to 63) is padding. A picture
// may lack it; a picture predicted from a reference that lacked it is damaged once the stream is
// seen to code it (since the last sequence header).
TEST_F(DecodeControlTest, PaddingRows) {
  struct Picture {
    int32_t tr, type, rows;
  };
  struct Case {
    const char *name;
    std::vector<Picture> before, after;  // `after` follows a repeated sequence header
    std::vector<std::string> delivered;
  } cases[] = {
      {"no picture codes it", {{0, 1, 3}, {1, 2, 3}, {2, 2, 3}}, {}, {"I0", "P1", "P2"}},
      {"every picture codes it", {{0, 1, 4}, {1, 2, 4}, {2, 2, 4}}, {}, {"I0", "P1", "P2"}},
      {"the I picture lacks it, the P pictures code it", {{0, 1, 3}, {1, 2, 4}, {2, 2, 4}}, {}, {"I0", "P1/d", "P2/d"}},
      {"a P picture lacks it after pictures that coded it",
       {{0, 1, 4}, {1, 2, 3}, {2, 2, 4}},
       {},
       {"I0", "P1", "P2/d"}},
      {"a B picture lacks it: nothing is predicted from it",
       {{0, 1, 4}, {3, 2, 4}, {1, 3, 3}, {2, 3, 4}},
       {},
       {"I0", "P3", "B1", "B2"}},
      {"a B picture predicted from a P picture that lacked it",
       {{0, 1, 4}, {3, 2, 3}, {1, 3, 4}},
       {},
       {"I0", "P3", "B1/d"}},
      {"a new sequence header: a stream that does not code it",
       {{0, 1, 4}, {1, 2, 4}},
       {{0, 1, 3}, {1, 2, 3}},
       {"I0", "P1", "I0", "P1"}},
      {"a content row missing", {{0, 1, 2}}, {}, {"I0/d"}},
  };
  for (const Case &c : cases) {
    TestDecoder t;
    Script s;
    s.seq(32, 48).gop(1);
    for (const Picture &p : c.before) s.pic(p.tr, p.type, 3, p.rows);
    if (!c.after.empty()) s.seq(32, 48).gop(1);
    for (const Picture &p : c.after) s.pic(p.tr, p.type, 3, p.rows);
    s.end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(t.decoder->mb_height, 4);
    EXPECT_EQ(t.sink.delivered, c.delivered) << c.name;
  }
}

TEST_F(DecodeControlTest, FieldPicturesOfAnOddRowCount) {
  TestDecoder t;
  Script s;
  s.seq(32, 720, true, 1).gop(1).pic(0, 1, 1, 0).end();
  feed_units(t.decoder, s.data());
  EXPECT_EQ(t.decoder->mb_height, 45);
  EXPECT_EQ(t.decoder->mb_count, 2 * 22) << "a field has 22 whole rows";
}

TEST_F(DecodeControlTest, Flushes) {
  for (int32_t closed : {0, 1}) {
    TestDecoder t;
    Script s;
    s.seq().gop(closed).pic(0, 1).pic(3, 2);
    feed_units(t.decoder, s.data());
    ASSERT_NE(t.decoder->backward, nullptr);
    t.decoder->decoder_flush(false);
    EXPECT_EQ(t.decoder->backward == nullptr, closed == 1) << closed;
    EXPECT_EQ(t.decoder->decoder_status(), DEC_OK);
  }
  {
    // A flush that drops a B first field: the next field starts a new picture.
    TestDecoder t;
    Script s, next;
    s.seq().gop(0).pic(0, 1).pic(3, 2).pic(1, 3, 1);
    next.pic(2, 3, 2).pic(6, 2).end();
    feed_units(t.decoder, s.data());
    EXPECT_TRUE(t.decoder->second_field_pending);
    t.decoder->decoder_flush(false);
    EXPECT_FALSE(t.decoder->second_field_pending);
    const std::vector<UnitResult> r = feed_units(t.decoder, next.data());
    for (const UnitResult &u : r) EXPECT_NE(u.status, DEC_NO_MEMORY);
    t.sink.drop_output();
    t.decoder->decoder_flush(true);
    EXPECT_EQ(t.decoder->picture_pool->free_count, PICTURE_POOL_SIZE);
  }
}

TEST_F(DecodeControlTest, ResetForgetsHeadersAndPictures) {
  TestDecoder t;
  Script s;
  s.seq(32, 32, true, 0, 1).gop(1).pic(0, 1);
  feed_units(t.decoder, s.data());
  t.sink.drop_output();
  t.decoder->decoder_reset();
  EXPECT_EQ(t.decoder->sequence.horizontal_size, 0);
  EXPECT_EQ(t.decoder->sequence_extension.chroma_format, 0);
  EXPECT_EQ(t.decoder->picture_rate, 0);
  EXPECT_EQ(t.decoder->current, nullptr);
  EXPECT_EQ(t.decoder->backward, nullptr);
  EXPECT_EQ(t.decoder->picture_pool->free_count, PICTURE_POOL_SIZE);
  // The re-sent sequence header marks a size change and decoding resumes.
  Script again;
  again.seq().gop(1).pic(0, 1).end();
  feed_units(t.decoder, again.data());
  // The first I picture was still open at the reset and never went out.
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
}

// A size change without a sequence end: the pending reference goes out before the pool is
// re-planned.
TEST_F(DecodeControlTest, SizeChangeOutputsThePendingReference) {
  TestDecoder t;
  t.decoder->display_order = true;
  Script s;
  s.seq(32, 32).gop(1).pic(0, 1).pic(1, 2).seq(48, 48).gop(1).pic(0, 1).end();
  feed_units(t.decoder, s.data());
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P1", "I0"}));
  // P1 went out before the new picture was set up.
  auto at = [&](const std::string &e, int nth) {
    for (size_t i = 0; i < t.sink.events.size(); ++i)
      if (t.sink.events[i] == e && nth-- == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at("picture P1", 0), at("picture_position I0", 1));
  EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[0].pitch, 64);
}

// Marks every picture it receives: each luma sample of a delivered picture becomes 0x40 plus the
// picture's temporal_reference, so that a picture that lost its samples shows.
class MarkingSink : public RecordingSink {
 public:
  void on_picture(Picture *picture) override {
    RecordingSink::on_picture(picture);
    const PlaneRecord &y = picture->plane_layout->plane[PLANE_Y];
    for (int32_t row = 0; row < y.height; ++row)
      memset(picture->y + row * y.pitch, 0x40 + picture->temporal_reference, static_cast<size_t>(y.width));
  }
};

bool marked(const Picture *p, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row)
    for (int32_t x = 0; x < width; ++x)
      if (p->y[row * p->plane_layout->plane[PLANE_Y].pitch + x] != 0x40 + p->temporal_reference) return false;
  return true;
}

// A size change without a sequence end, in display and decode order: the last reference of the
// first sequence goes out before the new sequence header is reported, and the output picture the
// owner still holds while the pictures are laid out anew keeps its samples and its own layout,
// outside the new frame memory; a new pool picture stands for it as a reference, with cleared
// planes, so the B picture predicted from it is damaged. It goes out once only, and at its last
// release the pool is whole again (under the sanitizer: the picture set apart is freed once).
TEST_F(DecodeControlTest, SizeChangeSetsTheHeldPictureApart) {
  for (bool display_order : {true, false}) {
    SCOPED_TRACE(display_order ? "display order" : "decode order");
    TestDecoder t;
    MarkingSink sink;
    t.decoder->owner = &sink;
    t.decoder->display_order = display_order;
    Script a, b, c;
    a.seq(32, 32).gop(1).pic(0, 1).pic(1, 2);
    b.seq(48, 48).gop(0).pic(2, 1);
    c.pic(0, 3, 3, 4).pic(3, 2, 3, 4).end();  // the 4 rows of the new sequence
    feed_units(t.decoder, a.data());
    feed_units(t.decoder, b.data());
    auto at = [&](const std::string &e, int nth) {
      for (size_t i = 0; i < sink.events.size(); ++i)
        if (sink.events[i].compare(0, e.size(), e) == 0 && nth-- == 0) return static_cast<int>(i);
      return -1;
    };
    EXPECT_LT(at("picture P1", 0), at("sequence_header", 1)) << "the last picture goes out before the new sizes";
    Picture *held = sink.output;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->temporal_reference, 1);
    const DecodeControl *control = t.decoder->decode_control;
    EXPECT_EQ(control->plane_layout.plane[PLANE_Y].pitch, 64);
    ASSERT_NE(held->plane_layout, &control->plane_layout);
    EXPECT_EQ(held->plane_layout->plane[PLANE_Y].pitch, 32);
    EXPECT_EQ(held->plane_layout->plane[PLANE_Y].height, 32);
    EXPECT_TRUE(marked(held, 32, 32));
    const uint8_t *block = control->frame_memory->data;
    EXPECT_TRUE(held->y + 32 * 32 <= block || held->y >= block + control->frame_memory->size);
    const PicturePool *pool = t.decoder->picture_pool;
    for (int32_t i = 0; i < pool->count; ++i) EXPECT_NE(pool->pictures[i], held) << i;
    // The stand-in of P1 is the forward reference, and I2 the backward one: two pictures in use.
    EXPECT_EQ(pool->free_count, PICTURE_POOL_SIZE - 2);
    ASSERT_NE(t.decoder->forward, nullptr);
    EXPECT_EQ(t.decoder->forward->temporal_reference, 1);
    EXPECT_TRUE(t.decoder->forward->damaged);

    feed_units(t.decoder, c.data());
    const std::vector<std::string> expected = display_order ? std::vector<std::string>{"I0", "P1", "B0/d", "I2", "P3"}
                                                            : std::vector<std::string>{"I0", "P1", "I2", "B0/d", "P3"};
    EXPECT_EQ(sink.delivered, expected);
    sink.drop_output();
    // I2 and P3 are the references now.
    EXPECT_EQ(pool->free_count, PICTURE_POOL_SIZE - 2);
  }
}

// OPTION_HALF_WIDTH switched in mid-stream lays the pictures out anew at the next I or P picture
// that is not a second field: a B picture and a second field are still decoded in the layout of
// the pictures they belong to or are predicted from, the pending reference goes out in its turn,
// and what is predicted from the lost references is damaged until the next I picture.
TEST_F(DecodeControlTest, HalfWidthSwitchWaitsForAReferencePicture) {
  {
    TestDecoder t;
    t.decoder->display_order = true;
    Script a, b, c, d;  // 2 macroblock rows throughout
    a.seq(720, 32).gop(0).pic(0, 1).pic(3, 2).pic(1, 3);
    b.pic(2, 3);
    c.pic(6, 2).pic(4, 3).pic(5, 3);
    d.pic(9, 1).pic(7, 3).pic(8, 3).end();
    feed_units(t.decoder, a.data());
    t.decoder->half_width = true;
    feed_units(t.decoder, b.data());
    EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[PLANE_Y].pitch, 736) << "B2 is decoded at full width";
    feed_units(t.decoder, c.data());
    EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[PLANE_Y].pitch, 384);
    feed_units(t.decoder, d.data());
    EXPECT_EQ(t.sink.delivered,
              (std::vector<std::string>{"I0", "B1", "B2", "P3", "B4/d", "B5/d", "P6/d", "B7/d", "B8/d", "I9"}));
  }
  {
    // An I top field and a P bottom field, with the switch between them.
    TestDecoder t;
    Script a, b, c;
    a.seq(720, 32).gop(1).pic(0, 1, 1);
    b.pic(0, 2, 2);
    c.pic(1, 2, 1).pic(1, 2, 2).end();
    feed_units(t.decoder, a.data());
    t.decoder->half_width = true;
    feed_units(t.decoder, b.data());
    EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[PLANE_Y].pitch, 736) << "the second field keeps its layout";
    feed_units(t.decoder, c.data());
    EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[PLANE_Y].pitch, 384);
    EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"P0", "P1/d"}));
  }
}

TEST_F(DecodeControlTest, RowCountChangeWithoutASizeChangeReplansThePictures) {
  // 48 lines are 3 macroblock rows in a progressive sequence and 4 in an interlaced one: a new
  // sequence header of the same size that only switches progressive_sequence (or MPEG-1 and
  // MPEG-2) must re-plan the planes, the frame memory and the tables for the new row count, with
  // or without a picture structure change alongside.
  struct Case {
    const char *name;
    bool mpeg2_first;
    int32_t progressive_first, progressive_then, structure;
    int32_t rows_then;
  } cases[] = {
      {"progressive to interlaced, field picture", true, 1, 0, 1, 4},
      {"progressive to interlaced, frame picture", true, 1, 0, 3, 4},
      {"MPEG-1 to interlaced MPEG-2", false, 1, 0, 3, 4},
      {"interlaced to progressive", true, 0, 1, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestDecoder t;
    Script a, b;
    a.seq(32, 48, c.mpeg2_first, c.progressive_first).gop(1).pic(0, 1);
    b.seq(32, 48, true, c.progressive_then).gop(1).pic(0, 1, c.structure).pic(1, 2, c.structure).end();
    feed_units(t.decoder, a.data());
    feed_units(t.decoder, b.data());
    EXPECT_EQ(t.decoder->mb_height, c.rows_then);
    EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[0].height, 16 * c.rows_then);
    ASSERT_NE(t.sink.output, nullptr);
    EXPECT_EQ(t.sink.output->plane_layout->plane[0].height, 16 * c.rows_then);
  }
}

TEST_F(DecodeControlTest, FrameMemoryTooLargeLeavesNoPictureInTheFreedBlock) {
  // A 4:4:4 sequence of 16383 x 16383 needs more frame memory than 32 bits hold: the picture start fails
  // with DEC_NO_MEMORY, and the old block is gone. The pending reference went out to the owner
  // before the re-plan; neither it nor any other pool picture may still point into the old block.
  TestDecoder t;
  t.decoder->display_order = true;
  Script s;
  s.seq(32, 32).gop(1).pic(0, 1).seq(4095, 4095, true, 0, 3, 3, 3).gop(1).pic(0, 1, 3, 0);
  const std::vector<UnitResult> r = feed_units(t.decoder, s.data());
  bool no_memory = false;
  std::string statuses;
  for (const UnitResult &u : r) {
    no_memory = no_memory || u.status == DEC_NO_MEMORY;
    statuses += std::to_string(u.code) + ":" + std::to_string(u.status) + " ";
  }
  EXPECT_TRUE(no_memory) << statuses << t.decoder->sequence.horizontal_size << "x" << t.decoder->sequence.vertical_size;
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0"}));
  ASSERT_NE(t.sink.output, nullptr);
  const PicturePool *pool = t.decoder->picture_pool;
  for (int32_t i = 0; i < pool->count; ++i) {
    const Picture *p = pool->pictures[i];
    EXPECT_EQ(p->y, nullptr) << i;
    EXPECT_EQ(p->cb, nullptr) << i;
    EXPECT_EQ(p->cr, nullptr) << i;
    EXPECT_EQ(p->quantiser, nullptr) << i;
  }
}

TEST_F(DecodeControlTest, HalfWidthSwitchRebuildsTheLayout) {
  TestDecoder t;
  Script a, b;
  a.seq(720, 32).gop(1).pic(0, 1);
  b.pic(1, 1).end();
  feed_units(t.decoder, a.data());
  EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[0].pitch, 736);
  t.decoder->half_width = true;
  feed_units(t.decoder, b.data());
  EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[0].pitch, 384);
  EXPECT_EQ(t.decoder->decode_control->plane_layout.plane[0].block_width, 4);
  EXPECT_EQ(RecordingSliceDecoder::created, 2) << "the slice decoder follows the option";
}

TEST_F(DecodeControlTest, ProbeSkipsToTheSequenceHeader) {
  TestDecoder t;
  Script s;
  s.gop(1).pic(0, 1).seq(720, 576);
  write_user_data(s.w, {9, 9, 9});
  s.gop(1);
  const std::vector<uint8_t> &data = s.data();
  int32_t used = 0;
  EXPECT_TRUE(t.decoder->probe_sequence_header(data.data(), static_cast<int32_t>(data.size()), &used));
  EXPECT_EQ(used, static_cast<int32_t>(data.size()) - 8) << "up to the GOP header after the user data";
  EXPECT_EQ(t.decoder->sequence.horizontal_size, 720);
  EXPECT_EQ(t.sink.events, (std::vector<std::string>{"sequence_extension", "user_data 1B3 7", "sequence_header 29"}));
  const std::vector<uint8_t> none = {0, 0, 1, 0xB8, 1, 2, 3, 4, 5};
  EXPECT_FALSE(t.decoder->probe_sequence_header(none.data(), 9, &used));
  EXPECT_EQ(used, 9);
}

TEST_F(DecodeControlTest, UserDataInDisplayOrder) {
  TestDecoder t;
  t.decoder->display_order = true;
  t.sink.hold_output = false;
  BitWriter w;
  write_sequence_header(w, SequenceParams());
  write_sequence_extension(w, SequenceExtensionParams());
  write_gop(w, 1, 0);
  int32_t order[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}};
  for (auto &p : order) {
    write_picture_header(w, p[0], p[1]);
    write_coding_extension(w, CodingExtensionParams());
    write_user_data(w, {static_cast<uint8_t>('0' + p[0])});
    write_slice(w, 1);
    write_slice(w, 2);
  }
  write_sequence_end(w);
  // Record the output picture's user data as each picture is delivered.
  struct Sink : RecordingSink {
    VideoDecoder *decoder = nullptr;
    std::string seen;
    void on_picture(Picture *p) override {
      RecordingSink::on_picture(p);
      UserDataItem *const *items = nullptr;
      int32_t context = 0;
      if (decoder->get_user_data(&items, &context, false) == 1) seen += static_cast<char>(items[0]->bytes[0]);
    }
  } sink;
  sink.decoder = t.decoder;
  sink.hold_output = false;
  t.decoder->owner = &sink;
  feed_units(t.decoder, w.data());
  EXPECT_EQ(sink.delivered, (std::vector<std::string>{"I0/d", "B1/d", "B2/d", "P3/d"}));
  EXPECT_EQ(sink.seen, "0123");
  t.decoder->owner = &t.sink;
}

}  // namespace
}  // namespace test
}  // namespace zelnar

// Picture output and completion: the running time code (its worked examples and every rule), the
// post-filter's spare pictures for references and in-place B pictures, which pictures are
// filtered at all, and the damage of field pairs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/picture.h"
#include "decoder/stream_script.h"

namespace zelnar {
namespace test {
namespace {

std::string time_code_text(const TimeCode &t) {
  char text[40];
  snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.pictures);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The running time code

struct TimedPicture {
  int32_t temporal_reference;
  int32_t repeat_first_field;
  int32_t top_field_first;
  int32_t gop_pictures = -1;  // the GOP's time_code_pictures for this picture (-1: the case's)
};

struct TimeCodeCase {
  const char *name;
  int32_t picture_rate;
  int32_t progressive_sequence;
  GopHeader gop;
  std::vector<TimedPicture> pictures;
  std::vector<std::string> expected;  // the time code each picture carries
};

GopHeader gop_at(int32_t hours, int32_t minutes, int32_t seconds, int32_t pictures, int32_t drop = 0) {
  GopHeader g = {};
  g.drop_frame_flag = drop;
  g.time_code_hours = hours;
  g.time_code_minutes = minutes;
  g.time_code_seconds = seconds;
  g.time_code_pictures = pictures;
  g.marker_bit = 1;
  return g;
}

std::vector<TimedPicture> plain_pictures(int32_t count) {
  std::vector<TimedPicture> pictures;
  for (int32_t i = 0; i < count; ++i) pictures.push_back({i, 0, 1});
  return pictures;
}

std::vector<std::string> run_time_code(const TimeCodeCase &c) {
  VideoDecoder decoder(1, false);
  decoder.picture_rate = c.picture_rate;
  decoder.sequence_extension.progressive_sequence = c.progressive_sequence;
  std::vector<std::string> carried;
  Picture picture(nullptr);
  for (const TimedPicture &p : c.pictures) {
    picture.time_code = TimeCode();
    picture.temporal_reference = p.temporal_reference;
    picture.repeat_first_field = p.repeat_first_field;
    picture.top_field_first = p.top_field_first;
    picture.gop = c.gop;
    if (p.gop_pictures >= 0) picture.gop.time_code_pictures = p.gop_pictures;
    decoder.update_time_code(&picture);
    carried.push_back(time_code_text(picture.time_code));
  }
  return carried;
}

TEST(PictureTimeCode, WorkedExamplesAndRules) {
  std::vector<TimeCodeCase> cases;
  {
    TimeCodeCase c{"25 pictures per second from 00:00:10:00", 25, 1, gop_at(0, 0, 10, 0), plain_pictures(27), {}};
    for (int i = 0; i < 25; ++i) c.expected.push_back("00:00:10:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    c.expected.push_back("00:00:11:00");
    c.expected.push_back("00:00:11:01");
    cases.push_back(c);
  }
  {
    // Drop-frame counting: the first minute after 00:00:59:29 starts at picture 2; a tenth minute
    // does not skip.
    TimeCodeCase a{"drop frame into minute 1",
                   30,
                   0,
                   gop_at(0, 0, 59, 28, 1),
                   plain_pictures(4),
                   {"00:00:59:28", "00:00:59:29", "00:01:00:02", "00:01:00:03"}};
    TimeCodeCase b{"drop frame into minute 10",   30, 0, gop_at(0, 9, 59, 29, 1), plain_pictures(2),
                   {"00:09:59:29", "00:10:00:00"}};
    TimeCodeCase n{"no drop frame", 30, 0, gop_at(0, 0, 59, 29, 0), plain_pictures(2), {"00:00:59:29", "00:01:00:00"}};
    cases.push_back(a);
    cases.push_back(b);
    cases.push_back(n);
  }
  {
    // repeat_first_field in an interlaced sequence counts 1.5 frame periods.
    TimeCodeCase c{"repeated fields, interlaced", 30, 0, gop_at(0, 0, 0, 0), {}, {}};
    for (int i = 0; i < 7; ++i) c.pictures.push_back({i, i % 2 == 0 ? 1 : 0, 1});
    c.expected = {"00:00:00:00", "00:00:00:02", "00:00:00:03", "00:00:00:04",
                  "00:00:00:05", "00:00:00:07", "00:00:00:08"};
    cases.push_back(c);
  }
  cases.push_back({"repeated fields, progressive, top first: 3 periods",
                   30,
                   1,
                   gop_at(0, 0, 0, 0),
                   {{0, 1, 1}, {1, 1, 1}, {2, 0, 1}, {3, 0, 1}},
                   {"00:00:00:00", "00:00:00:03", "00:00:00:06", "00:00:00:07"}});
  cases.push_back({"repeated fields, progressive, bottom first: 2 periods",
                   30,
                   1,
                   gop_at(0, 0, 0, 0),
                   {{0, 1, 0}, {1, 1, 0}, {2, 0, 0}},
                   {"00:00:00:00", "00:00:00:02", "00:00:00:04"}});
  // Re-basing at temporal_reference 0 keeps the counter's fraction when its whole part already
  // equals the GOP's picture number (2.5 stays 2.5: the next picture is 4, not 3), and sets it
  // otherwise.
  cases.push_back({"re-basing keeps the fraction",
                   30,
                   0,
                   gop_at(0, 0, 0, 0),
                   {{0, 0, 1}, {1, 1, 1}, {0, 0, 1, 2}, {1, 0, 1, 2}},
                   {"00:00:00:00", "00:00:00:01", "00:00:00:02", "00:00:00:04"}});
  cases.push_back({"re-basing drops the fraction",
                   30,
                   0,
                   gop_at(0, 0, 0, 0),
                   {{0, 0, 1}, {1, 1, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}},
                   {"00:00:00:00", "00:00:00:01", "00:00:00:01", "00:00:00:02"}});
  // The counter jumps to the GOP whenever a picture with temporal_reference 0 goes out.
  {
    TimeCodeCase c{"re-basing sets the counter",
                   25,
                   1,
                   gop_at(0, 0, 0, 5),
                   {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 0, 1}, {1, 0, 1}},
                   {"00:00:00:05", "00:00:00:06", "00:00:00:07", "00:00:00:05", "00:00:00:06"}};
    cases.push_back(c);
  }
  // Seconds above 59 from a GOP count on until the next multiple of 60; hours wrap at 24.
  cases.push_back({"seconds above 59", 25, 1, gop_at(0, 0, 61, 24), plain_pictures(2), {"00:00:61:24", "00:00:62:00"}});
  cases.push_back({"hours wrap", 25, 1, gop_at(23, 59, 59, 24), plain_pictures(2), {"23:59:59:24", "00:00:00:00"}});
  cases.push_back(
      {"minutes carry into hours", 25, 1, gop_at(1, 59, 59, 24), plain_pictures(2), {"01:59:59:24", "02:00:00:00"}});
  // Without a known picture rate nothing is stamped or counted.
  cases.push_back({"no picture rate", 0, 1, gop_at(1, 2, 3, 4), plain_pictures(2), {"00:00:00:00", "00:00:00:00"}});
  for (const TimeCodeCase &c : cases) EXPECT_EQ(run_time_code(c), c.expected) << c.name;
}

TEST(PictureTimeCode, GopFlagsAreCarried) {
  VideoDecoder decoder(1, false);
  decoder.picture_rate = 30;
  Picture picture(nullptr);
  picture.temporal_reference = 0;
  picture.gop = gop_at(0, 0, 0, 0, 1);
  picture.gop.marker_bit = 1;
  decoder.update_time_code(&picture);
  EXPECT_EQ(picture.time_code.drop_frame_flag, 1);
  EXPECT_EQ(picture.time_code.marker_bit, 1);
  EXPECT_EQ(decoder.running_time_code.drop_frame_flag, 1);
}

// A sink that also keeps the pointers it was given and tags every picture as the front end does.
class PointerSink : public RecordingSink {
 public:
  void on_picture(Picture *picture) override {
    pointers.push_back(picture);
    in_slot.push_back(decoder &&
                      (picture == decoder->current || picture == decoder->backward || picture == decoder->forward));
    time_codes.push_back(time_code_text(picture->time_code));
    tags.push_back(picture->tag_flag ? picture->tag[0] : -1);
    RecordingSink::on_picture(picture);
  }
  void on_picture_position(Picture *picture, const uint8_t *position) override {
    picture->tag[0] = static_cast<uint8_t>(0x40 + picture->temporal_reference);
    picture->tag_flag = 1;
    RecordingSink::on_picture_position(picture, position);
  }
  VideoDecoder *decoder = nullptr;
  std::vector<Picture *> pointers;
  std::vector<bool> in_slot;  // the delivered picture was one of the decoder's own slots
  std::vector<std::string> time_codes;
  std::vector<int> tags;
};

struct OutputDecoder {
  explicit OutputDecoder(bool display_order) {
    decoder = new (std::nothrow) VideoDecoder(1, false);
    decoder->owner = &sink;
    sink.decoder = decoder;
    decoder->pool_size = PICTURE_POOL_SIZE;
    decoder->display_order = display_order;
    decoder->start_decoder();
  }
  ~OutputDecoder() {
    sink.drop_output();
    delete decoder;
  }
  VideoDecoder *decoder;
  PointerSink sink;
};

class PictureOutputTest : public ::testing::Test {
 protected:
  ScopedRecordingSlices slices_;
};

// 25 pictures per second, a GOP at 01:02:03:04: in display order the pictures carry consecutive
// time codes in display order; in decode order they are counted as they go out.
TEST_F(PictureOutputTest, TimeCodesOfAStream) {
  for (bool display : {true, false}) {
    OutputDecoder t(display);
    StreamScript s;
    s.seq(64, 64).gop(1, 1, 2, 3, 4);
    const int32_t order[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}, {6, 2}, {4, 3}, {5, 3}};
    for (const auto &p : order) s.pic(p[0], p[1]).rows(4);
    s.end();
    feed_units(t.decoder, s.data());
    if (display) {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "B1", "B2", "P3", "B4", "B5", "P6"}));
    } else {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P3", "B1", "B2", "P6", "B4", "B5"}));
    }
    EXPECT_EQ(t.sink.time_codes, (std::vector<std::string>{"01:02:03:04", "01:02:03:05", "01:02:03:06", "01:02:03:07",
                                                           "01:02:03:08", "01:02:03:09", "01:02:03:10"}));
  }
}

// With the post-filter, a reference goes out as a spare pool picture that carries its
// description, and a B picture is filtered in place; the reference itself stays undelivered to the
// owner but is never offered again.
TEST_F(PictureOutputTest, PostFilterSparesAndInPlacePictures) {
  for (bool display : {true, false}) {
    SCOPED_TRACE(display ? "display order" : "decode order");
    OutputDecoder t(display);
    t.decoder->post_filter = true;
    StreamScript s;
    s.seq(64, 64).gop(1, 0, 0, 1, 0);
    s.pic(0, 1).rows(4).pic(3, 2).rows(2).pic(1, 3).rows(4).pic(2, 3).rows(4).end();
    feed_units(t.decoder, s.data());
    // P3 lacks two rows: it is damaged, and so are the B pictures predicted from it.
    if (display) {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "B1/d", "B2/d", "P3/d"}));
    } else {
      EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P3/d", "B1/d", "B2/d"}));
    }
    EXPECT_EQ(t.sink.tags,
              (display ? std::vector<int>{0x40, 0x41, 0x42, 0x43} : std::vector<int>{0x40, 0x43, 0x41, 0x42}))
        << "spares carry the caller tag";
    EXPECT_EQ(t.sink.time_codes.front(), "00:00:01:00");
    // B pictures went out as their own decoded pictures; references as other pool pictures.
    PicturePool *pool = t.decoder->picture_pool;
    for (size_t i = 0; i < t.sink.delivered.size(); ++i) {
      EXPECT_EQ(t.sink.in_slot[i], t.sink.delivered[i][0] == 'B') << t.sink.delivered[i];
    }
    EXPECT_TRUE(t.decoder->backward->delivered) << "the reference is not offered again";
    t.sink.drop_output();
    EXPECT_EQ(pool->free_count, PICTURE_POOL_SIZE - 2) << "only the two references are held";
  }
}

// Which pictures are filtered: progressive 4:2:0 pictures that were decoded, at full width, and
// only while a spare is free for a reference.
TEST_F(PictureOutputTest, WhatTheFilterTakes) {
  struct Case {
    const char *name;
    int32_t chroma;
    int32_t progressive_frame;
    bool half_width;
    int32_t skip_mode;
    bool filter_on;
    bool spare;
  };
  const Case cases[] = {
      {"progressive 4:2:0", 1, 1, false, SKIP_MODE_NONE, true, true},
      {"filter off", 1, 1, false, SKIP_MODE_NONE, false, false},
      {"interlaced frame", 1, 0, false, SKIP_MODE_NONE, true, false},
      {"4:2:2", 2, 1, false, SKIP_MODE_NONE, true, false},
      {"half width", 1, 1, true, SKIP_MODE_NONE, true, false},
      {"skipped picture", 1, 1, false, SKIP_MODE_NON_I, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutputDecoder t(false);
    t.decoder->post_filter = c.filter_on;
    t.decoder->half_width = c.half_width;
    t.decoder->requested_skip_mode = c.skip_mode;
    t.decoder->option_change |= SKIP_MODE_CHANGED;
    StreamScript s;
    PictureParams p;
    p.progressive_frame = c.progressive_frame;
    s.seq(64, 64, true, 1, c.chroma).gop(1).pic(0, 1, p).rows(4).pic(1, 2, p).rows(4).end();
    feed_units(t.decoder, s.data());
    ASSERT_EQ(t.sink.pointers.size(), 2u);
    EXPECT_EQ(!t.sink.in_slot[1], c.spare) << "the P picture went out as a spare";
  }
}

// With every pool picture held, a reference due for output goes out unfiltered, with its time
// code.
TEST_F(PictureOutputTest, NoSpareFree) {
  OutputDecoder t(false);
  t.decoder->post_filter = true;
  StreamScript head, rest;
  head.seq(64, 64).gop(1, 0, 0, 2, 0).pic(0, 1);
  rest.rows(4).end();
  feed_units(t.decoder, head.data());
  PicturePool *pool = t.decoder->picture_pool;
  ASSERT_NE(pool, nullptr);
  std::vector<Picture *> held;
  while (Picture *p = pool->acquire_picture()) held.push_back(p);
  EXPECT_EQ(held.size(), 4u);
  feed_units(t.decoder, rest.data());
  ASSERT_EQ(t.sink.pointers.size(), 1u);
  EXPECT_TRUE(t.sink.in_slot[0]) << "the reference itself went out";
  EXPECT_EQ(t.sink.time_codes[0], "00:00:02:00");
  for (Picture *p : held) p->release();
}

// ---------------------------------------------------------------------------------------------
// Completion of field pairs

// 64 x 128 interlaced: a field has 4 rows of 4 macroblocks.
TEST_F(PictureOutputTest, FieldPairDamage) {
  struct Case {
    const char *name;
    int32_t first_rows;
    int32_t second_rows;
    bool damaged;
  };
  const Case cases[] = {
      {"both fields complete", 4, 4, false},           {"first field lacks two rows", 2, 4, true},
      {"second field lacks two rows", 4, 2, true},     {"first field lacks its last row", 3, 4, true},
      {"second field lacks its last row", 4, 3, true}, {"one row missing in each field", 3, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OutputDecoder t(false);
    StreamScript s;
    PictureParams top, bottom;
    top.structure = 1;
    top.progressive_frame = 0;
    bottom.structure = 2;
    bottom.progressive_frame = 0;
    s.seq(64, 128, true, 0).gop(1).pic(0, 1, top).rows(c.first_rows).pic(0, 1, bottom).rows(c.second_rows).end();
    feed_units(t.decoder, s.data());
    EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{c.damaged ? "I0/d" : "I0"}));
  }
}

// A slice that failed in the first field of a B picture still damages the pair: the second
// field's header adds the references' damage to the flag instead of replacing it.
TEST_F(PictureOutputTest, BFieldPairKeepsTheFirstFieldsFailure) {
  OutputDecoder t(false);
  PictureParams top, bottom;
  top.structure = 1;
  top.progressive_frame = 0;
  bottom.structure = 2;
  bottom.progressive_frame = 0;
  StreamScript references, first, second;
  references.seq(64, 64, true, 0).gop(1).pic(0, 1).rows(4).pic(3, 2).rows(4);
  first.pic(1, 3, top).rows(2);
  second.pic(1, 3, bottom).rows(2).end();
  feed_units(t.decoder, references.data());
  RecordingSliceDecoder::result = false;
  feed_units(t.decoder, first.data());
  RecordingSliceDecoder::result = true;
  feed_units(t.decoder, second.data());
  EXPECT_EQ(t.sink.delivered, (std::vector<std::string>{"I0", "P3", "B1/d"}));
}

}  // namespace
}  // namespace test
}  // namespace zelnar

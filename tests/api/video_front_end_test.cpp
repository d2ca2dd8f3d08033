// The front end's framing, decoding rhythm, drain, reset and flush, driven through the stream's
// entries with the recording decoder in place of the real one.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "api/front_end_harness.h"
#include "decoder/video_decoder.h"
#include "harness/random.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::concat;
using test::OfferedUnit;
using test::RecordingDecoder;
using test::StreamUnderTest;
using test::unit;
using test::UnitReply;

// What one push did: bytes taken and the codes of the units offered meanwhile.
struct PushLog {
  int32_t taken;
  std::vector<int32_t> codes;
  bool operator==(const PushLog &o) const { return taken == o.taken && codes == o.codes; }
};

std::ostream &operator<<(std::ostream &out, const PushLog &log) {
  out << "{taken " << log.taken << ", codes";
  for (int32_t c : log.codes) out << " 0x" << std::hex << c << std::dec;
  return out << "}";
}

// Pushes what is left of data again and again, as a host does, for `pushes` calls.
std::vector<PushLog> push_rest(StreamUnderTest &s, const Bytes &data, size_t *pos, int pushes) {
  std::vector<PushLog> logs;
  for (int i = 0; i < pushes; ++i) {
    const size_t before = s.decoder->offers.size();
    const int32_t taken = s.push(data.data() + *pos, data.size() - *pos);
    *pos += static_cast<size_t>(taken);
    logs.push_back({taken, s.codes_since(before)});
  }
  return logs;
}

size_t size_of(std::initializer_list<Bytes> parts) {
  size_t n = 0;
  for (const Bytes &p : parts) n += p.size();
  return n;
}

int32_t n32(size_t n) { return static_cast<int32_t>(n); }

const Bytes SEQ = unit(0xB3, {0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18});
const Bytes GOP = unit(0xB8, {0x00, 0x08, 0x00, 0x40});
const Bytes PIC = unit(0x00, {0x00, 0x0F, 0xFF, 0xF8});

Bytes slice(int row) { return unit(static_cast<uint8_t>(row), {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}); }

Bytes ten_slices() {
  Bytes out;
  for (int row = 1; row <= 10; ++row) {
    const Bytes s = slice(row);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(FrontEndFraming, LeadingJunkOnlyMarksTheFirstBoundary) {
  StreamUnderTest s;
  s.command(CMD_START);
  // The junk holds an extension start code, which ends no unit: the decoder must still get the
  // sequence header as its first unit, not the junk.
  const Bytes junk = {0x47, 0x00, 0x00, 0x01, 0xB5, 0x77, 0x00, 0x12};
  const Bytes data = concat({junk, SEQ, GOP, PIC});
  size_t pos = 0;
  const std::vector<PushLog> logs = push_rest(s, data, &pos, 2);
  EXPECT_EQ(logs[0], (PushLog{n32(size_of({junk, SEQ}) + 4), {0x1B3}}))
      << "the sequence header is decoded when the GOP start code arrives";
  EXPECT_EQ(logs[1], (PushLog{n32(GOP.size()), {0x1B8}}));
  ASSERT_EQ(s.decoder->offers.size(), 2u);
  EXPECT_EQ(s.decoder->offers[0].bytes, SEQ);
  EXPECT_EQ(s.decoder->offers[0].offset, 0) << "nothing in front of the first unit";
  EXPECT_EQ(s.decoder->offers[1].bytes, GOP);
}

TEST(FrontEndFraming, PushesWithoutAStartCodeAreBufferedWhole) {
  StreamUnderTest s;
  s.command(CMD_START);
  const Bytes payload(300, 0x5A);
  EXPECT_EQ(s.push(SEQ), n32(SEQ.size())) << "the first start code only marks the boundary";
  EXPECT_EQ(s.push(payload), 300);
  EXPECT_EQ(s.push(payload), 300);
  EXPECT_TRUE(s.decoder->offers.empty());
  EXPECT_EQ(s.push(GOP), 4) << "copying stops after the next start code";
  ASSERT_EQ(s.decoder->offers.size(), 1u);
  EXPECT_EQ(s.decoder->offers[0].bytes, concat({SEQ, payload, payload}));
}

TEST(FrontEndFraming, OneBytePushesDecodeEachUnitWhenTheNextStartCodeIsComplete) {
  StreamUnderTest s;
  s.command(CMD_START);
  const Bytes ext = unit(0xB5, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
  const Bytes ud = unit(0xB2, {'c', 'c', 0x00, 0x00, 0x00});  // ends in zeros before a start code
  const Bytes data = concat({SEQ, ext, ud, GOP, PIC, slice(1), slice(2), unit(0xB7, {})});
  const std::vector<Bytes> units = test::split_units(data);
  ASSERT_EQ(units.size(), 6u);
  std::vector<size_t> decode_at;  // offset of the byte whose push decodes unit k
  size_t boundary = 0;
  for (size_t k = 0; k + 1 < units.size(); ++k) {
    boundary += units[k].size();
    decode_at.push_back(boundary + 3);  // the last byte of the next unit's start code
  }
  size_t next = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t before = s.decoder->offers.size();
    ASSERT_EQ(s.push(&data[i], 1), 1) << "byte " << i;
    const size_t offered = s.decoder->offers.size() - before;
    if (next < decode_at.size() && decode_at[next] == i) {
      ASSERT_EQ(offered, 1u) << "byte " << i;
      EXPECT_EQ(s.decoder->offers.back().bytes, units[next]) << "unit " << next;
      ++next;
    } else {
      ASSERT_EQ(offered, 0u) << "byte " << i;
    }
  }
  EXPECT_EQ(next, decode_at.size());
  EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER | STATUS_SEQUENCE_EXTENSION | STATUS_USER_DATA | STATUS_GOP_HEADER |
                            STATUS_PICTURE_HEADER);
}

TEST(FrontEndFraming, PictureOfTenSlices) {
  // A push returns after the first unit that is not a slice; after a slice it goes on with the next
  // unit; and it returns after any unit that delivered a picture, so that the host can take it
  // before the next header's unit is decoded.
  const Bytes pic2 = unit(0x00, {0x00, 0x4F, 0xFF, 0xF8});
  const Bytes data = concat({SEQ, GOP, PIC, ten_slices(), pic2, slice(1), PIC, slice(1)});
  const std::vector<int32_t> slice_codes = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A};
  struct Case {
    const char *name;
    int deliver_after_row;  // the slice whose decoding delivers a picture (0: none)
    std::vector<PushLog> logs;
  };
  std::vector<int32_t> slices_then_picture = slice_codes;
  slices_then_picture.push_back(0x100);
  const int32_t slice_bytes = n32(slice(1).size());
  const Case cases[] = {
      {"no picture delivered",
       0,
       {{n32(SEQ.size()) + 4, {0x1B3}},
        {n32(GOP.size()), {0x1B8}},
        {n32(PIC.size()), {0x100}},
        {10 * slice_bytes + n32(pic2.size()), slices_then_picture},
        {slice_bytes + n32(PIC.size()), {0x101, 0x100}},
        {slice_bytes - 4, {}}}},
      {"the fourth slice delivers a picture",
       4,
       {{n32(SEQ.size()) + 4, {0x1B3}},
        {n32(GOP.size()), {0x1B8}},
        {n32(PIC.size()), {0x100}},
        {4 * slice_bytes, {0x101, 0x102, 0x103, 0x104}},
        {6 * slice_bytes + n32(pic2.size()), {0x105, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x100}},
        {slice_bytes + n32(PIC.size()), {0x101, 0x100}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s;
    s.command(CMD_START);
    Picture *picture = s.decoder->make_picture();
    s.decoder->script = [&](RecordingDecoder &d, const OfferedUnit &u) {
      if (c.deliver_after_row > 0 && u.code == 0x100 + c.deliver_after_row && !picture->delivered) d.deliver(picture);
      return UnitReply();
    };
    size_t pos = 0;
    const std::vector<PushLog> logs = push_rest(s, data, &pos, static_cast<int>(c.logs.size()));
    for (size_t i = 0; i < logs.size(); ++i) EXPECT_EQ(logs[i], c.logs[i]) << "push " << i;
  }
}

// Scripts for the decoder's answers to one unit, the picture header after the ten slices.
struct RefusalCase {
  const char *name;
  bool early_close;              // the first offer consumes nothing, as a decoder closing its picture does
  int refusals;                  // offers after that refused (-1: every one)
  DecodeStatus status;           // the refusal's status
  std::vector<int32_t> results;  // push results from the push that decodes the slices on
  int offers_of_unit;            // offers the picture header gets in all
};

TEST(FrontEndFraming, RefusedAndUnconsumedUnitsAreOfferedAgainButNotForEver) {
  const Bytes pic2 = unit(0x00, {0x00, 0x4F, 0xFF, 0xF8});
  const Bytes tail = concat({slice(1), PIC, slice(1)});
  const Bytes data = concat({SEQ, GOP, PIC, ten_slices(), pic2, tail});
  const int32_t slices = n32(ten_slices().size() + pic2.size());
  const int32_t limit = FRONT_UNIT_OFFER_LIMIT;
  const int32_t next = n32(slice(1).size() + PIC.size());  // the next slice and picture header
  const RefusalCase cases[] = {
      {"early close: the next push decodes the same unit before it copies", true, 0, DEC_OK, {slices, 0, next}, 2},
      {"a header error: offered again before anything is copied", false, 1, DEC_HEADER_ERROR, {slices, 0, next}, 2},
      {"no memory twice, then taken", false, 2, DEC_NO_MEMORY, {slices, 0, 0, next}, 3},
      {"early close, then refused at every offer: given up at the limit",
       true,
       -1,
       DEC_HEADER_ERROR,
       {slices, 0, 0, 0, next},
       limit},
      {"refused at every offer: given up at the limit", false, -1, DEC_NO_MEMORY, {slices, 0, 0, 0, next}, limit},
      {"never consumed: given up at the limit", true, -100, DEC_OK, {slices, 0, 0, 0, next}, limit},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s;
    s.command(CMD_START);
    int offers = 0;
    s.decoder->script = [&](RecordingDecoder &, const OfferedUnit &u) {
      UnitReply reply;
      if (u.bytes != pic2) return reply;
      const int offer = offers++;
      if (c.refusals == -100) {
        reply.consumed = 0;  // taken every time, never consumed
      } else if (c.early_close && offer == 0) {
        reply.consumed = 0;
      } else if (c.refusals < 0 || offer - (c.early_close ? 1 : 0) < c.refusals) {
        reply.ok = false;
        reply.status = c.status;
      }
      return reply;
    };
    size_t pos = 0;
    push_rest(s, data, &pos, 3);  // sequence header, GOP, first picture header
    const std::vector<PushLog> logs = push_rest(s, data, &pos, static_cast<int>(c.results.size()));
    for (size_t i = 0; i < logs.size(); ++i) EXPECT_EQ(logs[i].taken, c.results[i]) << "push " << i;
    EXPECT_EQ(offers, c.offers_of_unit);
    // After the picture header (taken or given up) the stream goes on with the next slice.
    const OfferedUnit &last = s.decoder->offers.back();
    EXPECT_EQ(last.code, 0x100) << "the following picture header";
    EXPECT_EQ(last.bytes, PIC);
  }
}

// A slice that fails early leaves its rest in front of the next unit; a decoder closing its
// picture there consumes that rest and not the unit. The unit is then whole in the buffer already:
// it is offered again as it is, and every later unit is offered with the start code after it and
// nothing more (otherwise each would come with the whole next unit behind it, and a damaged slice
// could read into the next slice's bytes).
TEST(FrontEndFraming, RestInFrontOfAUnitDoesNotPutAnotherUnitBehindIt) {
  const Bytes pic2 = unit(0x00, {0x00, 0x4F, 0xFF, 0xF8});
  const Bytes data = concat({SEQ, GOP, PIC, slice(1), slice(2), pic2, slice(1), slice(2), PIC, slice(1)});
  for (size_t piece : {data.size(), size_t{7}}) {
    SCOPED_TRACE(testing::Message() << "pushes of " << piece);
    StreamUnderTest s;
    s.command(CMD_START);
    bool closed = false;
    s.decoder->script = [&](RecordingDecoder &, const OfferedUnit &u) {
      UnitReply reply;
      if (u.code == 0x102 && u.bytes == slice(2) && !closed) reply.consumed = 5;  // fails after a byte
      if (u.bytes == pic2 && u.offset > 0 && !closed) {
        reply.consumed = u.offset;  // the early close: the rest goes, the unit stays
        closed = true;
      }
      return reply;
    };
    s.push_all(data, [&] { return piece; });
    s.drain_all();
    ASSERT_TRUE(closed);
    std::vector<const OfferedUnit *> after_close;
    bool seen_close = false;
    for (const OfferedUnit &u : s.decoder->offers) {
      if (u.bytes == pic2 && u.offset > 0) {
        seen_close = true;
      } else if (seen_close && u.code != -1 && u.code != 0x1B7) {
        after_close.push_back(&u);
      }
    }
    std::vector<int32_t> codes;
    for (const OfferedUnit *u : after_close) {
      codes.push_back(u->code);
      EXPECT_EQ(u->offset, 0) << "unit 0x" << std::hex << u->code;
      // (The stream's last unit has no start code behind it until the drain appends one.)
      if (u == after_close.back()) continue;
      EXPECT_EQ(u->length, static_cast<int32_t>(u->bytes.size()) + 4)
          << "unit 0x" << std::hex << u->code << " offered with more than the start code after it";
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{0x100, 0x101, 0x102, 0x100, 0x101}));
  }
}

// The front end tells the decoder that an offer is framed (VideoDecoder::unit_framed) only when it
// is: its last four bytes are a start code that ends a unit and, when the unit at its front is a
// slice, no other such start code lies between the slice's start code and them, so the slice may
// end there without a search. Random streams: slices of every size with extension and user data
// start codes inside, zero stuffing between units, a picture start code that overlaps the slice
// start code after it; decoders that leave a damaged slice's rest, close a picture early by
// consuming only that rest, or refuse a unit until it is given up; pieces of every size. Clean
// slices in large pieces are framed.
TEST(FrontEndFraming, FramedOffersEndWithTheirUnit) {
  const uint32_t seed = test::family_seed(0xF4A3ED01u);
  SCOPED_TRACE(test::describe_seed(seed));
  test::Random random(seed);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool clean = round < 4;
    Bytes data = concat({SEQ, unit(0xB5, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}), unit(0xB2, {'c', 'c'}), GOP});
    int32_t slice_units = 0;
    for (int picture = 0; picture < 6; ++picture) {
      // The picture start code's last byte may begin a slice start code (00 00 01 00 00 01 01).
      const bool overlap = !clean && random.range(0, 5) == 0;
      const Bytes pic = overlap ? Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x0A} : PIC;
      data.insert(data.end(), pic.begin(), pic.end());
      for (int row = 1; row <= 8; ++row) {
        Bytes payload(static_cast<size_t>(random.range(1, 300)));
        for (uint8_t &b : payload) b = static_cast<uint8_t>(random.range(1, 255));
        if (!clean && random.range(0, 6) == 0) {
          const Bytes inner = unit(random.range(0, 1) ? 0xB5 : 0xB2, {0x10, 0x20});
          payload.insert(payload.begin() + random.range(0, static_cast<int32_t>(payload.size())), inner.begin(),
                         inner.end());
        }
        const Bytes s = unit(static_cast<uint8_t>(row), payload);
        data.insert(data.end(), s.begin(), s.end());
        ++slice_units;
        if (!clean && random.range(0, 8) == 0) data.insert(data.end(), static_cast<size_t>(random.range(1, 9)), 0);
      }
    }
    const Bytes end_code = unit(0xB7, {});
    data.insert(data.end(), end_code.begin(), end_code.end());

    StreamUnderTest s;
    s.command(CMD_START);
    int refusals = 0;
    s.decoder->script = [&](RecordingDecoder &, const OfferedUnit &u) {
      UnitReply reply;
      if (clean) return reply;
      const int32_t choice = random.range(0, 19);
      if (u.code >= 0x101 && u.code <= 0x1AF && choice == 0 && u.bytes.size() > 8) {
        reply.consumed = u.offset + random.range(5, static_cast<int32_t>(u.bytes.size()) - 1);  // a rest stays
      } else if (u.offset > 0 && choice < 10) {
        reply.consumed = u.offset;  // an early close takes the rest in front of the unit only
      } else if (choice == 1 && refusals < 3) {
        ++refusals;
        reply.ok = false;
        reply.status = DEC_HEADER_ERROR;  // refused until it is given up
      }
      return reply;
    };
    const int32_t pieces[] = {1, 3, 7, 64, 1000, 1 << 20};
    const int32_t piece = clean ? (1 << 20) : pieces[random.range(0, 5)];
    s.push_all(data, [&] { return piece < (1 << 20) ? random.range(1, piece) : piece; });
    s.drain_all();
    int32_t framed_slices = 0;
    for (const OfferedUnit &u : s.decoder->offers) {
      if (!u.framed) continue;
      EXPECT_TRUE(u.ends_with_unit_start_code) << "unit 0x" << std::hex << u.code;
      if (u.code < 0x101 || u.code > 0x1AF) continue;
      ++framed_slices;
      EXPECT_EQ(u.offset + static_cast<int32_t>(u.bytes.size()) + 4, u.length)
          << "slice 0x" << std::hex << u.code << " framed, but another unit follows it in the offer";
    }
    if (clean) {
      EXPECT_EQ(framed_slices, slice_units) << "every slice of a clean stream pushed whole is framed";
    }
  }
}

TEST(FrontEndDrain, FeedsTheLastUnitThenEndsTheSequenceOnce) {
  StreamUnderTest s;
  s.command(CMD_START);
  const Bytes data = concat({SEQ, GOP, PIC, slice(1), slice(2)});
  s.push_all(data, [] { return 1000; });
  const size_t before = s.decoder->offers.size();
  s.take_status();
  EXPECT_EQ(s.drain(), 0);
  EXPECT_EQ(s.codes_since(before), (std::vector<int32_t>{0x102, 0x1B7}));
  EXPECT_EQ(s.decoder->offers.back().bytes, unit(0xB7, {}));
  EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u) << "the buffer is emptied after the appended end code";
  EXPECT_TRUE(s.fe->resync);
  EXPECT_EQ(s.take_status(), 0u);
  const size_t after = s.decoder->offers.size();
  EXPECT_EQ(s.drain(), 0);
  EXPECT_EQ(s.decoder->offers.size(), after) << "a second drain after the sequence end does nothing";
}

TEST(FrontEndDrain, StopsAtEveryStatusChange) {
  // The end code makes the decoder output its last picture: that drain call returns at once; the
  // next call finds nothing to do, which tells the host it is done.
  StreamUnderTest s;
  s.command(CMD_START);
  Picture *last = s.decoder->make_picture();
  s.decoder->script = [&](RecordingDecoder &d, const OfferedUnit &u) {
    if (u.code == 0x1B7) d.deliver(last);
    return UnitReply();
  };
  s.push_all(concat({SEQ, GOP, PIC, slice(1)}), [] { return 7; });
  EXPECT_EQ(s.drain_all(), 1) << "one call changed the status word";
  EXPECT_EQ(s.fe->output_picture, last);
  EXPECT_EQ(s.decoder->offers.back().code, 0x1B7);

  // Bits already set do not count as a change: without taking the status the drain goes on.
  StreamUnderTest t;
  t.command(CMD_START);
  t.push_all(concat({SEQ, GOP, PIC, slice(1), PIC, slice(1)}), [] { return 5; });
  const size_t before = t.decoder->offers.size();
  t.drain();
  EXPECT_EQ(t.codes_since(before), (std::vector<int32_t>{0x101, 0x1B7}))
      << "the picture header bit was already set before the drain";
}

TEST(FrontEndDrain, EndsWhenTheDecoderRefusesOrStalls) {
  struct Case {
    const char *name;
    UnitReply reply;  // the answer to every offer of the last unit
    size_t offers;    // of the last unit during the drain
  } cases[] = {
      // Once: refused as too short, the unit the data ends in is given up before the end code goes
      // in, which it would take for bytes of its own.
      {"refused", {false, DEC_HEADER_ERROR, -1}, 1},
      {"no memory", {false, DEC_NO_MEMORY, -1}, 2},  // once, and once more after the end code
      {"never consumed", {true, DEC_OK, 0}, static_cast<size_t>(FRONT_UNIT_OFFER_LIMIT) + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s;
    s.command(CMD_START);
    const Bytes last = slice(3);
    s.decoder->script = [&](RecordingDecoder &, const OfferedUnit &u) {
      return u.bytes == last ? c.reply : UnitReply();
    };
    s.push_all(concat({SEQ, GOP, PIC, last}), [] { return 64; });
    s.take_status();
    const size_t before = s.decoder->offers.size();
    s.drain();
    size_t offers_of_last = 0;
    for (size_t i = before; i < s.decoder->offers.size(); ++i) offers_of_last += s.decoder->offers[i].code == 0x103;
    EXPECT_EQ(offers_of_last, c.offers);
    if (c.reply.status == DEC_HEADER_ERROR) {
      EXPECT_EQ(s.decoder->offers.back().bytes, unit(0xB7, {})) << "the end code goes in alone";
    }
    EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u) << "the drain gives the buffer up";
    EXPECT_TRUE(s.fe->resync);
    EXPECT_FALSE(byte_buffer_end_code_added(&s.fe->buffer));
  }
}

// A drain that comes one to three bytes into a start code: the decoder takes the data in front of
// it as it stands (a slice without the start code that ends it leaves its last four bytes, and
// those, holding no start code, are taken as data without one). The first bytes of the start code
// must not go with them: when the host goes on, its next bytes complete the start code, and the
// unit behind it reaches the decoder whole. The end code that a drain appends never runs into them.
TEST(FrontEndDrain, AStartCodeCutByTheDrainIsCompletedByTheBytesAfterIt) {
  const Bytes picture = unit(0x00, {0x00, 0x4F, 0xFF, 0xF8});
  for (bool settle : {false, true}) {
    for (size_t cut = 1; cut <= 3; ++cut) {
      SCOPED_TRACE(testing::Message() << cut << " bytes of the picture start code, drain "
                                      << (settle ? "until settled" : "once"));
      StreamUnderTest s;
      s.command(CMD_START);
      // As the real decoder does: a slice without a start code behind it leaves its last four
      // bytes, and data without a start code is taken whole.
      s.decoder->script = [](RecordingDecoder &, const OfferedUnit &u) {
        UnitReply reply;
        if (u.code == 0x101 && u.offset + static_cast<int32_t>(u.bytes.size()) == u.length)
          reply.consumed = u.length - 4;
        if (u.code < 0) reply = {false, DEC_END_OF_DATA, -1};
        return reply;
      };
      const Bytes data = concat({SEQ, GOP, PIC, slice(1), picture, slice(1), unit(0xB7, {})});
      const size_t at = size_of({SEQ, GOP, PIC, slice(1)}) + cut;
      s.push_all(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at)), [] { return 1; });
      if (settle) {
        s.drain_all();
      } else {
        s.take_status();
        s.drain();
      }
      for (const OfferedUnit &u : s.decoder->offers) {
        if (u.code == 0x1B7) {
          EXPECT_EQ(u.bytes, unit(0xB7, {})) << "the end code is a unit of its own";
        }
      }
      const size_t before = s.decoder->offers.size();
      s.push_all(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end()), [] { return 1; });
      s.drain_all();
      bool whole = false;
      for (size_t i = before; i < s.decoder->offers.size(); ++i) whole = whole || s.decoder->offers[i].bytes == picture;
      EXPECT_TRUE(whole) << "the picture header is offered whole";
    }
  }
}

// A sequence header at the end of the buffered data, without the start code that ends it: the
// drain cannot tell whether its extensions follow. It is decoded as it stands, but kept: the host's
// next bytes complete it, and it is decoded again whole before the units after it. A drain that has
// to end the stream gives it up first, and the end code goes in as a unit of its own.
TEST(FrontEndDrain, ASequenceHeaderWithoutItsEndIsKeptForTheRestOfIt) {
  const Bytes ext = unit(0xB5, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
  for (bool go_on : {true, false}) {
    SCOPED_TRACE(go_on ? "the host goes on" : "the host drains again");
    StreamUnderTest s;
    s.command(CMD_START);
    s.push_all(SEQ, [] { return 5; });
    s.take_status();
    s.drain();
    ASSERT_FALSE(s.decoder->offers.empty());
    EXPECT_EQ(s.decoder->offers.back().bytes, SEQ) << "decoded as it stands";
    EXPECT_EQ(byte_buffer_size(&s.fe->buffer), SEQ.size()) << "and kept";
    s.take_status();
    const size_t before = s.decoder->offers.size();
    if (go_on) {
      s.push_all(concat({ext, GOP, PIC}), [] { return 3; });
      EXPECT_EQ(s.codes_since(before), (std::vector<int32_t>{0x1B3, 0x1B8}));
      EXPECT_EQ(s.decoder->offers[before].bytes, concat({SEQ, ext})) << "decoded again, whole";
    } else {
      s.drain();
      EXPECT_EQ(s.codes_since(before), (std::vector<int32_t>{0x1B7}));
      EXPECT_EQ(s.decoder->offers.back().bytes, unit(0xB7, {}));
      EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u);
    }
  }
}

TEST(FrontEndDrain, SettlesWhenTheLastUnitRaisesAStatusBitEachTimeItIsOffered) {
  // A picture header too short to parse reports its start and is refused (or taken without
  // consuming anything) on every offer: each drain call would see the picture header bit again and
  // the host would never see a call that changes nothing. The unit is given up after a few offers,
  // and the drain still ends the sequence.
  struct Case {
    const char *name;
    UnitReply reply;
  } cases[] = {
      {"refused", {false, DEC_HEADER_ERROR, -1}},
      {"never consumed", {true, DEC_OK, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s;
    s.command(CMD_START);
    const Bytes last = unit(0x00, {0x00});
    s.decoder->script = [&](RecordingDecoder &, const OfferedUnit &u) {
      return u.bytes == last ? c.reply : UnitReply();
    };
    s.push_all(concat({SEQ, GOP, last}), [] { return 64; });
    const size_t before = s.decoder->offers.size();
    s.drain_all();
    size_t offers_of_last = 0;
    for (size_t i = before; i < s.decoder->offers.size(); ++i) offers_of_last += s.decoder->offers[i].bytes == last;
    EXPECT_LE(offers_of_last, static_cast<size_t>(FRONT_UNIT_OFFER_LIMIT) + 1);
    EXPECT_EQ(s.decoder->offers.back().code, 0x1B7) << "the sequence is ended after the unit is given up";
    EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u);
  }
}

TEST(FrontEndResetFlush, PutTheSavedSequenceHeaderBack) {
  const Bytes ext = unit(0xB5, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
  const Bytes header = concat({SEQ, ext});
  struct Case {
    const char *name;
    int32_t command;
    int32_t flushes;  // -1: none; otherwise the drop flag passed
    int32_t resets;
  } cases[] = {
      {"CMD_FLUSH", CMD_FLUSH, 1, 0},
      {"CMD_SOFT_FLUSH", CMD_SOFT_FLUSH, 0, 0},
      {"CMD_RESET", CMD_RESET, -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamUnderTest s;
    s.command(CMD_START);
    Picture *picture = s.decoder->make_picture();
    s.decoder->script = [&](RecordingDecoder &d, const OfferedUnit &u) {
      if (u.code == 0x101) d.deliver(picture);
      return UnitReply();
    };
    s.push_all(concat({header, GOP, PIC, slice(1), PIC}), [] { return 100; });
    ASSERT_EQ(s.fe->output_picture, picture);
    ASSERT_EQ(picture->reference_count, 1);
    const int starts = s.decoder->starts;
    EXPECT_EQ(s.command(c.command), 0);
    EXPECT_EQ(s.status(), 0u);
    EXPECT_EQ(s.fe->output_picture, nullptr);
    EXPECT_EQ(picture->reference_count, 0) << "the output picture is released";
    if (c.flushes >= 0) {
      ASSERT_EQ(s.decoder->flushes.size(), 1u);
      EXPECT_EQ(s.decoder->flushes[0], c.flushes == 1);
    }
    EXPECT_EQ(s.decoder->resets, c.resets);
    EXPECT_EQ(s.decoder->starts, starts + c.resets) << "a reset starts the decoder again";
    EXPECT_EQ(s.stream->push, &stream_push_buffered);
    EXPECT_EQ(s.fe->buffer.read[3], 0xB3);
    EXPECT_FALSE(s.fe->resync);
    // The next push decodes the saved header first, then goes on with the host's bytes.
    const size_t before = s.decoder->offers.size();
    const Bytes next = concat({GOP, PIC});
    EXPECT_EQ(s.push(next), 4);
    ASSERT_EQ(s.codes_since(before), (std::vector<int32_t>{0x1B3}));
    EXPECT_EQ(s.decoder->offers.back().bytes, header);
    EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER | STATUS_SEQUENCE_EXTENSION);
  }
}

TEST(FrontEndResetFlush, WithoutASavedHeaderTheBufferStartsAfresh) {
  StreamUnderTest s;
  s.command(CMD_START);
  s.push(concat({GOP, PIC, slice(1)}));  // no sequence header seen
  s.command(CMD_FLUSH);
  EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u);
  EXPECT_TRUE(s.fe->resync);
  const Bytes junk = {0x01, 0x02, 0x03};
  const size_t before = s.decoder->offers.size();
  EXPECT_EQ(s.push(concat({junk, GOP, PIC})), n32(junk.size() + GOP.size() + 4));
  EXPECT_EQ(s.codes_since(before), (std::vector<int32_t>{0x1B8})) << "junk before the first start code is skipped";
}

TEST(FrontEndSink, StatusBitsAndTheOutputPicture) {
  StreamUnderTest s;
  RecordingDecoder &d = *s.decoder;
  struct Case {
    bool skipped, damaged;
    uint32_t status;
  } cases[] = {{true, false, 0x100001}, {true, true, 0x100001}, {false, false, 0x700001}, {false, true, 0x1700001}};
  Picture *previous = nullptr;
  for (const Case &c : cases) {
    Picture *p = d.make_picture(c.skipped, c.damaged);
    s.take_status();
    s.fe->on_picture(p);
    EXPECT_EQ(s.status(), c.status) << "skipped " << c.skipped << " damaged " << c.damaged;
    EXPECT_EQ(s.fe->output_picture, p);
    EXPECT_EQ(p->reference_count, 1);
    if (previous != nullptr) {
      EXPECT_EQ(previous->reference_count, 0) << "the previous output picture is released";
    }
    previous = p;
  }
  s.fe->on_picture(previous);
  EXPECT_EQ(previous->reference_count, 1) << "the same picture again keeps its one reference";

  struct Event {
    void (*raise)(VideoFrontEnd *);
    uint32_t status;
  } events[] = {
      {[](VideoFrontEnd *fe) { fe->on_picture_start(nullptr); }, STATUS_PICTURE_HEADER},
      {[](VideoFrontEnd *fe) { fe->on_gop_header(nullptr); }, STATUS_GOP_HEADER},
      {[](VideoFrontEnd *fe) { fe->on_sequence_extension(nullptr); }, STATUS_SEQUENCE_EXTENSION},
      {[](VideoFrontEnd *fe) { fe->on_sequence_display_extension(nullptr); }, 0},
      {[](VideoFrontEnd *fe) { fe->on_data_exhausted(-1, nullptr); }, 0},
      {[](VideoFrontEnd *fe) { fe->on_user_data(0x1B3, nullptr, 0); }, STATUS_USER_DATA},
      {[](VideoFrontEnd *fe) { fe->on_user_data(0x1B8, nullptr, 0); }, STATUS_USER_DATA},
      {[](VideoFrontEnd *fe) { fe->on_user_data(0x100, nullptr, 0); }, STATUS_USER_DATA},
      {[](VideoFrontEnd *fe) { fe->on_user_data(0x101, nullptr, 0); }, 0},
      {[](VideoFrontEnd *fe) { fe->on_user_data(0x1B5, nullptr, 0); }, 0},
  };
  for (const Event &e : events) {
    s.take_status();
    e.raise(s.fe);
    EXPECT_EQ(s.status(), e.status);
  }
}

TEST(FrontEndSink, SequenceHeaderSizesTheBuffer) {
  StreamUnderTest s;
  RecordingDecoder &d = *s.decoder;
  struct Case {
    int32_t vbv_value;
    int32_t mpeg2, vbv_extension;
    uint32_t capacity;  // of the buffer afterwards
  } cases[] = {
      {0, 0, 0, 0},  // nothing asked for: no storage until the first buffered push
      {32, 0, 0, 0x20000},    {112, 0, 0, 0x80000},
      {1023, 0, 0, 0x400000}, {112, 0, 0, 0x400000},  // the buffer never shrinks
      {1023, 0, 3, 0x400000},  // MPEG-1: an extension left from an earlier sequence takes no part
      {0, 1, 2, 0x800000},     // MPEG-2: the extension's bits count (4 MiB of VBV buffer)
  };
  for (const Case &c : cases) {
    d.sequence.vbv_buffer_size_value = c.vbv_value;
    d.mpeg2 = c.mpeg2;
    d.sequence_extension.vbv_buffer_size_extension = c.vbv_extension;
    s.fe->on_sequence_header(SEQ.data(), n32(SEQ.size()));
    EXPECT_EQ(s.fe->buffer.capacity, c.capacity) << "vbv " << c.vbv_value << " extension " << c.vbv_extension;
  }
  EXPECT_EQ(s.status(), STATUS_SEQUENCE_HEADER);
}

TEST(FrontEndSink, SequenceHeaderCopyIsReplacedOrReused) {
  StreamUnderTest s;
  const Bytes longer = concat({SEQ, unit(0xB5, {1, 2, 3, 4, 5, 6})});
  const Bytes shorter = unit(0xB3, {9, 9, 9, 9});
  s.fe->on_sequence_header(SEQ.data(), n32(SEQ.size()));
  ASSERT_NE(s.fe->saved_header, nullptr);
  EXPECT_EQ(Bytes(s.fe->saved_header, s.fe->saved_header + s.fe->saved_header_length), SEQ);
  s.fe->on_sequence_header(longer.data(), n32(longer.size()));
  EXPECT_EQ(s.fe->saved_header_capacity, longer.size());
  EXPECT_EQ(Bytes(s.fe->saved_header, s.fe->saved_header + s.fe->saved_header_length), longer);
  const uint8_t *allocation = s.fe->saved_header;
  s.fe->on_sequence_header(shorter.data(), n32(shorter.size()));
  EXPECT_EQ(s.fe->saved_header, allocation) << "a shorter header goes into the same allocation";
  EXPECT_EQ(Bytes(s.fe->saved_header, s.fe->saved_header + s.fe->saved_header_length), shorter);

  // A failed allocation leaves no saved copy: a flush then leaves the buffer empty.
  const Bytes longest(64, 0x33);
  heap_fail_after(1);
  s.fe->on_sequence_header(longest.data(), n32(longest.size()));
  heap_fail_after(0);
  EXPECT_EQ(s.fe->saved_header, nullptr);
  EXPECT_EQ(s.fe->saved_header_length, 0u);
  s.command(CMD_FLUSH);
  EXPECT_EQ(byte_buffer_size(&s.fe->buffer), 0u);
  EXPECT_TRUE(s.fe->resync);
}

}  // namespace
}  // namespace zelnar

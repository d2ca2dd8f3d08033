// Streams whose picture geometry changes in mid-stream, through the exports as a host drives them.
//
// Sequences of other sizes, chroma formats or kinds (MPEG-1, MPEG-2, interlaced) that follow one
// another with no sequence_end_code between them, as in broadcast streams: every picture reaches the
// host intact and at its own size, also the last reference picture of each sequence, which goes
// out only when the next sequence begins. The host follows the sequences (it reads the sequence
// information whenever a sequence header is reported and sizes its frame for it before it takes the
// picture reported with it) and takes each picture with CMD_GET_FRAME after the push has returned,
// or reads it from the frame that automatic delivery wrote. The oracle is each part decoded on its
// own, by ffmpeg and by the library.
//
// A switch of OPTION_HALF_WIDTH in mid-stream lays the pictures out anew and loses the reference
// pictures: what is predicted from them until the next I picture is flagged damaged, and every
// picture not flagged is the picture a decode with the new option from the start gives.
//
// A change of layout right before a group of pictures with leading B pictures: those of a closed
// GOP are predicted backward only and come out as the part alone gives them, unmarked; those of an
// open GOP are predicted from the reference that the new layout lost, and are marked. After a
// sequence_end_code the leading B pictures of a sequence without a GOP header are skipped, as at the
// start of a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"
#include "zelnar.h"

namespace zelnar {
namespace test {
namespace {

std::vector<uint8_t> read_stream(const std::string &path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path, &bytes)) << path;
  return bytes;
}

// The widest tolerance of the processor levels against a reference decoder (the MMX-extension and
// 3DNow! levels); a lost or blank picture is tens of dB below it.
Tolerance level_tolerance() {
  Tolerance t;
  t.max_difference = 5;
  t.min_psnr = 50.0;
  return t;
}

void append(std::vector<DecodedPicture> *to, const std::vector<DecodedPicture> &from) {
  to->insert(to->end(), from.begin(), from.end());
}

struct Concatenation {
  const char *name;
  std::vector<const char *> parts;
};

const Concatenation CONCATENATIONS[] = {
    {"Bigger", {"mpeg2_open_gop_176x144.m2v", "mpeg2_progressive_352x288.m2v"}},
    {"Smaller", {"mpeg2_progressive_352x288.m2v", "mpeg2_open_gop_176x144.m2v"}},
    {"BiggerThenSmaller",
     {"mpeg2_open_gop_176x144.m2v", "mpeg2_progressive_352x288.m2v", "mpeg2_open_gop_176x144.m2v"}},
    {"Mpeg2IntoMpeg1AndBack", {"mpeg2_open_gop_176x144.m2v", "mpeg1_352x288.m1v", "mpeg2_open_gop_176x144.m2v"}},
    {"Mpeg1IntoInterlacedMpeg2", {"mpeg1_slices_176x144.m1v", "mpeg2_interlaced_352x288.m2v"}},
    // The same size in another chroma format, and the macroblock rows of an interlaced sequence.
    {"ChromaFormats", {"mpeg2_422_176x144.m2v", "mpeg2_open_gop_176x144.m2v", "mpeg2_422_interlaced_176x144.m2v"}},
    {"OddSizes", {"mpeg2_odd_174x142.m2v", "mpeg1_odd_90x58.m1v", "mpeg2_odd_interlaced_176x120.m2v"}},
};

class SequenceChanges : public testing::TestWithParam<Concatenation> {
 protected:
  std::vector<uint8_t> stream() const {
    std::vector<uint8_t> all;
    for (const char *part : GetParam().parts) {
      const std::vector<uint8_t> bytes = read_stream(fixture_stream_path(part));
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }
  // Each part decoded on its own through the exports, the pictures one after the other.
  std::vector<DecodedPicture> parts_alone(const PublicDecodeOptions &options) const {
    std::vector<DecodedPicture> pictures;
    for (const char *part : GetParam().parts) {
      const PublicDecode alone = public_decode(read_stream(fixture_stream_path(part)), options);
      EXPECT_TRUE(alone.error.empty()) << part << ": " << alone.error;
      append(&pictures, alone.pictures);
    }
    return pictures;
  }
  // The largest size of the parts' sequences.
  void largest_size(int *width, int *height) const {
    *width = *height = 0;
    for (const char *part : GetParam().parts) {
      StreamFacts facts;
      std::string error;
      ASSERT_TRUE(read_stream_facts(read_stream(fixture_stream_path(part)), &facts, &error)) << part << ": " << error;
      *width = std::max(*width, facts.width);
      *height = std::max(*height, facts.height);
    }
  }
};

std::string concatenation_name(const testing::TestParamInfo<Concatenation> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Streams, SequenceChanges, testing::ValuesIn(CONCATENATIONS), concatenation_name);

// Every picture, the last one of each part included, against ffmpeg's decode of each part, on the
// calling thread and on the slice workers: none lost, none damaged, each at its own size, and each
// unchanged while the host holds it, when it takes it again after the pushes that follow.
TEST_P(SequenceChanges, EveryPictureMatchesFfmpegOnEachPart) {
  std::string why;
  if (!reference_decoder_available(ReferenceDecoder::FFMPEG, &why)) GTEST_SKIP() << why;
  std::vector<DecodedPicture> expected;
  for (const char *part : GetParam().parts) {
    const ReferenceDecode reference = reference_decode(fixture_stream_path(part), ReferenceDecoder::FFMPEG);
    ASSERT_TRUE(reference.ok) << part << ": " << reference.error;
    append(&expected, reference.pictures);
  }
  const std::vector<uint8_t> bytes = stream();
  for (bool single_thread : {true, false}) {
    SCOPED_TRACE(single_thread ? "one thread" : "slice workers");
    PublicDecodeOptions options;
    options.follow_sequences = true;
    options.single_thread = single_thread;
    options.take_again = true;
    const PublicDecode ours = public_decode(bytes, options);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    EXPECT_EQ(ours.output, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(ours.damaged, 0);
    EXPECT_EQ(ours.changed_while_held, 0) << "a picture the host holds changed before the next one came";
    const ComparisonReport report = compare_sequences(ours.pictures, expected, level_tolerance(), "zelnar", "ffmpeg");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

// In decode order the last picture of a part has gone out when the next part begins, and the host
// still holds it (it is also the newest reference): it keeps its samples while the pictures are
// laid out anew. The quick path reads the picture's own planes at its own pitches.
TEST_P(SequenceChanges, EachPathMatchesEachPartAlone) {
  const std::vector<uint8_t> bytes = stream();
  struct Case {
    const char *name;
    bool display_order;
    int32_t frame_value;
  };
  const Case cases[] = {
      {"decode order", false, 0}, {"quick path", true, FRAME_QUICK}, {"quick path, decode order", false, FRAME_QUICK}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PublicDecodeOptions options;
    options.display_order = c.display_order;
    options.frame_value = c.frame_value;
    const std::vector<DecodedPicture> expected = parts_alone(options);
    options.follow_sequences = true;
    options.take_again = true;
    const PublicDecode ours = public_decode(bytes, options);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    EXPECT_EQ(ours.damaged, 0);
    EXPECT_EQ(ours.changed_while_held, 0) << "a picture the host holds changed before the next one came";
    const ComparisonReport report =
        compare_sequences(ours.pictures, expected, exact_tolerance(), "concatenated", "parts alone");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

// Automatic delivery into one frame as large as the largest sequence writes each picture at its own
// size into the frame's top-left corner: the pictures CMD_GET_FRAME gives, in display and decode order.
TEST_P(SequenceChanges, AutomaticDeliveryWritesEachPictureAtItsOwnSize) {
  const std::vector<uint8_t> bytes = stream();
  int width = 0, height = 0;
  largest_size(&width, &height);
  for (bool display_order : {true, false}) {
    SCOPED_TRACE(display_order ? "display order" : "decode order");
    PublicDecodeOptions options;
    options.fourcc = "I420";
    options.display_order = display_order;
    options.follow_sequences = true;
    const PublicDecode asked = public_decode(bytes, options);
    ASSERT_TRUE(asked.error.empty()) << asked.error;
    options.automatic_delivery = true;
    options.width = width;
    options.height = height;
    const PublicDecode delivered = public_decode(bytes, options);
    ASSERT_TRUE(delivered.error.empty()) << delivered.error;
    EXPECT_EQ(delivered.damaged, 0);
    const ComparisonReport report =
        compare_sequences(delivered.pictures, asked.pictures, exact_tolerance(), "automatic delivery", "get-frame");
    EXPECT_TRUE(report.passed()) << report.summary();
  }
}

// ---- OPTION_HALF_WIDTH switched in mid-stream -------------------------------------------------

// The left part of a picture: a half-width picture fills only the first columns of the host's
// full-width frame.
DecodedPicture left_part(const DecodedPicture &picture, int width) {
  const uint8_t *planes[3] = {picture.planes[0].data(), picture.planes[1].data(), picture.planes[2].data()};
  return DecodedPicture::copy_from(width, picture.height, picture.chroma, planes, picture.pitches);
}

bool same(const DecodedPicture &a, const DecodedPicture &b) {
  return compare_sequences({a}, {b}, exact_tolerance()).passed();
}

struct HalfWidthCase {
  const char *name;
  const char *stream;  // in tests/data, or in the conformance folder
  bool conformance;
  bool from_half_width;  // the option is on before the switch and off after it
  bool single_thread;
};

const HalfWidthCase HALF_WIDTH_CASES[] = {
    {"Mpeg2On", "mpeg2_progressive_352x288.m2v", false, false, false},
    {"Mpeg2Off", "mpeg2_progressive_352x288.m2v", false, true, false},
    {"Mpeg2OnOneThread", "mpeg2_open_gop_176x144.m2v", false, false, true},
    {"Mpeg1On", "mpeg1_352x288.m1v", false, false, true},
    {"Mpeg1Off", "mpeg1_352x288.m1v", false, true, true},
    // Field pictures: a second field is decoded in the layout of its first field.
    {"FieldPicturesOn", "sony-ct1.m2v", true, false, false},
    {"FieldPicturesOff", "sony-ct1.m2v", true, true, true},
};

class HalfWidthSwitch : public testing::TestWithParam<HalfWidthCase> {};

std::string half_width_name(const testing::TestParamInfo<HalfWidthCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Streams, HalfWidthSwitch, testing::ValuesIn(HALF_WIDTH_CASES), half_width_name);

// The switch comes in the middle of a group of pictures, before a B picture, a P picture or an I
// picture, whichever the offset finds. Every picture that is not flagged damaged is the picture of
// a decode with the option before the switch, or one with the option after it from the start; the
// pictures predicted from the lost references are flagged, and none is an I picture; after them
// the stream decodes cleanly again.
TEST_P(HalfWidthSwitch, PicturesFromTheLostReferencesAreFlagged) {
  const HalfWidthCase &c = GetParam();
  const std::string path = c.conformance ? conformance_stream_path(c.stream) : fixture_stream_path(c.stream);
  std::vector<uint8_t> bytes;
  if (c.conformance && !read_file(path, &bytes)) GTEST_SKIP() << "no conformance stream " << path;
  if (!c.conformance) bytes = read_stream(path);
  StreamFacts facts;
  std::string error;
  ASSERT_TRUE(read_stream_facts(bytes, &facts, &error)) << error;
  const int32_t before = c.from_half_width ? OPTION_HALF_WIDTH : 0;
  const int32_t after = c.from_half_width ? 0 : OPTION_HALF_WIDTH;

  PublicDecodeOptions options;
  options.single_thread = c.single_thread;
  options.options = before;
  const PublicDecode old_option = public_decode(bytes, options);
  options.options = after;
  const PublicDecode new_option = public_decode(bytes, options);
  ASSERT_TRUE(old_option.error.empty()) << old_option.error;
  ASSERT_TRUE(new_option.error.empty()) << new_option.error;
  ASSERT_EQ(old_option.damaged, 0);
  ASSERT_EQ(new_option.damaged, 0);
  const int half = (facts.width + 1) / 2;

  for (int fifths = 1; fifths <= 3; ++fifths) {
    SCOPED_TRACE("switch at " + std::to_string(fifths) + "/5 of the stream");
    options.options = before;
    options.switch_options_at = bytes.size() * static_cast<size_t>(fifths) / 5;
    options.switched_options = after;
    options.piece = 4096;
    const PublicDecode switched = public_decode(bytes, options);
    ASSERT_TRUE(switched.error.empty()) << switched.error;
    ASSERT_EQ(switched.pictures.size(), old_option.pictures.size()) << "no picture is lost or skipped";
    ASSERT_EQ(switched.pictures.size(), new_option.pictures.size());

    bool new_seen = false;
    size_t first_flagged = switched.pictures.size(), last_flagged = 0;
    for (size_t i = 0; i < switched.pictures.size(); ++i) {
      const DecodedPicture &p = switched.pictures[i];
      if (switched.marked[i]) {
        EXPECT_NE(switched.picture_types[i], 1) << "picture " << i << ": an I picture is predicted from nothing";
        first_flagged = std::min(first_flagged, i);
        last_flagged = i;
        new_seen = true;
        continue;
      }
      const DecodedPicture &full = c.from_half_width ? new_option.pictures[i] : old_option.pictures[i];
      const DecodedPicture &narrow = c.from_half_width ? old_option.pictures[i] : new_option.pictures[i];
      const bool is_full = same(p, full);
      const bool is_narrow = same(left_part(p, half), left_part(narrow, half));
      const bool is_new = c.from_half_width ? is_full : is_narrow;
      const bool is_old = c.from_half_width ? is_narrow : is_full;
      EXPECT_TRUE(is_new || (is_old && !new_seen))
          << "picture " << i << " (type " << switched.picture_types[i] << ") is not flagged damaged and is not the "
          << (new_seen ? "new option's" : "old or the new option's") << " picture";
      new_seen = new_seen || (is_new && !is_old);
    }
    ASSERT_LT(first_flagged, switched.pictures.size()) << "no picture predicted from the lost references is flagged";
    // The flagged pictures follow the switch until the next I picture: at most one group of pictures.
    EXPECT_LT(last_flagged - first_flagged, 15u);
    EXPECT_GT(switched.pictures.size(), last_flagged + 1) << "the stream decodes cleanly again";
  }
}

// ---- Leading B pictures right after a change of layout ----------------------------------------

// The 10-bit temporal_reference of a picture header unit.
int temporal_reference_of(const Bytes &unit) { return (unit[4] << 2) | (unit[5] >> 6); }

void set_temporal_reference(Bytes *unit, int value) {
  (*unit)[4] = static_cast<uint8_t>(value >> 2);
  (*unit)[5] = static_cast<uint8_t>(((*unit)[5] & 0x3F) | ((value & 3) << 6));
}

// A progressive MPEG-2 B frame of mb_width x mb_height macroblocks, every macroblock predicted
// backward only with a zero vector and no coefficients: a copy of its backward reference, whatever
// the forward reference holds.
Bytes backward_only_b_picture(int temporal_reference, int mb_width, int mb_height) {
  BitWriter w;
  w.start_code(0x00).bits(static_cast<uint32_t>(temporal_reference), 10).bits(3, 3).bits(0xFFFF, 16);
  w.bits(0, 1).bits(7, 3).bits(0, 1).bits(7, 3).bits(0, 1);
  // Picture coding extension: f_codes 1, a frame picture with frame prediction, 4:2:0 progressive.
  w.start_code(0xB5).bits(8, 4).bits(0x1111, 16).bits(0, 2).bits(3, 2).bits(0, 1).bits(1, 1);
  w.bits(0, 5).bits(1, 1).bits(1, 1).bits(0, 1);
  for (int row = 0; row < mb_height; ++row) {
    w.start_code(static_cast<uint8_t>(row + 1)).bits(8, 5).bits(0, 1);
    // Each macroblock: address increment 1, macroblock_type backward not coded, motion_code 0 and 0.
    for (int column = 0; column < mb_width; ++column) w.code("1 010 1 1");
  }
  w.align();
  return w.data();
}

// The first group of pictures of a stream made by ffmpeg (closed, I0 P3 B1 B2 ...) with two
// backward-only B pictures put in after its I picture, the I picture moved to display position 2
// and the later pictures after it: a closed GOP with leading B pictures, which ffmpeg never makes
// (it codes the B pictures before an I picture of a closed GOP as P pictures).
Bytes closed_gop_with_leading_b(const Bytes &stream, int mb_width, int mb_height) {
  Bytes out;
  int gops = 0;
  bool after_i_picture = false;
  for (Bytes u : split_units(stream)) {
    if (u[3] == 0xB8 && ++gops > 1) break;
    if (u[3] == 0xB3 && gops > 0) break;
    if (u[3] == 0x00) {
      // The B pictures go after the I picture's slices.
      for (int tr = 0; after_i_picture && tr < 2; ++tr) {
        const Bytes b = backward_only_b_picture(tr, mb_width, mb_height);
        out.insert(out.end(), b.begin(), b.end());
      }
      after_i_picture = ((u[5] >> 3) & 7) == 1;
      set_temporal_reference(&u, temporal_reference_of(u) + 2);
    }
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// The stream from the sequence header in front of its `gop`-th GOP header (counted from 0) to the
// sequence header in front of the next one, or to the end.
Bytes group_of_pictures(const Bytes &stream, int gop) {
  const std::vector<Bytes> units = split_units(stream);
  std::vector<size_t> starts;  // unit index of the sequence header before each GOP header
  size_t last_sequence = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i][3] == 0xB3) last_sequence = i;
    if (units[i][3] == 0xB8) starts.push_back(last_sequence);
  }
  Bytes out;
  if (gop >= static_cast<int>(starts.size())) return out;
  const size_t end = gop + 1 < static_cast<int>(starts.size()) ? starts[gop + 1] : units.size();
  for (size_t i = starts[gop]; i < end; ++i) out.insert(out.end(), units[i].begin(), units[i].end());
  return out;
}

Bytes without_sequence_end(Bytes stream) {
  if (stream.size() >= 4 && stream[stream.size() - 4] == 0 && stream[stream.size() - 3] == 0 &&
      stream[stream.size() - 2] == 1 && stream.back() == 0xB7)
    stream.resize(stream.size() - 4);
  return stream;
}

Bytes with_sequence_end(Bytes stream) {
  stream = without_sequence_end(stream);
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7});
  return stream;
}

// The stream without its GOP headers (and the user data that follows them).
Bytes without_gop_headers(const Bytes &stream) {
  Bytes out;
  for (const Bytes &u : split_units(stream))
    if (u[3] != 0xB8) out.insert(out.end(), u.begin(), u.end());
  return out;
}

// The stream from its `n`-th sequence header (counted from 0) to the next one, or to the end.
Bytes sequence(const Bytes &stream, int n) {
  Bytes out;
  int seen = -1;
  for (const Bytes &u : split_units(stream)) {
    if (u[3] == 0xB3) ++seen;
    if (seen == n) out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

struct LeadingBCase {
  const char *what;
  Bytes first, second;
  int leading_marked;  // the leading B pictures of the second part that must be marked
};

// What differs from the parts decoded alone carries the mark, and what does not carries none: every
// picture the status word reports (in display or decode order) against the same picture of its
// part, as text ('.' the same and unmarked, 'D' different and marked, '+' shown only in the splice
// and marked, 'd' marked in the splice and in the part alone, '-' shown in neither; anything else
// is a fault).
std::string marks_against_parts(const PublicDecode &spliced, const std::vector<const PublicDecode *> &parts,
                                int *marked) {
  std::vector<std::pair<const PublicDecode *, int32_t>> alone;
  for (const PublicDecode *part : parts)
    for (int32_t index : part->outputs) alone.push_back({part, index});
  if (alone.size() != spliced.outputs.size())
    return "outputs differ: " + std::to_string(spliced.outputs.size()) + " and " + std::to_string(alone.size());
  std::string text;
  *marked = 0;
  for (size_t i = 0; i < alone.size(); ++i) {
    const int32_t ours = spliced.outputs[i], theirs = alone[i].second;
    if (ours < 0) {
      text += theirs < 0 ? '-' : '?';  // '?': shown alone, not in the splice
      continue;
    }
    const bool mark = spliced.marked[ours];
    *marked += mark ? 1 : 0;
    if (theirs < 0) {
      text += mark ? '+' : '!';
      continue;
    }
    if (alone[i].first->marked[theirs]) {
      text += mark ? 'd' : 'u';  // marked alone: a picture predicted from what its part lacks
      continue;
    }
    const bool equal = same(spliced.pictures[ours], alone[i].first->pictures[theirs]);
    if (equal) text += mark ? 'm' : '.';
    if (!equal) text += mark ? 'D' : 'x';
  }
  return text;
}

// Each part alone and the two spliced, decoded by every host of the splice tests (slice workers and
// one thread, display and decode order, and pushes of one byte); check sees the three decodes and
// what marks_against_parts makes of them.
void for_each_host(const LeadingBCase &c,
                   const std::function<void(const PublicDecode &first, const PublicDecode &second,
                                            const std::string &text, int marked)> &check) {
  SCOPED_TRACE(c.what);
  ASSERT_FALSE(c.first.empty() || c.second.empty());
  Bytes spliced = c.first;
  spliced.insert(spliced.end(), c.second.begin(), c.second.end());
  for (int variant = 0; variant < 5; ++variant) {
    PublicDecodeOptions options;
    options.single_thread = (variant & 1) != 0;
    options.display_order = (variant & 2) == 0;
    options.piece = variant == 4 ? 1 : 65536;
    options.follow_sequences = true;
    SCOPED_TRACE(testing::Message() << (options.single_thread ? "one thread" : "slice workers") << ", "
                                    << (options.display_order ? "display order" : "decode order") << ", pushes of "
                                    << options.piece);
    const PublicDecode first = public_decode(c.first, options);
    const PublicDecode second = public_decode(c.second, options);
    const PublicDecode both = public_decode(spliced, options);
    ASSERT_TRUE(first.error.empty() && second.error.empty() && both.error.empty())
        << first.error << second.error << both.error;
    int marked = 0;
    const std::string text = marks_against_parts(both, {&first, &second}, &marked);
    check(first, second, text, marked);
  }
}

TEST(LeadingBPictures, MarkedExactlyWhereTheyDifferFromTheirPartAfterALayoutChange) {
  const Bytes tiny = without_sequence_end(read_stream(fixture_stream_path("mpeg2_tiny_16x16.m2v")));
  const Bytes odd = without_sequence_end(read_stream(fixture_stream_path("mpeg2_odd_34x18.m2v")));
  const Bytes mpeg1 = without_sequence_end(read_stream(fixture_stream_path("mpeg1_odd_90x58.m1v")));
  const Bytes closed_frames =
      closed_gop_with_leading_b(read_stream(fixture_stream_path("mpeg2_closed_gop_176x144.m2v")), 11, 9);
  const Bytes open_frames = group_of_pictures(read_stream(fixture_stream_path("mpeg2_open_gop_176x144.m2v")), 1);
  ASSERT_FALSE(open_frames.empty());
  std::vector<LeadingBCase> cases = {
      {"closed GOP of frame pictures", tiny, closed_frames, 0},
      {"closed GOP of frame pictures after MPEG-1", mpeg1, closed_frames, 0},
      {"open GOP of frame pictures", tiny, open_frames, 2},
      {"open GOP of frame pictures after an odd size", odd, open_frames, 2},
  };
  Bytes fields;
  read_file(conformance_stream_path("sony-ct1.m2v"), &fields);
  if (!fields.empty()) {
    // sony-ct1: 352x224; its first GOP is closed (I2b P2t B0t B0b B1 ...), its third open
    // (I2b P2t B0t B0b B1 ...), each field pictures and frames mixed.
    cases.push_back({"closed GOP of field pictures (sony-ct1's first)", tiny, group_of_pictures(fields, 0), 0});
    cases.push_back({"closed GOP of field pictures after MPEG-1", mpeg1, group_of_pictures(fields, 0), 0});
    cases.push_back({"open GOP of field pictures (sony-ct1's third)", tiny, group_of_pictures(fields, 2), 2});
  }
  for (const LeadingBCase &c : cases) {
    for_each_host(c, [&](const PublicDecode &first, const PublicDecode &, const std::string &text, int marked) {
      ASSERT_EQ(first.damaged, 0) << "the first part alone is clean";
      EXPECT_EQ(text.find_first_of("?!mxu"), std::string::npos) << text;
      EXPECT_EQ(marked, c.leading_marked) << text;
    });
  }
}

// After a sequence_end_code the decoder is where it is at the start of a stream: a sequence header
// without a GOP header begins a group of its own, whose leading B pictures (predicted from a
// reference before the I picture, which the sequence end took away) are skipped as they are at the
// start of a stream, whatever GOP the sequence before had. Every picture of the second part comes
// out as it does from that part alone, skipped or shown, and nothing is marked.
TEST(LeadingBPictures, AfterASequenceEndAsAtTheStartOfAStream) {
  // Closed GOPs, then an open one without its GOP header (I2 B0 B1 P5 ...), both 176x144.
  std::vector<LeadingBCase> cases = {
      {"frame pictures", with_sequence_end(read_stream(fixture_stream_path("mpeg2_closed_gop_176x144.m2v"))),
       without_gop_headers(group_of_pictures(read_stream(fixture_stream_path("mpeg2_open_gop_176x144.m2v")), 1)), 0},
  };
  Bytes fields;
  read_file(conformance_stream_path("sony-ct1.m2v"), &fields);
  if (!fields.empty()) {
    // sony-ct1's first GOP is closed; its second sequence has no GOP header: an I frame, then two B
    // frames of field pictures before it in display order. Before it the first GOP whole, and only
    // its headers (the stream ended before its first picture, as a drain there ends it).
    Bytes headers;
    for (const Bytes &u : split_units(group_of_pictures(fields, 0))) {
      if (u[3] == 0x00) break;
      headers.insert(headers.end(), u.begin(), u.end());
    }
    cases.push_back({"field pictures (sony-ct1's second sequence) after its first GOP",
                     with_sequence_end(group_of_pictures(fields, 0)), sequence(fields, 1), 0});
    cases.push_back({"field pictures (sony-ct1's second sequence) after the headers of its first GOP",
                     with_sequence_end(headers), sequence(fields, 1), 0});
  }
  for (const LeadingBCase &c : cases) {
    for_each_host(c, [&](const PublicDecode &first, const PublicDecode &second, const std::string &text, int) {
      ASSERT_EQ(first.damaged + second.damaged, 0) << "each part alone is clean";
      EXPECT_EQ(text.find_first_not_of(".-"), std::string::npos) << text;
      EXPECT_NE(text.find('-'), std::string::npos) << "the leading B pictures are skipped: " << text;
    });
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

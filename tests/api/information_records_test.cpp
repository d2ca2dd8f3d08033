// The information records (SequenceInfo, SequenceExtInfo, GopInfo, PictureInfo) and the user data
// records, read through the stream's commands while real streams are decoded by the library's
// decoder, against ffmpeg's trace of every header of the same streams. Linux only: the trace runs
// ffmpeg.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "decoder/picture.h"
#include "harness/random.h"
#include "support/bit_writer.h"
#include "support/header_trace.h"
#include "support/oracle.h"

namespace zelnar {
namespace {

using test::BitWriter;
using test::Bytes;

// Gives the address that command id hands out. The command writes it into the local pointer, and
// the 4 is the size of that cell, so pointers are taken to be 4 bytes wide. Starting from null
// lets callers detect a command that wrote nothing.
template <class T>
const T *record_of(test::StreamUnderTest &s, int32_t id) {
  const T *record = nullptr;
  s.command(id, 0, &record, 4);
  return record;
}

// Splits each size as MPEG-2 does: the low 12 bits go into the sequence header, the next two into
// the extension. For a width of 4096 the header carries 4096 & 0xFFF = 0 and the extension 4096 >>
// 12 = 1; for a height of 2160 they carry 2160 and 0.
Bytes sequence_header(int width, int height, int chroma_format, bool constrained, bool with_user_data) {
  BitWriter w;
  w.start_code(0xB3)
      .bits(width & 0xFFF, 12)
      .bits(height & 0xFFF, 12)
      .bits(3, 4)  // aspect ratio
      .bits(4, 4)  // frame rate code
      .bits(12345, 18)
      .marker()
      .bits(300, 10)
      .flag(constrained)
      .flag(false)
      .flag(false);
  // The leading 4-bit 1 identifies a sequence extension among the units that share start code
  // 0xB5. Fields that could be confused get distinct values such as 77, 5, 2 and 9, so a value
  // read from the wrong offset shows up.
  w.start_code(0xB5)
      .bits(1, 4)
      .bits(0x14, 8)  // high profile, high level
      .flag(false)    // interlaced
      .bits(chroma_format, 2)
      .bits(width >> 12, 2)
      .bits(height >> 12, 2)
      .bits(77, 12)  // bit_rate_extension
      .marker()
      .bits(5, 8)  // vbv_buffer_size_extension
      .flag(true)  // low_delay
      .bits(2, 2)
      .bits(9, 5);
  if (with_user_data) w.start_code(0xB2).bytes({'s', 'e', 'q', 0x11, 0x22});
  w.align();
  return w.data();
}

// The fields add up to 32 bits, marker included, so the payload is exactly four bytes. The first
// flag is drop_frame_flag and the one after closed is broken_link; both stay 0.
Bytes gop_header(int hours, int minutes, int seconds, int pictures, bool closed) {
  BitWriter w;
  w.start_code(0xB8)
      .flag(false)
      .bits(hours, 5)
      .bits(minutes, 6)
      .marker()
      .bits(seconds, 6)
      .bits(pictures, 6)
      .flag(closed)
      .flag(false)
      .bits(0, 5);
  w.align();
  return w.data();
}

// Headers made bit by bit: sizes beyond 12 bits, every field at its offset, one pointer per
// record, and what a reset leaves.
TEST(InformationRecords, HandMadeSequenceAndGopHeaders) {
  test::StreamUnderTest s(0, false);
  // Probe mode: a 4096 x 2160 4:2:2 sequence (12-bit width 0 with size extension 1).
  s.push(sequence_header(4096, 2160, 2, true, true));
  // This pointer is kept and read again after the reset below, so the test relies on the record
  // staying at one address for the life of the stream.
  const SequenceInfo *si = record_of<SequenceInfo>(s, CMD_GET_SEQUENCE_INFO);
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(record_of<SequenceInfo>(s, CMD_GET_SEQUENCE_INFO), si) << "the same record every time";
  // The words in record order: both full sizes, aspect ratio, frame rate code, bit rate, VBV size,
  // constrained flag. Comparing raw memory checks the layout of the record as well as its values.
  const int32_t want_si[7] = {4096, 2160, 3, 4, 12345, 300, 1};
  EXPECT_EQ(memcmp(si, want_si, sizeof want_si), 0);
  const SequenceExtInfo *se = record_of<SequenceExtInfo>(s, CMD_GET_SEQUENCE_EXT_INFO);
  ASSERT_NE(se, nullptr);
  // Words 3 and 4 are the size extensions alone, 1 and 0, while SequenceInfo holds the sizes
  // already joined.
  const int32_t want_se[10] = {0x14, 0, 2, 1, 0, 77, 5, 1, 2, 9};
  EXPECT_EQ(memcmp(se, want_se, sizeof want_se), 0);
  // The user data of the latest header, into a record at an odd address; size is not examined.
  uint8_t cell[20];
  // The record fills cell[1] to cell[12]; the pattern left in cell[0] and cell[13] proves that
  // nothing is written on either side of it.
  memset(cell, 0xA5, sizeof cell);
  s.command(CMD_GET_USER_DATA, 0, cell + 1, 0);
  UserDataInfo info;
  // Copied out before use because a UserDataInfo at an odd address can't be read portably through
  // a pointer.
  memcpy(&info, cell + 1, sizeof info);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.start_code, 0x1B3);
  ASSERT_NE(info.items, nullptr);
  // The item holds only the payload: its length of 5 leaves out the start code.
  EXPECT_EQ(Bytes(info.items[0]->bytes, info.items[0]->bytes + info.items[0]->length),
            Bytes({'s', 'e', 'q', 0x11, 0x22}));
  EXPECT_EQ(cell[0], 0xA5);
  EXPECT_EQ(cell[13], 0xA5) << "12 bytes written";

  // A GOP header with time code 01:02:03:04, closed: then the latest header has no user data.
  s.command(CMD_START);
  // Two different GOP headers go in with one push, and the record must show the first,
  // 01:02:03:04, not the one behind it.
  s.push(test::concat({gop_header(1, 2, 3, 4, true), gop_header(5, 6, 7, 8, false)}));
  const GopInfo *g = record_of<GopInfo>(s, CMD_GET_GOP_INFO);
  ASSERT_NE(g, nullptr);
  const int32_t want_g[7] = {0, 1, 2, 3, 4, 1, 0};
  EXPECT_EQ(memcmp(g, want_g, sizeof want_g), 0);
  // The pattern makes sure that the zeros checked below were written by the command and weren't
  // there before.
  memset(&info, 0xA5, sizeof info);
  s.command(CMD_GET_USER_DATA, 0, &info, 12);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.start_code, 0);
  EXPECT_EQ(info.items, nullptr);

  // After a reset the records read zero, but for constrained_parameters_flag.
  s.command(CMD_RESET);
  EXPECT_EQ(record_of<SequenceInfo>(s, CMD_GET_SEQUENCE_INFO), si);
  const int32_t reset_si[7] = {0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(si, reset_si, sizeof reset_si), 0);
  // The result is dropped on purpose: the command is issued again so that se, fetched before the
  // reset, is read after a fresh request. The same goes for GopInfo and g below.
  record_of<SequenceExtInfo>(s, CMD_GET_SEQUENCE_EXT_INFO);
  EXPECT_EQ(memcmp(se, std::vector<int32_t>(10, 0).data(), 40), 0);
  record_of<GopInfo>(s, CMD_GET_GOP_INFO);
  EXPECT_EQ(memcmp(g, std::vector<int32_t>(7, 0).data(), 28), 0);
}

// Every word of PictureInfo from the output picture's own fields, each set to a value of its own;
// without an output picture the command gives null and the record keeps what it held.
TEST(InformationRecords, PictureInfoWordsComeFromTheOutputPicture) {
  test::StreamUnderTest s;
  Picture *p = s.decoder->make_picture();
  // Each field gets 100 plus the index of the word it must appear in, so a failure names both the
  // wrong word and the field that landed there. For example, picture_structure gets 113 and
  // belongs in word 13.
  p->temporal_reference = 100;
  p->picture_coding_type = 101;
  PictureHeaderCopy &h = p->picture_header;
  h.previous_picture_coding_type = 102;
  h.vbv_delay = 103;
  h.full_pel_forward_vector = 104;
  h.forward_f_code = 105;
  h.full_pel_backward_vector = 106;
  h.backward_f_code = 107;
  CodingExtensionCopy &c = p->coding_extension;
  c.f_code[0][0] = 108;
  c.f_code[0][1] = 109;
  c.f_code[1][0] = 110;
  c.f_code[1][1] = 111;
  c.intra_dc_precision = 112;
  // This field, like top_field_first, repeat_first_field and progressive_frame, is set on the
  // picture itself and not on its copy of the coding extension, which is why the numbering moves
  // between p and c.
  p->picture_structure = 113;
  p->top_field_first = 114;
  c.frame_pred_frame_dct = 115;
  c.concealment_motion_vectors = 116;
  c.q_scale_type = 117;
  c.intra_vlc_format = 118;
  c.alternate_scan = 119;
  p->repeat_first_field = 120;
  c.chroma_420_type = 121;
  p->progressive_frame = 122;
  c.composite_display_flag = 123;
  c.v_axis = 124;
  c.field_sequence = 125;
  c.sub_carrier = 126;
  c.burst_amplitude = 127;
  c.sub_carrier_phase = 128;
  for (int i = 0; i < 7; ++i) p->reserved[i] = 0;
  // The four values belong in words 36 to 39, after the seven reserved words 29 to 35.
  p->quant_matrix_extension = {136, 137, 138, 139};
  // The decoder's own fields have moved on: they must not show.
  s.decoder->picture.temporal_reference = 999;
  s.decoder->coding.picture_structure = 999;
  s.decoder->deliver(p);
  const PictureInfo *info = record_of<PictureInfo>(s, CMD_GET_PICTURE_INFO);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(record_of<PictureInfo>(s, CMD_GET_PICTURE_INFO_ALT), info);
  int32_t words[40];
  memcpy(words, info, sizeof words);
  for (int i = 0; i < 40; ++i) {
    // Word 13 must be 113, word 30 must be 0 as a reserved word, and word 36 must be 136.
    const int32_t want = i < 29 ? 100 + i : i < 36 ? 0 : 100 + i;
    EXPECT_EQ(words[i], want) << "word " << i;
  }
  s.command(CMD_FLUSH);
  // A nonzero start value tells a null written by the command from a cell left untouched.
  uint32_t cell = 0xA5A5A5A5u;
  s.command(CMD_GET_PICTURE_INFO, 0, &cell, 4);
  EXPECT_EQ(cell, 0u);
  EXPECT_EQ(info->temporal_reference, 100) << "the record keeps its last contents";
}

}  // namespace
}  // namespace zelnar

#ifndef _WIN32

namespace zelnar {
namespace {

using test::Fields;
using test::Record;
using test::StreamUnderTest;

bool has(const Fields &f, const std::string &key) { return f.count(key) != 0; }
// Throws std::out_of_range for a field the trace lacks, so optional fields need a has() check
// first.
long get(const Fields &f, const std::string &key) { return f.at(key); }

// A PictureInfo as its 40 words.
std::vector<int32_t> words_of(const PictureInfo &info) {
  // The vector gives room for 160 bytes, and the copy is as long as PictureInfo, so the record
  // must not grow past 40 words without a change here.
  std::vector<int32_t> words(40);
  memcpy(words.data(), &info, sizeof info);
  return words;
}

// What the trace says the output picture of one frame shows: its PictureInfo words (only those
// the trace determines) and the user data of its header (both fields' for a field pair).
struct ExpectedFrame {
  // Keyed by word index. An index that is absent is not compared at all, which is how fields
  // missing from a header are left open.
  std::map<int, long> words;
  std::vector<uint8_t> user_data;
  bool matched = false;
};

// What CMD_GET_USER_DATA shows right after one header unit.
struct ExpectedHeader {
  // Points into the vector given to expectations_of, so that vector must outlive the expectations.
  // The user data is stored separately because a second field's header shows more than its own
  // record holds.
  const Record *record;
  std::vector<uint8_t> user_data;
};

// The first three lists have one entry per header in stream order, while frames has one per output
// frame. A field pair therefore adds two entries to pictures but one to frames.
struct Expectations {
  std::vector<ExpectedHeader> sequences, gops, pictures;
  std::vector<ExpectedFrame> frames;
};

// Builds the expected words from one picture's trace fields plus the state its caller carries from
// earlier pictures. The f_code words are expected one below the coded value, so a traced 3 becomes
// 2.
std::map<int, long> picture_words(const Fields &f, long previous_type, const long (&matrix_flags)[4]) {
  std::map<int, long> w;
  w[0] = get(f, "Picture Header:temporal_reference");
  w[1] = get(f, "Picture Header:picture_coding_type");
  w[2] = previous_type;
  w[3] = get(f, "Picture Header:vbv_delay");
  // Only P and B pictures code a forward f_code, and only B pictures a backward one. For other
  // types these words stay out of the map and go unchecked.
  if (has(f, "Picture Header:forward_f_code")) {
    w[4] = get(f, "Picture Header:full_pel_forward_vector");
    w[5] = get(f, "Picture Header:forward_f_code") - 1;
  }
  if (has(f, "Picture Header:backward_f_code")) {
    w[6] = get(f, "Picture Header:full_pel_backward_vector");
    w[7] = get(f, "Picture Header:backward_f_code") - 1;
  }
  const std::string x = "Picture Coding Extension:";
  if (has(f, x + "picture_structure")) {
    // Maps f_code[s][t] to words 8 to 11; f_code[1][0], for instance, lands in word 8 + 2 + 0 =
    // 10.
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t)
        w[8 + 2 * s + t] = get(f, x + "f_code[" + std::to_string(s) + "][" + std::to_string(t) + "]") - 1;
    // The order is that of words 12 to 28, so names must not be moved: index 1 gives word 13 and
    // index 10 gives word 22.
    const char *names[] = {"intra_dc_precision",
                           "picture_structure",
                           "top_field_first",
                           "frame_pred_frame_dct",
                           "concealment_motion_vectors",
                           "q_scale_type",
                           "intra_vlc_format",
                           "alternate_scan",
                           "repeat_first_field",
                           "chroma_420_type",
                           "progressive_frame",
                           "composite_display_flag",
                           "v_axis",
                           "field_sequence",
                           "sub_carrier",
                           "burst_amplitude",
                           "sub_carrier_phase"};
    for (int i = 0; i < 17; ++i) {
      // The fields from v_axis on are coded only when composite_display_flag is set, hence the
      // check for each name.
      if (has(f, x + names[i])) w[12 + i] = get(f, x + names[i]);
    }
  } else {
    // MPEG-1: every picture is a progressive frame with frame prediction.
    w[13] = 3;
    // Words 13, 15 and 22 are picture_structure, frame_pred_frame_dct and progressive_frame. Word
    // 13 must be set in this branch too, since expectations_of reads it to tell frames from
    // fields.
    w[15] = 1;
    w[22] = 1;
  }
  for (int i = 29; i < 36; ++i) w[i] = 0;
  for (int i = 0; i < 4; ++i) w[36 + i] = matrix_flags[i];
  return w;
}

// Walks the records in stream order, carrying the previous coding type, the matrix flags and a
// possible unpaired field from picture to picture. Sequence and GOP records change none of these.
Expectations expectations_of(const std::vector<Record> &records) {
  Expectations e;
  long previous_type = 0;
  // Kept across pictures: one without a quant matrix extension expects the flags of the last
  // extension seen.
  long matrix_flags[4] = {0, 0, 0, 0};
  // An index and not a pointer, because adding to e.frames can move its elements.
  int pending_first = -1;  // frame index of a first field waiting for its second
  long pending_structure = 0;
  const char *matrix_names[4] = {"load_intra_quantiser_matrix", "load_non_intra_quantiser_matrix",
                                 "load_chroma_intra_quantiser_matrix", "load_chroma_non_intra_quantiser_matrix"};
  for (const Record &r : records) {
    if (r.kind == "seq") {
      e.sequences.push_back({&r, r.user_data});
      continue;
    }
    if (r.kind == "gop") {
      e.gops.push_back({&r, r.user_data});
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      const std::string key = std::string("Quant Matrix Extension:") + matrix_names[i];
      if (has(r.fields, key)) matrix_flags[i] = get(r.fields, key);
    }
    ExpectedFrame frame;
    // Must run before previous_type is updated below, or word 2 would show the picture's own type.
    // The matrix flags, in contrast, already include this picture's extension.
    frame.words = picture_words(r.fields, previous_type, matrix_flags);
    frame.user_data = r.user_data;
    previous_type = get(r.fields, "Picture Header:picture_coding_type");
    const long structure = frame.words[13];
    // Structure 3 is a whole frame, 1 and 2 are the two fields. Structures 1, 2 make one frame; 1,
    // 1, 2 make two, as a repeated parity leaves the earlier field a frame of its own and starts a
    // new pair.
    if (structure != 3 && pending_first >= 0 && pending_structure != structure) {
      // The second field of a pair: the frame shows this field's header values, and both fields'
      // user data collect into one store.
      ExpectedFrame &first = e.frames[static_cast<size_t>(pending_first)];
      frame.user_data.insert(frame.user_data.begin(), first.user_data.begin(), first.user_data.end());
      first = frame;
      e.pictures.push_back({&r, frame.user_data});
      pending_first = -1;
      continue;
    }
    e.pictures.push_back({&r, r.user_data});
    e.frames.push_back(frame);
    pending_first = structure != 3 ? static_cast<int>(e.frames.size() - 1) : -1;
    pending_structure = structure;
  }
  return e;
}

// Joins the payloads of all items in order, so comparisons cover the bytes but not where one item
// ends and the next begins.
std::vector<uint8_t> user_data_bytes(const UserDataInfo &info) {
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < info.count; ++i) {
    const UserDataItem *item = info.items[i];
    bytes.insert(bytes.end(), item->bytes, item->bytes + item->length);
  }
  return bytes;
}

// The user data record against the expected bytes: all zero without user data.
void expect_user_data(const UserDataInfo &info, const std::vector<uint8_t> &bytes, int32_t start_code,
                      const std::string &what) {
  if (bytes.empty()) {
    EXPECT_EQ(info.count, 0) << what;
    EXPECT_EQ(info.start_code, 0) << what;
    EXPECT_EQ(info.items, nullptr) << what;
    return;
  }
  EXPECT_EQ(info.start_code, start_code) << what;
  EXPECT_EQ(user_data_bytes(info), bytes) << what;
}

// Decodes one stream through the stream's entries and checks every record each time a header or
// a picture comes out.
void check_stream(const std::string &path, const std::vector<uint8_t> &data, const Expectations &expected,
                  bool display_order, test::Random &random) {
  SCOPED_TRACE(testing::Message() << path << (display_order ? " in display order" : " in decode order"));
  StreamUnderTest s(0, false);
  s.command(CMD_SET_OPTIONS, display_order ? OPTION_DISPLAY_ORDER : 0);
  s.command(CMD_START);
  // A copy, since matching marks frames as used and the same expectations serve both output
  // orders.
  std::vector<ExpectedFrame> frames = expected.frames;
  size_t next_seq = 0, next_gop = 0, next_pic = 0, next_frame = 0, outputs = 0;

  // Checks whatever the status bits of one call announce. Each bit consumes one expected entry, so
  // this must run after every call, before a later header replaces the records. A failed ASSERT
  // leaves only the lambda, so the loops below test HasFatalFailure themselves.
  auto after_call = [&](uint32_t status) {
    UserDataInfo latest;
    memset(&latest, 0xA5, sizeof latest);
    if (status & STATUS_SEQUENCE_HEADER) {
      ASSERT_LT(next_seq, expected.sequences.size());
      const ExpectedHeader &h = expected.sequences[next_seq++];
      const Fields &f = h.record->fields;
      const SequenceInfo *si = record_of<SequenceInfo>(s, CMD_GET_SEQUENCE_INFO);
      const SequenceExtInfo *se = record_of<SequenceExtInfo>(s, CMD_GET_SEQUENCE_EXT_INFO);
      ASSERT_NE(si, nullptr);
      ASSERT_NE(se, nullptr);
      // A sequence without a sequence extension is taken as MPEG-1; its extension record is then
      // held to the implied values below, progressive 4:2:0 with no frame rate extension.
      const bool mpeg2 = has(f, "Sequence Extension:chroma_format");
      const std::string x = "Sequence Extension:";
      EXPECT_EQ(si->horizontal_size, get(f, "Sequence Header:horizontal_size_value") |
                                         (mpeg2 ? get(f, x + "horizontal_size_extension") << 12 : 0));
      EXPECT_EQ(si->vertical_size, get(f, "Sequence Header:vertical_size_value") |
                                       (mpeg2 ? get(f, x + "vertical_size_extension") << 12 : 0));
      EXPECT_EQ(si->aspect_ratio_information, get(f, "Sequence Header:aspect_ratio_information"));
      EXPECT_EQ(si->frame_rate_code, get(f, "Sequence Header:frame_rate_code"));
      EXPECT_EQ(si->bit_rate_value, get(f, "Sequence Header:bit_rate_value"));
      EXPECT_EQ(si->vbv_buffer_size_value, get(f, "Sequence Header:vbv_buffer_size_value"));
      EXPECT_EQ(si->constrained_parameters_flag, get(f, "Sequence Header:constrained_parameters_flag"));
      if (mpeg2) {
        EXPECT_EQ(se->profile_and_level_indication, get(f, x + "profile_and_level_indication"));
        EXPECT_EQ(se->progressive_sequence, get(f, x + "progressive_sequence"));
        EXPECT_EQ(se->chroma_format, get(f, x + "chroma_format"));
        EXPECT_EQ(se->horizontal_size_extension, get(f, x + "horizontal_size_extension"));
        EXPECT_EQ(se->vertical_size_extension, get(f, x + "vertical_size_extension"));
        EXPECT_EQ(se->bit_rate_extension, get(f, x + "bit_rate_extension"));
        EXPECT_EQ(se->vbv_buffer_size_extension, get(f, x + "vbv_buffer_size_extension"));
        EXPECT_EQ(se->low_delay, get(f, x + "low_delay"));
        EXPECT_EQ(se->frame_rate_extension_n, get(f, x + "frame_rate_extension_n"));
        EXPECT_EQ(se->frame_rate_extension_d, get(f, x + "frame_rate_extension_d"));
      } else {
        EXPECT_EQ(se->progressive_sequence, 1);
        EXPECT_EQ(se->chroma_format, 1);
        EXPECT_EQ(se->frame_rate_extension_n, 0);
        EXPECT_EQ(se->frame_rate_extension_d, 0);
      }
      s.command(CMD_GET_USER_DATA, 0, &latest, 12);
      expect_user_data(latest, h.user_data, 0x1B3, "user data of sequence header " + std::to_string(next_seq - 1));
    }
    if (status & STATUS_GOP_HEADER) {
      ASSERT_LT(next_gop, expected.gops.size());
      const ExpectedHeader &h = expected.gops[next_gop++];
      // The trace gives the 25-bit time code as one number, with a marker at bit 12 that the
      // shifts below step over. 01:02:03:04 is 544964: >> 19 gives 1, >> 13 & 63 gives 2, >> 6 &
      // 63 gives 3, and & 63 gives 4.
      const long tc = get(h.record->fields, "Group of Pictures Header:time_code");
      const GopInfo *g = record_of<GopInfo>(s, CMD_GET_GOP_INFO);
      ASSERT_NE(g, nullptr);
      const int32_t got[7] = {g->drop_frame_flag,    g->time_code_hours, g->time_code_minutes, g->time_code_seconds,
                              g->time_code_pictures, g->closed_gop,      g->broken_link};
      const long want[7] = {(tc >> 24) & 1,
                            (tc >> 19) & 31,
                            (tc >> 13) & 63,
                            (tc >> 6) & 63,
                            tc & 63,
                            get(h.record->fields, "Group of Pictures Header:closed_gop"),
                            get(h.record->fields, "Group of Pictures Header:broken_link")};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << "GOP " << next_gop - 1 << " word " << i;
      s.command(CMD_GET_USER_DATA, 0, &latest, 12);
      expect_user_data(latest, h.user_data, 0x1B8, "user data of GOP " + std::to_string(next_gop - 1));
    }
    if (status & STATUS_PICTURE_HEADER) {
      ASSERT_LT(next_pic, expected.pictures.size());
      const ExpectedHeader &h = expected.pictures[next_pic++];
      s.command(CMD_GET_USER_DATA, 0, &latest, 12);
      expect_user_data(latest, h.user_data, 0x100, "user data of picture header " + std::to_string(next_pic - 1));
    }
    if (status & STATUS_PICTURE) {
      ++outputs;
      const PictureInfo *info = record_of<PictureInfo>(s, CMD_GET_PICTURE_INFO);
      ASSERT_NE(info, nullptr);
      const std::vector<int32_t> words = words_of(*info);
      // Decode order: the frames in stream order. Display order: the oldest frame not yet out with
      // the same temporal_reference.
      size_t k = next_frame;
      // With temporal references 0, 3, 1, 2 in stream order, the second output has 1: the search
      // passes the frame with 3 and takes index 2. next_frame stays at 1 until 3 comes out, then
      // jumps to 4. Taking the oldest match matters because temporal references repeat from GOP to
      // GOP.
      if (display_order) {
        while (k < frames.size() && (frames[k].matched || frames[k].words.at(0) != words[0])) ++k;
      }
      ASSERT_LT(k, frames.size()) << "output " << outputs << ": no frame with temporal_reference " << words[0];
      ExpectedFrame &frame = frames[k];
      EXPECT_FALSE(frame.matched);
      frame.matched = true;
      while (next_frame < frames.size() && frames[next_frame].matched) ++next_frame;
      for (const auto &w : frame.words) {
        EXPECT_EQ(words[static_cast<size_t>(w.first)], w.second) << "frame " << k << " word " << w.first;
      }
      // The extended get-frame hands out the output picture's own user data; a frame of FOURCC 0
      // writes nothing.
      uint8_t argument[69] = {};
      // Filled with a pattern so that a command that leaves the record alone fails the check, even
      // for a frame without user data.
      UserDataInfo with_picture;
      memset(&with_picture, 0xA5, sizeof with_picture);
      UserDataInfo *cell = &with_picture;
      // The pointer takes the last 4 of the 69 bytes, at odd offset 65, so it is copied in
      // bytewise. The zeros before it supply the FOURCC of 0.
      memcpy(argument + 65, &cell, 4);
      s.command(CMD_GET_FRAME, 0, argument, 69);
      expect_user_data(with_picture, frame.user_data, 0x100, "user data with frame " + std::to_string(k));
    }
  };

  size_t pos = 0;
  int zeros = 0;
  while (pos < data.size()) {
    // Random sizes let pushes end anywhere, inside headers and start codes too; the last piece is
    // cut to what is left.
    const size_t n = std::min<size_t>(static_cast<size_t>(random.range(1, 40000)), data.size() - pos);
    // A push may take less than it was offered. The position moves by the amount taken, and the
    // rest is offered again.
    const int32_t taken = s.push(data.data() + pos, n);
    pos += static_cast<size_t>(taken);
    // Counts pushes in a row that took nothing. A few are allowed, but eight fail the test instead
    // of looping forever.
    zeros = taken == 0 ? zeros + 1 : 0;
    ASSERT_LT(zeros, 8);
    after_call(s.take_status());
    if (testing::Test::HasFatalFailure()) return;
  }
  // Draining goes on until a call reports no status, with 100 calls as a bound against a stream
  // that never runs dry.
  for (int calls = 0; calls < 100; ++calls) {
    s.drain();
    const uint32_t status = s.take_status();
    if (status == 0) break;
    after_call(status);
    if (testing::Test::HasFatalFailure()) return;
  }
  // Extra headers already fail inside after_call; these totals catch headers and frames that never
  // came out.
  EXPECT_EQ(next_seq, expected.sequences.size());
  EXPECT_EQ(next_gop, expected.gops.size());
  EXPECT_EQ(next_pic, expected.pictures.size());
  EXPECT_EQ(outputs, frames.size());
}

TEST(InformationRecords, EveryRecordOfRealStreamsMatchesTheHeaderTrace) {
  if (!test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> streams = test::trace_streams();
  if (streams.empty()) GTEST_SKIP() << "no streams";
  // A fixed seed, shared by all streams, repeats the same piece sizes on each run as long as the
  // streams and the amounts taken stay the same.
  test::Random random(1107);
  int checked = 0;
  for (const std::string &path : streams) {
    std::vector<Record> records;
    ASSERT_TRUE(test::run_trace(path, &records)) << path;
    if (records.empty()) continue;  // ffmpeg passes no packet of a D-picture stream on
    std::vector<uint8_t> data;
    ASSERT_TRUE(test::read_file(path, &data)) << path;
    // Holds pointers into records, which lives until the end of this iteration.
    const Expectations expected = expectations_of(records);
    for (bool display_order : {false, true}) {
      check_stream(path, data, expected, display_order, random);
      // A fatal failure in check_stream only returns from that function, so the test has to stop
      // itself.
      if (HasFatalFailure()) return;
    }
    ++checked;
  }
  // Without this the test would pass when every trace came back empty.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace zelnar

#endif

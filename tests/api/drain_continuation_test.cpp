// The end-of-stream call in mid-stream: a host makes the null push after any push of a stream (the
// way a player drains on a stall) and then pushes the rest. Every byte of the rest is taken, with no
// long run of pushes that take nothing; every picture the host receives carries the tag of its own
// frame and, unless it is marked, is byte for byte the picture of the decode without the drain; and
// the pictures of the rest come out from the first I picture after the next sequence header on.
//
// What the drain itself may change: a drain that ends the sequence (it appends the sequence end code
// when the buffered units are used up) closes the picture being decoded as it stands (marked when
// macroblocks are missing), sends the held reference out at once and forgets the sequence, so the
// pictures of the rest are decoded from the next sequence header on; the bytes of a unit cut by the
// drain belong to no unit after it (but for a sequence header, which stays for the rest to complete
// it, and the first bytes of a start code, which the rest completes). A drain that stops at a status
// change leaves the stream open, and the rest continues it. Whatever the drain cut is decoded as it
// stands, and what that spoils carries the mark.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "decoder/video_decoder.h"
#include "support/decoded_picture.h"
#include "support/oracle.h"
#include "support/picture_compare.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::DecodedPicture;
using test::from_hex;
using test::StreamUnderTest;

// Pushes in a row that took nothing: a unit the decoder refuses is offered a few times before the
// front end gives it up, and nothing else may stall a push.
constexpr int ZERO_RUN_LIMIT = FRONT_UNIT_OFFER_LIMIT - 1;

struct StreamFrame {
  size_t offset;      // of its first picture start code
  size_t end;         // of the start code after its last slice that is not its second field's
  int32_t type;       // picture_coding_type of its first picture
  bool open_gop;      // it lies in a GOP whose header has closed_gop 0, or that has no GOP header
  size_t gop_offset;  // of the sequence header in front of its GOP, or SIZE_MAX when there is none
};

// The frames of a stream by its own bytes: a frame picture, or two field pictures of opposite
// parity in a row.
std::vector<StreamFrame> stream_frames(const Bytes &data) {
  std::vector<StreamFrame> frames;
  bool open_gop = false;
  size_t sequence = SIZE_MAX, gop_sequence = SIZE_MAX;
  int32_t pending_field = 0;  // the parity of a first field waiting for its second
  auto end_last = [&](size_t at) {
    if (!frames.empty() && frames.back().end == SIZE_MAX) frames.back().end = at;
  };
  for (size_t i = 0; i + 8 <= data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (code == 0xB3 || code == 0xB7) {
      end_last(i);
      // A sequence header without a GOP header behind it begins a group whose B frames may
      // predict from the one before.
      sequence = gop_sequence = i;
      open_gop = true;
    } else if (code == 0xB8) {
      end_last(i);
      open_gop = (data[i + 7] & 0x40) == 0;
      gop_sequence = sequence;
      sequence = SIZE_MAX;
    } else if (code == 0x00) {
      end_last(i);
      const int32_t type = (data[i + 5] >> 3) & 7;
      frames.push_back({i, SIZE_MAX, type, open_gop, gop_sequence});
    } else if (code == 0xB5 && (data[i + 4] >> 4) == 8 && !frames.empty()) {
      const int32_t structure = data[i + 6] & 3;
      if (structure != 3 && pending_field != 0 && structure != pending_field) {
        frames.pop_back();  // the second field belongs to the frame of the first
        frames.back().end = SIZE_MAX;
        pending_field = 0;
      } else {
        pending_field = structure != 3 ? structure : 0;
      }
    }
    i += 3;
  }
  end_last(data.size());
  return frames;
}

struct Shown {
  int32_t tag;  // the frame index the picture's tag names, -1 without a tag
  bool marked;
  DecodedPicture picture;
};

enum class DrainKind { NONE, ONCE, SETTLED };

struct HostSetup {
  size_t piece;
  uint32_t open_flags;
  bool display_order;
  // When set, the pushes stop at this stream offset and the null push comes after the push that
  // reaches it (in place of after push number drain_after).
  size_t drain_at = SIZE_MAX;
};

struct HostRun {
  std::vector<Shown> shown;
  bool all_taken = true;
  int longest_zero_run = 0;
  size_t pushes = 0;
  size_t drain_offset = 0;  // the stream offset the drain came at
  bool drain_ended_sequence = false;
};

// A host that tags every frame (the tag put right before the push that begins with the frame's first
// start code; no push crosses a frame's start), takes every shown picture as I420 at the sequence's
// size, makes the null push after push number drain_after, and drains at the end until the status
// word settles.
HostRun run_host(const Bytes &data, const std::vector<StreamFrame> &frames, const HostSetup &setup, size_t drain_after,
                 DrainKind kind) {
  HostRun run;
  StreamUnderTest s(static_cast<int32_t>(setup.open_flags), false);
  s.command(CMD_SET_OPTIONS, setup.display_order ? OPTION_DISPLAY_ORDER : 0);
  s.command(CMD_START);
  auto take = [&]() {
    const uint32_t status = s.take_status();
    if ((status & STATUS_PICTURE_SHOWN) == 0) return status;
    const SequenceInfo *info = nullptr;
    s.command(CMD_GET_SEQUENCE_INFO, 0, &info, 4);
    const int w = info->horizontal_size, h = info->vertical_size;
    DecodedPicture p = DecodedPicture::make(w, h, test::ChromaFormat::CHROMA_420, 0x55);
    OutputFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = w;
    frame.height = h;
    frame.fourcc = ZELNAR_FOURCC('I', '4', '2', '0');
    for (int k = 0; k < 3; ++k) {
      frame.plane[k] = p.planes[k].data();
      frame.pitch[k] = p.pitches[k];
    }
    s.command(CMD_GET_FRAME, 0, &frame, 64);
    const uint8_t *tag = nullptr;
    s.command(CMD_GET_TAG, 0, &tag, 4);
    int32_t index = -1;
    if (tag != nullptr) memcpy(&index, tag, 4);
    run.shown.push_back({index, (status & STATUS_PICTURE_MARK) != 0, p});
    return status;
  };
  auto drain_until_settled = [&]() {
    for (int calls = 0; calls < 1000; ++calls) {
      s.drain();
      if (take() == 0) return;
    }
    ADD_FAILURE() << "the drain never settles";
  };

  size_t pos = 0, next_frame = 0;
  int zeros = 0;
  while (pos < data.size()) {
    if (next_frame < frames.size() && pos == frames[next_frame].offset) {
      const int32_t index = static_cast<int32_t>(next_frame++);
      s.command(CMD_PUT_TAG, 0, const_cast<int32_t *>(&index), 4);
    }
    const size_t end = next_frame < frames.size() ? frames[next_frame].offset : data.size();
    size_t n = std::min(setup.piece, end - pos);
    if (setup.drain_at > pos) n = std::min(n, setup.drain_at - pos);
    const int32_t taken = s.push(data.data() + pos, n);
    pos += static_cast<size_t>(taken);
    ++run.pushes;
    zeros = taken == 0 ? zeros + 1 : 0;
    run.longest_zero_run = std::max(run.longest_zero_run, zeros);
    if (zeros > 100) {
      run.all_taken = false;
      break;
    }
    take();
    const bool drain_now = setup.drain_at != SIZE_MAX ? pos == setup.drain_at && taken > 0 : run.pushes == drain_after;
    if (drain_now && kind != DrainKind::NONE) {
      run.drain_offset = pos;
      if (kind == DrainKind::ONCE) {
        s.drain();
        take();
      } else {
        drain_until_settled();
      }
      run.drain_ended_sequence = s.fe->decoder->sequence_end_seen();
    }
  }
  drain_until_settled();
  return run;
}

// Whether a start code that ends a unit begins at offset.
bool unit_boundary_at(const Bytes &data, size_t at) {
  return at + 4 <= data.size() && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] != 0xB5 &&
         data[at + 3] != 0xB2;
}

// Where a drain at offset comes between two units: the offset of the start code that ends the unit
// in front of it, when the stream goes on with that start code or with the rest of it (the bytes
// after the drain complete a start code that the drain came into), or SIZE_MAX when the drain cuts
// a unit.
size_t unit_boundary(const Bytes &data, size_t offset) {
  for (size_t at = offset >= 3 ? offset - 3 : 0; at <= offset; ++at)
    if (unit_boundary_at(data, at)) return at;
  return SIZE_MAX;
}

// The first I frame at or after frame f that a sequence header begins (with one: it may begin
// any GOP), or frames.size().
size_t next_i_frame(const std::vector<StreamFrame> &frames, size_t f, size_t sequence_after) {
  for (; f < frames.size(); ++f) {
    const bool sequence = frames[f].gop_offset != SIZE_MAX && frames[f].gop_offset >= sequence_after;
    if (frames[f].type == 1 && (sequence_after == SIZE_MAX || sequence)) return f;
  }
  return frames.size();
}

// The leading B frames of an open GOP (or of a sequence header without a GOP header): they follow
// its first I frame in decode order and predict from the GOP before it.
bool leading_b_of_open_gop(const std::vector<StreamFrame> &frames, size_t f, size_t first_i) {
  if (first_i >= frames.size() || f <= first_i || !frames[first_i].open_gop) return false;
  for (size_t g = first_i + 1; g <= f; ++g) {
    if (frames[g].type != 3) return false;
  }
  return true;
}

// What is wrong with a run that drained in mid-stream, against the run without the drain, one line
// per fault.
//
// Wherever the drain came: every byte is taken without a long run of pushes that take nothing;
// every picture carries the tag of a frame of the stream, and no frame comes out twice; no picture
// that comes out unmarked differs from the decode without the drain (what the drain cut is decoded
// as it stands, and what that spoils carries the mark); the frames wholly in front of the drain
// come out intact; from the resume frame on, every frame comes out intact (but an open GOP's
// leading B frames, which may be marked or missing). The resume frame is the first I frame that a
// sequence header at or after the drain begins: before it the drain may have ended the sequence,
// or decoded the unit it cut as it stood (a picture header or slice without its end).
//
// At a drain that cut no unit (one that came into a start code cuts none either), also: the
// pictures come out in the order of the decode without the drain; only the frame the drain came in
// (closed as it stood when the drain appended the end code) and what is predicted from it up to the
// next I frame may be marked or missing; and when the drain did not end the sequence, the rest
// comes out intact from that next I frame on.
std::vector<std::string> continuation_faults(const Bytes &data, const std::vector<StreamFrame> &frames,
                                             const HostRun &clean, const HostRun &run) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string &what) { faults.push_back(what); };
  if (!run.all_taken) fault("the stream stopped taking bytes");
  if (run.longest_zero_run > ZERO_RUN_LIMIT)
    fault(std::to_string(run.longest_zero_run) + " pushes in a row took nothing");
  const size_t boundary_at = unit_boundary(data, run.drain_offset);
  const bool boundary = boundary_at != SIZE_MAX;
  const size_t d = boundary ? boundary_at : run.drain_offset;
  // The frame the drain came in, if it came after its first byte, and the next I frame after it.
  size_t cut = frames.size();
  for (size_t f = 0; f < frames.size(); ++f)
    if (frames[f].offset < d && d < frames[f].end) cut = f;
  size_t after = 0;
  while (after < frames.size() && frames[after].offset < d) ++after;
  const size_t next_i = next_i_frame(frames, after, SIZE_MAX);
  const size_t resume = boundary && !run.drain_ended_sequence ? next_i : next_i_frame(frames, 0, d);
  // Frames that may be marked or missing at a drain that cut no unit.
  auto may_suffer = [&](size_t f) {
    if (f == cut || leading_b_of_open_gop(frames, f, resume)) return true;
    if (run.drain_ended_sequence) return f >= after && f < resume;
    return cut < frames.size() && f > cut && (f < next_i || leading_b_of_open_gop(frames, f, next_i));
  };

  std::vector<const Shown *> by_tag(frames.size(), nullptr);
  for (const Shown &c : clean.shown) by_tag[static_cast<size_t>(c.tag)] = &c;
  std::set<int32_t> seen;
  std::vector<size_t> order;  // each shown picture's place in the decode without the drain
  for (const Shown &r : run.shown) {
    if (r.tag < 0 || static_cast<size_t>(r.tag) >= frames.size() || by_tag[static_cast<size_t>(r.tag)] == nullptr) {
      fault("a picture without the tag of a frame of the stream (" + std::to_string(r.tag) + ")");
      continue;
    }
    const size_t f = static_cast<size_t>(r.tag);
    const std::string name = "frame " + std::to_string(f);
    if (!seen.insert(r.tag).second) fault(name + " came out twice");
    const Shown *c = by_tag[f];
    order.push_back(static_cast<size_t>(c - clean.shown.data()));
    if (!r.marked && !test::same_samples(r.picture, c->picture))
      fault(name + " is not marked but differs from the decode without the drain");
    if (r.marked && boundary && !may_suffer(f)) fault(name + " is marked");
  }
  if (boundary && !std::is_sorted(order.begin(), order.end())) fault("the pictures came out in another order");
  for (size_t f = 0; f < frames.size(); ++f) {
    const bool in_front = frames[f].end <= d;
    const bool expected =
        in_front || (boundary ? !may_suffer(f) : f >= resume && !leading_b_of_open_gop(frames, f, resume));
    if (!expected || by_tag[f] == nullptr) continue;
    const bool shown = std::any_of(run.shown.begin(), run.shown.end(),
                                   [&](const Shown &r) { return r.tag == static_cast<int32_t>(f) && !r.marked; });
    if (!shown) fault("frame " + std::to_string(f) + " did not come out intact");
  }
  return faults;
}

struct DrainCase {
  const char *path;  // under the source directory, or the shared directory with a leading '@'
  size_t bytes;      // the first bytes of the stream (0: all of it)
  std::vector<size_t> pieces;
};

Bytes read_case(const DrainCase &c) {
  const std::string path =
      c.path[0] == '@' ? test::conformance_stream_path(c.path + 1) : test::fixture_stream_path(c.path);
  Bytes data;
  test::read_file(path, &data);
  if (c.bytes != 0 && data.size() > c.bytes) data.resize(c.bytes);
  return data;
}

// Drains after every push of the stream in each of the piece sizes, once (one null push) and until
// the status word settles, in display order on the slice workers and on one thread, and in decode
// order on one thread.
void drain_after_every_push(const DrainCase &c) {
  const Bytes data = read_case(c);
  ASSERT_FALSE(data.empty()) << "no stream " << c.path;
  const std::vector<StreamFrame> frames = stream_frames(data);
  const HostSetup hosts[] = {{0, 0, true}, {0, OPEN_SINGLE_THREAD, true}, {0, OPEN_SINGLE_THREAD, false}};
  for (const HostSetup &host_template : hosts) {
    const HostRun clean = run_host(data, frames, {4096, host_template.open_flags, host_template.display_order},
                                   SIZE_MAX, DrainKind::NONE);
    ASSERT_TRUE(clean.all_taken);
    ASSERT_EQ(clean.shown.size(), frames.size()) << c.path;
    for (const Shown &p : clean.shown) ASSERT_FALSE(p.marked);
    for (size_t piece : c.pieces) {
      // A stream opened with slice workers starts a thread per processor: small pieces, with a drain
      // point every few bytes, run on one thread only.
      if (piece < 64 && host_template.open_flags == 0) continue;
      HostSetup host = host_template;
      host.piece = piece;
      const size_t pushes = run_host(data, frames, host, SIZE_MAX, DrainKind::NONE).pushes;
      for (DrainKind kind : {DrainKind::ONCE, DrainKind::SETTLED}) {
        for (size_t k = 1; k < pushes; ++k) {
          const HostRun run = run_host(data, frames, host, k, kind);
          const std::vector<std::string> faults = continuation_faults(data, frames, clean, run);
          if (faults.empty()) continue;
          std::string what;
          for (const std::string &f : faults) what += "\n  " + f;
          FAIL() << c.path << (host.display_order ? ", display" : ", decode") << " order, pieces of " << piece
                 << ", drain" << (kind == DrainKind::ONCE ? " once" : " until settled") << " after push " << k
                 << " (stream offset " << run.drain_offset << (run.drain_ended_sequence ? ", sequence ended" : "")
                 << "):" << what;
        }
      }
    }
  }
}

// Small streams of an IPBB closed GOP and an open GOP behind it, each GOP with its sequence
// header: one macroblock, and 3x2 macroblocks with two slices per picture.
TEST(DrainContinuation, SmallMpeg2Streams) {
  drain_after_every_push({"mpeg2_tiny_16x16.m2v", 0, {1, 7, 4096}});
  drain_after_every_push({"mpeg2_odd_34x18.m2v", 0, {7, 4096}});
}

TEST(DrainContinuation, Mpeg1Stream) { drain_after_every_push({"mpeg1_odd_90x58.m1v", 0, {61, 4096}}); }

// Two sequences of field pictures (field pairs of I and P fields among them) and frame pictures, the
// second without a GOP header.
TEST(DrainContinuation, FieldAndFramePictures) { drain_after_every_push({"@sony-ct1.m2v", 137776, {4096}}); }

// A drain inside a sequence header: the decoder takes the header as it stands, which may lack its
// extensions (an MPEG-2 sequence would be taken for MPEG-1) or even its fields. When the host goes
// on, the rest of the header completes it and it is decoded whole: every frame comes out intact, as
// without the drain. When the drain has to end the stream (a header too short to parse changes
// nothing the host would see), the frames in front come out, the held reference among them, and
// the rest from the next sequence header.
TEST(DrainContinuation, ADrainInsideASequenceHeaderLeavesItToTheRestOfIt) {
  const DrainCase cases[] = {{"mpeg2_tiny_16x16.m2v", 0, {}},
                             {"mpeg2_odd_34x18.m2v", 0, {}},
                             {"mpeg1_odd_90x58.m1v", 0, {}},
                             {"@sony-ct1.m2v", 137776, {}}};
  for (const DrainCase &c : cases) {
    const Bytes data = read_case(c);
    if (data.empty() && c.path[0] == '@') continue;
    ASSERT_FALSE(data.empty()) << c.path;
    const std::vector<StreamFrame> frames = stream_frames(data);
    for (const HostSetup &host : {HostSetup{4096, OPEN_SINGLE_THREAD, true}, HostSetup{4096, 0, true},
                                  HostSetup{4096, OPEN_SINGLE_THREAD, false}}) {
      const HostRun clean = run_host(data, frames, host, SIZE_MAX, DrainKind::NONE);
      for (size_t at = 0; at + 4 <= data.size(); ++at) {
        if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1 || data[at + 3] != 0xB3) continue;
        // The header's unit: up to the next start code that ends a unit.
        size_t end = at + 4;
        while (end + 4 <= data.size() && !unit_boundary_at(data, end)) ++end;
        // Every offset of the start code, the fixed fields and the sequence extension; then every
        // eighth (matrices, other extensions, user data).
        for (size_t cut = at + 1; cut < end; cut += cut < at + 24 ? 1 : 8) {
          HostSetup setup = host;
          setup.drain_at = cut;
          const HostRun run = run_host(data, frames, setup, 0, DrainKind::ONCE);
          std::vector<std::string> faults = continuation_faults(data, frames, clean, run);
          if (!run.drain_ended_sequence) {
            size_t intact = 0;
            for (const Shown &r : run.shown) intact += !r.marked;
            if (intact != frames.size() || run.shown.size() != frames.size())
              faults.push_back(std::to_string(intact) + " of " + std::to_string(frames.size()) + " frames intact");
          }
          std::string what;
          for (const std::string &f : faults) what += "\n  " + f;
          EXPECT_EQ(what, "") << c.path << (host.display_order ? ", display" : ", decode") << " order"
                              << (host.open_flags == 0 ? ", workers" : "") << ", drain at " << cut
                              << " in the sequence header at " << at
                              << (run.drain_ended_sequence ? " (sequence ended)" : "");
        }
      }
    }
  }
}

// A sequence header, a picture, a slice, a GOP header and start codes without much behind them,
// pushed a byte at a time with null pushes in between: a drain that ended the sequence, and a later
// one that decodes the buffered slice and a lone start code down to nothing. That drain finds the
// sequence ended already and appends no end code, but the rest must still go in.
TEST(DrainContinuation, ADrainThatEmptiesTheBufferWithoutEndingTheSequenceLeavesTheFeedOn) {
  const Bytes data = from_hex(
      "000001b3080f3000b88008000000010000000190000001b80800400000010000"
      "000100000001b5000001080000011b08");
  ASSERT_EQ(data.size(), 48u);
  for (int32_t flags : {0, OPEN_SINGLE_THREAD}) {
    for (size_t first : {20u, 21u, 25u, 30u}) {
      SCOPED_TRACE(testing::Message() << "drains after " << first << " and 47 bytes, flags " << flags);
      StreamUnderTest s(flags, false);
      s.command(CMD_START);
      size_t pos = 0;
      int zeros = 0, longest = 0;
      size_t drained_at = SIZE_MAX;
      for (int pushes = 0; pos < data.size() && pushes < 1000; ++pushes) {
        if ((pos == first || pos == 47) && drained_at != pos) {
          s.take_status();
          s.drain();
          drained_at = pos;
        }
        const int32_t taken = s.push(data.data() + pos, 1);
        pos += static_cast<size_t>(taken);
        zeros = taken == 0 ? zeros + 1 : 0;
        longest = std::max(longest, zeros);
      }
      EXPECT_EQ(pos, data.size()) << "every byte taken";
      EXPECT_LE(longest, ZERO_RUN_LIMIT);
      s.drain_all();
    }
  }
}

}  // namespace
}  // namespace zelnar

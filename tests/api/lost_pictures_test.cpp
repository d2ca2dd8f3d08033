// Lost pictures through the exports. A picture that a transmission or a cut lost takes the
// references of the pictures after it with it: those are decoded from the wrong references up to
// the next I picture. The decoder proves the loss from the order of the temporal references and
// marks the pictures predicted across it. The oracle: every picture is tagged (a caller tag put
// before its picture start code) with its frame in the whole stream, so each picture of the
// damaged stream is compared byte for byte with the same picture of the whole stream's decode.
// Every picture that differs must carry the mark; a picture that does not differ may carry it only
// when it is predicted across the loss, by the stream's own structure. A stream that lost nothing
// carries no mark at all: every test and conformance stream, and streams of every GOP shape that
// ffmpeg and mjpegtools' mpeg2enc make.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/picture_compare.h"
#include "support/public_decode.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {
namespace {

// One coded picture (a frame or a field) of a stream.
struct CodedPicture {
  size_t begin = 0;       // its picture start code
  size_t header_end = 0;  // the end of its header with the extensions and user data after it
  size_t end = 0;         // the end of its last slice
  int type = 0;
  int temporal_reference = 0;
  int structure = 3;  // 1 top field, 2 bottom field, 3 frame
  bool second_field = false;
  int frame = 0;  // the frame it is (or is a field of), counted from 0 in coded order
  int gop = -1;   // the GOP header before it, counted from 0
  bool closed_gop = false;
};

std::vector<CodedPicture> coded_pictures(const Bytes &stream) {
  const std::vector<size_t> codes = start_code_offsets(stream);
  std::vector<CodedPicture> pictures;
  int gop = -1;
  bool closed = false;
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t at = codes[k];
    if (at + 8 > stream.size()) continue;
    const uint8_t code = stream[at + 3];
    if (code == 0xB8) {
      ++gop;
      closed = ((stream[at + 7] >> 6) & 1) != 0;
      continue;
    }
    if (code != 0x00) continue;
    CodedPicture p;
    p.begin = at;
    p.temporal_reference = (stream[at + 4] << 2) | (stream[at + 5] >> 6);
    p.type = (stream[at + 5] >> 3) & 7;
    p.gop = gop;
    p.closed_gop = closed;
    size_t next = k + 1;
    for (; next < codes.size(); ++next) {
      const size_t u = codes[next];
      const uint8_t c = stream[u + 3];
      if (c == 0xB5 && u + 7 <= stream.size() && (stream[u + 4] >> 4) == 8) p.structure = stream[u + 6] & 3;
      if (c != 0xB5 && c != 0xB2) break;
    }
    p.header_end = next < codes.size() ? codes[next] : stream.size();
    for (; next < codes.size() && (is_slice_start_code(stream[codes[next] + 3]) || stream[codes[next] + 3] == 0xB5 ||
                                   stream[codes[next] + 3] == 0xB2);
         ++next) {
    }
    p.end = next < codes.size() ? codes[next] : stream.size();
    if (!pictures.empty()) {
      const CodedPicture &last = pictures.back();
      p.second_field = p.structure != 3 && last.structure != 3 && !last.second_field && last.structure != p.structure &&
                       last.temporal_reference == p.temporal_reference;
      p.frame = p.second_field ? last.frame : last.frame + 1;
    }
    pictures.push_back(p);
  }
  return pictures;
}

// Tags for every picture header of the stream, each holding its frame.
std::vector<std::pair<size_t, uint32_t>> frame_tags(const std::vector<CodedPicture> &pictures) {
  std::vector<std::pair<size_t, uint32_t>> tags;
  for (const CodedPicture &p : pictures) tags.push_back({p.begin, static_cast<uint32_t>(p.frame)});
  return tags;
}

enum class Loss { PICTURE, HEADER, FIELD };

struct LossCase {
  const char *what;
  const char *stream;  // tests/data, or the conformance folder when it names no .m1v/.m2v there
  bool conformance;
  Loss loss;
  int gop;            // the GOP of the lost picture
  int type;           // its picture_coding_type (of its first field for a frame of fields)
  int nth;            // the nth frame of that type in that GOP, counted from 0; -1: the last one
  bool second_field;  // for Loss::FIELD: the second field goes, otherwise the first
  // Only the display positions that the next reference picture leaves empty prove the loss, so in
  // decode order the reference right after the loss goes out before it is known.
  bool out_before_proof = false;
};

// The lost frame of a case: its index among the stream's frames (-1 when there is none).
int lost_frame(const std::vector<CodedPicture> &pictures, const LossCase &c) {
  int found = -1, seen = 0;
  for (const CodedPicture &p : pictures) {
    if (p.second_field || p.gop != c.gop || p.type != c.type) continue;
    if (c.nth < 0 || seen++ == c.nth) found = p.frame;
    if (c.nth >= 0 && found >= 0) break;
  }
  return found;
}

// What the loss reaches by the stream's own structure: the frames it took away or damaged, and
// every frame predicted from one of those, up to the next I picture. B pictures of a closed GOP
// that come before its second reference are predicted backward only.
std::vector<bool> predicted_across(const std::vector<CodedPicture> &pictures, const std::vector<bool> &hit) {
  std::vector<bool> reached(hit);
  int forward = -1, backward = -1, references_in_gop = 0, gop = -2;
  for (const CodedPicture &p : pictures) {
    if (p.gop != gop) {
      gop = p.gop;
      references_in_gop = 0;
    }
    const int f = p.frame;
    if (p.second_field) {
      // A P field after an I field may be predicted from the frame before it too.
      if (p.type == 2 && forward >= 0 && reached[forward]) reached[f] = true;
      continue;
    }
    if (p.type == 2 && backward >= 0 && reached[backward]) reached[f] = true;
    if (p.type == 3) {
      const bool backward_only = p.closed_gop && references_in_gop == 1;
      if ((backward >= 0 && reached[backward]) || (!backward_only && forward >= 0 && reached[forward]))
        reached[f] = true;
    }
    if (p.type == 1 || p.type == 2) {
      forward = backward;
      backward = f;
      ++references_in_gop;
    }
  }
  return reached;
}

Bytes load(const LossCase &c) {
  Bytes bytes;
  if (c.conformance) {
    read_file(conformance_stream_path(c.stream), &bytes);
  } else {
    read_file(fixture_stream_path(c.stream), &bytes);
  }
  return bytes;
}

// The stream cut before the picture header that starts frame `frames` (the whole stream when it has
// fewer).
Bytes first_frames(const Bytes &stream, int frames) {
  for (const CodedPicture &p : coded_pictures(stream))
    if (p.frame == frames && !p.second_field) return Bytes(stream.begin(), stream.begin() + p.begin);
  return stream;
}

// mpeg2_bf0: I0 P1 .. P11 | I0 P1 .. P11 (closed, then open GOP). mpeg2_bf1: I0 P2 B1 P4 B3 ..
// P10 B9 | I1 B0 P3 B2 .. | I0. mpeg2_open_gop: I0 P3 B1 B2 P6 B4 B5 | I2 B0 B1 P5 B3 B4 | (twice
// more) | I2 B0 B1 P4 B3. mpeg2_closed_gop: I0 P3 B1 B2 P6 B4 B5, four closed GOPs. mpeg2_bf3:
// I0 P4 B1 B2 B3 P8 B5 B6 B7 | I3 B0 B1 B2 P7 B4 B5 B6 P11 B8 B9 B10 | I2 B0 B1. mpeg1_352x288
// (MPEG-1): I0 P3 B1 B2 P6 .. P12 B10 B11 | I2 B0 B1 P5 .. P14 B12 B13 | I1 B0. mpeg2enc_hires:
// I0 P3 B1 B2 P6 B4 B5 P8 B7 P11 B9 B10 (mpeg2enc). tcela-8-fp-dp: field pairs I0 I0 P1 P1 P2 P2 P3
// P3. Tek8-422-16x8inBpics: field pairs I0t P0b P3 P3 B1 B1 B2 B2. sony-ct1: I2b P2t B0t B0b B1
// P5 B3 B4t B4b, then a sequence header and I8 B6b B6t B7 P11 B9 B10 in the same GOP | I2 B0 B1 P5
// B3 B4t B4b, I8 B6b B6t B7 P11 B9 B10 | ...
const LossCase LOSSES[] = {
    {"IPPP, one P", "mpeg2_bf0_176x144.m2v", false, Loss::PICTURE, 0, 2, 4, false, true},
    {"IPPP, the I of an open GOP", "mpeg2_bf0_176x144.m2v", false, Loss::PICTURE, 1, 1, 0, false},
    {"IPPP, a P picture header only", "mpeg2_bf0_176x144.m2v", false, Loss::HEADER, 0, 2, 5, false},
    {"IPPP, the last picture of a GOP", "mpeg2_bf0_176x144.m2v", false, Loss::PICTURE, 0, 2, -1, false},
    {"IBP, one B", "mpeg2_bf1_176x144.m2v", false, Loss::PICTURE, 0, 3, 2, false},
    {"IBP, one P", "mpeg2_bf1_176x144.m2v", false, Loss::PICTURE, 0, 2, 2, false},
    {"IBP, the I of an open GOP", "mpeg2_bf1_176x144.m2v", false, Loss::PICTURE, 1, 1, 0, false},
    {"IBP, a P picture header only", "mpeg2_bf1_176x144.m2v", false, Loss::HEADER, 1, 2, 1, false},
    {"IBP, a B picture header only", "mpeg2_bf1_176x144.m2v", false, Loss::HEADER, 0, 3, 3, false},
    {"IBP, the last picture of a GOP", "mpeg2_bf1_176x144.m2v", false, Loss::PICTURE, 0, 3, -1, false},
    {"IBP, the last reference of a GOP", "mpeg2_bf1_176x144.m2v", false, Loss::PICTURE, 0, 2, -1, false},
    {"IBBP open, one B", "mpeg2_open_gop_176x144.m2v", false, Loss::PICTURE, 1, 3, 2, false},
    {"IBBP open, one P", "mpeg2_open_gop_176x144.m2v", false, Loss::PICTURE, 1, 2, 0, false},
    {"IBBP open, the I of an open GOP", "mpeg2_open_gop_176x144.m2v", false, Loss::PICTURE, 2, 1, 0, false},
    {"IBBP open, a P picture header only", "mpeg2_open_gop_176x144.m2v", false, Loss::HEADER, 1, 2, 0, false},
    {"IBBP open, the last picture of a GOP", "mpeg2_open_gop_176x144.m2v", false, Loss::PICTURE, 1, 3, -1, false},
    {"IBBP open, the last reference of a GOP", "mpeg2_open_gop_176x144.m2v", false, Loss::PICTURE, 0, 2, -1, false},
    {"IBBP closed, one P", "mpeg2_closed_gop_176x144.m2v", false, Loss::PICTURE, 1, 2, 0, false},
    {"IBBP closed, the I of a closed GOP", "mpeg2_closed_gop_176x144.m2v", false, Loss::PICTURE, 2, 1, 0, false},
    {"IBBP closed, the last reference of a GOP", "mpeg2_closed_gop_176x144.m2v", false, Loss::PICTURE, 1, 2, -1, false},
    {"IBBBP, one P", "mpeg2_bf3_176x144.m2v", false, Loss::PICTURE, 1, 2, 0, false},
    {"IBBBP, one B", "mpeg2_bf3_176x144.m2v", false, Loss::PICTURE, 1, 3, 4, false},
    {"MPEG-1, one P", "mpeg1_352x288.m1v", false, Loss::PICTURE, 0, 2, 1, false},
    {"MPEG-1, the I of an open GOP", "mpeg1_352x288.m1v", false, Loss::PICTURE, 1, 1, 0, false},
    {"MPEG-1, a P picture header only", "mpeg1_352x288.m1v", false, Loss::HEADER, 1, 2, 2, false},
    {"mpeg2enc, a P after a shorter run of B pictures", "mpeg2enc_hires_dc10_352x288.m2v", false, Loss::PICTURE, 0, 2,
     2, false},
    {"fields, the second field of a P frame", "tcela-8-fp-dp.m2v", true, Loss::FIELD, 0, 2, 0, true},
    {"fields, the first field of a P frame", "tcela-8-fp-dp.m2v", true, Loss::FIELD, 0, 2, 1, false},
    {"fields, the first field of a P frame before B frames", "Tek8-422-16x8inBpics.m2v", true, Loss::FIELD, 0, 2, 0,
     false},
    {"fields, the first field of a B frame", "Tek8-422-16x8inBpics.m2v", true, Loss::FIELD, 0, 3, 0, false},
    {"fields, one B frame of two fields", "sony-ct1.m2v", true, Loss::PICTURE, 0, 3, 3, false},
    {"fields, the second field of a B frame", "Tek8-422-16x8inBpics.m2v", true, Loss::FIELD, 0, 3, 0, true},
    {"fields and frames, one P frame", "sony-ct1.m2v", true, Loss::PICTURE, 0, 2, 0, false},
    {"fields and frames, the I frame after a sequence header", "sony-ct1.m2v", true, Loss::PICTURE, 0, 1, 1, false},
    {"fields and frames, the P before an I frame in mid-GOP", "sony-ct1.m2v", true, Loss::PICTURE, 1, 2, 0, false},
};

// The marks of the damaged decode against the whole one, as text: '.' the same picture, unmarked;
// 'D' a changed picture, marked; 'p' the same picture, marked, predicted across the loss; 'x' a
// changed picture without the mark and 'm' a marked picture that the loss does not reach (both
// faults).
std::string judge(const PublicDecode &whole, const PublicDecode &damaged, const std::vector<bool> &reached) {
  std::vector<int> by_frame(reached.size(), -1);
  for (size_t i = 0; i < whole.pictures.size(); ++i)
    if (whole.tags[i] >= 0 && static_cast<size_t>(whole.tags[i]) < by_frame.size())
      by_frame[static_cast<size_t>(whole.tags[i])] = static_cast<int>(i);
  std::string text;
  for (size_t i = 0; i < damaged.pictures.size(); ++i) {
    const int64_t frame = damaged.tags[i];
    const int match = frame >= 0 && static_cast<size_t>(frame) < by_frame.size() ? by_frame[frame] : -1;
    const bool changed = match < 0 || !same_samples(damaged.pictures[i], whole.pictures[match]);
    const bool marked = damaged.marked[i];
    if (changed) {
      text += marked ? 'D' : 'x';
    } else if (marked) {
      text += reached[frame] ? 'p' : 'm';
    } else {
      text += '.';
    }
  }
  return text;
}

TEST(LostPictures, PicturesPredictedAcrossALossAreMarked) {
  int run = 0;
  for (const LossCase &c : LOSSES) {
    SCOPED_TRACE(c.what);
    Bytes stream = load(c);
    if (stream.empty()) {
      ASSERT_TRUE(c.conformance) << c.stream;
      continue;
    }
    // The conformance streams are long: a few GOPs are enough.
    if (c.conformance) stream = first_frames(stream, 24);
    const std::vector<CodedPicture> pictures = coded_pictures(stream);
    ASSERT_FALSE(pictures.empty());
    const int lost = lost_frame(pictures, c);
    ASSERT_GE(lost, 0) << "no such picture";
    ++run;
    // What goes, and what the loss hits directly.
    std::vector<std::pair<size_t, size_t>> cut;
    std::vector<bool> hit(static_cast<size_t>(pictures.back().frame + 1), false);
    hit[lost] = true;
    for (size_t k = 0; k < pictures.size(); ++k) {
      const CodedPicture &p = pictures[k];
      if (p.frame != lost) continue;
      if (c.loss == Loss::PICTURE) cut.push_back({p.begin, p.end});
      if (c.loss == Loss::FIELD && p.second_field == c.second_field) cut.push_back({p.begin, p.end});
      if (c.loss == Loss::HEADER && !p.second_field) {
        cut.push_back({p.begin, p.header_end});
        // Its slices fall into the picture before it.
        if (k > 0) hit[pictures[k - 1].frame] = true;
      }
    }
    ASSERT_FALSE(cut.empty());
    const std::vector<bool> reached = predicted_across(pictures, hit);
    Bytes damaged;
    std::vector<std::pair<size_t, uint32_t>> damaged_tags;
    size_t from = 0;
    for (const std::pair<size_t, size_t> &range : cut) {
      damaged.insert(damaged.end(), stream.begin() + from, stream.begin() + range.first);
      from = range.second;
    }
    damaged.insert(damaged.end(), stream.begin() + from, stream.end());
    for (const CodedPicture &p : pictures) {
      bool gone = false;
      size_t before = 0;
      for (const std::pair<size_t, size_t> &range : cut) {
        if (p.begin >= range.first && p.begin < range.second) gone = true;
        if (range.second <= p.begin) before += range.second - range.first;
      }
      if (!gone) damaged_tags.push_back({p.begin - before, static_cast<uint32_t>(p.frame)});
    }
    for (int variant = 0; variant < 4; ++variant) {
      const bool single_thread = (variant & 1) != 0;
      const bool display_order = (variant & 2) == 0;
      SCOPED_TRACE(testing::Message() << (single_thread ? "one thread" : "slice workers") << ", "
                                      << (display_order ? "display order" : "decode order"));
      PublicDecodeOptions options;
      options.single_thread = single_thread;
      options.display_order = display_order;
      options.tags = frame_tags(pictures);
      const PublicDecode whole = public_decode(stream, options);
      options.tags = damaged_tags;
      const PublicDecode d = public_decode(damaged, options);
      ASSERT_TRUE(whole.error.empty() && d.error.empty()) << whole.error << d.error;
      ASSERT_EQ(whole.damaged, 0) << "the whole stream is clean";
      std::string text = judge(whole, d, reached);
      if (!display_order && c.out_before_proof) {
        // In decode order the first picture after the loss has gone out before the positions the
        // next reference leaves empty prove the loss.
        const size_t first = text.find('x');
        EXPECT_NE(first, std::string::npos) << text;
        if (first != std::string::npos) text[first] = 'e';
      }
      std::string frames;
      for (size_t i = 0; i < d.tags.size(); ++i)
        frames += (i ? " " : "") + std::to_string(d.tags[i]) + "/" + std::to_string(d.picture_types[i]);
      EXPECT_EQ(text.find_first_of("xm"), std::string::npos) << text << "\nframes/types: " << frames;
    }
  }
  EXPECT_GT(run, 20);
}

// Streams of every GOP shape the encoders here make, small and short: ffmpeg's MPEG-1 and MPEG-2
// with 0 to 3 B pictures, GOPs of 1, 5 and 12, open and closed, B pictures placed by its
// strategies, interlaced frames, a scene cut; mpeg2enc's MPEG-1 and MPEG-2 with 0 to 2 B pictures,
// GOPs of fixed and of varying length, open and closed, 3:2 pull-down and bottom field first.
std::vector<std::pair<std::string, std::string>> encoder_commands() {
  const std::string source = "-f lavfi -i \"testsrc2=size=176x144:rate=25,noise=alls=10:allf=t+u:all_seed=7\"";
  std::vector<std::pair<std::string, std::string>> commands;  // (what, command with {out})
  const std::string ffmpeg = "ffmpeg -v error -nostdin -y ";
  for (const char *codec : {"mpeg1video", "mpeg2video"}) {
    for (int bf = 0; bf <= 3; ++bf) {
      for (int gop : {1, 5, 12}) {
        for (bool closed : {false, true}) {
          const std::string what = std::string(codec) + " -bf " + std::to_string(bf) + " -g " + std::to_string(gop) +
                                   (closed ? " closed" : "");
          commands.push_back({what, ffmpeg + source + " -frames:v 20 -c:v " + codec + " -threads 1 -q:v 4 -g " +
                                        std::to_string(gop) + " -bf " + std::to_string(bf) +
                                        (closed ? " -flags +cgop -sc_threshold 1000000000" : "") + " -f " + codec +
                                        " {out}"});
        }
      }
    }
  }
  for (int strategy : {1, 2}) {
    for (int bf : {2, 3}) {
      commands.push_back({"mpeg2video -bf " + std::to_string(bf) + " -b_strategy " + std::to_string(strategy),
                          ffmpeg + source + " -frames:v 30 -c:v mpeg2video -threads 1 -q:v 4 -g 12 -bf " +
                              std::to_string(bf) + " -b_strategy " + std::to_string(strategy) +
                              " -f mpeg2video {out}"});
    }
  }
  commands.push_back({"mpeg2video interlaced",
                      ffmpeg +
                          "-f lavfi -i \"testsrc2=size=176x144:rate=50,noise=alls=10:allf=t+u:all_seed=7,"
                          "interlace=scan=tff:lowpass=0\" -frames:v 16 -c:v mpeg2video -threads 1 -q:v 4 -g 12 -bf 2 "
                          "-flags +ildct+ilme -top 1 -f mpeg2video {out}"});
  commands.push_back({"mpeg2video scene cut",
                      ffmpeg + source +
                          " -f lavfi -i \"color=c=red:size=176x144:rate=25\" -filter_complex "
                          "\"[0]trim=end_frame=9[a];[1]trim=end_frame=9,noise=alls=20:allf=t[b];[a][b]concat=n=2:v=1\" "
                          "-c:v mpeg2video -threads 1 -q:v 4 -g 30 -bf 2 -f mpeg2video {out}"});
  const std::string y4m = ffmpeg + source + " -frames:v 24 -f yuv4mpegpipe -pix_fmt yuv420p - | mpeg2enc -v 0 ";
  for (int format : {0, 3}) {
    for (int b : {0, 1, 2}) {
      for (const char *gop : {"-g 3 -G 6", "-g 9 -G 15"}) {
        for (bool closed : {false, true}) {
          const std::string what = std::string("mpeg2enc -f ") + std::to_string(format) + " -R " + std::to_string(b) +
                                   " " + gop + (closed ? " -c" : "");
          commands.push_back({what, y4m + "-f " + std::to_string(format) + " -b 1500 -R " + std::to_string(b) + " " +
                                        gop + (closed ? " -c" : "") + " -o {out}"});
        }
      }
    }
  }
  const std::string film =
      ffmpeg +
      "-f lavfi -i \"testsrc2=size=352x480:rate=24000/1001,noise=alls=10:allf=t+u:all_seed=7\" -frames:v 20 "
      "-f yuv4mpegpipe -pix_fmt yuv420p - | mpeg2enc -v 0 ";
  commands.push_back({"mpeg2enc -p (3:2 pull-down)", film + "-f 3 -b 3000 -p -R 2 -o {out}"});
  const std::string fields = ffmpeg +
                             "-f lavfi -i \"testsrc2=size=176x144:rate=50,noise=alls=10:allf=t+u:all_seed=7,"
                             "interlace=scan=tff:lowpass=0\" -frames:v 16 -f yuv4mpegpipe -pix_fmt yuv420p - | "
                             "mpeg2enc -v 0 ";
  commands.push_back({"mpeg2enc -z b (bottom field first)", fields + "-f 3 -b 3000 -z b -R 2 -o {out}"});
  commands.push_back({"mpeg2enc -z t, interlaced, no B pictures", fields + "-f 3 -b 3000 -I 1 -z t -R 0 -o {out}"});
  return commands;
}

TEST(LostPictures, NoPictureOfACleanStreamIsMarked) {
  std::vector<std::pair<std::string, std::string>> streams;  // (what, path)
  for (const std::string &path : fixture_streams()) streams.push_back({path, path});
  for (const std::string &path : conformance_streams()) streams.push_back({path, path});
  std::string why;
  int made = 0;
  for (const std::pair<std::string, std::string> &command : encoder_commands()) {
    const std::string path = command_made_stream(command.second, {"ffmpeg", "mpeg2enc"}, &why);
    if (path.empty()) continue;
    streams.push_back({command.first, path});
    ++made;
  }
  if (made == 0) std::cout << "no streams made here: " << why << "\n";
  for (const std::pair<std::string, std::string> &s : streams) {
    SCOPED_TRACE(s.first);
    Bytes bytes;
    ASSERT_TRUE(read_file(s.second, &bytes));
    for (int variant = 0; variant < 4; ++variant) {
      PublicDecodeOptions options;
      options.single_thread = (variant & 1) != 0;
      options.display_order = (variant & 2) == 0;
      const PublicDecode d = public_decode(bytes, options);
      // The D pictures of an MPEG-1 conformance stream are refused: nothing is shown.
      if (!d.error.empty() || d.output == 0) continue;
      EXPECT_EQ(d.damaged, 0) << (options.single_thread ? "one thread" : "slice workers") << ", "
                              << (options.display_order ? "display order" : "decode order");
    }
  }
}

// Temporal references that do not follow the rules prove nothing: the stream's pictures are decoded
// as they are, and none is marked. The streams are clean ones with their temporal references
// rewritten (or their GOP headers after the first taken out, so that the references restart
// without one).
TEST(LostPictures, UnusableTemporalReferencesProveNothing) {
  struct Rewrite {
    const char *what;
    std::function<int(const CodedPicture &, int decoded)> temporal_reference;  // null: keep
    bool drop_gop_headers;
  };
  const Rewrite rewrites[] = {
      {"all zero", [](const CodedPicture &, int) { return 0; }, false},
      {"counted in decode order", [](const CodedPicture &p, int) { return p.frame; }, false},
      {"each one twice", [](const CodedPicture &p, int) { return p.temporal_reference / 2; }, false},
      {"restarted without GOP headers", nullptr, true},
  };
  struct Source {
    const char *name;
    bool conformance;
  };
  const Source sources[] = {{"mpeg2_open_gop_176x144.m2v", false},
                            {"mpeg2_bf1_176x144.m2v", false},
                            {"mpeg2_bf0_176x144.m2v", false},
                            {"mpeg1_352x288.m1v", false},
                            {"sony-ct1.m2v", true}};
  for (const Source &source : sources) {
    SCOPED_TRACE(source.name);
    LossCase c = {"", source.name, source.conformance, Loss::PICTURE, 0, 0, 0, false};
    Bytes stream = load(c);
    if (stream.empty()) continue;
    if (source.conformance) stream = first_frames(stream, 24);
    const std::vector<CodedPicture> pictures = coded_pictures(stream);
    for (const Rewrite &rewrite : rewrites) {
      SCOPED_TRACE(rewrite.what);
      Bytes changed;
      size_t from = 0;
      int decoded = 0;
      size_t picture = 0;
      int gops = 0;
      for (size_t at : start_code_offsets(stream)) {
        if (at + 6 > stream.size()) continue;
        const uint8_t code = stream[at + 3];
        // The first GOP header stays: it tells whether the first GOP is closed.
        if (code == 0xB8 && rewrite.drop_gop_headers && gops++ > 0) {
          changed.insert(changed.end(), stream.begin() + from, stream.begin() + at);
          from = at + 8;  // the GOP header's 4 bytes after its start code; no user data follows here
          continue;
        }
        if (code == 0x00 && picture < pictures.size()) {
          if (rewrite.temporal_reference) {
            changed.insert(changed.end(), stream.begin() + from, stream.begin() + at + 4);
            const int t = rewrite.temporal_reference(pictures[picture], decoded) & 1023;
            changed.push_back(static_cast<uint8_t>(t >> 2));
            changed.push_back(static_cast<uint8_t>(((t & 3) << 6) | (stream[at + 5] & 0x3F)));
            from = at + 6;
          }
          ++picture;
          ++decoded;
        }
      }
      changed.insert(changed.end(), stream.begin() + from, stream.end());
      for (bool single_thread : {true, false}) {
        PublicDecodeOptions options;
        options.single_thread = single_thread;
        const PublicDecode d = public_decode(changed, options);
        ASSERT_TRUE(d.error.empty()) << d.error;
        EXPECT_GT(d.pictures.size(), 4u);
        EXPECT_EQ(d.damaged, 0) << (single_thread ? "one thread" : "slice workers");
      }
    }
  }
}

// A low-delay stream may leave display positions empty (an encoder that drops a picture to keep
// its buffer counts on): a gap in its temporal references is no loss. The same gap without
// low_delay proves one.
TEST(LostPictures, GapsInALowDelayStreamAreNoLoss) {
  LossCase c = {"", "mpeg2_bf0_176x144.m2v", false, Loss::PICTURE, 0, 0, 0, false};
  const Bytes stream = load(c);
  ASSERT_FALSE(stream.empty());
  for (bool low_delay : {true, false}) {
    SCOPED_TRACE(low_delay ? "low_delay 1" : "low_delay 0");
    Bytes changed = stream;
    for (size_t at : start_code_offsets(stream)) {
      if (at + 10 > stream.size()) continue;
      // The sequence extension's low_delay bit.
      if (stream[at + 3] == 0xB5 && (stream[at + 4] >> 4) == 1) {
        changed[at + 9] = static_cast<uint8_t>(low_delay ? (stream[at + 9] | 0x80) : (stream[at + 9] & 0x7F));
      }
      // Every temporal reference from 5 on one higher: position 5 of each GOP stays empty.
      if (stream[at + 3] == 0x00) {
        int t = (stream[at + 4] << 2) | (stream[at + 5] >> 6);
        if (t >= 5) ++t;
        changed[at + 4] = static_cast<uint8_t>(t >> 2);
        changed[at + 5] = static_cast<uint8_t>(((t & 3) << 6) | (stream[at + 5] & 0x3F));
      }
    }
    for (bool single_thread : {true, false}) {
      PublicDecodeOptions options;
      options.single_thread = single_thread;
      const PublicDecode d = public_decode(changed, options);
      ASSERT_TRUE(d.error.empty()) << d.error;
      if (low_delay) {
        EXPECT_EQ(d.damaged, 0);
      } else {
        EXPECT_GT(d.damaged, 0);
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace zelnar

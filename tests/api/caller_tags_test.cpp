// Caller tags: the queue's rules, the tags that pictures receive when they are set up (with the
// recording decoder setting up a picture for every picture unit), their survival of the buffer's
// compaction, growth and reset, and a tag per picture through real streams decoded by the
// library's decoder, in decode and in display order.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "api/front_end_harness.h"
#include "decoder/picture.h"
#include "harness/random.h"
#include "support/oracle.h"

namespace zelnar {
namespace {

using test::Bytes;
using test::concat;
using test::OfferedUnit;
using test::RecordingDecoder;
using test::StreamUnderTest;
using test::unit;

Bytes tag_bytes(uint32_t index, uint32_t size) {
  Bytes b(size);
  for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(index * 7 + i + 1);
  return b;
}

// ---- The queue -----------------------------------------------------------------------------------

CallerTag tag_at(uint64_t position, uint8_t first) {
  CallerTag t;
  memset(&t, 0, sizeof t);
  t.bytes[0] = first;
  t.size = 1;
  t.position = position;
  return t;
}

std::vector<int> pending_firsts(const CallerTagQueue &q) {
  std::vector<int> firsts;
  for (uint32_t i = tag_queue_first(&q); tag_queue_entry(&q, i) != nullptr; i = tag_queue_next(i)) {
    firsts.push_back(tag_queue_entry(&q, i)->bytes[0]);
  }
  return firsts;
}

TEST(CallerTagQueue, FullArrayCompactsOrGivesEverythingUp) {
  CallerTagQueue q;
  ASSERT_TRUE(tag_queue_init(&q));
  // Thirty tags with nothing consumed: all pending; a thirty-first empties the queue first.
  for (int i = 0; i < 30; ++i) tag_queue_push(&q, tag_at(static_cast<uint64_t>(i), static_cast<uint8_t>(i)));
  EXPECT_EQ(tag_queue_pending(&q), 30u);
  tag_queue_push(&q, tag_at(100, 200));
  EXPECT_EQ(pending_firsts(q), std::vector<int>({200}));

  // Thirty put, ten consumed, one more: the twenty pending move to the front, the new one is 21st.
  tag_queue_destroy(&q);
  ASSERT_TRUE(tag_queue_init(&q));
  for (int i = 0; i < 30; ++i) tag_queue_push(&q, tag_at(static_cast<uint64_t>(i), static_cast<uint8_t>(i)));
  tag_queue_drop_through(&q, 9);
  EXPECT_EQ(tag_queue_pending(&q), 20u);
  tag_queue_push(&q, tag_at(100, 200));
  std::vector<int> want;
  for (int i = 10; i < 30; ++i) want.push_back(i);
  want.push_back(200);
  EXPECT_EQ(pending_firsts(q), want);
  EXPECT_EQ(q.read_index, 0u);
  EXPECT_EQ(q.write_index, 21u);

  // Dropping consumes the entries at or before the position, and nothing on an empty queue.
  tag_queue_drop_through(&q, 19);
  EXPECT_EQ(pending_firsts(q).front(), 20);
  tag_queue_drop_through(&q, 1000);
  EXPECT_EQ(tag_queue_pending(&q), 0u);
  tag_queue_drop_through(&q, 1000);
  EXPECT_EQ(tag_queue_pending(&q), 0u);
  tag_queue_drop_first(&q);
  EXPECT_EQ(q.read_index, q.write_index);
  tag_queue_destroy(&q);
}

// ---- Pictures set up by the recording decoder -------------------------------------------------------

const Bytes SEQ = unit(0xB3, {0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18});

// A picture unit that carries its index (bytes without a start code prefix).
Bytes picture_unit(uint32_t index) {
  return unit(0x00, {static_cast<uint8_t>(0x80 | (index & 0x7F)), static_cast<uint8_t>(0x80 | ((index >> 7) & 0x7F)),
                     static_cast<uint8_t>(0x80 | ((index >> 14) & 0x7F)), 0x55});
}
uint32_t picture_index(const OfferedUnit &u) {
  return (u.bytes[4] & 0x7Fu) | ((u.bytes[5] & 0x7Fu) << 7) | ((u.bytes[6] & 0x7Fu) << 14);
}
Bytes slice_unit(int row, size_t size, test::Random &random) {
  Bytes payload(size);
  for (uint8_t &b : payload) b = static_cast<uint8_t>(random.range(1, 255));
  return unit(static_cast<uint8_t>(row), payload);
}

// A recording stream whose decoder sets up and delivers a new picture for every picture unit,
// remembered by the index in the unit.
struct TaggedStream : StreamUnderTest {
  std::map<uint32_t, Picture *> pictures;
  TaggedStream() {
    decoder->deliver_pictures = true;
    decoder->picture_for_unit = [this](RecordingDecoder &d, const OfferedUnit &u) {
      Picture *p = d.make_picture();
      pictures[picture_index(u)] = p;
      return p;
    };
    command(CMD_START);
  }
  void put(const Bytes &tag) {
    command(CMD_PUT_TAG, 0, const_cast<uint8_t *>(tag.data()), static_cast<int32_t>(tag.size()));
  }
  const uint8_t *get_tag() {
    const uint8_t *tag = reinterpret_cast<const uint8_t *>(1);
    command(CMD_GET_TAG, 0, &tag, 4);
    return tag;
  }
  void push_whole(const Bytes &bytes) {
    push_all(bytes, [] { return 1 << 20; });
  }
  Bytes tag_of(uint32_t index) {
    const Picture *p = pictures.at(index);
    return p->tag_flag ? Bytes(p->tag, p->tag + 32) : Bytes();
  }
};

Bytes padded(const Bytes &tag) {
  Bytes b = tag;
  b.resize(32, 0);
  return b;
}

TEST(CallerTags, APictureCarriesTheTagPutBeforeIt) {
  test::Random random(1);
  TaggedStream s;
  const Bytes a = tag_bytes(1, 8);
  s.push_whole(SEQ);
  s.put(a);
  s.push_whole(concat({picture_unit(0), slice_unit(1, 50, random), slice_unit(2, 50, random), picture_unit(1)}));
  ASSERT_EQ(s.fe->output_picture, s.pictures.at(0));
  const uint8_t *tag = s.get_tag();
  EXPECT_EQ(tag, s.pictures.at(0)->tag) << "a pointer into the output picture";
  EXPECT_EQ(Bytes(tag, tag + 8), a);
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 0u) << "consumed";
  // The next picture received no tag.
  s.push_whole(concat({slice_unit(1, 50, random), picture_unit(2)}));
  ASSERT_EQ(s.fe->output_picture, s.pictures.at(1));
  EXPECT_EQ(s.get_tag(), nullptr);
  EXPECT_EQ(s.tag_of(1), Bytes());
  // No output picture: null.
  s.command(CMD_FLUSH);
  EXPECT_EQ(s.get_tag(), nullptr);
}

// A tag put after a picture's start code was pushed belongs to the next picture, even when the
// decoder sets up the first picture only after the tag came.
TEST(CallerTags, ATagPutAfterAPicturesStartCodeGoesWithTheNextPicture) {
  test::Random random(2);
  TaggedStream s;
  const Bytes a = tag_bytes(1, 8), b = tag_bytes(2, 8);
  s.push_whole(SEQ);
  s.put(a);
  s.push_whole(picture_unit(0));  // up to and including the picture's start code
  s.put(b);
  EXPECT_EQ(s.pictures.size(), 0u) << "the picture's unit is not complete yet";
  s.push_whole(concat({slice_unit(1, 40, random), picture_unit(1), slice_unit(1, 40, random), picture_unit(2),
                       slice_unit(1, 40, random), picture_unit(3)}));
  EXPECT_EQ(s.tag_of(0), padded(a));
  EXPECT_EQ(s.tag_of(1), padded(b));
  EXPECT_EQ(s.tag_of(2), Bytes()) << "B is consumed by then";
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 0u);
}

TEST(CallerTags, TagsOfOnePictureLieOverEachOther) {
  test::Random random(3);
  TaggedStream s;
  const Bytes a = tag_bytes(1, 16), b = tag_bytes(2, 4);
  s.push_whole(SEQ);
  s.put(a);
  s.put(b);
  s.push_whole(concat({picture_unit(0), slice_unit(1, 40, random)}));
  Bytes want = a;
  memcpy(want.data(), b.data(), 4);
  EXPECT_EQ(s.tag_of(0), padded(want)) << "B's 4 bytes, then bytes 4 to 15 of A";
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 0u);
  // An empty tag marks the picture as tagged and changes no byte.
  uint8_t none[1] = {0xFF};
  s.command(CMD_PUT_TAG, 0, none, 0);
  s.push_whole(concat({picture_unit(1), slice_unit(1, 40, random)}));
  const Picture *p = s.pictures.at(1);
  EXPECT_EQ(p->tag_flag, 1);
  EXPECT_EQ(Bytes(p->tag, p->tag + 32), Bytes(32, 0)) << "a fresh picture's area";
  // Sizes above 32 and null arguments queue nothing.
  uint8_t big[40] = {};
  s.command(CMD_PUT_TAG, 0, big, 33);
  s.command(CMD_PUT_TAG, 0, nullptr, 4);
  s.command(CMD_PUT_TAG, 0, big, -1);
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 0u);
}

TEST(CallerTags, SequenceEndConsumesTheTagsBeforeIt) {
  test::Random random(4);
  TaggedStream s;
  s.push_whole(SEQ);
  s.put(tag_bytes(1, 8));
  s.put(tag_bytes(2, 8));
  s.push_whole(concat({unit(0xB7, {}), SEQ, picture_unit(0), slice_unit(1, 40, random)}));
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 0u);
  EXPECT_EQ(s.tag_of(0), Bytes()) << "nothing attached";
  // A tag put after the end code's bytes is not consumed by it, though the code is decoded later.
  s.push_whole(unit(0xB7, {}));
  s.put(tag_bytes(3, 8));
  s.push_whole(SEQ);
  EXPECT_EQ(tag_queue_pending(&s.fe->tag_queue), 1u);
}

TEST(CallerTags, ResetAndFlushKeepThePendingTags) {
  test::Random random(5);
  for (int32_t command : {CMD_RESET, CMD_FLUSH, CMD_SOFT_FLUSH}) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << command);
    TaggedStream s;
    s.push_whole(concat({SEQ, picture_unit(0), slice_unit(1, 3000, random)}));
    s.put(tag_bytes(9, 12));
    s.push_whole(slice_unit(2, 5000, random));
    s.command(command);
    s.push_whole(concat({picture_unit(1), slice_unit(1, 40, random), picture_unit(2), slice_unit(1, 40, random)}));
    EXPECT_EQ(s.tag_of(1), padded(tag_bytes(9, 12)));
    EXPECT_EQ(s.tag_of(2), Bytes()) << "consumed by the first picture after the reset";
  }
}

// A tag put among bytes that the buffer later gives up to make room (the tail of a unit larger
// than half the buffer, whose offsets the following bytes take) goes with the first picture after
// them.
TEST(CallerTags, ATagAmongGivenUpBytesGoesWithTheNextPicture) {
  test::Random random(7);
  TaggedStream s;
  s.push_whole(concat({SEQ, picture_unit(0)}));
  // The buffer may not grow past its first size here, so that the unit is larger than its limit.
  s.fe->buffer.capacity_limit = s.fe->buffer.capacity;
  const Bytes giant = slice_unit(1, 3 * BYTE_BUFFER_INITIAL_SIZE / 2, random);
  const Bytes tag = tag_bytes(5, 8);
  uint64_t tag_offset = 0;
  size_t pos = 0;
  while (pos < giant.size()) {
    pos += static_cast<size_t>(s.push(giant.data() + pos, std::min<size_t>(10000, giant.size() - pos)));
    if (tag_offset == 0 && byte_buffer_size(&s.fe->buffer) > BYTE_BUFFER_INITIAL_SIZE - 20000) {
      tag_offset = byte_buffer_write_offset(&s.fe->buffer);
      s.put(tag);
    }
  }
  ASSERT_NE(tag_offset, 0u);
  ASSERT_LT(byte_buffer_write_offset(&s.fe->buffer), tag_offset) << "the bytes after the tag were given up";
  s.push_whole(concat(
      {picture_unit(1), slice_unit(1, 40, random), picture_unit(2), slice_unit(1, 40, random), picture_unit(3)}));
  EXPECT_EQ(s.tag_of(0), Bytes());
  EXPECT_EQ(s.tag_of(1), padded(tag));
  EXPECT_EQ(s.tag_of(2), Bytes());
}

// Many pictures, two of every three tagged, pushed in pieces of random sizes, with sequence
// headers that grow the buffer and resets between pictures: every picture has exactly the tag put
// in front of it, however the buffer moved its bytes meanwhile.
TEST(CallerTags, TagsMeetTheirPicturesThroughCompactionGrowthAndReset) {
  test::Random random(1106);
  TaggedStream s;
  std::map<uint32_t, Bytes> tags;
  const uint32_t PICTURES = 600;
  uint32_t vbv = 10;
  uint32_t resets = 0, growths = 0;
  const uint32_t initial_capacity = BYTE_BUFFER_INITIAL_SIZE;
  uint32_t capacity = s.fe->buffer.capacity;
  auto push_in_pieces = [&](const Bytes &bytes) {
    s.push_all(bytes, [&] { return random.range(1, 9000); });
    growths += s.fe->buffer.capacity > capacity;
    capacity = s.fe->buffer.capacity;
  };
  push_in_pieces(SEQ);
  for (uint32_t k = 0; k < PICTURES; ++k) {
    if (k % 97 == 50) {
      // The next sequence header asks for a larger buffer.
      vbv += 40;
      s.decoder->sequence.vbv_buffer_size_value = static_cast<int32_t>(vbv);
      push_in_pieces(SEQ);
    }
    if (k % 53 == 20) {
      s.command(CMD_RESET);
      ++resets;
    }
    if (k % 3 != 2) {
      tags[k] = tag_bytes(k, 1 + k % 32);
      s.put(tags[k]);
    }
    Bytes picture = picture_unit(k);
    const int slices = random.range(1, 6);
    for (int row = 1; row <= slices; ++row) {
      const Bytes slice = slice_unit(row, static_cast<size_t>(random.range(10, 12000)), random);
      picture.insert(picture.end(), slice.begin(), slice.end());
    }
    push_in_pieces(picture);
  }
  s.drain_all();
  EXPECT_GT(growths, 3u);
  EXPECT_GT(s.fe->buffer.capacity, initial_capacity);
  EXPECT_GT(resets, 5u);
  ASSERT_EQ(s.pictures.size(), PICTURES);
  for (uint32_t k = 0; k < PICTURES; ++k) {
    const Bytes want = tags.count(k) ? padded(tags[k]) : Bytes();
    Bytes got = s.tag_of(k);
    // Only the tag's own size is meaningful.
    if (!want.empty()) {
      got.resize(tags[k].size());
      ASSERT_EQ(got, tags[k]) << "picture " << k;
    } else {
      ASSERT_EQ(got, want) << "picture " << k << " received a tag";
    }
  }
}

// The second field of a frame that meets no new tag keeps the tag of its first field; a tag put
// between the fields replaces it.
TEST(CallerTags, FieldPairsKeepTheFirstFieldsTag) {
  test::Random random(6);
  StreamUnderTest s;
  std::vector<Picture *> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(s.decoder->make_picture());
  // Picture units 2k and 2k + 1 are the two fields of frame k.
  s.decoder->picture_for_unit = [&](RecordingDecoder &, const OfferedUnit &u) {
    const uint32_t index = picture_index(u);
    Picture *p = frames[index / 2];
    p->second_field = index % 2;
    return p;
  };
  s.command(CMD_START);
  auto put = [&](const Bytes &tag) {
    s.command(CMD_PUT_TAG, 0, const_cast<uint8_t *>(tag.data()), static_cast<int32_t>(tag.size()));
  };
  auto field = [&](uint32_t index) { return concat({picture_unit(index), slice_unit(1, 30, random)}); };
  s.push_all(SEQ, [] { return 100; });
  put(tag_bytes(1, 8));
  s.push_all(concat({field(0), field(1)}), [] { return 1000; });  // tag before the first field only
  put(tag_bytes(2, 8));
  s.push_all(field(2), [] { return 1000; });
  put(tag_bytes(3, 8));
  s.push_all(field(3), [] { return 1000; });                                        // and another before the second
  s.push_all(concat({field(4), field(5), picture_unit(99)}), [] { return 1000; });  // none
  EXPECT_EQ(frames[0]->tag_flag, 1);
  EXPECT_EQ(Bytes(frames[0]->tag, frames[0]->tag + 8), tag_bytes(1, 8));
  EXPECT_EQ(frames[1]->tag_flag, 1);
  EXPECT_EQ(Bytes(frames[1]->tag, frames[1]->tag + 8), tag_bytes(3, 8));
  EXPECT_EQ(frames[2]->tag_flag, 0);
}

// ---- Real streams --------------------------------------------------------------------------------

struct StreamPicture {
  size_t offset;  // of its picture start code
  int32_t temporal_reference, type;
  int32_t structure;  // 3 for frames and MPEG-1
};

// The pictures of a stream by its own bytes: start code offsets, temporal_reference,
// picture_coding_type and, from the picture coding extension, picture_structure.
std::vector<StreamPicture> stream_pictures(const Bytes &data) {
  std::vector<StreamPicture> pictures;
  for (size_t i = 0; i + 8 <= data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (code == 0x00) {
      const int32_t tr = (data[i + 4] << 2) | (data[i + 5] >> 6);
      const int32_t type = (data[i + 5] >> 3) & 7;
      pictures.push_back({i, tr, type, 3});
    } else if (code == 0xB5 && (data[i + 4] >> 4) == 8 && !pictures.empty()) {
      pictures.back().structure = data[i + 6] & 3;
    }
    i += 3;
  }
  return pictures;
}

// The host's idea of a frame: a frame picture, or the two fields of opposite parity in a row.
struct HostFrameIndex {
  size_t first_field;  // index into the pictures
  size_t last_field;
};

std::vector<HostFrameIndex> frames_of(const std::vector<StreamPicture> &pictures) {
  std::vector<HostFrameIndex> frames;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const StreamPicture &p = pictures[i];
    if (p.structure != 3 && i + 1 < pictures.size() && pictures[i + 1].structure != 3 &&
        pictures[i + 1].structure != p.structure) {
      frames.push_back({i, i + 1});
      ++i;
    } else {
      frames.push_back({i, i});
    }
  }
  return frames;
}

Bytes read_stream(const std::string &path) {
  Bytes data;
  test::read_file(path, &data);
  return data;
}

// A stream of several megabytes from the test streams, one after another; a tag in front of every
// frame, each frame's tag handed back with that frame, in decode and in display order.
TEST(CallerTags, ATagPerFrameThroughAMultiMegabyteStream) {
  const std::string data_dir = std::string(ZELNAR_SOURCE_DIR) + "/tests/data/";
  const std::string shared = std::string(ZELNAR_SHARED_DIR) + "/conformance/";
  Bytes data;
  for (const std::string &path :
       {shared + "sony-ct1.m2v", data_dir + "mpeg1_352x288.m1v", data_dir + "mpeg2_interlaced_720x576.m2v",
        shared + "Tek8-422-16x8inBpics.m2v", data_dir + "mpeg2enc_dvd_720x576.m2v", data_dir + "mpeg2_422_176x144.m2v",
        shared + "hhi_burst_short.m2v", data_dir + "mpeg2_progressive_352x288.m2v", data_dir + "sample_320x240.m2v"}) {
    const Bytes piece = read_stream(path);
    data.insert(data.end(), piece.begin(), piece.end());
  }
  while (!data.empty() && data.size() < (3u << 20))
    data.insert(data.end(), data.begin(), data.begin() + data.size() / 2);
  if (data.size() < (3u << 20)) GTEST_SKIP() << "no test streams";
  const std::vector<StreamPicture> pictures = stream_pictures(data);
  const std::vector<HostFrameIndex> frames = frames_of(pictures);
  test::Random random(106);

  for (uint32_t options : {0u, static_cast<uint32_t>(OPTION_DISPLAY_ORDER)}) {
    SCOPED_TRACE(options ? "display order" : "decode order");
    StreamUnderTest s(0, false);
    s.command(CMD_SET_OPTIONS, static_cast<int32_t>(options));
    s.command(CMD_START);
    std::vector<int32_t> seen;  // frame index of every output, -1 without a tag
    size_t out_count = 0;
    auto take = [&]() {
      if ((s.take_status() & STATUS_PICTURE) == 0) return;
      ++out_count;
      const uint8_t *tag = nullptr;
      s.command(CMD_GET_TAG, 0, &tag, 4);
      const PictureInfo *info = nullptr;
      s.command(CMD_GET_PICTURE_INFO, 0, &info, 4);
      ASSERT_NE(info, nullptr);
      if (tag == nullptr) {
        seen.push_back(-1);
        return;
      }
      int32_t index;
      memcpy(&index, tag, 4);
      ASSERT_GE(index, 0);
      ASSERT_LT(static_cast<size_t>(index), frames.size());
      // The tag names the frame whose header values the picture shows (its last field's).
      const StreamPicture &p = pictures[frames[static_cast<size_t>(index)].last_field];
      ASSERT_EQ(info->temporal_reference, p.temporal_reference) << "frame " << index;
      ASSERT_EQ(info->picture_coding_type, p.type) << "frame " << index;
      seen.push_back(index);
    };
    size_t pos = 0;
    for (size_t f = 0; f <= frames.size(); ++f) {
      const size_t end = f < frames.size() ? pictures[frames[f].first_field].offset : data.size();
      while (pos < end) {
        const size_t n = std::min<size_t>(static_cast<size_t>(random.range(1, 70000)), end - pos);
        const int32_t taken = s.push(data.data() + pos, n);
        ASSERT_GE(taken, 0);
        pos += static_cast<size_t>(taken);
        take();
        if (HasFatalFailure()) return;
      }
      if (f < frames.size()) {
        const int32_t index = static_cast<int32_t>(f);
        uint8_t tag[16];
        memcpy(tag, &index, 4);
        memset(tag + 4, 0xEE, 12);
        s.command(CMD_PUT_TAG, 0, tag, 16);
      }
    }
    for (int calls = 0; calls < 100; ++calls) {
      s.drain();
      take();
      if (HasFatalFailure()) return;
    }
    // Every frame came out once with its own tag; in decode order in stream order.
    EXPECT_EQ(out_count, frames.size());
    std::vector<int32_t> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<int32_t>(i)) << "output " << i;
    if (options == 0) {
      EXPECT_EQ(seen, sorted);
    } else {
      EXPECT_NE(seen, sorted) << "the pictures were reordered";
    }
    EXPECT_GT(s.fe->buffer.capacity, BYTE_BUFFER_INITIAL_SIZE) << "the buffer grew";
  }
}

}  // namespace
}  // namespace zelnar

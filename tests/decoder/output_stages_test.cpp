// The post-filter and the text overlay inside picture output, on streams of hand-made units whose
// slices a painting slice decoder fills with blocky content and quantiser bytes: delivered pictures
// carry exactly the filter's bytes, reference pictures keep their decoded samples (no filter, no
// overlay once the next picture is set up), and the user data that goes out with each picture.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "decoder/decode_control.h"
#include "decoder/decoder_harness.h"
#include "decoder/overlay.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "decoder/post_filter.h"
#include "decoder/stream_script.h"
#include "platform/heap.h"
#include "platform/simd_state.h"
#include "platform/test_seams.h"
#include "support/slice_decoder_stand_in.h"

namespace zelnar {
namespace test {
namespace {

// ---- A slice decoder that paints ------------------------------------------------------------

// The sample of plane k at (row, column) of the picture with temporal reference tr: constant 8x8
// blocks with steps between them and a little texture, so that every filter has work.
uint8_t painted_sample(int k, int32_t tr, int32_t row, int32_t column) {
  const int32_t block = (column / 8) * 37 + (row / 8) * 53 + tr * 71 + k * 19;
  const int32_t texture = ((row * 7 + column * 3 + tr) % 5 == 0) ? 3 : 0;
  return static_cast<uint8_t>(40 + block % 160 + texture);
}
uint8_t painted_quantiser(int32_t tr, int32_t macroblock) {
  return static_cast<uint8_t>(2 + (macroblock * 5 + tr) % 23);
}

// Fills the macroblock row of each slice in the current picture, as a real slice decoder writes
// its macroblocks, and counts them.
class PaintingSliceDecoder : public SliceDecoderStandIn {
 public:
  PaintingSliceDecoder(VideoDecoder *decoder, int32_t flags) : SliceDecoderStandIn(decoder, flags), decoder_(decoder) {}
  bool decode_slice(BitReader *reader, int32_t code, int32_t *counter) override {
    Picture *p = decoder_->current;
    const PlaneLayout &layout = *p->plane_layout;
    const int32_t mb_row = (code & 0xFF) - 1;
    const int32_t tr = p->temporal_reference;
    uint8_t *planes[3] = {p->y, p->cb, p->cr};
    for (int k = 0; k < 3; ++k) {
      const PlaneRecord &r = layout.plane[k];
      const int32_t rows = r.height / decoder_->mb_height;
      for (int32_t row = mb_row * rows; row < (mb_row + 1) * rows; ++row) {
        for (int32_t c = 0; c < r.width; ++c) planes[k][row * r.pitch + c] = painted_sample(k, tr, row, c);
      }
    }
    for (int32_t m = 0; m < decoder_->mb_width; ++m) {
      const int32_t address = mb_row * decoder_->mb_width + m;
      p->quantiser[address] = painted_quantiser(tr, address);
    }
    *counter += decoder_->mb_width;
    bit_reader_read_bits(reader, 8);
    return true;
  }

 private:
  VideoDecoder *decoder_;
};

SliceDecoder *make_painting(VideoDecoder *decoder, DecodeControl *, int32_t flags) {
  return new (std::nothrow) PaintingSliceDecoder(decoder, flags);
}

struct ScopedPaintingSlices {
  ScopedPaintingSlices() { set_slice_decoder_factory(make_painting); }
  ~ScopedPaintingSlices() { set_slice_decoder_factory(nullptr); }
};

// The visible planes of a picture (width columns of every row, each plane).
struct Planes {
  std::vector<uint8_t> plane[3];
  bool operator==(const Planes &o) const {
    return plane[0] == o.plane[0] && plane[1] == o.plane[1] && plane[2] == o.plane[2];
  }
};
Planes copy_planes(const Picture *p) {
  Planes out;
  const uint8_t *planes[3] = {p->y, p->cb, p->cr};
  for (int k = 0; k < 3; ++k) {
    const PlaneRecord &r = p->plane_layout->plane[k];
    out.plane[k].assign(planes[k], planes[k] + static_cast<size_t>(r.pitch) * r.height);
  }
  return out;
}
// The planes a picture of temporal reference tr has when it is decoded (the bytes between the
// width and the pitch are those of the cleared frame memory).
Planes painted_planes(const PlaneLayout &layout, int32_t tr) {
  Planes out;
  for (int k = 0; k < 3; ++k) {
    const PlaneRecord &r = layout.plane[k];
    out.plane[k].assign(static_cast<size_t>(r.pitch) * r.height, k == 0 ? 0 : 0x80);
    for (int32_t row = 0; row < r.height; ++row) {
      for (int32_t c = 0; c < r.width; ++c) out.plane[k][row * r.pitch + c] = painted_sample(k, tr, row, c);
    }
  }
  return out;
}
// What the filter makes of those planes.
Planes filtered_planes(const PlaneLayout &layout, int32_t tr, int32_t height) {
  Planes out = painted_planes(layout, tr);
  std::vector<uint8_t> quantiser((layout.plane[0].width / 16) * (layout.plane[0].height / 16));
  for (size_t i = 0; i < quantiser.size(); ++i) quantiser[i] = painted_quantiser(tr, static_cast<int32_t>(i));
  PostFilterRoutines plain;
  init_post_filter_routines(&plain, 0);
  uint8_t *planes[3] = {out.plane[0].data(), out.plane[1].data(), out.plane[2].data()};
  const uint8_t *sources[3] = {planes[0], planes[1], planes[2]};
  post_filter_picture(&plain, sources, planes, layout.plane[0].pitch, layout.plane[1].pitch, height, quantiser.data(),
                      layout.plane[0].width / 16, POSTFILTER_ALL | POSTFILTER_IN_PLACE);
  clear_mmx_state();
  return out;
}

// Keeps what each delivered picture looks like while the owner has it, whether the reference
// slots hold their decoded samples at that moment, and what the previous output picture looks
// like once its delivery is over.
class CheckingSink : public RecordingSink {
 public:
  void on_picture(Picture *picture) override {
    if (output) after_delivery.push_back(copy_planes(output));
    seen.push_back(copy_planes(picture));
    temporal_references.push_back(picture->temporal_reference);
    overlay_drawn.push_back(picture->overlay.drawn != 0);
    for (Picture *reference : {decoder->forward, decoder->backward}) {
      if (!reference || reference == picture || !reference->plane_layout) continue;
      if (reference->overlay.drawn) continue;  // a reference delivered plainly keeps its overlay until the next set-up
      if (!(copy_planes(reference) == painted_planes(*reference->plane_layout, reference->temporal_reference))) {
        ++changed_references;
      }
    }
    RecordingSink::on_picture(picture);
  }
  VideoDecoder *decoder = nullptr;
  std::vector<Planes> seen, after_delivery;
  std::vector<int32_t> temporal_references;
  std::vector<bool> overlay_drawn;
  int32_t changed_references = 0;
};

struct PaintedRun {
  explicit PaintedRun(bool display_order) : decoder(new (std::nothrow) VideoDecoder(1, false)) {
    decoder->owner = &sink;
    sink.decoder = decoder;
    decoder->pool_size = PICTURE_POOL_SIZE;
    decoder->display_order = display_order;
    EXPECT_TRUE(decoder->start_decoder());
  }
  ~PaintedRun() {
    sink.drop_output();
    delete decoder;
  }
  ScopedPaintingSlices painting;
  VideoDecoder *decoder;
  CheckingSink sink;
};

// I0 P3 B1 B2 P6 B4 B5 of width x 48 (3 macroblock rows), progressive, and a sequence end.
std::vector<uint8_t> short_stream(int32_t width = 64, int32_t height = 48) {
  StreamScript s;
  s.seq(width, height).gop(1);
  const int32_t order[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}, {6, 2}, {4, 3}, {5, 3}};
  for (const auto &p : order) s.pic(p[0], p[1]).rows((height + 15) / 16);
  s.end();
  return s.data();
}

TEST(OutputStages, PostFilteredPicturesAndUnfilteredReferences) {
  for (bool display : {true, false}) {
    SCOPED_TRACE(display ? "display order" : "decode order");
    PaintedRun run(display);
    run.decoder->post_filter = true;
    feed_units(run.decoder, short_stream());
    const PlaneLayout &layout = run.decoder->decode_control->plane_layout;
    ASSERT_EQ(run.sink.seen.size(), 7u);
    for (size_t i = 0; i < run.sink.seen.size(); ++i) {
      const int32_t tr = run.sink.temporal_references[i];
      EXPECT_TRUE(run.sink.seen[i] == filtered_planes(layout, tr, 48))
          << "picture " << tr << " carries the filter's bytes";
      EXPECT_FALSE(run.sink.seen[i] == painted_planes(layout, tr)) << "picture " << tr << " was filtered";
    }
    EXPECT_EQ(run.sink.changed_references, 0) << "the filter never writes a reference";
    EXPECT_TRUE(copy_planes(run.decoder->backward) == painted_planes(layout, 6));
    EXPECT_TRUE(copy_planes(run.decoder->forward) == painted_planes(layout, 3));
  }
}

TEST(OutputStages, FilterHeightIsThePicturesOwn) {
  // A sequence header announcing another height arrives before the end code that sends the last
  // reference out: that reference is filtered over its own 48 rows, not over the new height (which
  // would run past its planes, or stop short of its last rows).
  for (int32_t new_height : {4000, 16}) {
    SCOPED_TRACE(new_height);
    PaintedRun run(true);
    run.decoder->post_filter = true;
    StreamScript s;
    s.seq(64, 48).gop(1).pic(0, 1).rows(3).seq(64, new_height).end();
    feed_units(run.decoder, s.data());
    ASSERT_EQ(run.sink.seen.size(), 1u);
    const PlaneLayout &layout = run.decoder->decode_control->plane_layout;
    EXPECT_EQ(layout.plane[0].height, 48);
    EXPECT_EQ(run.decoder->sequence.vertical_size, new_height);
    EXPECT_TRUE(run.sink.seen[0] == filtered_planes(layout, 0, 48));
  }
}

TEST(OutputStages, PendingReferenceGoesOutInItsOwnLayoutAtASizeChange) {
  // A larger picture follows without a sequence end: the pending reference goes out before the
  // frame memory is re-planned, and the overlay and the filter must walk it by the layout its planes
  // were made for, not by the new one (which runs past the old frame memory).
  for (bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "with the post-filter" : "without the post-filter");
    PaintedRun run(true);
    run.decoder->post_filter = filter;
    run.decoder->overlay_flags = OVERLAY_FLAG_PICTURE_TYPE;
    run.decoder->set_overlay_scale(0);
    StreamScript s;
    s.seq(64, 48).gop(1).pic(0, 1).rows(3).seq(352, 288).gop(1).pic(0, 1).rows(18).end();
    feed_units(run.decoder, s.data());
    ASSERT_EQ(run.sink.seen.size(), 2u);
    EXPECT_EQ(run.sink.seen[0].plane[0].size(), 64u * 48u) << "the first picture went out in its own layout";
    EXPECT_TRUE(run.sink.overlay_drawn[0]);
    EXPECT_EQ(run.sink.seen[1].plane[0].size(), 352u * 288u);
  }
}

TEST(OutputStages, OverlayComesOffReferencesAndSpares) {
  for (bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "with the post-filter" : "without the post-filter");
    PaintedRun run(true);
    run.decoder->post_filter = filter;
    run.decoder->overlay_flags = OVERLAY_FLAG_PICTURE_TYPE;
    run.decoder->set_overlay_scale(0);
    // 128 columns: the type item fits on the first line, from (10, 10).
    feed_units(run.decoder, short_stream(128));
    const PlaneLayout &layout = run.decoder->decode_control->plane_layout;
    ASSERT_EQ(run.sink.seen.size(), 7u);
    for (size_t i = 0; i < run.sink.seen.size(); ++i) {
      const int32_t tr = run.sink.temporal_references[i];
      EXPECT_TRUE(run.sink.overlay_drawn[i]) << tr;
      // Glyph row 1 of the letters I, P and B has a stroke in glyph column 2; row 0 is blank.
      const Planes &p = run.sink.seen[i];
      EXPECT_EQ(p.plane[0][11 * 128 + 12], 255) << tr;
      EXPECT_EQ(p.plane[0][10 * 128 + 12], 0) << tr;
      for (int k = 1; k < 3; ++k) {
        for (int32_t c = 5; c < 34; ++c)
          EXPECT_EQ(p.plane[k][5 * 64 + c], 0x80) << tr << " neutral chroma under the glyphs";
      }
    }
    EXPECT_EQ(run.sink.changed_references, 0) << "references are restored before the next picture is set up";
    // Once delivery returns, a spare has its overlay taken off again.
    for (size_t i = 0; i < run.sink.after_delivery.size(); ++i) {
      const int32_t tr = run.sink.temporal_references[i];
      const bool reference = !(i == 1 || i == 2 || i == 4 || i == 5);
      if (filter && reference) {
        EXPECT_TRUE(run.sink.after_delivery[i] == filtered_planes(layout, tr, 48)) << tr;
      }
    }
  }
}

// ---- User data with the output picture -------------------------------------------------------

// Display order, decode order I0 P3 B1 B2: the user data fetched with each picture (as the 69-byte
// get-frame does, at delivery) is that picture's own; P3 carries none in the first case.
TEST(OutputStages, UserDataGoesOutWithItsOwnPicture) {
  struct Case {
    bool display;
    bool p3_has_user_data;
    std::string expected;
  } cases[] = {{true, true, "0 1 2 3"}, {true, false, "0 1 2 -"}, {false, true, "0 3 1 2"}, {false, false, "0 - 1 2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.display ? "display" : "decode") + (c.p3_has_user_data ? "" : ", P3 without user data"));
    ScopedRecordingSlices slices;
    struct Sink : RecordingSink {
      VideoDecoder *decoder = nullptr;
      std::string seen;
      void on_picture(Picture *p) override {
        RecordingSink::on_picture(p);
        UserDataItem *const *items = nullptr;
        int32_t context = 0;
        if (!seen.empty()) seen += ' ';
        seen += decoder->get_user_data(&items, &context, false) == 1 ? static_cast<char>(items[0]->bytes[0]) : '-';
      }
    } sink;
    VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
    decoder->owner = &sink;
    sink.decoder = decoder;
    decoder->display_order = c.display;
    decoder->start_decoder();
    StreamScript s;
    s.seq(64, 48).gop(1);
    const int32_t order[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}};
    for (const auto &p : order) {
      s.pic(p[0], p[1]);
      if (p[0] != 3 || c.p3_has_user_data) write_user_data(s.w, {static_cast<uint8_t>('0' + p[0])});
      s.rows(3);
    }
    s.end();
    feed_units(decoder, s.data());
    EXPECT_EQ(sink.seen, c.expected);
    sink.drop_output();
    delete decoder;
  }
}

// Both fields of a field-coded frame carry user data: one store, two items, with the frame.
TEST(OutputStages, FieldPairUserDataInOneStore) {
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "display order" : "decode order");
    ScopedRecordingSlices slices;
    struct Sink : RecordingSink {
      VideoDecoder *decoder = nullptr;
      std::vector<std::string> seen;
      void on_picture(Picture *p) override {
        RecordingSink::on_picture(p);
        UserDataItem *const *items = nullptr;
        int32_t context = 0;
        std::string text;
        const int32_t count = decoder->get_user_data(&items, &context, false);
        for (int32_t i = 0; i < count; ++i)
          text += std::string(reinterpret_cast<const char *>(items[i]->bytes), items[i]->length);
        seen.push_back(text);
      }
    } sink;
    VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
    decoder->owner = &sink;
    sink.decoder = decoder;
    decoder->display_order = display;
    decoder->start_decoder();
    StreamScript s;
    s.seq(64, 64, true, 0).gop(1);
    PictureParams top, bottom;
    top.structure = 1;
    bottom.structure = 2;
    top.progressive_frame = bottom.progressive_frame = 0;
    s.pic(0, 1, top);
    write_user_data(s.w, {'t', '0'});
    s.rows(2).pic(0, 1, bottom);
    write_user_data(s.w, {'b', '0'});
    s.rows(2).pic(1, 2, top);
    write_user_data(s.w, {'t', '1'});
    s.rows(2).pic(1, 2, bottom);
    write_user_data(s.w, {'b', '1'});
    s.rows(2).end();
    feed_units(decoder, s.data());
    EXPECT_EQ(sink.delivered, (std::vector<std::string>{"I0", "P1"}));
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"t0b0", "t1b1"}));
    sink.drop_output();
    delete decoder;
  }
}

TEST(OutputStages, StartMakesThePostFilterTable) {
  VideoDecoder decoder(1, false);
  // Every allocation of the start may fail; the start then reports DEC_NO_MEMORY, and a later
  // start completes what is missing.
  for (uint32_t n = 1;; ++n) {
    heap_fail_after(n, true);
    const bool started = decoder.start_decoder();
    heap_fail_after(0);
    if (started) break;
    EXPECT_EQ(decoder.decoder_status(), DEC_NO_MEMORY);
    ASSERT_LT(n, 100u);
  }
  ASSERT_NE(decoder.post_filter_routines, nullptr);
  PostFilterRoutines expected;
  init_post_filter_routines(&expected, decoder.cpu_features);
  EXPECT_EQ(memcmp(decoder.post_filter_routines, &expected, sizeof expected), 0);
}

}  // namespace
}  // namespace test
}  // namespace zelnar

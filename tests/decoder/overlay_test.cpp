// The text overlay: the font, the automatic scale, the placement of the items against worked
// positions (the expected luma built from the font table itself), the neutral chroma under the
// glyphs, and draw-then-restore leaving every plane byte-identical at every scale, chroma format
// and resolution, also after failed allocations and plane changes.
#include "decoder/overlay.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "harness/random.h"
#include "platform/heap.h"
#include "platform/test_seams.h"

namespace zelnar {
namespace {

using test::Random;

// A picture with planes of its own, laid out as the decoder lays out its pool pictures.
struct OverlayPicture {
  PlaneLayout layout = {};
  std::vector<uint8_t> plane[3];
  Picture *picture;

  OverlayPicture(int32_t width, int32_t height, int32_t chroma_format = 1, bool half_width = false)
      : picture(new (std::nothrow) Picture(nullptr)) {
    set_layout(width, height, chroma_format, half_width);
    picture->picture_coding_type = 1;
  }
  ~OverlayPicture() { delete picture; }
  OverlayPicture(const OverlayPicture &) = delete;

  // The decoder's plane layout for a width x height picture; the planes are allocated to exactly
  // its sizes, so that a write outside them shows under the address sanitizer.
  void set_layout(int32_t width, int32_t height, int32_t chroma_format, bool half_width) {
    const int32_t mb_width = (width + 15) / 16, mb_height = (height + 15) / 16;
    const int32_t B = half_width ? 4 : 8;
    PlaneRecord &y = layout.plane[PLANE_Y];
    y = {2, 2, B, 8, (2 * B * mb_width + 15) & ~15, 16 * mb_height, (2 * B * mb_width + 31) & ~31};
    PlaneRecord c = y;
    if (chroma_format == 1) {
      c = {1, 1, B, 8, y.width / 2, y.height / 2, ((y.width / 2) + 31) & ~31};
    } else if (chroma_format == 2) {
      c = {1, 2, B, 8, y.width / 2, y.height, ((y.width / 2) + 31) & ~31};
    }
    layout.plane[PLANE_CB] = layout.plane[PLANE_CR] = c;
    for (int k = 0; k < 3; ++k) plane[k].assign(static_cast<size_t>(layout.plane[k].pitch) * layout.plane[k].height, 0);
    picture->y = plane[0].data();
    picture->cb = plane[1].data();
    picture->cr = plane[2].data();
    picture->plane_layout = &layout;
    picture->chroma_format = chroma_format;
  }
  void fill(Random &random) {
    for (auto &p : plane) {
      for (uint8_t &b : p) b = random.byte();
    }
  }
  void time_code(int32_t h, int32_t m, int32_t s, int32_t f, int32_t drop = 0, int32_t marker = 1) {
    picture->time_code = {h, m, s, f, drop, marker};
  }
};

OverlaySettings fixed(uint8_t flags, uint8_t scale) { return {flags, scale, 0, 576}; }
// Puts back what the last drawing saved (a restore draws nothing, whatever the settings).
void restore_overlay(Picture *picture) { draw_overlay(picture, OverlaySettings{0, 0, 0, 0}, true); }
constexpr uint8_t ALL_ITEMS =
    OVERLAY_FLAG_TIME_CODE | OVERLAY_FLAG_PICTURE_TYPE | OVERLAY_FLAG_MARKER_BIT | OVERLAY_FLAG_DROP_FRAME;

// ---- The font ----------------------------------------------------------------------------------

struct GlyphRef {
  const char *name;
  int32_t offset, width;
};
std::vector<GlyphRef> all_glyphs() {
  std::vector<GlyphRef> glyphs;
  static const char *DIGITS[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int32_t d = 0; d < 10; ++d) glyphs.push_back({DIGITS[d], 96 * d, 8});
  glyphs.push_back({":", 960, 8});
  glyphs.push_back({"I", 1056, 10});
  glyphs.push_back({"P", 1176, 10});
  glyphs.push_back({"B", 1296, 10});
  glyphs.push_back({"-Frame", 1416, 48});
  glyphs.push_back({"MB", 1992, 22});
  glyphs.push_back({"DF", 2256, 20});
  return glyphs;
}

TEST(OverlayFont, GlyphsFillTheTableWithTwoPixelStrokes) {
  int32_t end = 0;
  std::vector<std::vector<uint8_t>> seen;
  for (const GlyphRef &g : all_glyphs()) {
    EXPECT_EQ(g.offset, end) << g.name << " follows the previous glyph";
    end = g.offset + 12 * g.width;
    const uint8_t *bytes = OVERLAY_FONT.bytes + g.offset;
    int32_t strokes = 0;
    for (int32_t r = 0; r < 12; ++r) {
      for (int32_t c = 0; c < g.width; ++c) {
        const uint8_t v = bytes[r * g.width + c];
        ASSERT_TRUE(v == 0 || v == 255) << g.name;
        strokes += v == 255;
        if (r == 0 || r == 11 || c == 0 || c == g.width - 1) {
          EXPECT_EQ(v, 0) << g.name << " border at " << r << "," << c;
        }
      }
    }
    EXPECT_GE(strokes, 8) << g.name;
    // Every run of stroke pixels, across and down, is at least two pixels long.
    for (int32_t r = 0; r < 12; ++r) {
      for (int32_t c = 0; c < g.width; ++c) {
        if (bytes[r * g.width + c] != 255) continue;
        const bool left = c > 0 && bytes[r * g.width + c - 1] == 255, right = bytes[r * g.width + c + 1] == 255;
        const bool up = r > 0 && bytes[(r - 1) * g.width + c] == 255, down = bytes[(r + 1) * g.width + c] == 255;
        EXPECT_TRUE(left || right) << g.name << " one pixel wide across at " << r << "," << c;
        EXPECT_TRUE(up || down) << g.name << " one pixel wide down at " << r << "," << c;
      }
    }
    std::vector<uint8_t> copy(bytes, bytes + 12 * g.width);
    for (const auto &other : seen) EXPECT_NE(copy, other) << g.name << " looks like an earlier glyph";
    seen.push_back(copy);
  }
  EXPECT_EQ(end, OVERLAY_FONT_BYTES);
}

TEST(Overlay, AutomaticScale) {
  const struct {
    int32_t vertical_size, scale;
  } cases[] = {{576, 1}, {1080, 2}, {480, 1}, {288, 0}, {199, 0}, {0, 0}, {400, 1}, {399, 0}, {3200, 4}, {16383, 6}};
  for (const auto &c : cases) EXPECT_EQ(overlay_auto_scale(c.vertical_size), c.scale) << c.vertical_size;
}

// ---- Placement -----------------------------------------------------------------------------------

// The luma plane expected after drawing glyphs at the given positions over `before`, each glyph
// pixel an S x S block, clipped to the pitch and height.
struct Placed {
  int32_t offset, width, x, y;
};
std::vector<uint8_t> expected_luma(const std::vector<uint8_t> &before, int32_t pitch, int32_t height,
                                   const std::vector<Placed> &glyphs, int32_t S) {
  std::vector<uint8_t> luma = before;
  for (const Placed &g : glyphs) {
    for (int32_t r = 0; r < 12 * S; ++r) {
      for (int32_t c = 0; c < g.width * S; ++c) {
        if (g.y + r >= height || g.x + c >= pitch) continue;
        luma[(g.y + r) * pitch + g.x + c] = OVERLAY_FONT.bytes[g.offset + (r / S) * g.width + c / S];
      }
    }
  }
  return luma;
}

// The eleven glyphs of a time code at row y.
std::vector<Placed> time_code_glyphs(const int32_t digits[8], int32_t S, int32_t y = 10) {
  std::vector<Placed> glyphs;
  int32_t x = 10, d = 0;
  for (int32_t i = 0; i < 11; ++i, x += 8 * S) {
    if (i % 3 == 2) {
      glyphs.push_back({960, 8, x, y});
    } else {
      glyphs.push_back({96 * digits[d++], 8, x, y});
    }
  }
  return glyphs;
}

TEST(Overlay, AllItemsOnA720x576PictureAtScale1) {
  OverlayPicture p(720, 576);
  Random random(1);
  p.fill(random);
  p.time_code(0, 0, 10, 12, 1, 0);
  const std::vector<uint8_t> before = p.plane[0];
  draw_overlay(p.picture, fixed(ALL_ITEMS, 1), false);
  ASSERT_TRUE(p.picture->overlay.drawn);
  // 00:00:10:12 at columns 10 .. 185 on rows 10 .. 33; I and -Frame from 202 to 317; MB, colon and
  // the marker digit 0 from 334 to 409; DF, colon and the drop-frame digit 1 from 426 to 497.
  const int32_t digits[8] = {0, 0, 0, 0, 1, 0, 1, 2};
  std::vector<Placed> glyphs = time_code_glyphs(digits, 2);
  glyphs.push_back({1056, 10, 202, 10});
  glyphs.push_back({1416, 48, 222, 10});
  glyphs.push_back({1992, 22, 334, 10});
  glyphs.push_back({960, 8, 378, 10});
  glyphs.push_back({0, 8, 394, 10});
  glyphs.push_back({2256, 20, 426, 10});
  glyphs.push_back({960, 8, 466, 10});
  glyphs.push_back({96, 8, 482, 10});
  EXPECT_EQ(p.plane[0], expected_luma(before, 736, 576, glyphs, 2));
  const PictureOverlay &o = p.picture->overlay;
  EXPECT_EQ(o.scale, 1);
  EXPECT_EQ(o.region_width[0], 498u - 10);
  EXPECT_EQ(o.region_height[0], 34u - 10);
  EXPECT_EQ(o.region_width[1], 249u - 5);
  EXPECT_EQ(o.region_height[1], 17u - 5);
  // Chroma: neutral under every glyph box, from (5, 5) in the 4:2:0 planes.
  for (int k = 1; k < 3; ++k) {
    for (int32_t c = 5; c < 93; ++c) EXPECT_EQ(p.plane[k][5 * 384 + c], 0x80) << c;
    for (int32_t c = 101; c < 159; ++c) EXPECT_EQ(p.plane[k][16 * 384 + c], 0x80) << c;
  }
}

TEST(Overlay, NarrowPictureBreaksTheLine) {
  // 160 wide at scale 0: the type item does not fit after the time code and starts a second line
  // at row 26; the marker and drop-frame items follow on that line.
  OverlayPicture p(160, 64);
  Random random(2);
  p.fill(random);
  p.time_code(1, 2, 3, 4, 0, 1);
  p.picture->picture_coding_type = 3;
  const std::vector<uint8_t> before = p.plane[0];
  draw_overlay(p.picture, fixed(ALL_ITEMS, 0), false);
  const int32_t digits[8] = {0, 1, 0, 2, 0, 3, 0, 4};
  std::vector<Placed> glyphs = time_code_glyphs(digits, 1);
  for (const Placed &g : std::vector<Placed>{{1296, 10, 10, 26},
                                             {1416, 48, 20, 26},
                                             {1992, 22, 76, 26},
                                             {960, 8, 98, 26},
                                             {96, 8, 106, 26},
                                             {2256, 20, 122, 26},
                                             {960, 8, 142, 26},
                                             {0, 8, 150, 26}}) {
    glyphs.push_back(g);
  }
  EXPECT_EQ(p.plane[0], expected_luma(before, 160, 64, glyphs, 1)) << "scale 0 copies every glyph pixel";
  EXPECT_EQ(p.picture->overlay.region_width[0], 158u - 10) << "the region covers both lines";
  EXPECT_EQ(p.picture->overlay.region_height[0], 38u - 10);
}

TEST(Overlay, RegionIncludesTheGapBetweenItems) {
  OverlayPicture p(720, 576);
  p.time_code(0, 0, 0, 0, 0, 1);
  p.picture->picture_coding_type = 2;
  draw_overlay(p.picture, fixed(OVERLAY_FLAG_PICTURE_TYPE | OVERLAY_FLAG_MARKER_BIT, 2), false);
  // S = 4: the type item at 10 .. 241, the 8S gap, then the marker item from 274 to 425.
  EXPECT_EQ(p.picture->overlay.region_width[0], 426u - 10);
  EXPECT_EQ(p.picture->overlay.region_height[0], 58u - 10);
  EXPECT_EQ(p.plane[0][(10 + 4 * 5) * 736 + 274 + 4 * 1], 255) << "the M of MB at 274";
}

TEST(Overlay, ChromaUnderAGlyphIn422) {
  // 4:2:2: chroma columns x / 2 over (w / 2) S columns and all 12 S rows.
  OverlayPicture p(352, 288, 2);
  for (auto &plane : p.plane) memset(plane.data(), 7, plane.size());
  draw_overlay(p.picture, fixed(OVERLAY_FLAG_DROP_FRAME, 1), false);
  const int32_t pitch = p.layout.plane[1].pitch;
  for (int k = 1; k < 3; ++k) {
    for (int32_t r = 0; r < 80; ++r) {
      for (int32_t c = 0; c < 80; ++c) {
        // DF at 10 (width 40), colon at 50 (16), digit at 66 (16): chroma columns 5 .. 40, rows 10 .. 33.
        const bool under = r >= 10 && r < 34 && c >= 5 && c < 41;
        EXPECT_EQ(p.plane[k][r * pitch + c], under ? 0x80 : 7) << k << " " << r << "," << c;
      }
    }
  }
}

TEST(Overlay, HalfWidthDrawsOnEverySecondRow) {
  OverlayPicture p(720, 576, 1, true);
  Random random(3);
  p.fill(random);
  const std::vector<uint8_t> before = p.plane[0];
  p.time_code(12, 34, 56, 7);
  draw_overlay(p.picture, fixed(ALL_ITEMS, 0), false);
  const int32_t pitch = p.layout.plane[0].pitch;  // 384; the overlay steps 768
  for (int32_t r = 0; r < 576; ++r) {
    const bool glyph_row = r % 2 == 0 && r >= 20 && r < 44;
    for (int32_t c = 0; c < pitch; ++c) {
      if (!glyph_row) {
        ASSERT_EQ(p.plane[0][r * pitch + c], before[r * pitch + c]) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(p.plane[0][22 * pitch + 13], 255) << "the first stroke of the hours, glyph row 1";
  restore_overlay(p.picture);
  EXPECT_EQ(p.plane[0], before);
}

TEST(Overlay, LargeCountersShowTheirLastTwoDigits) {
  // A GOP time code with seconds above 59 counts on to 119: the overlay shows 19, never a glyph
  // from outside the digits.
  OverlayPicture p(720, 576);
  p.time_code(0, 0, 119, 5);
  const std::vector<uint8_t> before = p.plane[0];
  draw_overlay(p.picture, fixed(OVERLAY_FLAG_TIME_CODE, 0), false);
  const int32_t digits[8] = {0, 0, 0, 0, 1, 9, 0, 5};
  EXPECT_EQ(p.plane[0], expected_luma(before, 736, 576, time_code_glyphs(digits, 1), 1));
}

// ---- Draw and restore ----------------------------------------------------------------------------

struct Geometry {
  int32_t width, height, chroma_format;
  bool half_width;
};

TEST(Overlay, DrawThenRestoreIsIdentityEverywhere) {
  const Geometry geometries[] = {{720, 576, 1, false},   {720, 576, 2, false}, {720, 576, 3, false},
                                 {720, 576, 1, true},    {720, 480, 2, true},  {352, 288, 1, false},
                                 {176, 144, 3, true},    {32, 16, 1, false},   {48, 32, 2, false},
                                 {1920, 1088, 1, false}, {16, 32, 1, false}};
  const uint8_t flag_sets[] = {ALL_ITEMS, OVERLAY_FLAG_TIME_CODE, OVERLAY_FLAG_PICTURE_TYPE | OVERLAY_FLAG_DROP_FRAME,
                               OVERLAY_FLAG_MARKER_BIT};
  Random random(0x0E71);
  for (const Geometry &g : geometries) {
    OverlayPicture p(g.width, g.height, g.chroma_format, g.half_width);
    // Every restore gives the planes back as they were, so they are filled once.
    p.fill(random);
    for (int32_t scale = 0; scale <= 7; ++scale) {
      for (uint8_t flags : flag_sets) {
        p.time_code(random.range(0, 23), random.range(0, 59), random.range(0, 59), random.range(0, 29),
                    random.range(0, 1), random.range(0, 1));
        p.picture->picture_coding_type = random.range(1, 3);
        std::vector<uint8_t> before[3] = {p.plane[0], p.plane[1], p.plane[2]};
        draw_overlay(p.picture, fixed(flags, static_cast<uint8_t>(scale)), false);
        const std::string where = std::to_string(g.width) + "x" + std::to_string(g.height) + " format " +
                                  std::to_string(g.chroma_format) + (g.half_width ? " half" : "") + " scale " +
                                  std::to_string(scale) + " flags " + std::to_string(flags);
        ASSERT_TRUE(p.picture->overlay.drawn) << where;
        // Large glyphs on small pictures may all fall below the picture: nothing to see then.
        if (g.width >= 352 && scale <= 2) {
          ASSERT_NE(p.plane[0], before[0]) << where;
        }
        draw_overlay(p.picture, fixed(0, 0), true);
        EXPECT_FALSE(p.picture->overlay.drawn) << where;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(p.plane[k], before[k]) << "plane " << k << ", " << where;
      }
    }
  }
}

TEST(Overlay, AutomaticScaleFollowsTheSettings) {
  OverlayPicture p(1920, 1088);
  draw_overlay(p.picture, {OVERLAY_FLAG_TIME_CODE, 5, 1, 1080}, false);
  EXPECT_EQ(p.picture->overlay.scale, 2);
  EXPECT_EQ(p.picture->overlay.auto_scale, 1);
  EXPECT_EQ(p.picture->overlay.region_height[0], 12u * 4);
  restore_overlay(p.picture);
  // A picture that knows its own height scales by it.
  p.picture->vertical_size = 480;
  draw_overlay(p.picture, {OVERLAY_FLAG_TIME_CODE, 5, 1, 1080}, false);
  EXPECT_EQ(p.picture->overlay.scale, 1);
  restore_overlay(p.picture);
  draw_overlay(p.picture, {OVERLAY_FLAG_TIME_CODE, 5, 0, 1080}, false);
  EXPECT_EQ(p.picture->overlay.scale, 5);
  EXPECT_EQ(p.picture->overlay.region_height[0], 12u * 32);
}

TEST(Overlay, NothingOnTinyPlanesOrWithoutFlags) {
  // A luma pitch or height (halved at half width) of 10 or less gets no overlay.
  for (int shape = 0; shape < 3; ++shape) {
    OverlayPicture p(64, 64);
    if (shape == 0) p.set_layout(16, 16, 1, true);  // height 16, halved to 8
    if (shape == 1) p.layout.plane[0].pitch = 10;
    if (shape == 2) p.layout.plane[0].height = 10;
    Random random(4);
    p.fill(random);
    std::vector<uint8_t> before[3] = {p.plane[0], p.plane[1], p.plane[2]};
    draw_overlay(p.picture, fixed(ALL_ITEMS, 0), false);
    EXPECT_FALSE(p.picture->overlay.drawn) << shape;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.plane[k], before[k]) << shape;
  }
  OverlayPicture p(352, 288);
  const std::vector<uint8_t> before = p.plane[0];
  draw_overlay(p.picture, fixed(0, 1), false);
  EXPECT_FALSE(p.picture->overlay.drawn);
  EXPECT_EQ(p.plane[0], before);
  EXPECT_EQ(p.picture->overlay.region_width[0], 0u);
}

TEST(Overlay, FailedSaveAllocationDrawsAndRestoresNothing) {
  OverlayPicture p(720, 576);
  Random random(5);
  p.fill(random);
  // A first overlay at scale 0 saves a small region; the picture is then decoded anew.
  draw_overlay(p.picture, fixed(ALL_ITEMS, 0), false);
  restore_overlay(p.picture);
  p.fill(random);
  std::vector<uint8_t> before[3] = {p.plane[0], p.plane[1], p.plane[2]};
  // A larger overlay needs a larger save area, whose allocation fails: nothing is drawn, and the
  // restore that delivery makes afterwards must not write the stale samples of the first overlay.
  heap_fail_after(1, true);
  draw_overlay(p.picture, fixed(ALL_ITEMS, 2), false);
  heap_fail_after(0);
  EXPECT_FALSE(p.picture->overlay.drawn);
  restore_overlay(p.picture);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.plane[k], before[k]) << k;
  // A picture whose save area record could not be made at construction gets one at drawing.
  delete p.picture->overlay.save_area;
  p.picture->overlay.save_area = nullptr;
  draw_overlay(p.picture, fixed(ALL_ITEMS, 1), false);
  EXPECT_TRUE(p.picture->overlay.drawn);
  restore_overlay(p.picture);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.plane[k], before[k]) << k;
}

TEST(Overlay, RestoreStaysInsideShrunkPlanes) {
  // The overlay is drawn on a large picture; its planes are then replaced by smaller ones while
  // the drawn flag is still set. The restore writes only inside the new planes (the planes are
  // allocated to their exact sizes, so the address sanitizer sees any write past them).
  OverlayPicture p(720, 576);
  draw_overlay(p.picture, fixed(ALL_ITEMS, 3), false);
  ASSERT_TRUE(p.picture->overlay.drawn);
  p.set_layout(64, 32, 1, false);
  restore_overlay(p.picture);
  EXPECT_FALSE(p.picture->overlay.drawn);
  // A second restore does nothing.
  Random random(6);
  p.fill(random);
  const std::vector<uint8_t> before = p.plane[0];
  restore_overlay(p.picture);
  EXPECT_EQ(p.plane[0], before);
}

}  // namespace
}  // namespace zelnar

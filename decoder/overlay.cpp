/*
 * Draws text items into a picture's planes from a built-in glyph font and later puts the covered
 * samples back. draw_overlay drives it: the geometry is read from the plane layout, the glyphs are
 * placed and the save regions sized from them, the regions are copied out, and only then are the
 * glyphs written. The picture's own overlay record carries the save pointers, region sizes and
 * drawn mark from the draw to the later restore. Restore before drawing again, or the second save
 * captures the text instead of the picture.
 */
#include "decoder/overlay.h"

#include <string.h>

#include "decoder/aligned_buffer.h"
#include "decoder/picture.h"
#include "decoder/plane_layout.h"
#include "decoder/video_decoder.h"

namespace zelnar {

namespace {

// The glyphs as drawn ('#' stroke, '.' background), in font order: the digits 0 to 9, the colon,
// I, P, B, the dash and the word Frame, MB, DF.
constexpr const char *GLYPH_ART[] = {
    // 0
    "........"
    ".######."
    ".######."
    ".##..##."
    ".##..##."
    ".##..##."
    ".##..##."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    "........",
    // 1
    "........"
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "..####.."
    "..####.."
    "........",
    // 2
    "........"
    ".######."
    ".######."
    ".....##."
    ".....##."
    ".######."
    ".######."
    ".##....."
    ".##....."
    ".######."
    ".######."
    "........",
    // 3
    "........"
    ".######."
    ".######."
    ".....##."
    ".....##."
    "..#####."
    "..#####."
    ".....##."
    ".....##."
    ".######."
    ".######."
    "........",
    // 4
    "........"
    ".##..##."
    ".##..##."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    "........",
    // 5
    "........"
    ".######."
    ".######."
    ".##....."
    ".##....."
    ".######."
    ".######."
    ".....##."
    ".....##."
    ".######."
    ".######."
    "........",
    // 6
    "........"
    ".######."
    ".######."
    ".##....."
    ".##....."
    ".######."
    ".######."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    "........",
    // 7
    "........"
    ".######."
    ".######."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    ".....##."
    "........",
    // 8
    "........"
    ".######."
    ".######."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    "........",
    // 9
    "........"
    ".######."
    ".######."
    ".##..##."
    ".##..##."
    ".######."
    ".######."
    ".....##."
    ".....##."
    ".######."
    ".######."
    "........",
    // :
    "........"
    "........"
    "........"
    "...##..."
    "...##..."
    "........"
    "........"
    "...##..."
    "...##..."
    "........"
    "........"
    "........",
    // I
    ".........."
    "..######.."
    "..######.."
    "....##...."
    "....##...."
    "....##...."
    "....##...."
    "....##...."
    "....##...."
    "..######.."
    "..######.."
    "..........",
    // P
    ".........."
    ".#######.."
    ".#######.."
    ".##...##.."
    ".##...##.."
    ".#######.."
    ".#######.."
    ".##......."
    ".##......."
    ".##......."
    ".##......."
    "..........",
    // B
    ".........."
    ".#######.."
    ".#######.."
    ".##...##.."
    ".##...##.."
    ".########."
    ".########."
    ".##....##."
    ".##....##."
    ".########."
    ".########."
    "..........",
    // -Frame
    "................................................"
    ".......#######.................................."
    ".......#######.................................."
    ".......##......######.######.########.######...."
    ".......##......######.######.########.######...."
    ".#####.######..##.........##.##.##.##.##..##...."
    ".#####.######..##.....######.##.##.##.######...."
    ".......##......##.....######.##.##.##.######...."
    ".......##......##.....##..##.##.##.##.##........"
    ".......##......##.....######.##.##.##.######...."
    ".......##......##.....######.##.##.##.######...."
    "................................................",
    // MB
    "......................"
    ".##########..#######.."
    ".##########..#######.."
    ".##..##..##..##...##.."
    ".##..##..##..##...##.."
    ".##..##..##..########."
    ".##..##..##..########."
    ".##..##..##..##....##."
    ".##..##..##..##....##."
    ".##..##..##..########."
    ".##..##..##..########."
    "......................",
    // DF
    "...................."
    ".#######...########."
    ".########..########."
    ".##....##..##......."
    ".##....##..##......."
    ".##....##..######..."
    ".##....##..######..."
    ".##....##..##......."
    ".##....##..##......."
    ".########..##......."
    ".#######...##......."
    "....................",
};

constexpr OverlayFont build_font() {
  OverlayFont font{};
  int32_t offset = 0;
  for (const char *art : GLYPH_ART) {
    for (int32_t i = 0; art[i] != '\0'; ++i) font.bytes[offset++] = art[i] == '#' ? 255 : 0;
  }
  return font;
}

constexpr int32_t art_bytes() {
  int32_t total = 0;
  for (const char *art : GLYPH_ART) {
    for (int32_t i = 0; art[i] != '\0'; ++i) ++total;
  }
  return total;
}
// Adjacent string literals join silently, so a dropped or doubled character in a row would shift
// all later glyphs. The total catches that, but not two errors that cancel out.
static_assert(art_bytes() == OVERLAY_FONT_BYTES, "the glyphs fill the font exactly");

inline int32_t minimum(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t maximum(int32_t a, int32_t b) { return a > b ? a : b; }

// The two digits of a two-digit field, and the last digit of a flag. A counter that went past 99
// shows its last two digits.
inline int32_t tens_digit(int32_t value) { return value < 0 ? 0 : (value / 10) % 10; }
// With 123 the pair of functions gives 2 and 3. A negative value gives 0 in both, so the font
// index stays within 0 to 9.
inline int32_t ones_digit(int32_t value) { return value < 0 ? 0 : value % 10; }

// The top-left corner of every saved region: (10, 10) in luma, the same point in chroma.
constexpr int32_t ORIGIN = 10;
// For a subsampled chroma plane 10 >> 1 gives 5. Saving, drawing and restoring have to agree on
// this corner.
inline int32_t origin_x(const OverlayGeometry &g, int k) { return k == 0 ? ORIGIN : ORIGIN >> g.chroma_x_shift; }
inline int32_t origin_y(const OverlayGeometry &g, int k) { return k == 0 ? ORIGIN : ORIGIN >> g.chroma_y_shift; }

// Appends without checking the room left, so the glyph array must hold the largest layout. With
// all four flags set that is 11 for the time code, 2 for the picture type and 3 for each flag
// item, 19 in all.
struct Placer {
  OverlayLayout *layout;
  int32_t S;
  void glyph(int32_t offset, int32_t width, int32_t x, int32_t y) {
    layout->glyph[layout->glyph_count++] = {offset, width, x, y};
  }
};

}  // namespace

constexpr OverlayFont FONT_VALUE = build_font();
// Copying from a constexpr value makes this constant-initialised, so the font is filled before any
// dynamic initialiser runs.
const OverlayFont OVERLAY_FONT = FONT_VALUE;

OverlaySettings overlay_settings(const VideoDecoder &decoder) {
  return {decoder.overlay_flags, decoder.overlay_scale, decoder.overlay_auto_scale, decoder.sequence.vertical_size};
}

// Picks the largest scale whose 10 << s still fits in five percent of the height. The thresholds
// rise with s, so the last match wins: 480 lines give 24, which reaches 20 but not 40, hence scale
// 1; 1080 lines give 54, hence scale 2. Below 400 lines, zero and negative heights included, the
// result is 0.
int32_t overlay_auto_scale(int32_t vertical_size) {
  const int32_t height = vertical_size * 5 / 100;
  int32_t scale = 0;
  for (int32_t s = 0; s <= 7; ++s) {
    if (height >= (10 << s)) scale = s;
  }
  return scale;
}

// Returns false, leaving g untouched, when the layout or a plane is absent.
bool overlay_geometry(const Picture &picture, OverlayGeometry *g) {
  const PlaneLayout *layout = picture.plane_layout;
  if (!layout || !picture.y || !picture.cb || !picture.cr) return false;
  const bool half_width = layout->plane[PLANE_Y].block_width == 4;
  uint8_t *planes[3] = {picture.y, picture.cb, picture.cr};
  for (int k = 0; k < 3; ++k) {
    g->plane[k] = planes[k];
    // In the half-width layout two plane lines count as one overlay row, over the same memory: a
    // pitch of 360 with 480 lines becomes 720 by 240.
    g->pitch[k] = layout->plane[k].pitch * (half_width ? 2 : 1);
    g->height[k] = layout->plane[k].height / (half_width ? 2 : 1);
  }
  // The shifts come from comparing plane sizes, so 4:2:0 gives 1 and 1, 4:2:2 gives 1 and 0, and
  // 4:4:4 gives 0 and 0. The Cb plane stands for both chroma planes.
  g->chroma_x_shift = layout->plane[PLANE_CB].width < layout->plane[PLANE_Y].width ? 1 : 0;
  g->chroma_y_shift = layout->plane[PLANE_CB].height < layout->plane[PLANE_Y].height ? 1 : 0;
  return true;
}

// Makes room for the three regions back to back in one buffer that belongs to the picture's
// overlay record. After a failure the save pointers may be stale, which is harmless only because
// draw_overlay has already cleared the drawn mark.
bool allocate_overlay_save(Picture *picture) {
  PictureOverlay &o = picture->overlay;
  uint64_t sizes[3];
  uint64_t total = 0;
  for (int k = 0; k < 3; ++k) {
    sizes[k] = static_cast<uint64_t>(o.region_width[k]) * o.region_height[k];
    total += sizes[k];
  }
  // The sum is kept in 64 bits because the buffer size is passed as 32 bits; a larger total must
  // be refused, not truncated.
  if (total > 0xFFFFFFFFu) return false;
  if (!o.save_area) {
    o.save_area = new (std::nothrow) AlignedBuffer;
    if (!o.save_area) return false;
  }
  // The buffer only grows; a smaller overlay reuses the larger allocation.
  if (o.save_area->size < total && !aligned_buffer_reset(o.save_area, static_cast<uint32_t>(total), true)) return false;
  // Derived anew each time, since the region sizes may have changed and a reset may have moved the
  // data. Null data gives three null pointers, which the copy loops skip.
  o.save[0] = o.save_area->data;
  o.save[1] = o.save[0] ? o.save[0] + sizes[0] : nullptr;
  o.save[2] = o.save[1] ? o.save[1] + sizes[1] : nullptr;
  return true;
}

// Records the settings in the picture, places the glyphs in luma coordinates and sizes the save
// regions. It fails only when the save area cannot be provided; with no flags set it succeeds with
// no glyphs and empty regions.
bool layout_overlay(Picture *picture, const OverlaySettings &settings, const OverlayGeometry &g,
                    OverlayLayout *layout) {
  PictureOverlay &o = picture->overlay;
  o.flags = settings.flags;
  o.auto_scale = settings.auto_scale;
  // The automatic scale follows the picture's own height when it is known (a later sequence header
  // may already announce another).
  const int32_t vertical_size = picture->vertical_size > 0 ? picture->vertical_size : settings.vertical_size;
  // Both sources keep the scale within 0 to 7, so the magnification S is a power of two from 1 to
  // 128.
  o.scale = static_cast<uint8_t>(settings.auto_scale ? overlay_auto_scale(vertical_size) : settings.scale & 7);
  layout->glyph_count = 0;
  layout->scale = o.scale;
  for (int k = 0; k < 3; ++k) o.region_width[k] = o.region_height[k] = 0;

  if (o.flags) {
    const int32_t S = 1 << o.scale;
    const int32_t P = g.pitch[PLANE_Y];
    Placer place = {layout, S};
    int32_t x = ORIGIN, y = ORIGIN;
    // Items that do not fit before the pitch start a new line.
    auto fit = [&](int32_t item_width) {
      // The widths passed in leave out the gap of 8 that follows an item. At S = 4 and a pitch of
      // 720, the picture type ends at 394 + 232 = 626 and fits, but the marker item would end at
      // 658 + 152 = 810, so it moves to x = 10, y = 74.
      if (x + item_width * S > P) {
        y += 16 * S;
        x = ORIGIN;
      }
    };
    if (o.flags & OVERLAY_FLAG_TIME_CODE) {
      const TimeCode &t = picture->time_code;
      const int32_t fields[4] = {t.hours, t.minutes, t.seconds, t.pictures};
      for (int32_t i = 0; i < 4; ++i) {
        // Each field takes 24 units: two digits of 8 and a gap of 8 that holds the next field's
        // colon. At S = 1 the first digits stand at 10 and 18, the colon at 26 and the next field
        // at 34.
        const int32_t at = x + 24 * S * i;
        if (i > 0) place.glyph(OVERLAY_COLON_OFFSET, OVERLAY_COLON_WIDTH, at - 8 * S, y);
        place.glyph(overlay_digit_offset(tens_digit(fields[i])), OVERLAY_DIGIT_WIDTH, at, y);
        place.glyph(overlay_digit_offset(ones_digit(fields[i])), OVERLAY_DIGIT_WIDTH, at + 8 * S, y);
      }
      x = ORIGIN + 96 * S;
    }
    if (o.flags & OVERLAY_FLAG_PICTURE_TYPE) {
      fit(58);
      const int32_t type = picture->picture_coding_type;
      // Any other coding type leaves the letter's place blank, while the rest of the item keeps
      // its position.
      if (type >= 1 && type <= 3) place.glyph(overlay_letter_offset(type), OVERLAY_LETTER_WIDTH, x, y);
      place.glyph(OVERLAY_DASH_FRAME_OFFSET, OVERLAY_DASH_FRAME_WIDTH, x + 10 * S, y);
      x += 66 * S;
    }
    if (o.flags & OVERLAY_FLAG_MARKER_BIT) {
      fit(38);
      place.glyph(OVERLAY_MB_OFFSET, OVERLAY_MB_WIDTH, x, y);
      place.glyph(OVERLAY_COLON_OFFSET, OVERLAY_COLON_WIDTH, x + 22 * S, y);
      place.glyph(overlay_digit_offset(ones_digit(picture->time_code.marker_bit)), OVERLAY_DIGIT_WIDTH, x + 30 * S, y);
      x += 46 * S;
    }
    if (o.flags & OVERLAY_FLAG_DROP_FRAME) {
      fit(36);
      place.glyph(OVERLAY_DF_OFFSET, OVERLAY_DF_WIDTH, x, y);
      place.glyph(OVERLAY_COLON_OFFSET, OVERLAY_COLON_WIDTH, x + 20 * S, y);
      place.glyph(overlay_digit_offset(ones_digit(picture->time_code.drop_frame_flag)), OVERLAY_DIGIT_WIDTH, x + 28 * S,
                  y);
    }

    // The regions reach to the right and bottom edges of the farthest glyph boxes. Each plane's
    // region is taken from those edges in its own coordinates and clipped to its own pitch and
    // height, so that every sample a glyph writes in any plane is saved.
    int32_t right = ORIGIN, bottom = ORIGIN;
    for (int32_t i = 0; i < layout->glyph_count; ++i) {
      right = maximum(right, layout->glyph[i].x + layout->glyph[i].width * S);
      bottom = maximum(bottom, layout->glyph[i].y + OVERLAY_GLYPH_ROWS * S);
    }
    for (int k = 0; k < 3; ++k) {
      const int32_t xs = k == 0 ? 0 : g.chroma_x_shift, ys = k == 0 ? 0 : g.chroma_y_shift;
      // Rounding the edge up covers a chroma sample that is only half under a glyph. A lone time
      // code at S = 1 ends at 98 by 22, so luma saves 88 by 12 samples and 4:2:0 chroma 44 by 6.
      const int32_t plane_right = minimum((right + (1 << xs) - 1) >> xs, g.pitch[k]);
      const int32_t plane_bottom = minimum((bottom + (1 << ys) - 1) >> ys, g.height[k]);
      // A plane too small to reach the origin would give a negative size, which must become 0
      // before the conversion to unsigned.
      o.region_width[k] = static_cast<uint32_t>(maximum(plane_right - origin_x(g, k), 0));
      o.region_height[k] = static_cast<uint32_t>(maximum(plane_bottom - origin_y(g, k), 0));
    }
  }
  return allocate_overlay_save(picture);
}

// Writes an opaque box: stroke and background samples both replace the picture, clipped at the
// right and bottom only, so x and y must not be negative. Each font sample is repeated S times
// both ways; at scale 2, column offset 5 reads font column 1.
void draw_overlay_glyph(const OverlayGeometry &g, const uint8_t *glyph, int32_t x, int32_t y, int32_t width,
                        int32_t scale) {
  const int32_t S = 1 << scale;
  const int32_t P = g.pitch[PLANE_Y], H = g.height[PLANE_Y];
  if (x < P && y < H) {
    const int32_t last_row = minimum(y + OVERLAY_GLYPH_ROWS * S, H), last_column = minimum(x + width * S, P);
    for (int32_t r = y; r < last_row; ++r) {
      const uint8_t *source = glyph + ((r - y) >> scale) * width;
      uint8_t *row = g.plane[PLANE_Y] + r * P;
      for (int32_t c = x; c < last_column; ++c) row[c] = source[(c - x) >> scale];
    }
  }
  const int32_t cx = x >> g.chroma_x_shift, cy = y >> g.chroma_y_shift;
  const int32_t cw = (width * S) >> g.chroma_x_shift, ch = (OVERLAY_GLYPH_ROWS * S) >> g.chroma_y_shift;
  for (int k = 1; k < 3; ++k) {
    // Besides skipping boxes outside the plane, this keeps the column count from going negative,
    // which memset would take as a huge size.
    if (cx >= g.pitch[k] || cy >= g.height[k]) continue;
    const int32_t last_row = minimum(cy + ch, g.height[k]), columns = minimum(cx + cw, g.pitch[k]) - cx;
    // 0x80 is the neutral chroma value, so the box shows as plain black and white.
    for (int32_t r = cy; r < last_row; ++r) memset(g.plane[k] + r * g.pitch[k] + cx, 0x80, columns);
  }
}

// Saved rows are packed at the region's width, without the plane's pitch. Nothing is clipped here:
// the sizes must already fit the planes, as layout_overlay makes them.
void copy_overlay_region(const OverlayGeometry &g, uint8_t *const save[3], const uint32_t widths[3],
                         const uint32_t heights[3], bool restore) {
  for (int k = 0; k < 3; ++k) {
    if (!save[k] || widths[k] == 0 || heights[k] == 0) continue;
    uint8_t *area = save[k];
    uint8_t *plane = g.plane[k] + origin_y(g, k) * g.pitch[k] + origin_x(g, k);
    for (uint32_t r = 0; r < heights[k]; ++r, area += widths[k], plane += g.pitch[k]) {
      if (restore) {
        memcpy(plane, area, widths[k]);
      } else {
        memcpy(area, plane, widths[k]);
      }
    }
  }
}

void draw_overlay(Picture *picture, const OverlaySettings &settings, bool restore) {
  PictureOverlay &o = picture->overlay;
  OverlayGeometry g;
  // Without usable planes or any room beyond the origin nothing can be drawn or put back, so an
  // earlier drawing is forgotten as well.
  if (!overlay_geometry(*picture, &g) || g.pitch[PLANE_Y] <= ORIGIN || g.height[PLANE_Y] <= ORIGIN) {
    o.drawn = 0;
    return;
  }
  if (restore) {
    // Only a drawing that saved its regions is undone, and only inside the current planes.
    if (!o.drawn) return;
    for (int k = 0; k < 3; ++k) {
      if (!o.save[k]) continue;
      const int32_t room_x = maximum(g.pitch[k] - origin_x(g, k), 0), room_y = maximum(g.height[k] - origin_y(g, k), 0);
      // The planes may be smaller now than at the draw. With 88 samples saved per row and room for
      // 60, 60 are copied while the source still advances by 88.
      const uint32_t width = minimum(static_cast<int32_t>(o.region_width[k]), room_x);
      const uint32_t height = minimum(static_cast<int32_t>(o.region_height[k]), room_y);
      // Each saved row keeps the width it was saved with.
      uint8_t *plane = g.plane[k] + origin_y(g, k) * g.pitch[k] + origin_x(g, k);
      for (uint32_t r = 0; r < height; ++r) memcpy(plane + r * g.pitch[k], o.save[k] + r * o.region_width[k], width);
    }
    // Makes a second restore do nothing, so old samples cannot overwrite a newer picture.
    o.drawn = 0;
    return;
  }
  // Cleared before the layout, which overwrites the region sizes and save pointers that an earlier
  // drawing would need for its restore.
  o.drawn = 0;
  OverlayLayout layout;
  if (!layout_overlay(picture, settings, g, &layout) || !o.flags) return;
  // All regions are saved before the first glyph is written, because the glyphs share one region
  // per plane and a later save would pick up text.
  copy_overlay_region(g, o.save, o.region_width, o.region_height, false);
  for (int32_t i = 0; i < layout.glyph_count; ++i) {
    const OverlayGlyph &glyph = layout.glyph[i];
    draw_overlay_glyph(g, OVERLAY_FONT.bytes + glyph.offset, glyph.x, glyph.y, glyph.width, layout.scale);
  }
  // Set last, so that a restore acts only on regions that were really saved.
  o.drawn = 1;
}

}  // namespace zelnar

// The text overlay: a line of white-on-black glyphs burnt into the luma plane of an output picture
// (its time code, its type, and the GOP's marker bit and drop-frame flag), with neutral chroma
// under the glyphs. The samples it covers are saved first, so that a reference picture can be put
// back before later pictures are predicted from it.
#ifndef ZELNAR_DECODER_OVERLAY_H
#define ZELNAR_DECODER_OVERLAY_H

#include <stdint.h>

namespace zelnar {

class Picture;
class VideoDecoder;

// Items of the decoder's overlay_flags (and of each picture's copy).
constexpr uint8_t OVERLAY_FLAG_TIME_CODE = 0x1;     // HH:MM:SS:FF
constexpr uint8_t OVERLAY_FLAG_PICTURE_TYPE = 0x2;  // I, P or B, then "-Frame"
constexpr uint8_t OVERLAY_FLAG_MARKER_BIT = 0x4;    // "MB:" and the digit
constexpr uint8_t OVERLAY_FLAG_DROP_FRAME = 0x8;    // "DF:" and the digit

// The glyphs one after another, each row by row, 12 rows high, one byte per pixel: 255 for the
// stroke, 0 for the background.
constexpr int32_t OVERLAY_GLYPH_ROWS = 12;
constexpr int32_t OVERLAY_FONT_BYTES = 2496;
struct OverlayFont {
  uint8_t bytes[OVERLAY_FONT_BYTES];
};
extern const OverlayFont OVERLAY_FONT;

// Offsets and widths of the glyphs in the font.
constexpr int32_t OVERLAY_DIGIT_WIDTH = 8;  // digit d at 96 * d
constexpr int32_t OVERLAY_COLON_OFFSET = 960;
constexpr int32_t OVERLAY_COLON_WIDTH = 8;
constexpr int32_t OVERLAY_LETTER_WIDTH = 10;  // I, P, B at 936 + 120 * picture_coding_type
constexpr int32_t OVERLAY_DASH_FRAME_OFFSET = 1416;
constexpr int32_t OVERLAY_DASH_FRAME_WIDTH = 48;
constexpr int32_t OVERLAY_MB_OFFSET = 1992;
constexpr int32_t OVERLAY_MB_WIDTH = 22;
constexpr int32_t OVERLAY_DF_OFFSET = 2256;
constexpr int32_t OVERLAY_DF_WIDTH = 20;
inline int32_t overlay_digit_offset(int32_t digit) { return 96 * digit; }
inline int32_t overlay_letter_offset(int32_t picture_coding_type) { return 936 + 120 * picture_coding_type; }

// What the decoder's settings say for one drawing.
struct OverlaySettings {
  uint8_t flags;          // OVERLAY_FLAG_*
  uint8_t scale;          // fixed scale 0 .. 7
  uint8_t auto_scale;     // the scale follows the picture height
  int32_t vertical_size;  // the decoder's, for pictures that do not know their own
};
OverlaySettings overlay_settings(const VideoDecoder &decoder);

// The largest scale s in 0 .. 7 with vertical_size * 5 / 100 >= 10 * 2^s, 0 when none.
int32_t overlay_auto_scale(int32_t vertical_size);

// The planes as the overlay draws on them: at half horizontal resolution every pitch is doubled
// and every plane height halved, so the overlay lands on every second row.
struct OverlayGeometry {
  uint8_t *plane[3];
  int32_t pitch[3];
  int32_t height[3];
  int32_t chroma_x_shift;  // 1 when the chroma planes have half the luma columns
  int32_t chroma_y_shift;  // 1 when they have half the luma rows
};
// False when the picture has no layout or no planes.
bool overlay_geometry(const Picture &picture, OverlayGeometry *geometry);

// One glyph placed by the layout: its offset and width in the font, and its luma position.
struct OverlayGlyph {
  int32_t offset, width, x, y;
};
constexpr int32_t OVERLAY_MAX_GLYPHS = 19;
struct OverlayLayout {
  int32_t glyph_count;
  OverlayGlyph glyph[OVERLAY_MAX_GLYPHS];
  int32_t scale;
};

// Copies the settings into the picture, places the items, computes the three saved regions and
// sizes the save area. False when the save area cannot be allocated.
bool layout_overlay(Picture *picture, const OverlaySettings &settings, const OverlayGeometry &geometry,
                    OverlayLayout *layout);
// Draws one glyph of width w at luma (x, y), scale factor 2^scale: the glyph's pixels in luma,
// 0x80 in both chroma planes under the glyph box; everything clipped to each plane.
void draw_overlay_glyph(const OverlayGeometry &geometry, const uint8_t *glyph, int32_t x, int32_t y, int32_t width,
                        int32_t scale);
// Copies the regions (luma from (10, 10), chroma from its chroma position) between the planes and
// the save area, in the direction asked.
void copy_overlay_region(const OverlayGeometry &geometry, uint8_t *const save[3], const uint32_t widths[3],
                         const uint32_t heights[3], bool restore);
// Sizes the save area for the picture's regions and sets the save pointers; false on failure.
bool allocate_overlay_save(Picture *picture);

// Draws the overlay (restore false: lay out, save, draw) or puts the saved samples back (restore
// true). A restore writes only what a drawing saved, and only inside the picture's current planes.
void draw_overlay(Picture *picture, const OverlaySettings &settings, bool restore);

}  // namespace zelnar

#endif

// Blending the visible sub-picture onto a host frame, in YCbCr for the YUV formats and in RGB for
// the RGB formats, and the RGB table that follows the palette.
//
// Area coordinates are frame coordinates. A host that gives its frame's width and height (both above
// 0) has the area clipped to them, so nothing is written outside the frame: a planar chroma sample is
// mixed only when it lies inside chroma planes of half the frame's width and height (rounded down),
// and a packed 4:2:2 pixel pair only when both of its columns lie inside the row. The blend needs
// only the FOURCC, the planes and the pitches, so a host may leave the width or the height 0: the
// whole area is then blended, and the host's planes must hold it. A frame without the planes that
// its format writes is left alone.
#include <string.h>

#include "subpic/subpic_decoder.h"

namespace zelnar {

namespace {

enum class Layout { NONE, I420, YV12, YUY2, UYVY, VUYA, RGB24, RGB32, R555, R565 };

Layout layout_of(uint32_t fourcc) {
  switch (fourcc) {
    case ZELNAR_FOURCC('I', '4', '2', '0'):
      return Layout::I420;
    case ZELNAR_FOURCC('Y', 'V', '1', '2'):
      return Layout::YV12;
    case ZELNAR_FOURCC('Y', 'U', 'Y', '2'):
    case ZELNAR_FOURCC('Y', 'U', 'Y', 'V'):
    case ZELNAR_FOURCC('Y', 'u', 'Y', 'v'):
      return Layout::YUY2;
    case ZELNAR_FOURCC('U', 'Y', 'V', 'Y'):
      return Layout::UYVY;
    case ZELNAR_FOURCC('V', 'U', 'Y', 'A'):
      return Layout::VUYA;
    case ZELNAR_FOURCC('B', 'G', 'R', '3'):
      return Layout::RGB24;
    case ZELNAR_FOURCC('B', 'G', 'R', '4'):
    case ZELNAR_FOURCC('B', 'G', 'R', 'A'):
    case ZELNAR_FOURCC('R', '3', '2', 'C'):
      return Layout::RGB32;
    case ZELNAR_FOURCC('R', '5', '5', '5'):
      return Layout::R555;
    case ZELNAR_FOURCC('R', '5', '6', '5'):
      return Layout::R565;
    default:
      return Layout::NONE;
  }
}

// One component under contrast c (1-15): 15 takes the palette value, below that both products are
// truncated on their own, so the sum never passes 255.
uint8_t mix(uint32_t old, uint32_t value, uint32_t c) {
  if (c == 15) return static_cast<uint8_t>(value);
  const uint32_t a = c + 1;
  return static_cast<uint8_t>(((old * (16 - a)) >> 4) + ((a * value) >> 4));
}

void mix_into(uint8_t *sample, uint32_t value, uint32_t c) { *sample = mix(*sample, value, c); }

uint8_t *row_of(uint8_t *plane, int32_t pitch, int32_t row) {
  return plane + static_cast<ptrdiff_t>(static_cast<int64_t>(row) * pitch);
}

uint16_t load16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void store16(uint8_t *p, uint32_t word) {
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
}

// A 5-5-5 or 5-6-5 pixel: its fields scaled to 8 bits, mixed, and their top bits written back.
void mix_16bit(uint8_t *p, const uint8_t *rgb, uint32_t c, bool g6) {
  const uint32_t word = load16(p);
  const uint32_t gshift = g6 ? 2 : 3, rshift = g6 ? 11 : 10;
  const uint32_t r = ((word >> rshift) & 31) << 3;
  const uint32_t g = ((word >> 5) & (g6 ? 63 : 31)) << gshift;
  const uint32_t b = (word & 31) << 3;
  const uint32_t nr = mix(r, rgb[1], c), ng = mix(g, rgb[2], c), nb = mix(b, rgb[3], c);
  store16(p, ((nr >> 3) << rshift) | ((ng >> gshift) << 5) | (nb >> 3));
}

struct Target {
  uint8_t *plane[3];
  int32_t pitch[3];
  int32_t width;
  int32_t height;
};

// Planar 4:2:0: Y in plane 0, the chroma sample (x >> 1, y >> 1) in the Cb and Cr planes, both rows
// addressed with the Cb plane's pitch. Every row blends an even number of columns.
void blend_planar(const Target &t, int cb_plane, int cr_plane, const SubpicDecoder &decoder,
                  const SubpicDisplayState &s) {
  const int32_t width = s.x2 - s.x1 + 1;
  const int32_t columns = width & ~1;
  const int32_t chroma_pitch = t.pitch[cb_plane];
  for (int32_t y = s.y1; y <= s.y2 && y < t.height; ++y) {
    const uint8_t *rendered = decoder.render_buffer + (y - s.y1) * width;
    uint8_t *luma = row_of(t.plane[0], t.pitch[0], y);
    const bool chroma_row = (y >> 1) < (t.height >> 1);
    uint8_t *cb = row_of(t.plane[cb_plane], chroma_pitch, y >> 1);
    uint8_t *cr = row_of(t.plane[cr_plane], chroma_pitch, y >> 1);
    for (int32_t i = 0; i < columns && s.x1 + i < t.width; ++i) {
      const uint32_t c = rendered[i] >> 4;
      if (c == 0) continue;
      const int32_t x = s.x1 + i;
      const uint8_t *p = decoder.palette[rendered[i] & 0xF];
      mix_into(luma + x, p[1], c);
      if (chroma_row && (x >> 1) < (t.width >> 1)) {
        mix_into(cb + (x >> 1), p[2], c);
        mix_into(cr + (x >> 1), p[3], c);
      }
    }
  }
}

// Packed 4:2:2, pixel pairs (x, x + 1): the first visible pixel of the pair sets the chroma of the
// 4-byte group that holds column x; each visible pixel mixes its own luma.
void blend_packed_422(const Target &t, bool uyvy, const SubpicDecoder &decoder, const SubpicDisplayState &s) {
  const int32_t width = s.x2 - s.x1 + 1;
  const int32_t columns = width & ~1;
  const int luma_at = uyvy ? 1 : 0, cb_at = uyvy ? 0 : 1, cr_at = uyvy ? 2 : 3;
  for (int32_t y = s.y1; y <= s.y2 && y < t.height; ++y) {
    const uint8_t *rendered = decoder.render_buffer + (y - s.y1) * width;
    uint8_t *line = row_of(t.plane[0], t.pitch[0], y);
    for (int32_t i = 0; i < columns && s.x1 + i + 1 < t.width; i += 2) {
      const int32_t x = s.x1 + i;
      const uint32_t c0 = rendered[i] >> 4, c1 = rendered[i + 1] >> 4;
      const uint8_t *p0 = decoder.palette[rendered[i] & 0xF];
      const uint8_t *p1 = decoder.palette[rendered[i + 1] & 0xF];
      uint8_t *group = line + (x & ~1) * 2;
      uint8_t *luma0 = line + 2 * x + luma_at;
      uint8_t *luma1 = line + 2 * (x + 1) + luma_at;
      if (c0 != 0) {
        mix_into(luma0, p0[1], c0);
        mix_into(group + cb_at, p0[2], c0);
        mix_into(group + cr_at, p0[3], c0);
        if (c1 != 0) mix_into(luma1, p1[1], c1);
      } else if (c1 != 0) {
        mix_into(luma1, p1[1], c1);
        mix_into(group + cb_at, p1[2], c1);
        mix_into(group + cr_at, p1[3], c1);
      }
    }
  }
}

// Formats of one pixel per sample group: VUYA, 24- and 32-bit RGB (R in byte 0), 5-5-5 and 5-6-5.
void blend_pixels(const Target &t, Layout layout, const SubpicDecoder &decoder, const SubpicDisplayState &s) {
  const int32_t width = s.x2 - s.x1 + 1;
  for (int32_t y = s.y1; y <= s.y2 && y < t.height; ++y) {
    const uint8_t *rendered = decoder.render_buffer + (y - s.y1) * width;
    uint8_t *line = row_of(t.plane[0], t.pitch[0], y);
    for (int32_t i = 0; i < width && s.x1 + i < t.width; ++i) {
      const uint32_t c = rendered[i] >> 4;
      if (c == 0) continue;
      const int32_t x = s.x1 + i;
      const uint32_t index = rendered[i] & 0xF;
      const uint8_t *yuv = decoder.palette[index];
      const uint8_t *rgb = decoder.rgb[index];
      switch (layout) {
        case Layout::VUYA: {
          uint8_t *p = line + 4 * x;
          mix_into(p + 0, yuv[3], c);
          mix_into(p + 1, yuv[2], c);
          mix_into(p + 2, yuv[1], c);
          break;
        }
        case Layout::RGB24:
        case Layout::RGB32: {
          uint8_t *p = line + (layout == Layout::RGB24 ? 3 : 4) * x;
          mix_into(p + 0, rgb[1], c);
          mix_into(p + 1, rgb[2], c);
          mix_into(p + 2, rgb[3], c);
          break;
        }
        case Layout::R555:
        case Layout::R565:
          mix_16bit(line + 2 * x, rgb, c, layout == Layout::R565);
          break;
        default:
          return;
      }
    }
  }
}

// The conversion of one palette entry, in extended precision (see subpic_palette_to_rgb).
__attribute__((noinline)) void convert_palette(SubpicDecoder *decoder) {
  for (int i = 0; i < 16; ++i) {
    const long double y = decoder->palette[i][1], cb = decoder->palette[i][2], cr = decoder->palette[i][3];
    const long double l = static_cast<long double>(1.164) * (y - 16);
    const long double sums[3] = {
        l + static_cast<long double>(1.596) * (cr - 128),
        l - static_cast<long double>(0.813) * (cr - 128) - static_cast<long double>(0.391) * (cb - 128),
        l + static_cast<long double>(2.018) * (cb - 128)};
    for (int k = 0; k < 3; ++k) {
      const int32_t v = static_cast<int32_t>(sums[k]);  // toward zero
      decoder->rgb[i][1 + k] = static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
    }
  }
}

}  // namespace

int32_t subpic_blend(const OutputFrame &frame, const SubpicDecoder &decoder, const SubpicDisplayState &state) {
  if (state.y1 > state.y2 || state.x1 > state.x2) return 0;
  const Layout layout = layout_of(frame.fourcc);
  const bool clipped = frame.width > 0 && frame.height > 0;
  const Target t = {{frame.plane[0], frame.plane[1], frame.plane[2]},
                    {frame.pitch[0], frame.pitch[1], frame.pitch[2]},
                    clipped ? frame.width : INT32_MAX,
                    clipped ? frame.height : INT32_MAX};
  const bool planar = layout == Layout::I420 || layout == Layout::YV12;
  if (t.plane[0] == nullptr || (planar && (t.plane[1] == nullptr || t.plane[2] == nullptr))) return 0;
  switch (layout) {
    case Layout::NONE:
      break;
    case Layout::I420:
      blend_planar(t, 1, 2, decoder, state);
      break;
    case Layout::YV12:
      blend_planar(t, 2, 1, decoder, state);
      break;
    case Layout::YUY2:
    case Layout::UYVY:
      blend_packed_422(t, layout == Layout::UYVY, decoder, state);
      break;
    default:
      blend_pixels(t, layout, decoder, state);
      break;
  }
  return 0;
}

int32_t subpic_blend_frame(SubpicDecoder *decoder, const OutputFrame &frame) {
  SubpicDisplayState state;
  if (subpic_render_active(decoder, nullptr, &state, decoder->current_time) != 0) return 1;
  if (state.display == 1) subpic_blend(frame, *decoder, state);
  return 0;
}

// Y'CbCr (studio range) to RGB: each sum in extended precision from the double constants,
// truncated toward zero and clamped to 0-255. The host may have left the x87 unit in a lower
// precision or another rounding mode: the conversion runs with extended precision and
// round-to-nearest, and the host's control word is put back afterwards.
void subpic_palette_to_rgb(SubpicDecoder *decoder) {
  uint16_t host_control;
  __asm__ __volatile__("fnstcw %0" : "=m"(host_control)::"memory");
  const uint16_t extended = static_cast<uint16_t>((host_control & ~0x0F00u) | 0x0300u);
  __asm__ __volatile__("fldcw %0" ::"m"(extended) : "memory");
  convert_palette(decoder);
  __asm__ __volatile__("fldcw %0" ::"m"(host_control) : "memory");
}

}  // namespace zelnar

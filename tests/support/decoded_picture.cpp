/*
 * Sizes, fills and copies three-plane pictures. The two plane size functions are the base for the
 * rest: make allocates from them with no padding between rows, and both copying constructors start
 * from make and then overwrite its samples. append_packed writes the same plane order that
 * from_packed reads, so the two undo each other.
 */
#include "support/decoded_picture.h"

#include <string.h>

namespace zelnar {
namespace test {

const char *chroma_format_name(ChromaFormat format) {
  switch (format) {
    case ChromaFormat::CHROMA_420:
      return "4:2:0";
    case ChromaFormat::CHROMA_422:
      return "4:2:2";
    case ChromaFormat::CHROMA_444:
      return "4:4:4";
  }
  return "?";
}

int DecodedPicture::plane_width_for(int width, ChromaFormat chroma, int plane) {
  if (plane == 0 || chroma == ChromaFormat::CHROMA_444) return width;
  // Rounding up keeps the chroma sample of an odd last column: width 5 gives 3.
  return (width + 1) / 2;
}

int DecodedPicture::plane_height_for(int height, ChromaFormat chroma, int plane) {
  if (plane == 0 || chroma != ChromaFormat::CHROMA_420) return height;
  return (height + 1) / 2;
}

size_t DecodedPicture::packed_size(int width, int height, ChromaFormat chroma) {
  size_t total = 0;
  // For example, 5 x 3 in 4:2:0 is 15 luma bytes plus two planes of 3 x 2, so 27.
  for (int p = 0; p < 3; ++p)
    total += static_cast<size_t>(plane_width_for(width, chroma, p)) * plane_height_for(height, chroma, p);
  return total;
}

DecodedPicture DecodedPicture::make(int width, int height, ChromaFormat chroma, uint8_t fill) {
  DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.chroma = chroma;
  for (int p = 0; p < 3; ++p) {
    picture.pitches[p] = picture.plane_width(p);
    picture.planes[p].assign(static_cast<size_t>(picture.pitches[p]) * picture.plane_height(p), fill);
  }
  return picture;
}

DecodedPicture DecodedPicture::copy_from(int width, int height, ChromaFormat chroma, const uint8_t *const planes[3],
                                         const int pitches[3]) {
  DecodedPicture picture = make(width, height, chroma);
  for (int p = 0; p < 3; ++p) {
    const int w = picture.plane_width(p);
    // Rows are copied singly because the source pitch may differ from the packed width; the
    // ptrdiff_t product keeps a negative pitch signed.
    for (int y = 0; y < picture.plane_height(p); ++y)
      memcpy(picture.row(p, y), planes[p] + static_cast<ptrdiff_t>(pitches[p]) * y, w);
  }
  return picture;
}

DecodedPicture DecodedPicture::from_packed(int width, int height, ChromaFormat chroma, const uint8_t *data) {
  DecodedPicture picture = make(width, height, chroma);
  for (int p = 0; p < 3; ++p) {
    // make leaves no padding, so one copy takes the whole plane; data must hold packed_size bytes.
    memcpy(picture.planes[p].data(), data, picture.planes[p].size());
    data += picture.planes[p].size();
  }
  return picture;
}

void DecodedPicture::append_packed(std::vector<uint8_t> *out) const {
  for (int p = 0; p < 3; ++p) {
    const int w = plane_width(p);
    for (int y = 0; y < plane_height(p); ++y) out->insert(out->end(), row(p, y), row(p, y) + w);
  }
}

}  // namespace test
}  // namespace zelnar

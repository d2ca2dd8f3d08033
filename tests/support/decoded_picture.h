// One decoded picture as the tests hold it: its size, chroma format and three planes (Y, Cb, Cr),
// each with its own pitch. Pictures from the reference decoders, from Y4M files and from the
// library's public hand-out all become this record, so one comparison serves them all.
#ifndef ZELNAR_TESTS_SUPPORT_DECODED_PICTURE_H
#define ZELNAR_TESTS_SUPPORT_DECODED_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace zelnar {
namespace test {

// The values of the sequence extension's chroma_format field.
enum class ChromaFormat : int { CHROMA_420 = 1, CHROMA_422 = 2, CHROMA_444 = 3 };

const char *chroma_format_name(ChromaFormat format);  // "4:2:0", "4:2:2", "4:4:4"

struct DecodedPicture {
  int width = 0;   // luma samples per row
  int height = 0;  // luma rows
  ChromaFormat chroma = ChromaFormat::CHROMA_420;
  std::vector<uint8_t> planes[3];  // Y, Cb, Cr; row y of plane p starts at pitches[p] * y
  int pitches[3] = {0, 0, 0};

  // Plane sizes: chroma is half width (rounded up) for 4:2:0 and 4:2:2, half height (rounded up)
  // for 4:2:0.
  static int plane_width_for(int width, ChromaFormat chroma, int plane);
  static int plane_height_for(int height, ChromaFormat chroma, int plane);
  int plane_width(int plane) const { return plane_width_for(width, chroma, plane); }
  int plane_height(int plane) const { return plane_height_for(height, chroma, plane); }
  // Bytes of one whole picture with packed planes (Y, then Cb, then Cr): a raw frame's size.
  static size_t packed_size(int width, int height, ChromaFormat chroma);

  const uint8_t *row(int plane, int y) const { return planes[plane].data() + static_cast<size_t>(pitches[plane]) * y; }
  uint8_t *row(int plane, int y) { return planes[plane].data() + static_cast<size_t>(pitches[plane]) * y; }
  uint8_t at(int plane, int x, int y) const { return row(plane, y)[x]; }

  // A picture with packed planes (pitch = plane width), every sample set to fill.
  static DecodedPicture make(int width, int height, ChromaFormat chroma, uint8_t fill = 0);
  // Copies a picture out of planes that someone else owns (for example a frame the library's
  // hand-out wrote): plane p's row y starts at planes[p] + pitches[p] * y; pitches may be negative.
  static DecodedPicture copy_from(int width, int height, ChromaFormat chroma, const uint8_t *const planes[3],
                                  const int pitches[3]);
  // Copies from packed planes (Y, then Cb, then Cr, no padding), as raw video and Y4M frames hold them.
  static DecodedPicture from_packed(int width, int height, ChromaFormat chroma, const uint8_t *data);
  // Appends the packed planes to out.
  void append_packed(std::vector<uint8_t> *out) const;
};

}  // namespace test
}  // namespace zelnar

#endif

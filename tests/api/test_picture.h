// A decoded picture made up for the hand-out tests and delivered through the recording decoder: the
// planes laid out as the decoder lays them out (luma width a multiple of 16, pitches of 32), each
// plane a 64-byte aligned block of exactly pitch x rows bytes of random samples, so that every level
// of the frame converter can be chosen and AddressSanitizer reports any read past a plane.
#ifndef ZELNAR_TESTS_API_TEST_PICTURE_H
#define ZELNAR_TESTS_API_TEST_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <new>

#include "decoder/picture.h"
#include "harness/random.h"
#include "support/recording_decoder.h"

namespace zelnar {
namespace test {

// Exactly `size` bytes at a 64-byte aligned address.
class AlignedBytes {
 public:
  void resize(size_t size) {
    block_.reset(static_cast<uint8_t *>(::operator new[](size, std::align_val_t(ALIGNMENT))));
    size_ = size;
  }
  uint8_t *data() { return block_.get(); }
  const uint8_t *data() const { return block_.get(); }
  size_t size() const { return size_; }

 private:
  static constexpr size_t ALIGNMENT = 64;
  struct Release {
    void operator()(uint8_t *p) const { ::operator delete[](p, std::align_val_t(ALIGNMENT)); }
  };
  std::unique_ptr<uint8_t, Release> block_;
  size_t size_ = 0;
};

struct TestPicture {
  PlaneLayout layout = {};
  AlignedBytes y, cb, cr;
  Picture *picture = nullptr;

  static int32_t round_up(int32_t v, int32_t m) { return (v + m - 1) / m * m; }

  TestPicture(RecordingDecoder *decoder, int32_t width, int32_t height, int32_t chroma_format, Random &random,
              bool progressive = true) {
    PlaneRecord &l = layout.plane[PLANE_Y];
    l.width = round_up(width, 16);
    l.height = round_up(height, 16);
    l.pitch = round_up(width, 32);
    PlaneRecord c = l;
    if (chroma_format != 3) {
      c.width = l.width / 2;
      c.height = chroma_format == 1 ? l.height / 2 : l.height;
      c.pitch = round_up(c.width, 32);
    }
    layout.plane[PLANE_CB] = layout.plane[PLANE_CR] = c;
    for (AlignedBytes *plane : {&y, &cb, &cr}) {
      const PlaneRecord &r = plane == &y ? l : c;
      plane->resize(static_cast<size_t>(r.pitch) * r.height);
      for (size_t i = 0; i < plane->size(); ++i) plane->data()[i] = random.byte();
    }
    picture = decoder->make_picture();
    picture->y = y.data();
    picture->cb = cb.data();
    picture->cr = cr.data();
    picture->plane_layout = &layout;
    picture->progressive_frame = progressive ? 1 : 0;
    picture->chroma_format = chroma_format;
    decoder->sequence_extension.chroma_format = chroma_format;
  }
  const PlaneRecord &luma() const { return layout.plane[PLANE_Y]; }
  const PlaneRecord &chroma() const { return layout.plane[PLANE_CB]; }
};

}  // namespace test
}  // namespace zelnar

#endif

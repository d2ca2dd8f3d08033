/*
 * Decodes a complete stream in one call and keeps copies of its pictures that outlive the decoder.
 * decode_stream makes the sink the decoder's owner before feeding any data, and on_picture then
 * copies the planes of each delivered picture that was not skipped. halve_columns works on such
 * copies alone, averaging pairs of columns.
 */
#include "decoder/picture_sink.h"

#include <algorithm>
#include <memory>

#include "decoder/picture.h"
#include "platform/simd_state.h"
#include "support/scoped_profile.h"

namespace zelnar {
namespace test {

void PictureSink::on_picture(Picture *picture) {
  RecordingSink::on_picture(picture);
  if (picture->damaged) ++damaged;
  // A skipped picture still counts as damaged if flagged, but adds no copy, so pictures may hold
  // fewer entries than there were calls.
  if (picture->skipped) return;
  const PlaneLayout *layout = picture->plane_layout;
  int width = decoder_->sequence.horizontal_size;
  const int height = decoder_->sequence.vertical_size;
  // The sequence size stays at full width, so with luma blocks 4 wide a 64-column sequence is
  // copied as 32 columns.
  if (layout->plane[PLANE_Y].block_width == 4) width /= 2;
  const ChromaFormat chroma = static_cast<ChromaFormat>(picture->chroma_format == 0 ? 3 : picture->chroma_format);
  const uint8_t *planes[3] = {picture->y, picture->cb, picture->cr};
  const int pitches[3] = {layout->plane[0].pitch, layout->plane[1].pitch, layout->plane[2].pitch};
  pictures.push_back(DecodedPicture::copy_from(width, height, chroma, planes, pitches));
}

int StreamDecode::units_with_status(DecodeStatus status) const {
  int count = 0;
  for (const UnitResult &u : units) count += u.status == status ? 1 : 0;
  return count;
}

StreamDecode decode_stream(const std::vector<uint8_t> &stream, const StreamDecodeOptions &options) {
  std::unique_ptr<VideoDecoder> decoder;
  {
    // The override lasts only while the constructor runs; it is gone before start_decoder.
    std::unique_ptr<ScopedProfile> profile;
    if (!options.cpu_features.empty()) profile.reset(new ScopedProfile({{"CPUFeatures", options.cpu_features}}));
    decoder.reset(new (std::nothrow) VideoDecoder(1, false));
  }
  PictureSink sink(decoder.get());
  decoder->owner = &sink;
  decoder->display_order = options.display_order;
  decoder->half_width = options.half_width;
  decoder->start_decoder();

  std::vector<uint8_t> data = stream;
  const uint8_t end_code[4] = {0, 0, 1, 0xB7};
  // The size test comes first because end() - 4 would point before the start of a shorter stream.
  if (options.end_of_data_drain &&
      (data.size() < 4 || !std::equal(end_code, end_code + 4, data.end() - 4))) {
    data.insert(data.end(), end_code, end_code + 4);
  }
  StreamDecode result;
  result.cpu_features = decoder->cpu_features;
  result.units = feed_units(decoder.get(), data);
  // The decoder leaves the MMX state as the push entries find it; the tests compute in floating point.
  clear_mmx_state();
  // The sink is declared later and would be destroyed first, so the decoder goes explicitly while
  // its owner still exists.
  decoder.reset();
  result.pictures = std::move(sink.pictures);
  result.delivered = sink.delivered;
  result.damaged = sink.damaged;
  return result;
}

DecodedPicture halve_columns(const DecodedPicture &picture) {
  DecodedPicture half = DecodedPicture::make(picture.width / 2, picture.height, picture.chroma);
  for (int p = 0; p < 3; ++p) {
    const int source_width = picture.plane_width(p);
    for (int y = 0; y < half.plane_height(p); ++y) {
      const uint8_t *row = picture.row(p, y);
      uint8_t *out = half.row(p, y);
      for (int x = 0; x < half.plane_width(p); ++x) {
        const int a = row[2 * x];
        // If 3 columns become 2, x = 1 pairs column 2 with itself.
        const int b = row[2 * x + 1 < source_width ? 2 * x + 1 : source_width - 1];
        // Halves round up: 10 and 11 give 11.
        out[x] = static_cast<uint8_t>((a + b + 1) >> 1);
      }
    }
  }
  return half;
}

}  // namespace test
}  // namespace zelnar

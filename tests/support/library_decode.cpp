/*
 * Feeds an in-memory stream to one VideoDecoder, unit by unit, and gathers the pictures it
 * reports. The decoder calls back into CapturingSink, which copies the planes into the
 * LibraryDecode that library_decode returns. The loop moves on by the byte count the decoder
 * reports, so progress rests on that count and not on a start code search here. The decoder holds
 * a pointer to the sink, and the sink one to the result, so both must outlive it.
 */
#include "support/library_decode.h"

#include "decoder/picture.h"
#include "decoder/video_decoder.h"
#include "decoder/video_decoder_sink.h"
#include "platform/simd_state.h"

namespace zelnar {
namespace test {
namespace {

class CapturingSink : public VideoDecoderSink {
 public:
  explicit CapturingSink(LibraryDecode *out) : out_(out) {}
  // Set after construction, because sink and decoder point at each other; on_picture reads the
  // sequence size through it, so it must be set before the first unit is decoded.
  VideoDecoder *decoder = nullptr;

  void on_picture(Picture *p) override {
    LibraryPicture lp;
    lp.type = p->picture_coding_type;
    lp.damaged = p->damaged != 0;
    lp.skipped = p->skipped != 0;
    lp.progressive_frame = p->progressive_frame != 0;
    int width = decoder->sequence.horizontal_size;
    const int height = decoder->sequence.vertical_size;
    // Rounds up, so a 45 pixel wide sequence gives 23 columns.
    if (decoder->half_width) width = (width + 1) / 2;
    ChromaFormat chroma = ChromaFormat::CHROMA_420;
    if (p->chroma_format == 2) chroma = ChromaFormat::CHROMA_422;
    if (p->chroma_format == 3) chroma = ChromaFormat::CHROMA_444;
    const uint8_t *planes[3] = {p->y, p->cb, p->cr};
    const PlaneLayout &layout = *p->plane_layout;
    const int pitches[3] = {layout.plane[0].pitch, layout.plane[1].pitch, layout.plane[2].pitch};
    lp.picture = DecodedPicture::copy_from(width, height, chroma, planes, pitches);
    out_->pictures.push_back(lp);
  }
  void on_picture_position(Picture *, const uint8_t *) override {}
  void on_picture_start(const uint8_t *) override {}
  void on_sequence_header(const uint8_t *, int32_t) override {}
  void on_sequence_end(const uint8_t *) override {}
  void on_sequence_extension(const uint8_t *) override {}
  void on_sequence_display_extension(const uint8_t *) override {}
  void on_gop_header(const uint8_t *) override {}
  void on_user_data(int32_t, const uint8_t *, int32_t) override {}
  void on_data_exhausted(int32_t, const uint8_t *) override {}

 private:
  LibraryDecode *out_;
};

// Zeros are stripped first, so 00 00 01 B7 00 00 counts as ended; empty or all-zero input leaves n
// at 0 and gives false.
bool ends_with_sequence_end(const std::vector<uint8_t> &s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == 0) --n;  // trailing stuffing
  return n >= 4 && s[n - 4] == 0 && s[n - 3] == 0 && s[n - 2] == 1 && s[n - 1] == 0xB7;
}

}  // namespace

// Leaving out skipped pictures shifts the indices, so entry i here need not be pictures[i].
std::vector<DecodedPicture> LibraryDecode::decoded() const {
  std::vector<DecodedPicture> out;
  for (const LibraryPicture &p : pictures)
    if (!p.skipped) out.push_back(p.picture);
  return out;
}

LibraryDecode library_decode(const std::vector<uint8_t> &input, const LibraryDecodeOptions &options) {
  LibraryDecode result;
  std::vector<uint8_t> stream = input;
  if (!ends_with_sequence_end(stream)) stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7});
  CapturingSink sink(&result);
  VideoDecoder *decoder = new (std::nothrow) VideoDecoder(1, false);
  sink.decoder = decoder;
  decoder->owner = &sink;
  decoder->display_order = options.display_order;
  decoder->half_width = options.half_width;
  decoder->reference_idct = options.reference_idct;
  if (options.cpu_features) decoder->cpu_features = options.cpu_features;
  if (!decoder->start_decoder()) {
    result.error = "the decoder did not start";
    delete decoder;
    return result;
  }
  size_t offset = 0;
  int unconsumed = 0;  // offers in a row of which nothing was consumed
  while (offset + 4 <= stream.size()) {
    int32_t code = 0;
    const bool ok = decoder->decode_unit(stream.data() + offset, static_cast<int32_t>(stream.size() - offset), &code);
    // Counts offers, so a unit offered twice adds two.
    ++result.units;
    const DecodeStatus status = decoder->decoder_status();
    // Only these two statuses end the decode with an error; after another failure the loop goes on
    // by the consumed count.
    if (!ok && (status == DEC_NO_MEMORY || status == DEC_HEADER_ERROR)) {
      result.error = "decoding stopped with status " + std::to_string(static_cast<int>(status)) + " at byte " +
                     std::to_string(offset);
      break;
    }
    if (code == -1) break;
    const int32_t consumed = decoder->decoder_bytes_consumed();
    // A unit of which nothing was consumed closed the open picture and is offered again, as the
    // front end does.
    if (consumed <= 0) {
      // The second offer in a row that consumes nothing ends the loop; without this limit the same
      // offset would be offered forever.
      if (++unconsumed > 1) break;
      continue;
    }
    unconsumed = 0;
    offset += static_cast<size_t>(consumed);
  }
  // MMX registers overlap the x87 ones, so state left behind could spoil later floating-point work
  // on this thread.
  clear_mmx_state();
  delete decoder;
  return result;
}

DecodedPicture average_column_pairs(const DecodedPicture &in) {
  DecodedPicture out = DecodedPicture::make((in.width + 1) / 2, in.height, in.chroma);
  for (int p = 0; p < 3; ++p) {
    const int w = out.plane_width(p), h = out.plane_height(p), src_w = in.plane_width(p);
    for (int y = 0; y < h; ++y) {
      const uint8_t *s = in.row(p, y);
      uint8_t *d = out.row(p, y);
      for (int x = 0; x < w; ++x) {
        const int a = s[2 * x];
        // With src_w 5 and x 2, column 5 does not exist, so b = a and (2a + 1) >> 1 gives a back.
        const int b = 2 * x + 1 < src_w ? s[2 * x + 1] : a;
        d[x] = static_cast<uint8_t>((a + b + 1) >> 1);
      }
    }
  }
  return out;
}

}  // namespace test
}  // namespace zelnar

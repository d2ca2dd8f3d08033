/*
 * Decodes a whole stream held in memory through the library's public stream object and collects
 * the shown pictures with their types and tags. It probes for the sequence header, sizes a host
 * frame from it, sends CMD_START and then pushes the data in pieces, reading the status after each
 * push; empty pushes drain what is left. Failures end up as text in the result's error, beside
 * whatever was collected before.
 */
#include "support/public_decode.h"

#include <string.h>

#include <algorithm>

#include "zelnar.h"

namespace zelnar {
namespace test {
namespace {

// Memory for one output frame. The plane pointers in frame point into bytes, so a copy of this
// struct would still refer to the original's buffer.
struct HostFrame {
  OutputFrame frame;
  std::vector<uint8_t> bytes;
  ChromaFormat chroma = ChromaFormat::CHROMA_420;
  bool cb_first = true;

  bool allocate(const std::string &fourcc, int width, int height) {
    memset(&frame, 0, sizeof frame);
    if (fourcc.size() != 4) return false;
    if (fourcc == "I420" || fourcc == "YV12") {
      chroma = ChromaFormat::CHROMA_420;
    } else if (fourcc == "YV16") {
      chroma = ChromaFormat::CHROMA_422;
    } else {
      return false;
    }
    cb_first = fourcc == "I420";
    const int cw = DecodedPicture::plane_width_for(width, chroma, 1);
    const int ch = DecodedPicture::plane_height_for(height, chroma, 1);
    // assign can move the buffer, so the plane pointers are set after it. For 32x32 4:2:0 the
    // planes start at 0, 1024 and 1280.
    bytes.assign(DecodedPicture::packed_size(width, height, chroma), 0);
    frame.width = width;
    frame.height = height;
    frame.fourcc = ZELNAR_FOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    frame.plane[0] = bytes.data();
    frame.plane[1] = bytes.data() + static_cast<size_t>(width) * height;
    frame.plane[2] = frame.plane[1] + static_cast<size_t>(cw) * ch;
    frame.pitch[0] = width;
    frame.pitch[1] = cw;
    frame.pitch[2] = cw;
    return true;
  }

  // The top-left width x height of the frame (its whole size by default).
  DecodedPicture picture(int width = 0, int height = 0) const {
    // Puts the planes in Y, Cb, Cr order whatever the FOURCC. The pitches stay those of the frame,
    // so a smaller width and height cut out its top-left corner.
    const uint8_t *planes[3] = {frame.plane[0], cb_first ? frame.plane[1] : frame.plane[2],
                                cb_first ? frame.plane[2] : frame.plane[1]};
    const int pitches[3] = {frame.pitch[0], frame.pitch[1], frame.pitch[2]};
    return DecodedPicture::copy_from(width > 0 ? width : frame.width, height > 0 ? height : frame.height, chroma,
                                     planes, pitches);
  }
};

// Owns the stream object: the destructor frees it on every return path, and copying is disabled
// because two owners would free it twice.
class Stream {
 public:
  explicit Stream(int32_t flags) : object_(open_Zelnar_Video_stream_ex(0, flags, 0)) {}
  ~Stream() {
    if (object_ != nullptr) object_->free_stream(object_);
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  bool open() const { return object_ != nullptr; }
  int32_t command(int32_t id, int32_t value = 0, void *argument = nullptr, int32_t size = 0) {
    return object_->command(object_, value, id, argument, size);
  }
  int32_t push(const uint8_t *data, size_t length) {
    return object_->push(object_, data, static_cast<int32_t>(length));
  }
  StreamObject *object() const { return object_; }

 private:
  StreamObject *object_;
};

}  // namespace

PublicDecode public_decode(const std::vector<uint8_t> &data, const PublicDecodeOptions &options) {
  PublicDecode result;
  Stream stream(options.single_thread ? OPEN_SINGLE_THREAD : 0);
  if (!stream.open()) {
    result.error = "the open failed";
    return result;
  }
  stream.command(CMD_SET_OPTIONS, (options.display_order ? OPTION_DISPLAY_ORDER : 0) | options.options);

  // Probe until the sequence header has been parsed.
  size_t probed = 0;
  uint32_t status = 0;
  while (probed < data.size() && (status & STATUS_SEQUENCE_HEADER) == 0) {
    const int32_t taken = stream.push(data.data() + probed, data.size() - probed);
    if (taken <= 0) break;
    probed += static_cast<size_t>(taken);
    status |= static_cast<uint32_t>(stream.command(CMD_GET_STATUS));
  }
  if ((status & STATUS_SEQUENCE_HEADER) == 0) {
    result.error = "no sequence header";
    return result;
  }
  // The frame's format and size for the sequence in force.
  struct Shape {
    std::string fourcc;
    int width = 0, height = 0;
  };
  const bool quick = (options.frame_value & 0xF) == FRAME_QUICK;
  auto sequence_shape = [&](uint32_t reported, Shape *shape) -> bool {
    SequenceInfo *sequence = nullptr;
    SequenceExtInfo *extension = nullptr;
    stream.command(CMD_GET_SEQUENCE_INFO, 0, &sequence, 4);
    stream.command(CMD_GET_SEQUENCE_EXT_INFO, 0, &extension, 4);
    if (sequence == nullptr || extension == nullptr) return false;
    // Without the extension flag the format counts as 1, so the default FOURCC is I420; a value of
    // 2 selects YV16. A FOURCC given in the options overrides both.
    const int32_t chroma_format = (reported & STATUS_SEQUENCE_EXTENSION) != 0 ? extension->chroma_format : 1;
    shape->fourcc = !options.fourcc.empty() ? options.fourcc : chroma_format == 2 ? "YV16" : "I420";
    shape->width = quick ? sequence->horizontal_size / 2 : sequence->horizontal_size;
    shape->height = quick ? sequence->vertical_size / 2 : sequence->vertical_size;
    return true;
  };
  Shape shape;
  if (!sequence_shape(status, &shape)) {
    result.error = "no sequence information";
    return result;
  }
  HostFrame frame;
  if (!frame.allocate(shape.fourcc, options.width != 0 ? options.width : shape.width,
                      options.height != 0 ? options.height : shape.height)) {
    result.error = "not a planar FOURCC: " + shape.fourcc;
    return result;
  }

  // In automatic delivery the frame is handed over once, here, so its buffer must stay where it is
  // while pictures arrive; otherwise each shown picture is fetched with CMD_GET_FRAME.
  if (options.automatic_delivery) {
    stream.command(CMD_START, options.skip_mode, &frame.frame, static_cast<int32_t>(sizeof frame.frame));
  } else {
    stream.command(CMD_START, options.skip_mode);
  }
  // The picture the host holds, taken once more into a frame of its own shape.
  HostFrame again;
  bool holding = false;
  // Fetches the held picture a second time and compares it row by row with the copy taken first.
  // One call adds at most 1 to the count, however many rows differ. When holding is set, pictures
  // is not empty.
  auto take_again = [&]() {
    if (!holding) return;
    stream.command(CMD_GET_FRAME, options.frame_value, &again.frame, static_cast<int32_t>(sizeof again.frame));
    const DecodedPicture &first = result.pictures.back();
    const DecodedPicture now = again.picture();
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < first.plane_height(p); ++y) {
        if (memcmp(first.row(p, y), now.row(p, y), static_cast<size_t>(first.plane_width(p))) != 0) {
          ++result.changed_while_held;
          return;
        }
      }
    }
  };
  // Reads the status once and records any picture it reports. The return value is that status; 0
  // tells the loops below that nothing happened.
  auto hand_out = [&]() -> uint32_t {
    const uint32_t s = static_cast<uint32_t>(stream.command(CMD_TAKE_STATUS));
    // A new header may change the size. Only a fetched frame is allocated again; with automatic
    // delivery the buffer from CMD_START stays, and the corner case below reads just the part in
    // use.
    if (options.follow_sequences && (s & STATUS_SEQUENCE_HEADER) != 0) {
      if (!sequence_shape(s, &shape)) {
        result.error = "no sequence information";
      } else if (!options.automatic_delivery &&
                 !frame.allocate(shape.fourcc, options.width != 0 ? options.width : shape.width,
                                 options.height != 0 ? options.height : shape.height)) {
        result.error = "not a planar FOURCC: " + shape.fourcc;
      }
    }
    if ((s & STATUS_PICTURE) == 0) {
      if (options.take_again) take_again();
      return s;
    }
    ++result.output;
    holding = false;
    // Must come before the picture is stored, so that size() is its index. Shown, not shown, shown
    // gives 0, -1, 1.
    result.outputs.push_back((s & STATUS_PICTURE_SHOWN) != 0 ? static_cast<int32_t>(result.pictures.size()) : -1);
    if ((s & STATUS_PICTURE_SHOWN) == 0) return s;
    if ((s & STATUS_PICTURE_MARK) != 0) ++result.damaged;
    // marked, pictures, picture_types and tags each gain one entry per shown picture, so the same
    // index works in all four.
    result.marked.push_back((s & STATUS_PICTURE_MARK) != 0);
    if (!options.automatic_delivery)
      stream.command(CMD_GET_FRAME, options.frame_value, &frame.frame, static_cast<int32_t>(sizeof frame.frame));
    const bool corner = options.follow_sequences && options.automatic_delivery;
    result.pictures.push_back(corner ? frame.picture(shape.width, shape.height) : frame.picture());
    PictureInfo *info = nullptr;
    stream.command(CMD_GET_PICTURE_INFO, 0, &info, 4);
    result.picture_types.push_back(info != nullptr ? info->picture_coding_type : 0);
    const uint8_t *tag = nullptr;
    stream.command(CMD_GET_TAG, 0, &tag, 4);
    uint32_t value = 0;
    if (tag != nullptr) memcpy(&value, tag, 4);
    result.tags.push_back(tag != nullptr ? static_cast<int64_t>(value) : -1);
    if (options.take_again && !options.automatic_delivery) {
      holding = again.allocate(shape.fourcc, frame.frame.width, frame.frame.height);
    }
    if (options.after_shown) options.after_shown(stream.object());
    return s;
  };

  // Starts at 0 and not at probed: the bytes used for the probe are pushed again after CMD_START.
  size_t position = 0;
  int stalled = 0;
  bool switched = false;
  size_t next_tag = 0;
  while (position < data.size()) {
    if (options.switch_options_at != 0 && !switched && position >= options.switch_options_at) {
      stream.command(CMD_SET_OPTIONS, (options.display_order ? OPTION_DISPLAY_ORDER : 0) | options.switched_options);
      switched = true;
    }
    for (; next_tag < options.tags.size() && options.tags[next_tag].first <= position; ++next_tag) {
      uint8_t tag[4];
      memcpy(tag, &options.tags[next_tag].second, 4);
      stream.command(CMD_PUT_TAG, 0, tag, 4);
    }
    size_t length = std::min(options.piece, data.size() - position);
    // Cuts the piece so that the next push starts at the tagged byte: with pieces of 1000 and a
    // tag at 2500 the pushes are 1000, 1000 and 500 if each is taken whole. This needs the tags
    // sorted by position.
    if (next_tag < options.tags.size()) length = std::min(length, options.tags[next_tag].first - position);
    const int32_t taken = stream.push(data.data() + position, length);
    if (options.after_push) options.after_push(stream.object());
    const uint32_t s = hand_out();
    if (!result.error.empty()) return result;
    if (taken < 0 || static_cast<size_t>(taken) > length) {
      result.error = "a push took " + std::to_string(taken) + " of " + std::to_string(length) + " bytes";
      return result;
    }
    position += static_cast<size_t>(taken);
    // Only a push that takes nothing and reports nothing counts, and progress resets the count, so
    // the 17th such push in a row is an error.
    stalled = taken == 0 && s == 0 ? stalled + 1 : 0;
    if (stalled > 16) {
      result.error = "the stream stopped taking bytes at " + std::to_string(position);
      return result;
    }
  }
  // Empty pushes go on until one yields a status of 0. The limit ends the run if the stream keeps
  // reporting something.
  for (int calls = 0;; ++calls) {
    if (calls == 100000) {
      result.error = "the drain never settles";
      return result;
    }
    stream.push(nullptr, 0);
    if (options.after_push) options.after_push(stream.object());
    if (hand_out() == 0) break;
  }
  return result;
}

}  // namespace test
}  // namespace zelnar

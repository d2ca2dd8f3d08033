// Decodes a whole video elementary stream through the library's exports only, as a host does:
// open, probe for the sequence header, start, push in pieces (the rest again when a push takes
// less), take the status word after each push, get-frame into the host's own planar frame for
// every picture the status reports as shown, drain with null pushes, free.
#ifndef ZELNAR_TESTS_SUPPORT_PUBLIC_DECODE_H
#define ZELNAR_TESTS_SUPPORT_PUBLIC_DECODE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/decoded_picture.h"
#include "zelnar.h"

namespace zelnar {
namespace test {

struct PublicDecodeOptions {
  // The planar FOURCC of the host's frame: "I420" or "YV12" (4:2:0 output) or "YV16" (4:2:2).
  // Empty: "I420" for 4:2:0 streams, "YV16" for 4:2:2 streams.
  std::string fourcc;
  bool display_order = true;
  bool single_thread = false;  // OPEN_SINGLE_THREAD
  int32_t skip_mode = 0;       // the CMD_START value
  size_t piece = 65536;        // bytes offered per push
  int32_t options = 0;         // further bits of the CMD_SET_OPTIONS word
  int32_t frame_value = 0;     // the CMD_GET_FRAME value (FRAME_QUICK: the quick path)
  // The host's frame size; 0: the picture's size (half of it with FRAME_QUICK, rounded down).
  int width = 0, height = 0;
  // CMD_START with the frame: the library writes every output picture into it by itself, and the
  // host reads the frame after each picture instead of sending CMD_GET_FRAME.
  bool automatic_delivery = false;
  // Called for every shown picture once the host's frame has been read, with the stream: a test
  // hands the same picture out again, into frames of its own, through the stream's entries.
  std::function<void(StreamObject *stream)> after_shown;
  // Called after every push (the drain's null pushes too) with the stream, before the host reads
  // the status word: a test looks at the stream's state between pushes.
  std::function<void(StreamObject *stream)> after_push;
  // Caller tags: (stream offset, value) pairs in offset order. Right before the host pushes the
  // byte at the offset (its pushes stop there), it puts a 4-byte tag holding the value; the
  // picture whose start code lies there takes it.
  std::vector<std::pair<size_t, uint32_t>> tags;
  // The host follows the stream's sequences: whenever the status word reports a sequence header,
  // it reads the sequence information again and, before it takes a picture the same status
  // reports, sizes its frame for the new sequence (the size the options above give, or the
  // sequence's own, and a format for its chroma when fourcc is empty). With automatic delivery the
  // frame given to CMD_START stays, and the host reads each picture from its top-left corner at the
  // size of the sequence in force.
  bool follow_sequences = false;
  // After every push that reports no new picture, the host takes the picture it holds once more
  // (CMD_GET_FRAME into a frame of the size and format it first took it in) and checks that it
  // has not changed: the library keeps the output picture as it was until the next one replaces it.
  bool take_again = false;
  // Before the first push that starts at or past this stream offset, the host sends CMD_SET_OPTIONS
  // again with switched_options in place of options (0: never).
  size_t switch_options_at = 0;
  int32_t switched_options = 0;
};

struct PublicDecode {
  std::vector<DecodedPicture> pictures;  // the shown pictures, in the order the host received them
  std::vector<bool> marked;              // for each shown picture: whether it was marked damaged
  std::vector<int32_t> picture_types;    // for each shown picture: picture_coding_type from PictureInfo
  // For each picture the status word reported, in order: its index in pictures, or -1 for a
  // picture reported as not displayable.
  std::vector<int32_t> outputs;
  // For each shown picture: the value of its caller tag, or -1 when it has none.
  std::vector<int64_t> tags;
  int32_t output = 0;              // pictures the status word reported (shown or not)
  int32_t damaged = 0;             // shown pictures marked damaged
  int32_t changed_while_held = 0;  // with take_again: takes that differed from the first take
  std::string error;               // set when the decode could not run to its end
};

PublicDecode public_decode(const std::vector<uint8_t> &stream, const PublicDecodeOptions &options);

}  // namespace test
}  // namespace zelnar

#endif

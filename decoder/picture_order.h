// The order of a stream's pictures as their temporal references tell it, and what that order proves
// lost. Within a group of pictures every frame has its own temporal_reference, counted in display
// order, and the coded order follows fixed rules: reference pictures (I and P) are displayed in the
// order they are coded, and the B pictures that follow a reference in coded order are displayed
// between the reference before it and that reference. So a B picture displayed after its backward
// reference, a non-I picture right after a GOP header, or display positions between two
// references that no B picture filled show that a picture went missing, and which pictures were
// then predicted from the wrong references.
//
// Only what a valid stream cannot hold counts as a loss. A stream whose temporal references do not
// follow the rules (all zero, repeated, restarted without a GOP header, going backwards) turns the
// check off, and so does one whose pictures may legally leave display positions empty (low_delay):
// from then on the check finds nothing in that stream.
#ifndef ZELNAR_DECODER_PICTURE_ORDER_H
#define ZELNAR_DECODER_PICTURE_ORDER_H

#include <stdint.h>

namespace zelnar {

// What a picture start (or a GOP header) shows, as bits.
enum OrderFinding : int32_t {
  ORDER_CONSISTENT = 0,
  // A reference picture that the picture being set up is predicted from was lost: the picture and
  // whatever is predicted from the newest reference in the decoder's slots from now on are
  // predicted across the loss.
  ORDER_REFERENCE_LOST = 1,
  // The newest reference picture was itself predicted across a lost reference picture.
  ORDER_NEWEST_REFERENCE_ACROSS_LOSS = 2,
};

class PictureOrderCheck {
 public:
  // A new stream: the check is on and knows nothing of it.
  void reset();
  // Temporal references restart with no GOP header to tell (a sequence_end_code, a flush): what the
  // check knows of the references is forgotten.
  void restart();
  // A GOP header: temporal references restart, and the first picture that follows is an I picture.
  // Returns what the display positions left empty before the header show.
  int32_t group_start();
  // A frame picture, or the first field of a frame, is set up, before the references move on.
  int32_t picture_start(int32_t picture_coding_type, int32_t temporal_reference);
  // Whether a field with temporal reference `second` completes the first field of temporal
  // reference `first` (always, while the check is off).
  bool same_frame(int32_t first, int32_t second) const { return !on_ || first == second; }
  void turn_off() { on_ = false; }
  bool on() const { return on_; }

 private:
  // Ends the interval between the two newest references: what its B pictures left empty.
  int32_t close_interval();
  void forget_references();
  bool received(int32_t temporal_reference) const;
  void set_received(int32_t temporal_reference);

  bool on_ = true;
  // A B picture lay between its references: the stream counts temporal references in display order.
  bool display_order_shown_ = false;
  bool group_start_pending_ = false;  // a GOP header, and no picture since
  // The temporal references of the newest reference picture and of the one before it, as far as
  // they are counted from the same GOP header.
  bool newest_known_ = false, older_known_ = false;
  int32_t newest_ = 0, older_ = 0;
  // The B pictures that came after the newest reference: their display positions and count.
  uint32_t received_[32] = {};
  int32_t b_pictures_ = 0;
  // One interval between references was seen whole, and the most B pictures one interval held.
  bool interval_seen_whole_ = false;
  int32_t most_b_pictures_ = 0;
};

}  // namespace zelnar

#endif

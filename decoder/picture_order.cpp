#include "decoder/picture_order.h"

#include <string.h>

#include "decoder/decode_status.h"

namespace zelnar {

namespace {

// How far display position `to` lies after `from`: temporal references count modulo 1024.
int32_t positions_after(int32_t from, int32_t to) { return ((to - from + 512) & 1023) - 512; }

}  // namespace

void PictureOrderCheck::reset() { *this = PictureOrderCheck(); }

void PictureOrderCheck::forget_references() {
  newest_known_ = older_known_ = false;
  b_pictures_ = 0;
  memset(received_, 0, sizeof received_);
}

void PictureOrderCheck::restart() {
  forget_references();
  group_start_pending_ = false;
}

bool PictureOrderCheck::received(int32_t temporal_reference) const {
  const int32_t i = temporal_reference & 1023;
  return (received_[i >> 5] >> (i & 31)) & 1u;
}

void PictureOrderCheck::set_received(int32_t temporal_reference) {
  const int32_t i = temporal_reference & 1023;
  received_[i >> 5] |= 1u << (i & 31);
}

int32_t PictureOrderCheck::group_start() {
  int32_t finding = ORDER_CONSISTENT;
  if (on_ && newest_known_ && older_known_) finding = close_interval();
  if (on_ && newest_known_ && !older_known_ && b_pictures_ > most_b_pictures_) most_b_pictures_ = b_pictures_;
  forget_references();
  group_start_pending_ = true;
  return finding;
}

int32_t PictureOrderCheck::close_interval() {
  // The B pictures that followed the newest reference fill the display positions between the
  // reference before it and it, each once.
  const int32_t width = positions_after(older_, newest_) - 1;
  if (b_pictures_ > most_b_pictures_) most_b_pictures_ = b_pictures_;
  if (b_pictures_ >= width) {
    interval_seen_whole_ = true;
    return ORDER_CONSISTENT;
  }
  // Positions are empty. B pictures may have been lost: nothing is predicted from them. A lost
  // reference picture between the two would have come before the B pictures displayed ahead of it,
  // which then came after their backward reference and were found there; so a lost reference
  // leaves every position from the older reference up to its own empty. Only a run of empty
  // positions longer than any run of B pictures this stream has shown is taken for one.
  int32_t run = 0;
  while (run < width && !received(older_ + 1 + run)) ++run;
  if (interval_seen_whole_ && run > most_b_pictures_) return ORDER_NEWEST_REFERENCE_ACROSS_LOSS;
  return ORDER_CONSISTENT;
}

int32_t PictureOrderCheck::picture_start(int32_t type, int32_t temporal_reference) {
  if (!on_) return ORDER_CONSISTENT;
  const int32_t t = temporal_reference & 1023;
  if (group_start_pending_) {
    group_start_pending_ = false;
    if (type != PICTURE_TYPE_I) {
      // The I picture that opens every group of pictures is gone: this picture, and whatever is
      // predicted from the references until the next I picture, is predicted across it.
      if (type == PICTURE_TYPE_P) {
        newest_ = t;
        newest_known_ = true;
      }
      return ORDER_REFERENCE_LOST;
    }
  }
  if (type == PICTURE_TYPE_B) {
    if (!newest_known_) return ORDER_CONSISTENT;
    const int32_t after = positions_after(newest_, t);
    if (after == 0) {
      turn_off();  // a B picture at its backward reference's position: repeated references
      return ORDER_CONSISTENT;
    }
    if (after > 0) {
      // Displayed after its backward reference: the reference it is predicted from is gone, unless
      // the stream never showed that it counts in display order.
      if (!display_order_shown_) {
        turn_off();
        return ORDER_CONSISTENT;
      }
      return ORDER_REFERENCE_LOST;
    }
    if ((older_known_ && positions_after(older_, t) <= 0) || received(t)) {
      turn_off();  // before its forward reference, or a position given twice
      return ORDER_CONSISTENT;
    }
    set_received(t);
    ++b_pictures_;
    display_order_shown_ = true;
    return ORDER_CONSISTENT;
  }
  int32_t finding = ORDER_CONSISTENT;
  if (newest_known_) {
    if (positions_after(newest_, t) <= 0) {
      turn_off();  // references repeated, going backwards or restarted without a GOP header
      return ORDER_CONSISTENT;
    }
    if (older_known_) {
      finding = close_interval();
    } else if (b_pictures_ > most_b_pictures_) {
      most_b_pictures_ = b_pictures_;  // the leading B pictures of a GOP
    }
    older_ = newest_;
    older_known_ = true;
  }
  newest_ = t;
  newest_known_ = true;
  b_pictures_ = 0;
  memset(received_, 0, sizeof received_);
  return finding;
}

}  // namespace zelnar

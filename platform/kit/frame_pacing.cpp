// The flip-time grid (see frame_pacing.h).
#include "platform/kit/frame_pacing.h"

namespace kit::detail {

int64_t FrameGrid::flipTime(int64_t now) {
  if (started_) {
    // After a few years of frames the anchor moves up by whole seconds,
    // which changes no point and keeps k * 10^9 far from overflowing.
    constexpr int64_t kRebaseAfter = int64_t{1} << 32;
    if (frames_ >= kRebaseAfter && frames_ % rate_ == 0) {
      anchor_ += frames_ / rate_ * 1000000000;
      frames_ = 0;
    }
    const int64_t due = point(frames_ + 1);
    if (now <= due) {
      ++frames_;
      return due;
    }
    if (now < point(frames_ + 2)) {
      ++frames_;   // late: at once, and the next point stays where it was
      return now;
    }
  }
  // The first frame, or a stall of more than a period: a new grid from now.
  started_ = true;
  anchor_ = now;
  frames_ = 0;
  return now;
}

}  // namespace kit::detail

// Frame pacing: the grid of flip times that keeps the game at its frame
// rate. Game time is counted in frames, so the frame rate is the game's
// speed; the grid holds it whatever the display does.
#pragma once

#include <cstdint>

namespace kit::detail {

// Flip times on a steady grid of `rate` frames a second, in nanoseconds of a
// monotonic clock. Point k of the grid lies k/rate seconds after its anchor,
// computed from k (never by adding rounded periods), so the grid does not
// drift. A frame ready before its point waits for it. A frame ready late,
// but before the point after, flips at once and leaves the grid as it is,
// so the next frame is not pushed late. A frame later still (a stall)
// flips at once and the grid starts again from it: no burst of frames
// catches up on the time lost.
class FrameGrid {
 public:
  explicit FrameGrid(int rate = 60) : rate_(rate > 0 ? rate : 60) {}

  // The time at which the flip of a frame ready at `now` should end: a
  // point of the grid, or `now` itself.
  int64_t flipTime(int64_t now);

  // Forgets the grid: the next frame flips at once and anchors a new one.
  void restart() { started_ = false; }

 private:
  int64_t point(int64_t k) const { return anchor_ + k * 1000000000 / rate_; }

  int rate_;
  bool started_ = false;
  int64_t anchor_ = 0;
  int64_t frames_ = 0;   // the grid point of the last flip
};

}  // namespace kit::detail

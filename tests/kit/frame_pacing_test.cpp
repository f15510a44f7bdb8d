// The flip-time grid, driven by made-up clock readings (no real time).
#include "platform/kit/frame_pacing.h"

#include <gtest/gtest.h>

namespace {

using kit::detail::FrameGrid;

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kStart = 5 * kSecond;   // any monotonic reading

// Point k of a 60 Hz grid anchored at kStart.
int64_t point(int64_t k) { return kStart + k * kSecond / 60; }

TEST(FrameGrid, EarlyFramesWaitForTheirPointAndTheGridDoesNotDrift) {
  FrameGrid grid;
  EXPECT_EQ(grid.flipTime(kStart), kStart);   // the first frame flips at once
  int64_t end = kStart;
  for (int k = 1; k <= 600; ++k) {
    end = grid.flipTime(end + 1000000);   // each frame ready 1 ms after the last flip
    ASSERT_EQ(end, point(k)) << k;
  }
  // 600 frames are exactly 10 s: no rounded period was added up.
  EXPECT_EQ(end, kStart + 10 * kSecond);
  // Ready exactly at its point: no wait, on the grid.
  EXPECT_EQ(grid.flipTime(point(601)), point(601));
}

TEST(FrameGrid, ALateFrameFlipsAtOnceWithoutPushingTheNextLate) {
  FrameGrid grid;
  grid.flipTime(kStart);
  EXPECT_EQ(grid.flipTime(point(1) - 100), point(1));
  const int64_t late = point(2) + 9000000;   // 9 ms past its point
  EXPECT_EQ(grid.flipTime(late), late);
  EXPECT_EQ(grid.flipTime(late + 1000000), point(3));   // the next keeps its point
  EXPECT_EQ(grid.flipTime(point(3) + 1), point(4));
}

TEST(FrameGrid, AStallStartsANewGridInsteadOfABurst) {
  FrameGrid grid;
  grid.flipTime(kStart);
  grid.flipTime(point(1));
  // Half a second lost: this frame flips when ready, and the frames after
  // it keep one period apart from it rather than catching up at once.
  const int64_t stall = point(2) + kSecond / 2;
  EXPECT_EQ(grid.flipTime(stall), stall);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(grid.flipTime(stall + 1), stall + k * kSecond / 60) << k;
  // Ready only at the point after its own: a whole period lost, a new grid.
  const int64_t past = stall + 5 * kSecond / 60;
  EXPECT_EQ(grid.flipTime(past), past);
  EXPECT_EQ(grid.flipTime(past), past + kSecond / 60);
}

TEST(FrameGrid, RestartAndOtherRates) {
  FrameGrid grid(50);
  grid.flipTime(kStart);
  EXPECT_EQ(grid.flipTime(kStart), kStart + kSecond / 50);
  grid.restart();
  EXPECT_EQ(grid.flipTime(kStart + kSecond), kStart + kSecond);   // anchors anew, at once
  EXPECT_EQ(grid.flipTime(kStart + kSecond), kStart + kSecond + kSecond / 50);
  FrameGrid fallback(0);   // no rate: 60 frames a second
  fallback.flipTime(0);
  EXPECT_EQ(fallback.flipTime(0), kSecond / 60);
}

}  // namespace

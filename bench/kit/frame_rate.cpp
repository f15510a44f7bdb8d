// kit_frame_rate: opens the kit's SDL window with the frame pacing on, draws
// a little each frame and prints the frames per second it flipped over a
// measured span (10 s unless given), after one second of warm-up.
// bench/kit/frame_rate.sh runs it under Xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/kit.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  kit::useSdlBackend();
  kit::setGraphicsMode(640, 480, 32, 60);
  kit::setWindowed(true);
  kit::setWaitVSync(true);
  if (kit::init() != 0) return 1;
  kit::setDrawTarget(kit::kBackBuffer);
  const int canvas = kit::makeDrawableImage(64, 64);

  using Clock = std::chrono::steady_clock;
  auto frame = [&](int i) {
    kit::processMessages();
    kit::clearScreen();
    for (int k = 0; k < 100; ++k) {
      const int x = (i * 3 + k * 17) % 576, y = (k * 29) % 416;
      kit::drawQuad(x, y, x + 64, y, x + 64, y + 64, x, y + 64, canvas, true);
    }
    kit::flipScreen();
  };
  int i = 0;
  for (const auto warm = Clock::now(); Clock::now() - warm < std::chrono::seconds(1);) frame(i++);
  const auto start = Clock::now();
  long frames = 0;
  double elapsed = 0;
  while (elapsed < seconds) {
    frame(i++);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::printf("%ld frames in %.3f s: %.2f frames per second\n", frames, elapsed, frames / elapsed);
  kit::shutdown();
  return 0;
}

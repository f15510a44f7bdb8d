// Drawing allocates nothing per draw: after a warm-up frame, a frame of
// draws, mode changes and a flip makes no C++ heap allocation, on either
// backend.
#include <gtest/gtest.h>

#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/kit/helpers.h"
#include "tests/support/kit_fixtures.h"

// AddressSanitizer brings its own allocation operators; the count is only
// taken without it.
#if defined(__SANITIZE_ADDRESS__)
#define KIT_COUNT_ALLOCATIONS 0
namespace allocation_counter {
inline long allocations() { return 0; }
}
#else
#define KIT_COUNT_ALLOCATIONS 1
#include "tests/support/allocation_counter.h"
#endif

namespace {

long allocationsOfAFrame(bool headless) {
  kittest::ScratchDir dir;
  kit_fixtures::writeBmp(dir / "sheet.bmp", 64, 64, std::vector<uint32_t>(64 * 64, 0x336699));
  kit::setGraphicsMode(320, 240, 32, 60);
  kit::setWindowed(true);
  kit::setWaitVSync(false);
  EXPECT_EQ(kit::init(), 0);
  int sheet = kit::loadImage(dir / "sheet.bmp");
  int tile = kit::cutImage(32, 32, 32, 32, sheet);
  auto frame = [&] {
    if (headless) kit::headless::clearRecords();
    kit::clearScreen();
    for (int i = 0; i < 500; ++i) {
      kit::setBlendMode(i % 3, 200);
      kit::setSamplingMode(i & 1);
      kit::drawQuad(i % 300, 10, i % 300 + 32, 10, i % 300 + 32, 42, i % 300, 42, tile, true);
      kit::drawQuad(i % 300, 50, i % 300 + 30, 60, i % 300 + 20, 90, i % 300 - 10, 80, tile, true);   // turned
      kit::drawRectGraph(i % 300, 100, 0, 0, 32, 32, tile, true, i & 1);
    }
    kit::flipScreen();
  };
  frame();
  const long before = allocation_counter::allocations();
  frame();
  const long made = allocation_counter::allocations() - before;
  kit::shutdown();
  return made;
}

TEST(Allocation, NonePerDrawOnTheHeadlessBackend) {
  if (!KIT_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  kit::headless::install();
  kit::headless::reset();
  EXPECT_EQ(allocationsOfAFrame(true), 0);
}

TEST(Allocation, NonePerDrawOnTheSdlBackend) {
  if (!KIT_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  kit_fixtures::useOffscreenSdl();
  EXPECT_EQ(allocationsOfAFrame(false), 0);
}

}  // namespace

// The headless backend: true image sizes, recorded calls, test-driven window
// closing and message boxes; the image handle rules shared by both backends.
#include <gtest/gtest.h>

#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "platform/kit/internal.h"
#include "tests/kit/helpers.h"
#include "tests/support/kit_fixtures.h"

namespace {

using kit::headless::Op;

class HeadlessTest : public kit_fixtures::HeadlessKitTest {
 protected:
  void SetUp() override {
    HeadlessKitTest::SetUp();
    kit_fixtures::writeBmp(dir / "img.bmp", 40, 30, std::vector<uint32_t>(40 * 30, 0x123456));
  }
  kittest::ScratchDir dir;
};

TEST_F(HeadlessTest, ImagesAreDecodedAndCutsFollowTheRules) {
  int g = kit::loadImage(dir / "img.bmp");
  ASSERT_GT(g, 0);   // never 0, which callers read as "no image"
  int w = 0, h = 0;
  ASSERT_EQ(kit::getImageSize(g, &w, &h), 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(kit::loadImage(dir / "missing.png"), -1);
  for (bool jpeg : {false, true}) {
    std::string file = dir / (jpeg ? "pic.jpg" : "pic.png");
    kit_fixtures::writeImage(file, 7, 5, std::vector<uint32_t>(35, 0xFF808080), jpeg);
    int p = kit::loadImage(file);
    ASSERT_GT(p, 0) << file;
    kit::getImageSize(p, &w, &h);
    EXPECT_EQ(w * 10 + h, 75) << file;
  }
  kittest::writeText(dir / "junk.png", "not an image");
  EXPECT_EQ(kit::loadImage(dir / "junk.png"), -1);

  struct { int x, y, w, h; int wantW, wantH; } cuts[] = {
      {0, 0, 10, 10, 10, 10},
      {30, 25, 32, 32, 10, 5},    // cut off at the right and bottom edges
      {39, 29, 1, 1, 1, 1},
      {40, 0, 1, 1, -1, -1},      // corner outside
      {0, 30, 1, 1, -1, -1},
      {-1, 0, 4, 4, -1, -1},
  };
  for (auto c : cuts) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    int cut = kit::cutImage(c.x, c.y, c.w, c.h, g);
    if (c.wantW < 0) { EXPECT_EQ(cut, -1); continue; }
    ASSERT_GT(cut, 0);
    kit::getImageSize(cut, &w, &h);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
  }
  EXPECT_EQ(kit::cutImage(0, 0, 4, 4, -1), -1);
  EXPECT_EQ(kit::cutImage(0, 0, 4, 4, 9999), -1);

  // A cut of a cut is relative to it; a shared release drops them all.
  int a = kit::cutImage(10, 10, 20, 20, g);
  int b = kit::cutImage(15, 15, 20, 20, a);
  kit::getImageSize(b, &w, &h);
  EXPECT_EQ(w, 5);
  int other = kit::loadImage(dir / "img.bmp");
  EXPECT_EQ(kit::releaseImage(a), 0);
  EXPECT_EQ(kit::releaseImage(a), -1);
  EXPECT_EQ(kit::getImageSize(b, &w, &h), 0);   // the pixels live on while used
  EXPECT_EQ(kit::releaseSharedImage(b), 0);
  EXPECT_EQ(kit::getImageSize(g, &w, &h), -1);
  EXPECT_EQ(kit::getImageSize(b, &w, &h), -1);
  EXPECT_EQ(kit::getImageSize(other, &w, &h), 0);
  // Released handles are not handed out again.
  int again = kit::loadImage(dir / "img.bmp");
  EXPECT_NE(again, g);
  EXPECT_NE(again, a);
  EXPECT_NE(again, b);
  EXPECT_EQ(kit::getImageSize(a, &w, &h), -1);
}

TEST_F(HeadlessTest, RecordsDrawsAndModesWithTheirExactArguments) {
  int g = kit::loadImage(dir / "img.bmp");
  kit::setBlendMode(kit::kBlendAdd, 200);
  kit::setSamplingMode(1);
  EXPECT_EQ(kit::drawQuad(90, 40, 110, 40, 110, 50, 90, 50, g, true), 0);
  EXPECT_EQ(kit::drawRectGraph(5, 6, 1, 2, 3, 4, g, true, true), 0);
  EXPECT_EQ(kit::drawQuad(0, 0, 1, 0, 1, 1, 0, 1, -1, false), -1);   // recorded, not drawn
  kit::setDrawTarget(kit::kBackBuffer);
  kit::setClipRect(0, 0, 800, 450);
  kit::showMessageBox("cap", "body");
  const auto& r = kit::headless::records();
  // Two modes, three draws, the target, the clip and the message box make eight. The failed draw
  // counts, and loading the image adds no record.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].op, Op::Blend);
  EXPECT_EQ(r[0].args[0], 2);
  EXPECT_EQ(r[0].args[1], 200);
  EXPECT_EQ(r[1].op, Op::Sampling);
  EXPECT_EQ(r[1].args[0], 1);
  EXPECT_EQ(r[2].op, Op::DrawQuad);
  // The eight corner coordinates come first, then the image handle, then the flag as 1.
  EXPECT_EQ(std::vector<int>(r[2].args, r[2].args + 10), (std::vector<int>{90, 40, 110, 40, 110, 50, 90, 50, g, 1}));
  EXPECT_EQ(r[3].op, Op::DrawRect);
  EXPECT_EQ(std::vector<int>(r[3].args, r[3].args + 9), (std::vector<int>{5, 6, 1, 2, 3, 4, g, 1, 1}));
  EXPECT_EQ(r[4].args[8], -1);
  EXPECT_EQ(r[5].op, Op::DrawTarget);
  EXPECT_EQ(r[5].args[0], kit::kBackBuffer);
  EXPECT_EQ(r[6].op, Op::ClipRect);
  EXPECT_EQ(r[6].args[3], 450);
  EXPECT_EQ(r[7].op, Op::MessageBox);
  EXPECT_EQ(r[7].caption, "cap");
  EXPECT_EQ(r[7].text, "body");

  kit::headless::setRecording(false);
  kit::drawQuad(0, 0, 1, 0, 1, 1, 0, 1, g, true);
  EXPECT_EQ(r.size(), 8u);
}

TEST_F(HeadlessTest, WindowClosingAndMessageBoxHookComeFromTheTest) {
  EXPECT_EQ(kit::processMessages(), 0);
  kit::headless::setWindowClosed(true);
  EXPECT_EQ(kit::processMessages(), -1);
  // The closed state is not used up by being reported once.
  EXPECT_EQ(kit::processMessages(), -1);

  std::string seen;
  // The hook holds a reference to the local string, so it must not be called after this test has
  // ended.
  kit::headless::setMessageBoxHook([&](const std::string& c, const std::string& t) {
    seen = c + "|" + t;
    // The box is open while the hook runs: the kit is still usable.
    EXPECT_EQ(kit::fileOpen(dir / "missing"), 0);
  });
  kit::showMessageBox("\x83\x47\x83\x89\x81\x5B", "line");   // Shift-JIS, passed unchanged
  EXPECT_EQ(seen, "\x83\x47\x83\x89\x81\x5B|line");
}

TEST(ShiftJis, ConvertsToUtf8AndMarksBrokenBytes) {
  EXPECT_EQ(kit::detail::sjisToUtf8("\x83\x65\x83\x58\x83\x67 ok"), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 ok");
  EXPECT_EQ(kit::detail::sjisToUtf8("\x95\x5C"), "\xE8\xA1\xA8");   // trail byte 0x5C is no backslash
  // The literal is split because "\xFFb" would be read as one longer hex escape. The bad byte
  // turns into a single question mark and the letter after it survives.
  EXPECT_EQ(kit::detail::sjisToUtf8("a\xFF" "b"), "a?b");
  // A lead byte with no trail byte left also gives one question mark.
  EXPECT_EQ(kit::detail::sjisToUtf8("cut\x83"), "cut?");
}

TEST(KitLifecycle, SettingsAreKeptAndShutdownWithoutInitDoesNothing) {
  kit::headless::install();
  kit::shutdown();
  EXPECT_FALSE(kit::initialised());
  kit::setWindowTitle("title");
  kit::setGraphicsMode(800, 600, 32, 60);
  kit::setWindowed(false);
  kit::setPresentedRect(0, -75, 800, 525);
  kit::setWaitVSync(true);
  // The settings were made while the kit was not initialised, and must be readable before init.
  auto s = kit::headless::settings();
  EXPECT_EQ(s.title, "title");
  EXPECT_EQ(s.width, 800);
  EXPECT_FALSE(s.windowed);
  EXPECT_TRUE(s.presentedRectSet);
  EXPECT_EQ(s.presented[1], -75);
  EXPECT_EQ(kit::loadImage("anything.png"), -1);   // no images before init
  EXPECT_EQ(kit::init(), 0);
  EXPECT_TRUE(kit::initialised());
  kit::shutdown();
  kit::shutdown();
  EXPECT_FALSE(kit::initialised());
}

}  // namespace

namespace {

// The engine shuts the kit down from an exit handler registered before the
// kit is first used; the kit's own state must still be there then.
void exitAfterUse(bool headless) {
  std::atexit([] { kit::shutdown(); });
  if (headless) {
    kit::headless::install();
  } else {
    kit_fixtures::useOffscreenSdl();
  }
  kit::setGraphicsMode(64, 64, 32, 60);
  if (kit::init() != 0) std::_Exit(3);
  kittest::ScratchDir dir;
  kit_fixtures::writeBmp(dir / "a.bmp", 4, 4, std::vector<uint32_t>(16, 0x112233));
  int g = kit::loadImage(dir / "a.bmp");
  kit::drawQuad(0, 0, 4, 0, 4, 4, 0, 4, g, true);
  kit::flipScreen();
  std::exit(0);
}

// GoogleTest runs suites whose names end in "DeathTest" before the others, so the kit has not yet
// been used by them. Each case runs in a child process, which keeps its exit handler and
// environment settings out of the remaining tests.
TEST(KitExitDeathTest, ShutdownFromAnEarlyExitHandlerIsSafe) {
  EXPECT_EXIT(exitAfterUse(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(exitAfterUse(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace

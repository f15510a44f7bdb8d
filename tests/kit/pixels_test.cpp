// The SDL backend's drawing, read back from SDL's offscreen video driver
// with the software renderer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kit.h"
#include "tests/kit/helpers.h"
#include "tests/support/kit_fixtures.h"

namespace {

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000;
constexpr uint32_t kKey = 0x008080;   // the transparent colour (0, 128, 128)

class PixelsTest : public ::testing::Test {
 protected:
  void SetUp() override { start(64, 64, false, 0, 0, 0, 0); }
  void TearDown() override { kit::shutdown(); }

  void start(int w, int h, bool presented, int l, int t, int r, int b) {
    kit::shutdown();
    kit_fixtures::useOffscreenSdl();
    kit::setGraphicsMode(w, h, 32, 60);
    kit::setWindowed(true);
    kit::setWaitVSync(false);
    if (presented) kit::setPresentedRect(l, t, r, b);
    else kit::setPresentedRect(0, 0, w, h);
    ASSERT_EQ(kit::init(), 0);
    kit::setDrawTarget(kit::kBackBuffer);
    kit::setTransparentColor(0, 128, 128);
    kit::setBlendMode(kit::kBlendNone, 255);
    kit::setSamplingMode(0);
    kit::clearScreen();
  }
  int image(int w, int h, const std::vector<uint32_t>& rgb) {
    static int n = 0;
    std::string file = dir / ("img" + std::to_string(n++) + ".bmp");
    kit_fixtures::writeBmp(file, w, h, rgb);
    int g = kit::loadImage(file);
    EXPECT_GT(g, 0);
    return g;
  }
  int solid(uint32_t rgb, int w = 8, int h = 8) { return image(w, h, std::vector<uint32_t>(w * h, rgb)); }
  uint32_t at(int x, int y, bool screen = false) {
    uint32_t p = 0;
    EXPECT_EQ(kit::readPixels(screen, x, y, 1, 1, &p), 0);
    return p & 0xFFFFFF;
  }
  // The colour expected at each point (of the back buffer, or of the screen).
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  void expectPixels(std::initializer_list<Probe> probes, bool screen = false) {
    for (const Probe& p : probes) EXPECT_EQ(at(p.x, p.y, screen), p.rgb) << "at " << p.x << "," << p.y;
  }
  // Fills the back buffer with one colour.
  void background(uint32_t rgb) {
    int bg = solid(rgb, 64, 64);
    kit::drawRectGraph(0, 0, 0, 0, 64, 64, bg, false, false);
  }
  kittest::ScratchDir dir;
};

TEST_F(PixelsTest, NearestAndBilinearSampling) {
  int g = image(2, 2, {R, G, B, W});
  kit::drawQuad(0, 0, 8, 0, 8, 8, 0, 8, g, true);
  expectPixels({{0, 0, R}, {3, 3, R}, {4, 3, G}, {3, 4, B}, {7, 7, W}, {8, 8, K}});
  kit::setSamplingMode(1);
  kit::drawQuad(16, 0, 24, 0, 24, 8, 16, 8, g, true);
  uint32_t mid = at(19, 3);
  EXPECT_NE(mid, R);   // a mixture of the four
  EXPECT_GT(mid >> 8 & 255, 0u);
}

TEST_F(PixelsTest, AxisAlignedAndMirroredQuads) {
  const std::vector<uint32_t> px = {0x110000, 0x220000, 0x330000, 0x440000, 0x001100, 0x002200,
                                    0x003300, 0x004400, 0x000011, 0x000022, 0x000033, 0x000044};
  int g = image(4, 3, px);
  kit::drawQuad(10, 20, 14, 20, 14, 23, 10, 23, g, true);
  kit::drawQuad(34, 20, 30, 20, 30, 23, 34, 23, g, true);     // left and right swapped
  kit::drawRectGraph(40, 20, 0, 0, 4, 3, g, true, true);      // mirrored sub-rectangle
  kit::drawRectGraph(50, 20, 1, 1, 2, 2, g, true, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      EXPECT_EQ(at(10 + x, 20 + y), px[y * 4 + x]);
      EXPECT_EQ(at(33 - x, 20 + y), px[y * 4 + x]);
      EXPECT_EQ(at(43 - x, 20 + y), px[y * 4 + x]);
    }
  expectPixels({{9, 20, K}, {14, 20, K}, {10, 23, K}, {50, 20, 0x002200}, {51, 21, 0x000033}, {52, 20, K}});
}

TEST_F(PixelsTest, TurnedQuadKeepsItsOrientation) {
  // An 8 x 8 image of four coloured quarters turned a quarter clockwise onto
  // 16 x 16 pixels at (20, 20): its top-left corner goes to the top-right.
  // The software renderer maps textures onto triangles only to within a
  // texel, so the quarters' centres are checked.
  std::vector<uint32_t> px(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px[y * 8 + x] = y < 4 ? (x < 4 ? R : G) : (x < 4 ? B : W);
  int g = image(8, 8, px);
  kit::drawQuad(36, 20, 36, 36, 20, 36, 20, 20, g, true);
  expectPixels({{32, 24, R}, {32, 32, G}, {24, 24, B}, {24, 32, W}, {38, 28, K}, {28, 38, K}});
}

TEST_F(PixelsTest, TransparentColourShowsWhatIsBeneath) {
  background(R);
  int g = image(2, 1, {kKey, W});
  kit::drawQuad(0, 0, 2, 0, 2, 1, 0, 1, g, true);
  EXPECT_EQ(at(0, 0), R);
  EXPECT_EQ(at(1, 0), W);
  kit::drawQuad(0, 5, 2, 5, 2, 6, 0, 6, g, false);   // transparency off: drawn as it is
  EXPECT_EQ(at(0, 5), kKey);

  // An image with an alpha channel keeps its own transparency: an opaque
  // pixel of the transparent colour shows, a clear pixel does not.
  kit_fixtures::writeImage(dir / "alpha.png", 3, 1, {0xFF000000 | kKey, 0x00FFFFFF, 0xFF0000FF}, false);
  int a = kit::loadImage(dir / "alpha.png");
  ASSERT_GT(a, 0);
  kit::drawRectGraph(10, 10, 0, 0, 3, 1, a, true, false);
  EXPECT_EQ(at(10, 10), kKey);
  EXPECT_EQ(at(11, 10), R);
  EXPECT_EQ(at(12, 10), B);
}

TEST_F(PixelsTest, AlphaAndAddBlendOverAKnownBackground) {
  background(0xC80000);
  int white = solid(W), green = solid(0x008000);
  kit::setBlendMode(kit::kBlendAlpha, 128);
  kit::drawRectGraph(0, 0, 0, 0, 8, 8, white, true, false);
  uint32_t p = at(2, 2);
  // 200 * 127/255 + 255 * 128/255 = 227.6; 0 + 128 = 128 for green and blue.
  EXPECT_NEAR(static_cast<int>(p >> 16), 228, 2);
  EXPECT_NEAR(static_cast<int>(p >> 8 & 255), 128, 2);
  EXPECT_NEAR(static_cast<int>(p & 255), 128, 2);

  kit::setBlendMode(kit::kBlendAdd, 255);
  kit::drawQuad(16, 0, 24, 0, 24, 8, 16, 8, green, true);
  EXPECT_EQ(at(18, 2), 0xC88000u);
  kit::setBlendMode(kit::kBlendAdd, 128);
  kit::drawQuad(32, 0, 40, 0, 40, 8, 32, 8, green, true);
  EXPECT_NEAR(static_cast<int>(at(34, 2) >> 8 & 255), 64, 2);
  EXPECT_EQ(at(34, 2) >> 16, 0xC8u);
  kit::setBlendMode(kit::kBlendAlpha, 0);   // fully transparent
  kit::drawRectGraph(48, 0, 0, 0, 8, 8, white, true, false);
  EXPECT_EQ(at(50, 2), 0xC80000u);

  // The "four times" modes take the parameter four times (at most 255);
  // unknown numbers draw as no blending.
  kit::setBlendMode(kit::kBlendAlphaX4, 32);
  kit::drawRectGraph(0, 16, 0, 0, 8, 8, white, true, false);
  EXPECT_NEAR(static_cast<int>(at(2, 18) & 255), 128, 2);
  kit::setBlendMode(kit::kBlendAddX4, 100);
  kit::drawRectGraph(16, 16, 0, 0, 8, 8, green, true, false);
  EXPECT_EQ(at(18, 18), 0xC88000u);
  kit::setBlendMode(99, 0);
  kit::drawRectGraph(32, 16, 0, 0, 8, 8, green, true, false);
  EXPECT_EQ(at(34, 18), 0x008000u);

  // Multiply: the background times the image (grey halves it).
  int grey = solid(0x808080);
  kit::setBlendMode(kit::kBlendMul, 255);
  kit::drawRectGraph(0, 32, 0, 0, 8, 8, grey, true, false);
  EXPECT_NEAR(static_cast<int>(at(2, 34) >> 16), 100, 2);
  EXPECT_EQ(at(2, 34) & 0xFFFF, 0u);
}

TEST_F(PixelsTest, ClipRectangleLimitsDrawingUntilTheTargetChanges) {
  int white = solid(W, 16, 16);
  kit::setClipRect(2, 3, 6, 7);
  kit::drawQuad(0, 0, 16, 0, 16, 16, 0, 16, white, true);
  expectPixels({{2, 3, W}, {5, 6, W}, {1, 3, K}, {6, 6, K}, {5, 7, K}});
  kit::flipScreen();   // the clip survives a flip
  kit::drawQuad(20, 0, 36, 0, 36, 16, 20, 16, white, true);
  EXPECT_EQ(at(22, 4), K);
}

TEST_F(PixelsTest, PresentedRectangleOfTheCinemaMode) {
  // 80 x 60 back buffer; 60 rows starting 7 above it fill the window.
  start(80, 60, true, 0, -7, 80, 53);
  int g = image(1, 4, {R, G, B, W});
  kit::drawRectGraph(5, 0, 0, 0, 1, 4, g, true, false);
  kit::drawRectGraph(5, 52, 0, 0, 1, 4, g, true, false);   // rows 52..55: only 52 is shown
  kit::flipScreen();
  expectPixels({{5, 0, K}, {5, 6, K}, {5, 7, R}, {5, 10, W}, {5, 59, R}}, true);

  // Without cinema: the top 80 x 45 is stretched over the 80 x 60 window.
  start(80, 60, true, 0, 0, 80, 45);
  int red = solid(R, 80, 45), blue = solid(B, 80, 15);
  kit::drawRectGraph(0, 0, 0, 0, 80, 45, red, true, false);
  kit::drawRectGraph(0, 45, 0, 0, 80, 15, blue, true, false);
  kit::flipScreen();
  EXPECT_EQ(at(10, 0, true), R);
  EXPECT_EQ(at(10, 59, true), R);
}

TEST_F(PixelsTest, FullScreenCinemaFillsTheDesktopBetweenBars) {
  // The offscreen driver's desktop is 1024 x 768: the 800 x 600 presented
  // area is scaled by 1.28, so the 75-row bars become 96 rows.
  kit::shutdown();
  kit::setWindowed(false);
  kit::setGraphicsMode(800, 600, 32, 60);
  kit::setPresentedRect(0, -75, 800, 525);
  ASSERT_EQ(kit::init(), 0);
  kit::setWindowed(true);
  kit::setTransparentColor(0, 128, 128);
  kit::setDrawTarget(kit::kBackBuffer);
  kit::clearScreen();
  int red = solid(R, 800, 600);
  kit::drawRectGraph(0, 0, 0, 0, 800, 600, red, false, false);
  kit::flipScreen();
  EXPECT_EQ(at(512, 94, true), K);
  EXPECT_EQ(at(512, 98, true), R);
  EXPECT_EQ(at(1023, 767, true), R);   // back-buffer row 524 at the bottom
  uint32_t p;
  EXPECT_EQ(kit::readPixels(true, 1024, 0, 1, 1, &p), -1);   // outside the screen
}

TEST_F(PixelsTest, DrawableImagesAndTheHsbFilter) {
  int red = solid(R, 4, 4);
  int dst = kit::makeDrawableImage(4, 4);
  ASSERT_GT(dst, 0);
  struct { int type, hue, sat, bright; uint32_t want; } cases[] = {
      {0, 120, 0, 0, G},      // shift by 120 degrees
      {1, 240, 0, 0, B},      // set to 240
      {0, 0, -255, 0, W},     // no saturation: grey at full brightness
      {0, 0, 0, -255, K},
  };
  int x = 0;
  for (auto c : cases) {
    ASSERT_EQ(kit::filterHSB(red, dst, c.type, c.hue, c.sat, c.bright), 0);
    kit::drawRectGraph(x, 0, 0, 0, 4, 4, dst, false, false);
    EXPECT_EQ(at(x + 1, 1), c.want) << c.type << " " << c.hue;
    x += 8;
  }
  EXPECT_EQ(kit::filterHSB(red, 9999, 0, 0, 0, 0), -1);

  // Drawing into a drawable image, then the image onto the back buffer.
  int canvas = kit::makeDrawableImage(8, 8);
  kit::setDrawTarget(canvas);
  kit::drawRectGraph(2, 2, 0, 0, 4, 4, red, true, false);
  kit::setDrawTarget(kit::kBackBuffer);
  kit::drawRectGraph(40, 40, 0, 0, 8, 8, canvas, true, false);
  EXPECT_EQ(at(43, 43), R);
  EXPECT_EQ(at(40, 40), K);

  // A loaded image is no draw target: drawing stays on the back buffer.
  kit::setDrawTarget(red);
  kit::drawRectGraph(50, 50, 0, 0, 4, 4, red, true, false);
  EXPECT_EQ(at(51, 51), R);
}

}  // namespace

namespace {

TEST(SdlInit, NoVideoMeansMinusOneAndShutdownStaysHarmless) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  kit::useSdlBackend();
  kit::setGraphicsMode(64, 64, 32, 60);
  EXPECT_EQ(kit::init(), -1);
  EXPECT_FALSE(kit::initialised());
  kit::shutdown();
  EXPECT_EQ(kit::processMessages(), -1);
  EXPECT_EQ(kit::loadImage("whatever.png"), -1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_EQ(kit::init(), 0);   // and a later attempt can still succeed
  kit::shutdown();
}

TEST(SdlInit, NoDisplayAtAllFailsInsteadOfOpeningAWindowNobodySees) {
  // SDL would fall back to its offscreen driver; the kit takes that only
  // when it is asked for by name (as the other tests here do).
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  kit::useSdlBackend();
  kit::setGraphicsMode(64, 64, 32, 60);
  ::testing::internal::CaptureStderr();
  const int result = kit::init();
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (result == 0) {
    const std::string driver = SDL_GetCurrentVideoDriver();
    kit::shutdown();
    ASSERT_NE(driver, "offscreen");
    ASSERT_NE(driver, "dummy");
    GTEST_SKIP() << "this machine has a display without X11 or Wayland: " << driver;
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(kit::initialised());
  EXPECT_NE(err.find("kit: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"),
            std::string::npos)
      << err;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_EQ(kit::init(), 0);
  kit::shutdown();
}

}  // namespace

// kit_testpattern: a window with colour bars, a grid of tiles cut from one
// sheet, blended overlays and a turning quad, all drawn through the kit.
// Exits 0 when the window is closed or Escape is down; "--frames N" stops
// after N frames (for smoke tests).
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit/keys.h"

namespace {

// Writes a 0xRRGGBB picture as a BMP that the kit then loads like any image.
std::string writePicture(const std::string& dir, const char* name, int w, int h,
                         uint32_t (*colour)(int x, int y)) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 3;
      uint32_t c = colour(x, y);
      p[0] = c >> 16 & 255;
      p[1] = c >> 8 & 255;
      p[2] = c & 255;
    }
  std::string file = dir + "/" + name;
  SDL_SaveBMP(s, file.c_str());
  SDL_FreeSurface(s);
  return file;
}

uint32_t bars(int x, int) {
  static const uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
  return kBars[x / 100 % 8];
}
uint32_t tiles(int x, int y) {   // four 32 x 32 tiles side by side
  int tile = x / 32, lx = x % 32, ly = y % 32;
  if (lx == 0 || ly == 0) return 0x404040;
  static const uint32_t kTiles[4] = {0xC04040, 0x40C040, 0x4040C0, 0xC0C040};
  bool check = ((lx / 8) + (ly / 8)) % 2 == 0;
  return check ? kTiles[tile] : kTiles[tile] / 2 & 0x7F7F7F;
}
uint32_t disc(int x, int y) {   // a white disc on the transparent colour
  int dx = x - 32, dy = y - 32;
  return dx * dx + dy * dy < 30 * 30 ? 0xFFFFFF : 0x008080;
}
uint32_t arrow(int x, int y) {   // an arrow pointing right, to show turning and mirroring
  bool body = y >= 24 && y < 40 && x < 40;
  bool head = x >= 40 && std::abs(y - 32) < 64 - x;
  return body || head ? 0xFF8000 : 0x008080;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = -1;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtol(argv[i + 1], nullptr, 10);

  char tmpl[] = "/tmp/kit_testpattern_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  const std::string barsFile = writePicture(dir, "bars.bmp", 800, 100, bars);
  const std::string tilesFile = writePicture(dir, "tiles.bmp", 128, 32, tiles);
  const std::string discFile = writePicture(dir, "disc.bmp", 64, 64, disc);
  const std::string arrowFile = writePicture(dir, "arrow.bmp", 64, 64, arrow);

  kit::setWindowTitle("kit test pattern");
  kit::setGraphicsMode(800, 600, 32, 60);
  kit::setWindowed(true);
  kit::setWaitVSync(true);
  if (kit::init() != 0) return 255;
  kit::setDrawTarget(kit::kBackBuffer);
  kit::setTransparentColor(0, 128, 128);

  const int barsImage = kit::loadImage(barsFile);
  const int sheet = kit::loadImage(tilesFile);
  const int discImage = kit::loadImage(discFile);
  const int arrowImage = kit::loadImage(arrowFile);
  int tile[4];
  for (int i = 0; i < 4; ++i) tile[i] = kit::cutImage(i * 32, 0, 32, 32, sheet);
  for (const char* f : {"bars.bmp", "tiles.bmp", "disc.bmp", "arrow.bmp"}) unlink((std::string(dir) + "/" + f).c_str());
  rmdir(dir);

  int code = 0;
  for (long frame = 0; frames < 0 || frame < frames; ++frame) {
    if (kit::processMessages() == -1) break;
    kit::KeyState keys;
    kit::getKeyboardState(keys);
    if (keys[kit::kKeyEscape]) break;

    kit::clearScreen();
    kit::setBlendMode(kit::kBlendNone, 255);
    kit::setSamplingMode(0);
    kit::drawRectGraph(0, 0, 0, 0, 800, 100, barsImage, false, false);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 25; ++x) {
        int px = x * 32, py = 120 + y * 32;
        kit::drawQuad(px, py, px + 32, py, px + 32, py + 32, px, py + 32, tile[(x + y) % 4], true);
      }
    // Blends over the tiles: alpha at four strengths, then additive.
    for (int i = 0; i < 4; ++i) {
      kit::setBlendMode(kit::kBlendAlpha, 64 + i * 64);
      kit::drawRectGraph(40 + i * 90, 160, 0, 0, 64, 64, discImage, true, false);
      kit::setBlendMode(kit::kBlendAdd, 64 + i * 64);
      kit::drawRectGraph(440 + i * 90, 160, 0, 0, 64, 64, discImage, true, false);
    }
    // A turning, pulsing arrow with bilinear sampling, and a mirrored copy.
    kit::setBlendMode(kit::kBlendNone, 255);
    kit::setSamplingMode(1);
    const double a = frame * 0.03, scale = 1.5 + 0.5 * std::sin(frame * 0.05);
    const double c = std::cos(a) * 32 * scale, s = std::sin(a) * 32 * scale;
    const int cx = 200, cy = 480;
    kit::drawQuad(static_cast<int>(cx - c + s), static_cast<int>(cy - s - c), static_cast<int>(cx + c + s),
                  static_cast<int>(cy + s - c), static_cast<int>(cx + c - s), static_cast<int>(cy + s + c),
                  static_cast<int>(cx - c - s), static_cast<int>(cy - s + c), arrowImage, true);
    kit::setSamplingMode(0);
    kit::drawRectGraph(500, 448, 0, 0, 64, 64, arrowImage, true, false);
    kit::drawRectGraph(600, 448, 0, 0, 64, 64, arrowImage, true, true);
    kit::flipScreen();
  }
  kit::shutdown();
  return code;
}

// One frame of 10,000 four-corner draws of 32 x 32 sub-images, clear and
// flip included: on the headless backend, on the SDL backend with the
// offscreen video driver and the software renderer, and on the SDL backend
// with the display's own driver and the renderer SDL picks for it (run under
// Xvfb: x11 and, with Mesa, "opengl"; skipped without a display).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {

constexpr int kDraws = 10000;

std::string writeSheet(bool holes) {
  // 256 x 256 sheet of 64 tiles of 32 x 32, each its own colour; with holes,
  // a quarter of the pixels are the transparent colour (sprites).
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x / 32 + y / 32) * 16);
      if (holes && (x % 32) < 16 && (y % 32) < 16) p[0] = 0, p[1] = 128, p[2] = 128;
    }
  std::string file = "/tmp/kit_bench_sheet_" + std::to_string(getpid()) + ".bmp";
  SDL_SaveBMP(s, file.c_str());
  SDL_FreeSurface(s);
  return file;
}

enum class Backend { Headless, SdlOffscreenSoftware, SdlDisplay };

void runFrames(benchmark::State& state, Backend backend, bool holes) {
  if (backend == Backend::Headless) {
    kit::headless::install();
    kit::headless::reset();
  } else {
    kit::useSdlBackend();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (backend == Backend::SdlOffscreenSoftware) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_RENDER_DRIVER", "software", 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("SDL_RENDER_DRIVER");
      if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
      }
    }
  }
  kit::setGraphicsMode(800, 600, 32, 60);
  kit::setWindowed(true);
  kit::setWaitVSync(false);   // measure the drawing, not the frame pacing
  if (kit::init() != 0) {
    state.SkipWithError("kit::init failed");
    return;
  }
  if (backend != Backend::Headless) {
    SDL_RendererInfo info;
    SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(1));
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0)
      state.SetLabel(std::string(SDL_GetCurrentVideoDriver()) + ", " + info.name);
  }
  kit::setDrawTarget(kit::kBackBuffer);
  kit::setTransparentColor(0, 128, 128);
  const std::string file = writeSheet(holes);
  const int sheet = kit::loadImage(file);
  unlink(file.c_str());
  int tiles[64];
  for (int i = 0; i < 64; ++i) tiles[i] = kit::cutImage(i % 8 * 32, i / 8 * 32, 32, 32, sheet);
  kit::setBlendMode(kit::kBlendNone, 255);
  kit::setSamplingMode(0);

  for (auto _ : state) {
    if (backend == Backend::Headless) kit::headless::clearRecords();
    kit::clearScreen();
    for (int i = 0; i < kDraws; ++i) {
      const int x = (i * 37) % 768, y = (i * 53) % 568;
      kit::drawQuad(x, y, x + 32, y, x + 32, y + 32, x, y + 32, tiles[i & 63], true);
    }
    kit::flipScreen();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
  kit::shutdown();
}

void BM_FrameHeadless(benchmark::State& state) { runFrames(state, Backend::Headless, false); }
void BM_FrameSdlSoftwareOpaqueTiles(benchmark::State& state) {
  runFrames(state, Backend::SdlOffscreenSoftware, false);
}
void BM_FrameSdlSoftwareSprites(benchmark::State& state) { runFrames(state, Backend::SdlOffscreenSoftware, true); }
void BM_FrameSdlDisplayOpaqueTiles(benchmark::State& state) { runFrames(state, Backend::SdlDisplay, false); }
void BM_FrameSdlDisplaySprites(benchmark::State& state) { runFrames(state, Backend::SdlDisplay, true); }

BENCHMARK(BM_FrameHeadless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSdlSoftwareOpaqueTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSdlSoftwareSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSdlDisplayOpaqueTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSdlDisplaySprites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Fixtures for tests that use the kit: image, sound and archive files
// written for the test, and the set-up of the headless kit or of the SDL
// kit on SDL's offscreen video driver.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace kit_fixtures {

// ---- files --------------------------------------------------------------

// A 24-bit BMP (no alpha channel) from 0xRRGGBB pixels, row by row.
inline void writeBmp(const std::string& file, int w, int h, const std::vector<uint32_t>& rgb) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 3;
      uint32_t c = rgb[static_cast<size_t>(y) * w + x];
      p[0] = c >> 16 & 255;
      p[1] = c >> 8 & 255;
      p[2] = c & 255;
    }
  SDL_SaveBMP(s, file.c_str());
  SDL_FreeSurface(s);
}

// A PNG with an alpha channel from 0xAARRGGBB pixels, or a JPEG of them.
inline void writeImage(const std::string& file, int w, int h, const std::vector<uint32_t>& argb, bool jpeg) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &argb[static_cast<size_t>(y) * w],
                static_cast<size_t>(w) * 4);
  if (jpeg) IMG_SaveJPG(s, file.c_str(), 95);
  else IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
}

// A 16-bit PCM WAV (44100 Hz unless given) from interleaved samples.
inline void writeWav(const std::string& file, int channels, const std::vector<int16_t>& samples, int rate = 44100) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// Zips `what` (a path relative to `folder`, "." for its whole content) into
// the archive `archive` (absolute, or relative to `folder`), with the
// password `key` (none when empty). True when zip succeeded.
inline bool zipFolder(const std::string& folder, const std::string& archive, const std::string& key,
                      const std::string& what = ".") {
  const std::string password = key.empty() ? "" : " -P '" + key + "'";
  const std::string command =
      "cd '" + folder + "' && zip -q" + password + " -r '" + archive + "' '" + what + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// ---- kit set-up ---------------------------------------------------------

// The headless kit, initialised, with nothing recorded yet.
inline void startHeadlessKit() {
  kit::headless::install();
  kit::headless::reset();
  ASSERT_EQ(kit::init(), 0);
  kit::headless::clearRecords();
}

// A test on the headless kit: started before each test, shut down and reset
// after it.
class HeadlessKitTest : public ::testing::Test {
 protected:
  void SetUp() override { startHeadlessKit(); }
  void TearDown() override {
    kit::shutdown();
    kit::headless::reset();
  }
};

// Selects the SDL backend on SDL's offscreen video driver with the software
// renderer and the dummy audio driver, for the next kit::init().
inline void useOffscreenSdl() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  kit::useSdlBackend();
}

}  // namespace kit_fixtures

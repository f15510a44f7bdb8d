// Small helpers for the kit's tests: a scratch folder and fixture writers.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kittest {

// A fresh folder under the system's temporary folder, removed at the end.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/kit_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

inline void writeText(const std::string& file, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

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

// Runs a shell command in `dir`; true on exit status 0.
inline bool runIn(const std::string& dir, const std::string& command) {
  std::string full = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

}  // namespace kittest

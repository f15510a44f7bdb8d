// The SDL audio device: 44,100 Hz 16-bit stereo, its callback pulling the
// kit's mixer on SDL's audio thread.
#include "platform/kit/sdl/audio_device.h"

#include <SDL.h>

#include "platform/kit/internal.h"

namespace kit::sdl {
namespace {

SDL_AudioDeviceID g_device = 0;

void deviceCallback(void*, Uint8* stream, int len) {
  detail::audio::mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

}  // namespace

bool openAudioDevice() {
  if (g_device) return true;
  SDL_AudioSpec want{}, have{};
  want.freq = detail::audio::kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = deviceCallback;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // No usable sound device: run silent on SDL's dummy driver, so sounds
      // still load, play, end and report their lengths.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device) {
      SDL_PauseAudioDevice(g_device, 0);
      return true;
    }
  }
  return false;
}

void closeAudioDevice() {
  if (g_device) SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace kit::sdl

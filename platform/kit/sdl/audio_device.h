// The SDL audio device that pulls the kit's mixer.
#pragma once

namespace kit::sdl {

bool openAudioDevice();    // false: no device, sounds stay silent
void closeAudioDevice();

}  // namespace kit::sdl

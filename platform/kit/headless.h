// The headless backend (platform/kit/headless/): no window and no audio
// device. Tests and benchmarks install it before kit::init(); afterwards every draw, mode change, sound
// call and message box is recorded here with its exact arguments, keyboard
// and pad states come from the test, and the sound mixer is pulled by the
// test instead of by an audio device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/settings.h"

namespace kit::headless {

// Selects the headless backend for the next kit::init() (shutting down a
// running kit first). kit::useSdlBackend() switches back.
void install();

enum class Op {
  DrawQuad,       // x1 y1 x2 y2 x3 y3 x4 y4 graph transparent
  DrawRect,       // destX destY srcX srcY width height graph transparent mirrored
  Blend,          // mode param
  Sampling,       // mode
  DrawTarget,     // graph or kit::kBackBuffer
  ClipRect,       // left top right bottom
  TransparentColor,  // red green blue
  ClearScreen,    // -
  FlipScreen,     // -
  FilterHSB,      // source dest hueType hue saturation brightness
  PlaySound,      // sound playType
  StopSound,      // sound
  SoundVolume,    // sound volume
  MessageBox,     // caption and text in the record's strings
  TextInputReset, // -
};

struct Record {
  Op op;
  int args[10];
  std::string caption;   // MessageBox only (Shift-JIS, as passed)
  std::string text;
};

// Every recorded call since install() or the last clearRecords(), in order.
const std::vector<Record>& records();
void clearRecords();   // keeps the storage, so a frame loop allocates nothing
// Recording can be turned off (benchmarks); on by default.
void setRecording(bool on);

// The settings made through the kit's set-up calls, as the backend saw them.
using Settings = kit::Settings;
Settings settings();

// Input, as the hardware would report it.
void setKey(int keyCode, bool down);
void setPad(int pad, int inputWord);     // pad 1 to 16: the device part of the word
// processMessages() returns -1 from the next call on while this is set.
void setWindowClosed(bool closed);
// Called by kit::showMessageBox (after the record is made); the box is
// "open" while the hook runs.
void setMessageBoxHook(std::function<void(const std::string& captionSjis, const std::string& textSjis)> hook);
// While false, showMessageBox reports that no box could be shown (after the
// record and the hook), as on a display without the box's fonts.
void setMessageBoxAvailable(bool available);

// Mixes the playing sounds into `frames` stereo frames (interleaved,
// 44100 Hz, 16-bit) as the audio device would.
void pullAudio(int16_t* out, size_t frames);
constexpr int kMixRate = 44100;

// Forgets records, keys, pads, the closed flag and the hook; restores pad
// key assignments to the kit's defaults. Images and sounds stay loaded.
void reset();

}  // namespace kit::headless

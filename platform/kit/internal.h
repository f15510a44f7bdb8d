// What the kit's parts share inside the library: the backend interface that
// the SDL and headless backends implement, the archive-aware byte reader,
// the sound mixer and the text conversion. Nothing outside platform/kit
// includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit/headless.h"

struct SDL_Surface;

namespace kit::detail {

using Settings = kit::headless::Settings;

// A region of one backend texture: what an image handle names. Cuts share
// the texture of their source.
struct ImageRef {
  int texture;
  int x, y, width, height;
};

// The modes that stay set until set again and that every draw uses.
struct DrawState {
  int blendMode = kBlendNone;
  int blendParam = 255;
  int sampling = 0;
};

// A backend draws and presents, owns textures (by int id) and reads the
// input devices. The shared layer (kit.cpp) keeps handles, modes and pad
// key assignments and calls these with validated values; draws also get the
// raw handle and arguments so that the headless backend can record them.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual int init(const Settings& settings) = 0;   // 0 or -1
  virtual void shutdown() = 0;
  virtual int processMessages() = 0;
  virtual void clearScreen() = 0;
  virtual void flipScreen() = 0;

  // `argb` is an SDL_PIXELFORMAT_ARGB8888 surface; the caller keeps it.
  virtual int createTexture(SDL_Surface* argb) = 0;   // texture id, -1 on failure
  virtual int createTarget(int width, int height) = 0;
  virtual void destroyTexture(int texture) = 0;
  virtual bool readTexture(int texture, int x, int y, int w, int h, uint32_t* argb) = 0;
  virtual bool writeTexture(int texture, int x, int y, int w, int h, const uint32_t* argb) = 0;

  // texture -1: the back buffer; false (nothing changes) for a texture that
  // cannot be drawn to
  virtual bool setDrawTarget(int graph, int texture) = 0;
  virtual void setTransparentColor(int red, int green, int blue) = 0;
  virtual void setClipRect(int left, int top, int right, int bottom) = 0;
  virtual void setBlendMode(int mode, int param) = 0;
  virtual void setSamplingMode(int mode) = 0;
  // img is null for a bad handle: record, draw nothing, return -1.
  virtual int drawQuad(const int corners[8], int graph, const ImageRef* img, bool transparent,
                       const DrawState& state) = 0;
  virtual int drawRect(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                       const ImageRef* img, bool transparent, bool mirrored, const DrawState& state) = 0;
  virtual void noteFilterHSB(const int args[6]) = 0;
  virtual void noteSound(kit::headless::Op op, int sound, int value) = 0;

  virtual void readKeyboard(uint8_t out[256]) = 0;
  virtual int padDevice(int pad) = 0;   // pad 1 to 16, the controller's own word
  virtual void textInputReset() = 0;
  virtual bool messageBox(const std::string& captionSjis, const std::string& textSjis) = 0;
  virtual int readPixels(bool screen, int x, int y, int w, int h, uint32_t* argb) = 0;
};

Backend& sdlBackend();
Backend& headlessBackend();
Settings& settings();
Backend& activeBackend();

// Pad key assignment, shared by both backends: the keyboard bits of a pad.
int padKeyBits(int pad, const uint8_t keys[256]);
void resetPadKeys();   // the kit's defaults

// ---- files (files.cpp) ------------------------------------------------------
// The whole file, from disk or from the nearest enclosing archive.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The name under which the path exists on disk, or empty when it is not there.
std::string diskPath(const std::string& path);
void closeAllFiles();

// ---- sound (audio.cpp) ------------------------------------------------------
namespace audio {
constexpr int kRate = 44100;
void mix(int16_t* out, size_t frames);   // interleaved stereo
bool openDevice();    // SDL audio device feeding mix(); false: silent
void closeDevice();
void releaseAll();
}  // namespace audio

// ---- text (sjis.cpp) --------------------------------------------------------
std::string sjisToUtf8(const std::string& sjis);

}  // namespace kit::detail

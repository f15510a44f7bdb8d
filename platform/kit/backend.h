// The backend interface: what the shared layer (kit.cpp) asks of the SDL
// backend (sdl/) and of the headless backend (headless/). It speaks only the
// kit's own types: its settings, plain ARGB pixel buffers, image regions and
// draw modes. Nothing outside platform/kit includes this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/settings.h"

namespace kit::detail {

// Pixels as 0xAARRGGBB, row by row, with no padding between rows.
struct PixelBuffer {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// A region of one backend texture: what an image handle names. Cuts share
// the texture of their source.
struct ImageRef {
  int texture;
  int x, y, width, height;
};

// The modes that stay set until set again and that every draw uses.
struct DrawState {
  int blendMode = 0;   // a kit::BlendMode, or any other number (drawn as none)
  int blendParam = 255;
  int sampling = 0;
};

// The sound calls a backend may take note of (the headless one records them).
enum class SoundCall { Play, Stop, Volume };

// A backend draws and presents, owns textures (by int id) and reads the
// input devices. The shared layer keeps handles, modes and pad key
// assignments and calls these with validated values; draws also get the
// raw handle and arguments so that the headless backend can record them.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual int init(const Settings& settings) = 0;   // 0 or -1
  virtual void shutdown() = 0;
  virtual int processMessages() = 0;
  virtual void clearScreen() = 0;
  virtual void flipScreen() = 0;

  virtual int createTexture(PixelBuffer image) = 0;   // texture id, -1 on failure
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
  virtual void noteSound(SoundCall call, int sound, int value) = 0;

  virtual void readKeyboard(uint8_t out[256]) = 0;
  virtual int padDevice(int pad) = 0;   // pad 1 to 16, the controller's own word
  virtual void textInputReset() = 0;
  virtual bool messageBox(const std::string& captionSjis, const std::string& textSjis) = 0;
  virtual int readPixels(bool screen, int x, int y, int w, int h, uint32_t* argb) = 0;
};

}  // namespace kit::detail

namespace kit::sdl {
detail::Backend& backend();
}

namespace kit::headless {
detail::Backend& backend();
}

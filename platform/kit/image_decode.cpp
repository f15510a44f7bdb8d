// Image decoding through SDL_image, from bytes already read (from disk or
// from an archive), into packed ARGB rows.
#include "platform/kit/image_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace kit::detail {

bool decodeImage(const std::vector<uint8_t>& bytes, uint32_t transparentRgb, PixelBuffer& out) {
  if (bytes.empty()) return false;
  SDL_Surface* decoded = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  if (!decoded) return false;
  Uint32 key;
  const bool hasAlpha = decoded->format->Amask != 0 || SDL_GetColorKey(decoded, &key) == 0;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  if (!argb) return false;
  out.width = argb->w;
  out.height = argb->h;
  out.argb.resize(static_cast<size_t>(argb->w) * argb->h);
  for (int y = 0; y < argb->h; ++y)
    std::memcpy(&out.argb[static_cast<size_t>(y) * argb->w], static_cast<uint8_t*>(argb->pixels) + y * argb->pitch,
                static_cast<size_t>(argb->w) * 4);
  SDL_FreeSurface(argb);
  if (!hasAlpha) {
    // Images without an alpha channel: the transparent colour is see-through.
    const uint32_t rgb = transparentRgb & 0xFFFFFF;
    for (uint32_t& p : out.argb)
      if ((p & 0xFFFFFF) == rgb) p = rgb;   // alpha 0
  }
  return true;
}

}  // namespace kit::detail
